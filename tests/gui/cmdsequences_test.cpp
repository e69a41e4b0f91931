// The stored command sequences: load buttons, the editor and the settings blob.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "guitest.h"
#include "kacontrl.h"
#include "kadialogeditcmds.h"
#include "kawplaintextedit.h"
#include "qsettingsext.h"

namespace {

using Map = QMap<qint64, QString>;

// What the settings file on disk holds under "sCmdList". Read from a copy:
// Qt shares one cache per file name among all settings objects.
Map storedOnDisk(bool* present = nullptr)
{
    // Each call needs a fresh name: QFile::copy does not overwrite, and a reused name could be
    // answered from Qt's cache instead of the new copy.
    static int copies = 0;
    const QString copy = QDir(guitest::settingsDir()).filePath(QStringLiteral("copy%1.ini").arg(++copies));
    QFile::copy(guitest::settingsFile(), copy);
    QSettingsExt file(copy, QSettings::IniFormat);
    // Without a settings file the copy fails, the object opens empty, and present becomes false.
    if (present)
        *present = file.contains(QStringLiteral("sCmdList"));
    Map m;
    setIfValidM(m, file, QStringLiteral("sCmdList"));
    return m;
}

void store(const Map& m)
{
    // The object lives only for this call, and its destructor writes what is still pending, so a
    // following storedOnDisk can find the map in the file.
    QSettingsExt s;
    s.setValueM(QStringLiteral("sCmdList"), m);
}

// Ties a sequence's key in the stored map to the object names of its two buttons in the dialog.
struct Slot
{
    int key;
    const char* load;
    const char* edit;
};
// Must stay in key order without gaps, because load and edit index it with key - 1: key 4 takes
// kSlots[3], whose load button is pushButtonCS2.
const Slot kSlots[] = {
    {1, "pushButtonCSInit", "pushButtonESSmall"}, {2, "pushButtonCSDefaultProfileStart", "pushButtonESFull"},
    {3, "pushButtonCS1", "pushButtonES1"},        {4, "pushButtonCS2", "pushButtonES2"},
    {5, "pushButtonCS3", "pushButtonES3"},
};

class Sequences : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dlg = std::make_unique<KaDialogContrl>(nullptr);
        cmd = dlg->findChild<KaWPlainTextEdit*>(QStringLiteral("plainTextEditCMD"));
        // A failed assertion here keeps the test body from running, so the tests use cmd without
        // checking it.
        ASSERT_TRUE(cmd);
    }

    void load(int key) { button(kSlots[key - 1].load)->click(); }

    QPushButton* button(const char* name)
    {
        auto* b = dlg->findChild<QPushButton*>(QLatin1String(name));
        EXPECT_TRUE(b) << name;
        return b;
    }

    // Opens the editor of a slot; the one editor the dialog has.
    KaDialogEditCmds* edit(int key)
    {
        // The click returns while the editor is still open, which lets the test go on to type and
        // press buttons in it.
        button(kSlots[key - 1].edit)->click();
        // The search covers editors that are closed but not yet destroyed. A test that opens a
        // second one therefore waits for editorsGone first, or the count would be 2.
        const auto editors = dlg->findChildren<KaDialogEditCmds*>();
        EXPECT_EQ(editors.size(), 1);
        return editors.isEmpty() ? nullptr : editors.front();
    }

    static QPlainTextEdit* text(KaDialogEditCmds* e)
    {
        return e->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit"));
    }
    static void press(KaDialogEditCmds* e, QDialogButtonBox::StandardButton which)
    {
        // Goes through the standard button's role, so the tests do not depend on its label.
        e->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which)->click();
    }

    // True once no editor is left behind, hidden or not.
    bool editorsGone()
    {
        // Polls, because a closed editor may be destroyed only some time after press or close has
        // returned.
        return guitest::waitUntil([&] { return dlg->findChildren<KaDialogEditCmds*>().isEmpty(); });
    }

    std::unique_ptr<KaDialogContrl> dlg;
    // Belongs to dlg and is valid only as long as the dialog lives.
    KaWPlainTextEdit* cmd = nullptr;
};

TEST(SequenceDefaults, TheBuiltInTexts)
{
    const QString small = kaCmdSequenceSmall();
    const QString full = kaCmdSequenceFull();
    // Exact lengths and line counts catch changes in the parts of the texts that the checks below
    // do not spell out.
    EXPECT_EQ(small.size(), 223);
    EXPECT_EQ(full.size(), 490);
    EXPECT_EQ(small.count(QLatin1Char('\n')), 15);
    EXPECT_EQ(full.count(QLatin1Char('\n')), 28);
    for (const QString& s : {small, full}) {
        EXPECT_TRUE(s.startsWith(QStringLiteral("STOP\nRESET_DSP\nLOAD_HEXFILE_DSP\nRUN_DSP\nNAME mobil\n")));
        EXPECT_TRUE(s.endsWith(QStringLiteral("LOAD_PARAMS_DSP\nSTART\nSTATUS\n")));
    }
    EXPECT_TRUE(small.contains(QStringLiteral("\nPARAM RANGE 600\nPARAM BLINDRANGE 40\n")));
    EXPECT_TRUE(full.contains(QStringLiteral("\nPARAM RANGE 1000\nPARAM BLINDRANGE 0\n")));
    EXPECT_EQ(kaCmdSequenceDefault(1), small);
    EXPECT_EQ(kaCmdSequenceDefault(2), full);
    // Keys 3 to 5 are the free slots; 0 and 6 lie just outside the range and must give an empty
    // text too.
    for (int key : {0, 3, 4, 5, 6})
        EXPECT_TRUE(kaCmdSequenceDefault(key).isEmpty()) << key;
}

TEST_F(Sequences, FirstStartLoadsTheDefaultsAndNothingForTheFreeSlots)
{
    for (const Slot& s : kSlots) {
        // The old text proves that a load replaces the contents even when the sequence is empty,
        // as it is for keys 3 to 5.
        cmd->setPlainText(QStringLiteral("old"));
        load(s.key);
        EXPECT_EQ(cmd->toPlainText(), kaCmdSequenceDefault(s.key)) << s.key;
    }
    // Starts as true so that the false can only come from storedOnDisk. Loading a default must not
    // write it to the settings.
    bool present = true;
    storedOnDisk(&present);
    EXPECT_FALSE(present);
}

TEST_F(Sequences, FormPutsEachEditButtonUnderItsLoadButton)
{
    const char* texts[] = {"S small", "S full", "S1", "S2", "S3"};
    for (const Slot& s : kSlots) {
        QPushButton* l = button(s.load);
        QPushButton* e = button(s.edit);
        EXPECT_EQ(l->text(), QLatin1String(texts[s.key - 1]));
        EXPECT_EQ(e->text(), QStringLiteral("Edit"));
    }
    // The layout places the buttons when the dialog is shown; positions read earlier would mean
    // nothing.
    dlg->show();
    for (int i = 1; i < 5; ++i) {
        // Starting at 1 gives each slot a left neighbour to compare with.
        EXPECT_LT(button(kSlots[i - 1].load)->x(), button(kSlots[i].load)->x());
        EXPECT_EQ(button(kSlots[i].load)->x(), button(kSlots[i].edit)->x());
        EXPECT_LT(button(kSlots[i].load)->y(), button(kSlots[i].edit)->y());
    }
}

TEST_F(Sequences, EditorOfAnEmptySlotShowsTheResetTextAndOkStoresIt)
{
    KaDialogEditCmds* e = edit(2);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(text(e)->toPlainText(), kaCmdSequenceFull());
    press(e, QDialogButtonBox::Ok);
    EXPECT_TRUE(editorsGone());
    // Only the edited key is written; slot 1 gets no entry although it has a built-in text as
    // well.
    EXPECT_EQ(storedOnDisk(), (Map{{2, kaCmdSequenceFull()}}));
}

TEST_F(Sequences, EditOkAndTheNextLoadUsesTheNewText)
{
    store(Map{{1, QStringLiteral("KEEP\n")}});
    KaDialogEditCmds* e = edit(4);
    ASSERT_TRUE(e);
    EXPECT_TRUE(text(e)->toPlainText().isEmpty());
    text(e)->setPlainText(QStringLiteral("PARAM PRF 100\nSTART\n"));
    press(e, QDialogButtonBox::Ok);
    ASSERT_TRUE(editorsGone());
    // Keys stored before stay; the edited one is added.
    EXPECT_EQ(storedOnDisk(), (Map{{1, QStringLiteral("KEEP\n")}, {4, QStringLiteral("PARAM PRF 100\nSTART\n")}}));
    load(4);
    EXPECT_EQ(cmd->toPlainText(), QStringLiteral("PARAM PRF 100\nSTART\n"));
    // The dialog was built before this text was stored, so a copy of the settings taken at
    // construction would not pass.
    load(1);
    EXPECT_EQ(cmd->toPlainText(), QStringLiteral("KEEP\n"));
}

TEST_F(Sequences, EmptyStoredTextFallsBackToTheDefault)
{
    // One slot with a built-in text and one without: the same empty entry must load as the small
    // sequence for key 1 and as nothing for key 3.
    for (int key : {1, 3}) {
        KaDialogEditCmds* e = edit(key);
        ASSERT_TRUE(e);
        text(e)->clear();
        press(e, QDialogButtonBox::Ok);
        ASSERT_TRUE(editorsGone());
    }
    // Clearing a text keeps its key in the map with an empty value. The fallback happens on
    // loading, not on storing.
    EXPECT_EQ(storedOnDisk(), (Map{{1, QString()}, {3, QString()}}));
    load(1);
    EXPECT_EQ(cmd->toPlainText(), kaCmdSequenceSmall());
    load(3);
    EXPECT_TRUE(cmd->toPlainText().isEmpty());
}

TEST_F(Sequences, CancelAndClosingStoreNothing)
{
    store(Map{{5, QStringLiteral("BEFORE")}});
    KaDialogEditCmds* e = edit(5);
    ASSERT_TRUE(e);
    EXPECT_EQ(text(e)->toPlainText(), QStringLiteral("BEFORE"));
    text(e)->setPlainText(QStringLiteral("AFTER"));
    press(e, QDialogButtonBox::Cancel);
    ASSERT_TRUE(editorsGone());

    e = edit(5);
    ASSERT_TRUE(e);
    text(e)->setPlainText(QStringLiteral("AFTER"));
    // Closing the window takes another way out than the Cancel button and must drop the typed text
    // just the same.
    e->close();
    ASSERT_TRUE(editorsGone());

    EXPECT_EQ(storedOnDisk(), (Map{{5, QStringLiteral("BEFORE")}}));
    load(5);
    EXPECT_EQ(cmd->toPlainText(), QStringLiteral("BEFORE"));
}

TEST_F(Sequences, ResetRestoresTheDefaultButStoresNothingUntilOk)
{
    store(Map{{1, QStringLiteral("MINE")}, {3, QStringLiteral("OWN")}});
    KaDialogEditCmds* e = edit(1);
    ASSERT_TRUE(e);
    EXPECT_EQ(text(e)->toPlainText(), QStringLiteral("MINE"));
    e->findChild<QPushButton*>(QStringLiteral("pushButtonReset"))->click();
    EXPECT_EQ(text(e)->toPlainText(), kaCmdSequenceSmall());
    // Reset changes the text in the editor only; the disk still holds both old entries until OK.
    EXPECT_EQ(storedOnDisk(), (Map{{1, QStringLiteral("MINE")}, {3, QStringLiteral("OWN")}}));
    press(e, QDialogButtonBox::Ok);
    ASSERT_TRUE(editorsGone());
    EXPECT_EQ(storedOnDisk(), (Map{{1, kaCmdSequenceSmall()}, {3, QStringLiteral("OWN")}}));

    // A free slot resets to nothing.
    e = edit(3);
    ASSERT_TRUE(e);
    e->findChild<QPushButton*>(QStringLiteral("pushButtonReset"))->click();
    EXPECT_TRUE(text(e)->toPlainText().isEmpty());
    press(e, QDialogButtonBox::Cancel);
    ASSERT_TRUE(editorsGone());
}

TEST_F(Sequences, DamagedBlobGivesTheDefaults)
{
    // The length is passed because the data begins with a zero byte, where the constructor would
    // otherwise stop and give an empty array.
    QSettings().setValue(QStringLiteral("sCmdList"), QByteArray("\x00\x00\x00\x05\x00", 5));
    load(1);
    EXPECT_EQ(cmd->toPlainText(), kaCmdSequenceSmall());
    // The whole map is lost, not just one entry, so a free slot gives nothing while slots 1 and 2
    // give their built-in texts.
    load(4);
    EXPECT_TRUE(cmd->toPlainText().isEmpty());
    KaDialogEditCmds* e = edit(2);
    ASSERT_TRUE(e);
    EXPECT_EQ(text(e)->toPlainText(), kaCmdSequenceFull());
    press(e, QDialogButtonBox::Cancel);
    ASSERT_TRUE(editorsGone());
}

// ---- the bound of a sequence ---------------------------------------------------

struct BoundCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    QString text;
    bool cut;
    int bytes; // UTF-8 bytes of the result
};

class SequenceBound : public ::testing::TestWithParam<BoundCase>
{
};

TEST_P(SequenceBound, CutsAtTheBoundAndNeverInsideACharacter)
{
    const BoundCase& c = GetParam();
    // Starts as the opposite of the expected value, so the check fails if the function leaves the
    // flag untouched.
    bool cut = !c.cut;
    const QString bounded = kaBoundCmdSequence(c.text, &cut);
    EXPECT_EQ(cut, c.cut);
    // The bound counts UTF-8 bytes, not QChars, so the size is taken after conversion.
    EXPECT_EQ(bounded.toUtf8().size(), c.bytes);
    EXPECT_TRUE(c.text.startsWith(bounded));
    // A cut through the bytes of a character would show up as a replacement character when
    // decoded.
    EXPECT_FALSE(bounded.contains(QChar(QChar::ReplacementCharacter)));
}

const int kMax = kaCmdSequenceMaxBytes;
// Results below kMax come from characters that do not fit whole. Three bytes after kMax - 1
// letters would end at kMax + 2, so the character is dropped and kMax - 1 bytes remain; four bytes
// after kMax - 2 letters likewise leave kMax - 2. The last of these is also a surrogate pair, two
// QChars that must go together. The two-byte case expects exactly kMax, which holds only for an
// even bound: kMax / 2 characters fill it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceBound,
    ::testing::Values(BoundCase{"Empty", QString(), false, 0},
                      BoundCase{"AtTheBound", QString(kMax, QLatin1Char('A')), false, kMax},
                      BoundCase{"OneByteOver", QString(kMax + 1, QLatin1Char('A')), true, kMax},
                      // Two-byte characters: the last one would lie across the bound.
                      BoundCase{"TwoByteCharacters", QString(kMax / 2 + 1, QChar(0x00E4)), true, kMax},
                      BoundCase{"ThreeByteAcross", QString(kMax - 1, QLatin1Char('A')) + QChar(0x20AC), true, kMax - 1},
                      BoundCase{"FourByteAcross",
                                QString(kMax - 2, QLatin1Char('A')) + QString::fromUcs4(U"\U0001F600"), true, kMax - 2},
                      BoundCase{"ManyMegabytes", QString(20 * 1024 * 1024, QLatin1Char('S')), true, kMax}),
    [](const auto& info) { return std::string(info.param.name); });

// The warning box beside w, once it shows.
QMessageBox* warningOf(QWidget* w)
{
    QMessageBox* box = nullptr;
    guitest::waitUntil([&] {
        // The search goes through all descendants, so for the dialog a box of an open editor
        // counts too. After a timeout the result is null if there is no box, or else a box that is
        // not visible.
        box = w->findChild<QMessageBox*>();
        return box && box->isVisible();
    });
    return box;
}

TEST_F(Sequences, ASequenceTooLongInTheSettingsIsLoadedAndEditedCutWithAWarning)
{
    // Seven bytes times 300000 make 2100000 bytes. All are ASCII, so no character can lie across
    // the bound and the cut text fills it exactly.
    const QString huge = QStringLiteral("STATUS\n").repeated(300000);
    store({{3, huge}, {4, QStringLiteral("PARAM PRF 50\n")}});

    load(3);
    EXPECT_EQ(cmd->toPlainText().toUtf8().size(), kaCmdSequenceMaxBytes);
    EXPECT_TRUE(huge.startsWith(cmd->toPlainText()));
    QMessageBox* box = warningOf(dlg.get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->button(QMessageBox::Ok)->click();
    // The box has to be gone before the next load, or the check for no warning would find this
    // one.
    ASSERT_TRUE(guitest::waitUntil([&] { return !dlg->findChild<QMessageBox*>(); }));

    // A sequence within the bound loads without a word.
    load(4);
    EXPECT_EQ(cmd->toPlainText(), QStringLiteral("PARAM PRF 50\n"));
    // Gives a box that opens with a delay the chance to appear before its absence is checked.
    QApplication::processEvents();
    EXPECT_FALSE(dlg->findChild<QMessageBox*>());

    // The editor shows the cut text, warns, and stores it on OK.
    KaDialogEditCmds* e = edit(3);
    ASSERT_TRUE(e);
    QMessageBox* editBox = warningOf(e);
    ASSERT_TRUE(editBox);
    editBox->button(QMessageBox::Ok)->click();
    EXPECT_LE(text(e)->toPlainText().toUtf8().size(), kaCmdSequenceMaxBytes);
    press(e, QDialogButtonBox::Ok);
    ASSERT_TRUE(editorsGone());
    const Map stored = storedOnDisk();
    EXPECT_LE(stored.value(3).toUtf8().size(), kaCmdSequenceMaxBytes);
    EXPECT_TRUE(huge.startsWith(stored.value(3)));
    // Storing the cut slot must leave its neighbour's entry as it was.
    EXPECT_EQ(stored.value(4), QStringLiteral("PARAM PRF 50\n"));
}

TEST_F(Sequences, TextTypedBeyondTheBoundIsCutInTheEditorBeforeItIsStored)
{
    KaDialogEditCmds* e = edit(5);
    ASSERT_TRUE(e);
    const QString typed = QString(kaCmdSequenceMaxBytes + 500, QLatin1Char('X'));
    text(e)->setPlainText(typed);
    // The first OK only cuts and warns; a second one, after the user has seen the result, stores
    // it.
    press(e, QDialogButtonBox::Ok);
    QMessageBox* box = warningOf(e);
    ASSERT_TRUE(box);
    // Nothing stored yet; the editor holds what OK will store.
    EXPECT_TRUE(e->isVisible());
    EXPECT_FALSE(storedOnDisk().contains(5));
    // left counts characters, which equals bytes here because each X takes one.
    EXPECT_EQ(text(e)->toPlainText(), typed.left(kaCmdSequenceMaxBytes));
    box->button(QMessageBox::Ok)->click();
    press(e, QDialogButtonBox::Ok);
    ASSERT_TRUE(editorsGone());
    EXPECT_EQ(storedOnDisk().value(5), typed.left(kaCmdSequenceMaxBytes));
}

// Two settings files that cannot be written: one whose directory cannot be
// made, and one whose name is taken by a directory.
class UnwritableSettings : public Sequences, public ::testing::WithParamInterface<bool>
{
};

TEST_P(UnwritableSettings, KeepTheEditorOpenAndSaySo)
{
    QString unwritable;
    // With true, a regular file stands where a parent directory would be needed, so the settings
    // directory cannot be created below it.
    if (GetParam()) {
        QFile blocker(QDir(guitest::settingsDir()).filePath(QStringLiteral("file")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        unwritable = blocker.fileName() + QStringLiteral("/config");
    } else {
        unwritable = QDir(guitest::settingsDir()).filePath(QStringLiteral("taken"));
        // QSettings keeps its user file at organization/application.ini below the set path. A
        // directory of that very name blocks the file, so the two names here must match those of
        // the test application.
        ASSERT_TRUE(QDir().mkpath(unwritable + QStringLiteral("/radar/tolvane.ini")));
    }
    // Affects only settings objects created afterwards, so the test relies on the dialog opening
    // its settings anew for each load and store.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, unwritable);

    KaDialogEditCmds* e = edit(3);
    ASSERT_TRUE(e);
    text(e)->setPlainText(QStringLiteral("TYPED\n"));
    press(e, QDialogButtonBox::Ok);

    QMessageBox* box = nullptr;
    ASSERT_TRUE(guitest::waitUntil([&] {
        box = e->findChild<QMessageBox*>();
        return box && box->isVisible();
    }));
    // The message must name the place that could not be written.
    EXPECT_TRUE(box->text().contains(unwritable)) << box->text().toStdString();
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(text(e)->toPlainText(), QStringLiteral("TYPED\n"));
    // What was not written is not found by the next reader either.
    {
        QSettingsExt later;
        // Settings objects for the same file share unsaved values within a process, so a failed
        // write could look stored here although the disk has nothing.
        EXPECT_FALSE(later.contains(QStringLiteral("sCmdList")));
    }
    // A click from code reaches the button even though the modal editor is open. Slot 3 has no
    // built-in text, so an empty result shows that the typed text did not get through.
    load(3);
    EXPECT_TRUE(cmd->toPlainText().isEmpty());
    box->button(QMessageBox::Ok)->click();

    // Once the file can be written, OK stores and closes.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, guitest::settingsDir());
    // The same editor is used again, with the text kept from the failed attempt.
    press(e, QDialogButtonBox::Ok);
    ASSERT_TRUE(editorsGone());
    EXPECT_EQ(storedOnDisk(), (Map{{3, QStringLiteral("TYPED\n")}}));
}

INSTANTIATE_TEST_SUITE_P(Sequences, UnwritableSettings, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "DirectoryUnderAFile" : "NameTakenByADirectory"; });

} // namespace
