// The options dialog: its record, the recording-path check, the language
// switch, the colour mode and the Test button.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <memory>
#include <ostream>
#include <string>

#include <signal.h>
#include <sys/statvfs.h>

#include "dialogs_helpers.h"
#include "guitest.h"
#include "kadialogabout.h"
#include "kadialogconfigure.h"
#include "ui_kadialogconfigure.h"

using namespace dialogstest;

// QSignalSpy keeps signal arguments as QVariant, which needs the enum declared as a metatype. The
// macro specialises a Qt template and so has to stand at global scope, ahead of the unnamed
// namespace.
Q_DECLARE_METATYPE(QwtLinearColorMap::Mode)

namespace {

constexpr quint64 kTiB = quint64(1) << 40;

// Takes ints so that values above 127, such as 0xCE, can be listed without a narrowing error; each
// is cut to one byte.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray a;
    for (int v : b)
        a.append(char(v));
    return a;
}

QByteArray be32(quint32 v)
{
    // Most significant byte first, the default order of QDataStream: 52942 is 0xCECE and becomes
    // 00 00 CE CE.
    return bytes({int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
}

QByteArray utf16Text(const QString& s)
{
    // QDataStream's form of a string: the length in bytes, not characters, then big-endian UTF-16
    // units. "ä" gives 00 00 00 02 00 E4. A null string is written differently by the stream, so
    // this is for non-null text.
    QByteArray a = be32(quint32(s.size() * 2));
    for (QChar c : s)
        a += bytes({c.unicode() >> 8, c.unicode() & 0xff});
    return a;
}

// Plain ints in one list let a single comparison check the number of emissions, their order and
// their values.
QVariantList modes(const QSignalSpy& spy)
{
    QVariantList out;
    for (const auto& args : spy)
        out.append(int(args.at(0).value<QwtLinearColorMap::Mode>()));
    return out;
}

// The options of one dialog as they would be applied.
struct Options
{
    // Values are filled in by position, both in get() and in the tests, so a reordered field must
    // be reordered there too. Language and colour mode are not held here; tests handle those
    // combos directly.
    int gpFileList;
    QString recPath;
    bool recImport;
    bool recSubfolder;
    int maxFiles;
    int preserve;
    QString trigger;
};

void set(KaDialogConfigure& d, const Options& o)
{
    d.ui->spinBoxGpFileList->setValue(o.gpFileList);
    // setText() does not emit textEdited, so a path put in this way does not count as typing;
    // checkPath() calls the slot for that.
    d.ui->lineEditRecPath->setText(o.recPath);
    d.ui->checkBoxRecImport->setChecked(o.recImport);
    d.ui->checkBoxRecSubfolder->setChecked(o.recSubfolder);
    d.ui->spinBoxRecMaxFiles->setValue(o.maxFiles);
    d.ui->spinBoxRecPreserveDiskSpace->setValue(o.preserve);
    d.ui->lineEditTriggerAlarm->setText(o.trigger);
}

QStringList languages(const KaDialogConfigure& d)
{
    QStringList out;
    for (int i = 0; i < d.ui->comboBoxLanguage->count(); ++i)
        out << d.ui->comboBoxLanguage->itemText(i);
    return out;
}

Options get(const KaDialogConfigure& d)
{
    // The order must follow the fields of Options; two swapped neighbours of the same type would
    // still compile.
    return {d.ui->spinBoxGpFileList->value(),     d.ui->lineEditRecPath->text(),
            d.ui->checkBoxRecImport->isChecked(), d.ui->checkBoxRecSubfolder->isChecked(),
            d.ui->spinBoxRecMaxFiles->value(),    d.ui->spinBoxRecPreserveDiskSpace->value(),
            d.ui->lineEditTriggerAlarm->text()};
}

class Configure : public ::testing::Test
{
protected:
    // Registers the type before any test builds a spy on a signal that carries it.
    void SetUp() override { qRegisterMetaType<QwtLinearColorMap::Mode>(); }
    // A fresh directory for each test, removed with its contents when the fixture goes.
    QTemporaryDir tmp;
};

TEST_F(Configure, FormDefaults)
{
    KaDialogConfigure d;
    EXPECT_EQ(d.objectName(), QStringLiteral("KaDialogConfigure"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(d.windowModality(), Qt::WindowModal);
    // The form opens on its fourth page, not on the first.
    EXPECT_EQ(d.ui->tabWidgetOptions->currentIndex(), 3);
    EXPECT_EQ(d.ui->tabWidgetOptions->tabText(3), QStringLiteral("Alarm"));
    // The languages are there from the start, English in effect.
    EXPECT_EQ(languages(d), (QStringList{"English", "Deutsch"}));
    EXPECT_EQ(d.ui->comboBoxLanguage->currentIndex(), 0);
    EXPECT_EQ(d.ui->spinBoxGpFileList->value(), 20);
    EXPECT_EQ(d.ui->spinBoxGpFileList->maximum(), 99);
    EXPECT_EQ(d.ui->spinBoxRecMaxFiles->maximum(), 100000);
    EXPECT_EQ(d.ui->spinBoxRecPreserveDiskSpace->value(), 5);
    EXPECT_EQ(d.ui->spinBoxRecPreserveDiskSpace->minimum(), 1);
    EXPECT_EQ(d.ui->spinBoxRecPreserveDiskSpace->suffix(), QStringLiteral("%"));
    EXPECT_EQ(d.ui->label_usednow->text(), QStringLiteral("(used now)"));
    EXPECT_EQ(d.ui->colorMapMode->itemText(1), QStringLiteral("Interpolate Colors"));
}

TEST_F(Configure, RecordBytesOfAKnownState)
{
    // The expected record is put together by hand, so the test pins the layout itself: magic,
    // version, colour mode, list size and language index with four bytes each, then the path, two
    // flag bytes, the file limit in four bytes, the percentage in one, and the command.
    KaDialogConfigure d;
    set(d, {33, QStringLiteral("/data/räum"), true, false, 1000, 7, QStringLiteral("alarm \"a b\"")});
    // A new dialog shows English, the language in effect: index 0.
    const QByteArray expected = bytes({0, 0, 0xCE, 0xCE, 0, 0, 0, 1}) + be32(1) + be32(33) + be32(0) +
                                utf16Text(QStringLiteral("/data/räum")) + bytes({1, 0}) + be32(1000) + bytes({7}) +
                                utf16Text(QStringLiteral("alarm \"a b\""));
    // Compared as hex text so that a mismatch prints readable bytes.
    EXPECT_EQ(d.saveState().toHex().toStdString(), expected.toHex().toStdString());
}

TEST_F(Configure, RoundTrip)
{
    KaDialogConfigure a;
    const Options o{42, tmp.path(), true, true, 12345, 17, QStringLiteral("/usr/bin/alarm --loud")};
    set(a, o);
    // A combo box signals only when its index changes. Going to 1 first makes the step to 0 a real
    // change, even if the combo already stood at 0.
    a.ui->colorMapMode->setCurrentIndex(1);
    a.ui->colorMapMode->setCurrentIndex(0); // fixed colours
    const QByteArray state = a.saveState();

    KaDialogConfigure b;
    // The spy has to exist before the restore, which emits the mode while it runs.
    QSignalSpy spy(&b, &KaDialogConfigure::updateColorMode);
    ASSERT_TRUE(b.restoreState(state));
    const Options r = get(b);
    EXPECT_EQ(r.gpFileList, o.gpFileList);
    EXPECT_EQ(r.recPath, o.recPath);
    EXPECT_EQ(r.recImport, o.recImport);
    EXPECT_EQ(r.recSubfolder, o.recSubfolder);
    EXPECT_EQ(r.maxFiles, o.maxFiles);
    EXPECT_EQ(r.preserve, o.preserve);
    EXPECT_EQ(r.trigger, o.trigger);
    EXPECT_EQ(b.ui->comboBoxLanguage->currentText(), QStringLiteral("English"));
    EXPECT_EQ(modes(spy), (QVariantList{int(QwtLinearColorMap::FixedColors)}));
    // Saving again must give the same bytes, which also covers fields that are not compared one by
    // one above.
    EXPECT_EQ(b.saveState(), state);
}

TEST_F(Configure, FirstStartRecordIsReadBackCompletely)
{
    // At a first start English is in effect, and so the record says.
    KaDialogConfigure first;
    const QByteArray state = first.saveState();
    // Magic, version, colour mode and list size take four bytes each, so the language index starts
    // at byte 16.
    EXPECT_EQ(state.mid(16, 4), be32(0));

    // Every value set here differs from the form's default, so a field that the restore skips
    // would show up below.
    KaDialogConfigure b;
    set(b, {50, QStringLiteral("/elsewhere"), true, true, 99, 40, QStringLiteral("x")});
    ASSERT_TRUE(b.restoreState(state));
    const Options r = get(b);
    EXPECT_EQ(r.gpFileList, 20);
    EXPECT_EQ(r.recPath, QString());
    EXPECT_FALSE(r.recImport);
    EXPECT_FALSE(r.recSubfolder);
    EXPECT_EQ(r.maxFiles, 0);
    EXPECT_EQ(r.preserve, 5);
    EXPECT_EQ(r.trigger, QString());
    EXPECT_EQ(languages(b), (QStringList{"English", "Deutsch"}));
    EXPECT_EQ(b.ui->comboBoxLanguage->currentIndex(), 0);
}

// A record of a language index -1 (written while the combo was still empty)
// or outside the list clears the selection; a restore never appends the
// languages again.
TEST_F(Configure, RestoringSelectsTheStoredLanguageAndNeverAppends)
{
    // One dialog goes through all the restores, so languages appended by any of them would pile up
    // and be seen.
    KaDialogConfigure b;
    for (int stored : {1, 0, -1, 1, 7}) {
        SCOPED_TRACE(stored);
        QByteArray record;
        QDataStream ds(&record, QIODevice::WriteOnly);
        // The version fixes how the values are encoded; the records of the dialog are written in
        // the same form. This one ends after the language index, which is enough for this test.
        ds.setVersion(QDataStream::Qt_4_8);
        ds << qint32(52942) << qint32(1) << qint32(1) << qint32(20) << qint32(stored);
        ASSERT_TRUE(b.restoreState(record));
        EXPECT_EQ(languages(b), (QStringList{"English", "Deutsch"}));
        // 1 and 0 select their entry, -1 clears the selection, and 7 lies past the two entries and
        // so ends as -1 as well.
        EXPECT_EQ(b.ui->comboBoxLanguage->currentIndex(), stored < 2 ? stored : -1);
        // The cleared selection is also what gets saved: -1 is stored as FF FF FF FF.
        EXPECT_EQ(b.saveState().mid(16, 4), be32(quint32(stored < 2 ? stored : -1)));
    }
}

TEST_F(Configure, StoredZeroListSizeKeepsTheSpinBox)
{
    KaDialogConfigure a;
    // A stored 0 is not taken over as a list size, so the second dialog keeps the 20 of the form.
    a.ui->spinBoxGpFileList->setValue(0);
    KaDialogConfigure b;
    ASSERT_TRUE(b.restoreState(a.saveState()));
    EXPECT_EQ(b.ui->spinBoxGpFileList->value(), 20);
}

TEST_F(Configure, ForeignRecordsAreRefusedAndChangeNothing)
{
    KaDialogConfigure a;
    set(a, {3, QStringLiteral("/p"), true, true, 9, 9, QStringLiteral("t")});
    const QByteArray good = a.saveState();
    QByteArray wrongMagic = good;
    // Byte 3 is the low byte of the big-endian magic, so 0xCECE becomes 0xCECD.
    wrongMagic[3] = char(0xCD); // 52941
    QByteArray wrongVersion = good;
    // Byte 7 is the low byte of the version, which turns 1 into 2.
    wrongVersion[7] = 2;

    // The two cut records end inside the header: four bytes hold the magic but no version, and
    // seven lack the last byte of the version.
    for (const QByteArray& state : {QByteArray(), wrongMagic, wrongVersion, good.left(4), good.left(7)}) {
        KaDialogConfigure b;
        QSignalSpy spy(&b, &KaDialogConfigure::updateColorMode);
        // The saved state stands for all the stored widgets at once, so comparing it before and
        // after shows that a refused record changed none of them.
        const QByteArray before = b.saveState();
        EXPECT_FALSE(b.restoreState(state)) << state.toHex().toStdString();
        EXPECT_EQ(b.saveState(), before);
        EXPECT_EQ(languages(b), (QStringList{"English", "Deutsch"}));
        EXPECT_EQ(spy.count(), 0);
    }
}

// A record that ends early applies the fields it holds completely; every
// other widget keeps its value.
TEST_F(Configure, ShortRecordAppliesOnlyCompleteFields)
{
    KaDialogConfigure a;
    const Options full{42, QStringLiteral("/stored/path"), true, true, 777, 33, QStringLiteral("stored cmd")};
    set(a, full);
    // A new dialog stands at index 0, so only a stored -1 or 1 can show from which length on the
    // language field is applied.
    a.ui->comboBoxLanguage->setCurrentIndex(-1);
    const QByteArray state = a.saveState();

    // Five four-byte numbers and the length of the string come before the path text, hence 24;
    // each character then takes two bytes. The 12 characters of "/stored/path" end at byte 48.
    const int pathEnd = 24 + 2 * full.recPath.size();
    // The length at which each field is complete, in record order: mode, list size, language,
    // path, import flag, subfolder flag, file limit, percentage, command. With the values above
    // these are 12, 16, 20, 48, 49, 50, 54, 55 and 79.
    const int ends[] = {12, 16, 20, pathEnd, pathEnd + 1, pathEnd + 2, pathEnd + 6, pathEnd + 7, int(state.size())};
    // Checks the offsets worked out by hand against the real size, so a changed layout fails here
    // and not in dozens of confusing cases below.
    ASSERT_EQ(ends[8], pathEnd + 7 + 4 + 2 * full.trigger.size());
    // Differs from the stored options in every field, so each one tells whether it was applied or
    // kept.
    const Options kept{11, QStringLiteral("/kept"), false, false, 5, 9, QStringLiteral("kept cmd")};

    // Starts at 8, the length of magic and version, because anything shorter is refused as a
    // whole. Each length gets a new dialog, so nothing carries over from the one before.
    for (int len = 8; len <= state.size(); ++len) {
        SCOPED_TRACE(len);
        KaDialogConfigure b;
        set(b, kept);
        QSignalSpy spy(&b, &KaDialogConfigure::updateColorMode);
        ASSERT_TRUE(b.restoreState(state.left(len)));
        const Options r = get(b);
        // The mode is complete at 12 bytes; from then on it is emitted exactly once, however much
        // follows.
        EXPECT_EQ(spy.count(), len >= ends[0] ? 1 : 0);
        EXPECT_EQ(r.gpFileList, len >= ends[1] ? full.gpFileList : kept.gpFileList);
        EXPECT_EQ(b.ui->comboBoxLanguage->currentIndex(), len >= ends[2] ? -1 : 0);
        EXPECT_EQ(r.recPath, len >= ends[3] ? full.recPath : kept.recPath);
        EXPECT_EQ(r.recImport, len >= ends[4] ? full.recImport : kept.recImport);
        EXPECT_EQ(r.recSubfolder, len >= ends[5] ? full.recSubfolder : kept.recSubfolder);
        EXPECT_EQ(r.maxFiles, len >= ends[6] ? full.maxFiles : kept.maxFiles);
        EXPECT_EQ(r.preserve, len >= ends[7] ? full.preserve : kept.preserve);
        EXPECT_EQ(r.trigger, len >= ends[8] ? full.trigger : kept.trigger);
    }
}

TEST_F(Configure, OutOfRangeValuesAreClampedAndAnUnknownColourModeIgnored)
{
    QByteArray state;
    {
        QDataStream ds(&state, QIODevice::WriteOnly);
        ds.setVersion(QDataStream::Qt_4_8);
        // The C++ type of each value decides how many bytes the stream writes, so the casts are
        // part of the layout: the percentage must go out as a single qint8. Mode 7 and language 9
        // do not exist, and 500, -3 and -1 lie outside their spin boxes.
        ds << qint32(52942) << qint32(1) << qint32(7) << qint32(500) << qint32(9) << QStringLiteral("/x") << true
           << false << qint32(-3) << qint8(-1) << QStringLiteral("c");
    }
    KaDialogConfigure b;
    QSignalSpy spy(&b, &KaDialogConfigure::updateColorMode);
    ASSERT_TRUE(b.restoreState(state));
    // The unknown mode is not emitted, yet the fields after it are still read.
    EXPECT_EQ(spy.count(), 0);
    // The spin boxes pull values to their nearest limit: 500 becomes 99, -3 becomes 0 and -1
    // becomes 1.
    EXPECT_EQ(b.ui->spinBoxGpFileList->value(), 99);
    EXPECT_EQ(b.ui->comboBoxLanguage->currentIndex(), -1);
    EXPECT_EQ(b.ui->spinBoxRecMaxFiles->value(), 0);
    EXPECT_EQ(b.ui->spinBoxRecPreserveDiskSpace->value(), 1);
    EXPECT_EQ(b.ui->lineEditTriggerAlarm->text(), QStringLiteral("c"));
    // The mode stays the one it was (interpolated) and shows so.
    b.show();
    EXPECT_EQ(b.ui->colorMapMode->currentText(), QStringLiteral("Interpolate Colors"));
}

TEST_F(Configure, ColourModeFromTheRecordShowsOnFirstShow)
{
    struct Case
    {
        int stored;
        QwtLinearColorMap::Mode mode;
        const char* text;
    };
    for (const Case& c : {Case{1, QwtLinearColorMap::ScaledColors, "Interpolate Colors"},
                          Case{0, QwtLinearColorMap::FixedColors, "Fixed Colors"}}) {
        SCOPED_TRACE(c.stored);
        KaDialogConfigure a;
        // Passes through the other entry first, so that selecting the wanted one is a change and
        // sets the mode. For a stored 1 the steps are 0, then 1.
        a.ui->colorMapMode->setCurrentIndex(1 - c.stored);
        a.ui->colorMapMode->setCurrentIndex(c.stored);
        const QByteArray state = a.saveState();
        KaDialogConfigure b;
        QSignalSpy spy(&b, &KaDialogConfigure::updateColorMode);
        ASSERT_TRUE(b.restoreState(state));
        EXPECT_EQ(modes(spy), (QVariantList{int(c.mode)}));
        // The combo text is read only after show(), the point from which it has to agree with the
        // restored mode.
        b.show();
        EXPECT_EQ(b.ui->colorMapMode->currentText(), QString::fromLatin1(c.text));
        b.hide();
    }
}

TEST_F(Configure, ColourComboEmitsTheMode)
{
    KaDialogConfigure d;
    QSignalSpy spy(&d, &KaDialogConfigure::updateColorMode);
    d.ui->colorMapMode->setCurrentIndex(1);
    d.ui->colorMapMode->setCurrentIndex(0);
    d.ui->colorMapMode->clear(); // index -1: the mode stays, and is emitted
    EXPECT_EQ(modes(spy), (QVariantList{int(QwtLinearColorMap::ScaledColors), int(QwtLinearColorMap::FixedColors),
                                        int(QwtLinearColorMap::FixedColors)}));
}

struct SpaceCase
{
    // Both figures are in bytes.
    quint64 available;
    quint64 capacity;
    const char* text; // nullptr: no text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SpaceCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SpaceCase& c, std::ostream* os)
{
    *os << c.available << " of " << c.capacity;
}

class FreeSpaceText : public ::testing::TestWithParam<SpaceCase>
{
};

TEST_P(FreeSpaceText, Figures)
{
    const SpaceCase& c = GetParam();
    const QString text = KaDialogConfigure::freeSpaceText(c.available, c.capacity);
    // isNull() is stricter than isEmpty(): an empty but non-null string would fail where no text
    // is expected.
    if (c.text)
        EXPECT_EQ(text, QString::fromLatin1(c.text));
    else
        EXPECT_TRUE(text.isNull());
}

// The unit is the largest of which the capacity holds at least one, so 1023 GiB stays in GiB while
// 3 << 50 bytes show as 3.00PiB. Below 1 KiB the size is a whole number of bytes: 100 of 512 is
// 19.53 percent, shown as 19.5%. A capacity of zero has no share and gives no text.
INSTANTIATE_TEST_SUITE_P(
    Drives, FreeSpaceText,
    ::testing::Values(SpaceCase{kTiB / 2, 2 * kTiB, "Currently available: 25.0% of 2.00TiB"},
                      SpaceCase{0, kTiB, "Currently available: 0.0% of 1.00TiB"},
                      SpaceCase{kTiB, kTiB, "Currently available: 100.0% of 1.00TiB"},
                      // Small drives in the unit that fits them, not as "0.00TiB".
                      SpaceCase{quint64(1) << 30, quint64(3) << 30, "Currently available: 33.3% of 3.00GiB"},
                      SpaceCase{quint64(100) << 20, quint64(100) << 20, "Currently available: 100.0% of 100.00MiB"},
                      SpaceCase{quint64(1023) << 30, quint64(1023) << 30, "Currently available: 100.0% of 1023.00GiB"},
                      SpaceCase{quint64(3) << 49, quint64(3) << 50, "Currently available: 50.0% of 3.00PiB"},
                      SpaceCase{quint64(1536) << 10, quint64(3) << 20, "Currently available: 50.0% of 3.00MiB"},
                      SpaceCase{100, 512, "Currently available: 19.5% of 512B"}, SpaceCase{0, 0, nullptr},
                      SpaceCase{5, 0, nullptr}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique, so two
        // cases must not have the same pair of numbers.
        return "available" + std::to_string(info.param.available) + "_of" + std::to_string(info.param.capacity);
    });

void checkPath(KaDialogConfigure& d, const QString& path)
{
    d.ui->lineEditRecPath->setText(path);
    // Stands in for typing, as setText() alone does not emit textEdited. Calling by name also
    // works for a slot that is not public. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&d, "on_lineEditRecPath_textEdited", Q_ARG(QString, path)));
}

TEST_F(Configure, PathCheckOnAWritableDirectoryShowsTheFreeShare)
{
    // The blank and the umlaut check that the path reaches the file system unharmed.
    const QString dir = tmp.filePath(QStringLiteral("räum dir"));
    ASSERT_TRUE(QDir().mkpath(dir));
    KaDialogConfigure d;
    // Starts out red, so the empty style sheet expected below proves that the check cleared it.
    d.ui->lineEditRecPath->setStyleSheet(QStringLiteral("background-color: rgb(239, 41, 41);"));
    checkPath(d, dir);
    EXPECT_TRUE(d.ui->lineEditRecPath->styleSheet().isEmpty());

    struct statvfs st;
    ASSERT_EQ(statvfs(dir.toUtf8().constData(), &st), 0);
    // f_blocks and f_bavail both count units of f_frsize. f_bavail leaves out blocks reserved for
    // the superuser, so f_bfree would give a larger share on some file systems.
    const double capacity = double(st.f_blocks) * double(st.f_frsize);
    const double share = double(st.f_bavail) * double(st.f_frsize) / capacity * 100.0;
    // The free share may move a little between the two queries; the shape and
    // the capacity are exact.
    const QString text = d.ui->label_usednow->text();
    // exactMatch() needs the whole text to fit; the three captures are the share, the capacity and
    // its unit.
    QRegExp re(QStringLiteral("Currently available: (\\d+\\.\\d)% of (\\d+\\.\\d\\d)(KiB|MiB|GiB|TiB|PiB)"));
    ASSERT_TRUE(re.exactMatch(text)) << text.toStdString();
    // The tolerance covers the rounding to one decimal as well as the drift.
    EXPECT_NEAR(re.cap(1).toDouble(), share, 0.2);
    // The largest unit of which the drive holds at least one.
    const QStringList units = {QStringLiteral("KiB"), QStringLiteral("MiB"), QStringLiteral("GiB"),
                               QStringLiteral("TiB"), QStringLiteral("PiB")};
    // The position in the list gives the power of 1024: GiB is at index 2, so its unit is 1024 ^
    // 3.
    const double unit = std::pow(1024.0, units.indexOf(re.cap(3)) + 1);
    EXPECT_GE(capacity / unit, 1.0) << text.toStdString();
    EXPECT_LT(capacity / unit, 1024.0) << text.toStdString();
    EXPECT_EQ(re.cap(2), QString::number(capacity / unit, 'f', 2));
}

TEST_F(Configure, PathCheckOnAMissingPathTurnsRed)
{
    KaDialogConfigure d;
    // An empty path is treated like a missing one.
    for (const QString& path : {tmp.filePath(QStringLiteral("missing")), QString()}) {
        // Fills the label first, so that finding it empty afterwards shows it was cleared and not
        // just never set.
        d.ui->label_usednow->setText(QStringLiteral("before"));
        checkPath(d, path);
        EXPECT_EQ(d.ui->lineEditRecPath->styleSheet(), QStringLiteral("background-color: rgb(239, 41, 41);"));
        EXPECT_TRUE(d.ui->label_usednow->text().isEmpty());
    }
    // The path is kept and saved all the same.
    KaDialogConfigure b;
    // Nobody edits the path in the second dialog, so its red field shows that a restore runs the
    // path check too. The loop ended with the empty path, and that is what this record holds.
    ASSERT_TRUE(b.restoreState(d.saveState()));
    EXPECT_EQ(b.ui->lineEditRecPath->styleSheet(), QStringLiteral("background-color: rgb(239, 41, 41);"));
}

TEST_F(Configure, PathOnAFileSystemWithoutSizeKeepsTheLabel)
{
    struct statvfs st;
    ASSERT_EQ(statvfs("/proc", &st), 0);
    // The test rests on a file system that reports no blocks; where that does not hold, it stops
    // here.
    ASSERT_EQ(st.f_blocks, 0u) << "/proc reports a size here";
    KaDialogConfigure d;
    d.ui->label_usednow->setText(QStringLiteral("before"));
    checkPath(d, QStringLiteral("/proc"));
    // Whether this directory counts as writable depends on the user who runs the tests, so both
    // outcomes are covered: writable but without a size leaves the label alone, not writable
    // clears it.
    if (QFileInfo(QStringLiteral("/proc")).isWritable()) {
        EXPECT_TRUE(d.ui->lineEditRecPath->styleSheet().isEmpty());
        EXPECT_EQ(d.ui->label_usednow->text(), QStringLiteral("before"));
    } else {
        EXPECT_TRUE(d.ui->label_usednow->text().isEmpty());
    }
}

// The labels, check boxes and buttons of a page that the layout gives less
// width than their text needs.
QStringList cutTexts(QWidget* page)
{
    QStringList out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would show if the page did, so deliberately hidden
        // labels are left out without regard to the state of the page itself.
        if (!w->isVisibleTo(page) || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)))
            continue;
        // The size hint is the width the text asks for in the current font and style, so nothing
        // here depends on fixed pixel counts.
        if (w->width() < w->sizeHint().width())
            out << QStringLiteral("%1 (%2 of %3 px)").arg(w->objectName()).arg(w->width()).arg(w->sizeHint().width());
    }
    return out;
}

// Every page shows each of its texts whole, in English and in German, and
// so does the free-space text, also when it grows while the dialog is open.
TEST_F(Configure, EveryTextShowsWholeInBothLanguages)
{
    const QString dir = tmp.filePath(QStringLiteral("records"));
    ASSERT_TRUE(QDir().mkpath(dir));
    for (bool german : {false, true}) {
        SCOPED_TRACE(german ? "German" : "English");
        QTranslator de;
        if (german) {
            // The translator must be installed before the dialog is built, since the form takes
            // its texts during construction.
            ASSERT_TRUE(de.load(QStringLiteral(TOLVANE_DE_QM)));
            ASSERT_TRUE(QCoreApplication::installTranslator(&de));
        }
        KaDialogConfigure d;
        checkPath(d, dir);
        const QString shown = d.ui->label_usednow->text();
        EXPECT_TRUE(
            shown.startsWith(german ? QStringLiteral("Derzeit verfügbar: ") : QStringLiteral("Currently available: ")))
            << shown.toStdString();
        d.show();
        for (int i = 0; i < d.ui->tabWidgetOptions->count(); ++i) {
            SCOPED_TRACE(d.ui->tabWidgetOptions->tabText(i).toStdString());
            // Pages behind the current one may not have been laid out yet, so each is brought to
            // the front before it is measured.
            d.ui->tabWidgetOptions->setCurrentIndex(i);
            QWidget* page = d.ui->tabWidgetOptions->widget(i);
            // The layout settles through the event loop, hence the polling; the list is built anew
            // for the failure message.
            EXPECT_TRUE(guitest::waitUntil([&] { return cutTexts(page).isEmpty(); }))
                << cutTexts(page).join(QStringLiteral(", ")).toStdString();
        }
        // The longest text there is: a full share and four digits before the point.
        const QString longer = KaDialogConfigure::freeSpaceText(1000 * kTiB, 1000 * kTiB);
        // Guards the premise that the made-up text is no shorter than the real one. 1000 TiB is
        // below 1024 and so keeps its unit, which gives four digits before the point.
        ASSERT_GE(longer.size(), shown.size());
        d.ui->label_usednow->setText(longer);
        EXPECT_TRUE(guitest::waitUntil([&] { return cutTexts(d.ui->tab_2).isEmpty(); }))
            << cutTexts(d.ui->tab_2).join(QStringLiteral(", ")).toStdString();
        const QLabel* label = d.ui->label_usednow;
        // Measures the text itself against the space inside the label, in addition to the size
        // hints used above.
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(longer));
        // The geometry is relative to the label's parent, so it is moved into dialog coordinates
        // first; a label wide enough but pushed past the edge of the dialog would fail here.
        EXPECT_TRUE(d.rect().contains(label->geometry().translated(label->parentWidget()->mapTo(&d, QPoint()))));
        // Keeps German out of whatever runs next; in the English pass nothing was installed and
        // the call does nothing.
        QCoreApplication::removeTranslator(&de);
    }
}

// Answers the next modal file chooser: chooses dir, or cancels when dir is
// empty.
void answerChooser(const QString& dir, bool* seen)
{
    // Has to be called before the click that opens the chooser: that click returns only once the
    // chooser is closed, and this timer fires inside the chooser's event loop.
    QTimer::singleShot(0, [dir, seen] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd) {
            // The chooser is not up yet, so the same question is queued again for the next turn of
            // the event loop. The flag behind seen must therefore outlive all the turns.
            answerChooser(dir, seen);
            return;
        }
        *seen = true;
        EXPECT_TRUE(fd->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(fd->windowTitle(), QStringLiteral("recording data path"));
        if (dir.isEmpty()) {
            fd->reject();
        } else {
            // Typed into the chooser's name field, as a user would.
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // This field exists in Qt's own file dialog but not in a native one of the platform.
            ASSERT_TRUE(edit);
            edit->setText(dir);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, it still
            // runs the file dialog's version.
            static_cast<QDialog*>(fd)->accept();
        }
    });
}

TEST_F(Configure, PathChooserPutsTheDirectoryAndChecksIt)
{
    KaDialogConfigure d;
    // Begins with a path that does not exist, so the directory and the free share seen below must
    // come from the chooser.
    d.ui->lineEditRecPath->setText(tmp.filePath(QStringLiteral("missing")));
    bool seen = false;
    answerChooser(tmp.path(), &seen);
    d.ui->toolButtonPathRec->click();
    EXPECT_TRUE(seen);
    // Compared as QDir, so a different spelling of the same directory, such as a trailing slash,
    // does not matter.
    EXPECT_EQ(QDir(d.ui->lineEditRecPath->text()), QDir(tmp.path()));
    EXPECT_TRUE(d.ui->lineEditRecPath->styleSheet().isEmpty());
    EXPECT_TRUE(d.ui->label_usednow->text().startsWith(QStringLiteral("Currently available: ")));

    seen = false;
    const QString before = d.ui->lineEditRecPath->text();
    // An empty name makes the helper cancel, and the old path must then survive.
    answerChooser(QString(), &seen);
    d.ui->toolButtonPathRec->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(d.ui->lineEditRecPath->text(), before);
}

// Counts the language-change events a window receives.
class Probe : public QWidget
{
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* e) override
    {
        // Qt sends this event to top-level windows when a translator is installed or removed, so
        // the count shows that open windows were told of a switch.
        if (e->type() == QEvent::LanguageChange)
            ++changes;
        QWidget::changeEvent(e);
    }
};

QByteArray recordWithLanguage(int index)
{
    KaDialogConfigure a;
    a.ui->comboBoxLanguage->setCurrentIndex(index);
    return a.saveState();
}

QString optionsTitle()
{
    // Looks the title up at the time of the call, so it shows the language in effect now, whereas
    // an open dialog may still hold older texts.
    return QCoreApplication::translate("KaDialogConfigure", "Options");
}

TEST_F(Configure, LanguageSwitchLoadsTheCatalogueFromTheWorkingDirectory)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_DE_QM), tmp.filePath(QStringLiteral("de_De.qm"))));
    // The record is made before the working directory changes, and the dialog behind it is gone
    // before the probe starts counting.
    const QByteArray german = recordWithLanguage(1);
    WorkingDir wd(tmp.path());
    Probe probe;
    probe.show();
    {
        KaDialogConfigure d;
        ASSERT_TRUE(d.restoreState(german));
        EXPECT_EQ(d.ui->comboBoxLanguage->currentText(), QStringLiteral("Deutsch"));
        // isHidden() and not isVisible(): this dialog is never shown, so isVisible() would be
        // false for each of its labels.
        EXPECT_TRUE(d.ui->labelLanguageNote->isHidden());
        // The event is delivered through the event loop, so it has to be waited for.
        EXPECT_TRUE(guitest::waitUntil([&] { return probe.changes > 0; }));
        EXPECT_EQ(optionsTitle(), QStringLiteral("Optionen"));
        EXPECT_EQ(KaDialogConfigure::freeSpaceText(kTiB / 2, 2 * kTiB),
                  QStringLiteral("Derzeit verfügbar: 25.0% von 2.00TiB"));
        // This dialog keeps its texts; one built now is German.
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Options"));
        KaDialogConfigure later;
        // A dialog built after the switch takes the German texts, as the translator is installed
        // for the whole application.
        EXPECT_EQ(later.windowTitle(), QStringLiteral("Optionen"));
        EXPECT_EQ(later.ui->pushButtonTestAlarmScript->text(), QStringLiteral("Testen"));
        EXPECT_EQ(later.ui->tabWidgetOptions->tabText(4), QStringLiteral("Aufzeichnung"));
        EXPECT_EQ(KaDialogAbout().windowTitle(), QStringLiteral("Über (v2.3.1)"));

        // Back to English, and German again: one translator, switched.
        const int before = probe.changes;
        // Lookups change with the index at once, while the event reaches the probe only later;
        // that is why only the second check waits.
        d.ui->comboBoxLanguage->setCurrentIndex(0);
        EXPECT_EQ(optionsTitle(), QStringLiteral("Options"));
        EXPECT_TRUE(guitest::waitUntil([&] { return probe.changes > before; }));
        d.ui->comboBoxLanguage->setCurrentIndex(1);
        EXPECT_EQ(optionsTitle(), QStringLiteral("Optionen"));
        d.ui->comboBoxLanguage->setCurrentIndex(0);
        EXPECT_EQ(optionsTitle(), QStringLiteral("Options"));
        // Leaves German in effect, so that the English title after the block can only come from
        // the end of the dialog.
        d.ui->comboBoxLanguage->setCurrentIndex(1);
    }
    // The dialog's translator goes with it.
    EXPECT_EQ(optionsTitle(), QStringLiteral("Options"));
}

TEST_F(Configure, GermanWithoutCatalogueStaysEnglish)
{
    // The new directory is empty, so no catalogue can be found in it.
    WorkingDir wd(tmp.path());
    KaDialogConfigure d;
    ASSERT_TRUE(d.restoreState(recordWithLanguage(1)));
    // The choice stays on German although the texts do not follow, so it is not lost when the
    // options are saved.
    EXPECT_EQ(d.ui->comboBoxLanguage->currentText(), QStringLiteral("Deutsch"));
    EXPECT_EQ(optionsTitle(), QStringLiteral("Options"));
    // The dialog says why, and where it looked.
    EXPECT_FALSE(d.ui->labelLanguageNote->isHidden());
    const QString note = d.ui->labelLanguageNote->text();
    // The note has to name the file as well as both places searched, the working directory and the
    // directory of the program.
    EXPECT_TRUE(note.contains(QStringLiteral("de_De.qm"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QDir::currentPath())) << note.toStdString();
    EXPECT_TRUE(note.contains(QCoreApplication::applicationDirPath())) << note.toStdString();
    KaDialogConfigure later;
    EXPECT_EQ(later.windowTitle(), QStringLiteral("Options"));
    // English needs no catalogue.
    d.ui->comboBoxLanguage->setCurrentIndex(0);
    EXPECT_TRUE(d.ui->labelLanguageNote->isHidden());
}

TEST_F(Configure, TestButtonRunsTheCommandWithoutShell)
{
    // The blank in the name means the command runs only if its quotes are honoured.
    const QString script = tmp.filePath(QStringLiteral("alarm helper.sh"));
    ASSERT_TRUE(writeMarkerScript(script));
    const QString marker = tmp.filePath(QStringLiteral("marker"));
    const QString redirected = tmp.filePath(QStringLiteral("redirected"));
    KaDialogConfigure d;

    d.ui->pushButtonTestAlarmScript->click(); // empty: nothing
    // An empty command must not even create a process object.
    EXPECT_TRUE(d.findChildren<QProcess*>().isEmpty());

    // The form of arg() with several strings replaces all the places in one pass, so a percent
    // sign inside a path cannot be taken for another placeholder.
    d.ui->lineEditTriggerAlarm->setText(
        QStringLiteral("\"%1\" \"%2\" \"avalanche alarm\" 3 > \"%3\"").arg(script, marker, redirected));
    d.ui->pushButtonTestAlarmScript->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return QFile::exists(marker); }));
    // A shell would have taken > as a redirection; here it arrives as an ordinary argument,
    // followed by the path, and no file of that name appears.
    EXPECT_EQ(readLines(marker),
              (QStringList{"avalanche alarm", "3", ">", redirected, "/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_FALSE(QFile::exists(redirected));
    // The process object must also go away by itself once the command has ended.
    EXPECT_TRUE(guitest::waitUntil([&] { return d.findChildren<QProcess*>().isEmpty(); }));
    EXPECT_TRUE(d.findChildren<QMessageBox*>().isEmpty());
}

TEST_F(Configure, TestButtonReportsACommandThatCannotStart)
{
    KaDialogConfigure d;
    // The tags in the name show whether the message box treats it as markup; with plain text they
    // appear as typed.
    const QString missing = tmp.filePath(QStringLiteral("no such <b>alarm</b>"));
    d.ui->lineEditTriggerAlarm->setText(QStringLiteral("\"%1\" now").arg(missing));
    d.ui->pushButtonTestAlarmScript->click();
    // Checked straight after the click without waiting, so the failed start must be reported and
    // its process object gone by the time the click returns.
    EXPECT_TRUE(d.findChildren<QProcess*>().isEmpty());
    const auto boxes = d.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first()->text().contains(missing));
    EXPECT_EQ(boxes.first()->textFormat(), Qt::PlainText);
    boxes.first()->close();
}

TEST_F(Configure, TestButtonOutputDoesNotPileUp)
{
    // Held by pointer so that the test can end the dialog while the command is still running.
    auto d = std::make_unique<KaDialogConfigure>();
    d->ui->lineEditTriggerAlarm->setText(QStringLiteral("yes"));
    // Taken before the click, so the later difference includes all that the command's output could
    // add to this process.
    const qint64 rssBefore = residentKb();
    ASSERT_GT(rssBefore, 0);
    d->ui->pushButtonTestAlarmScript->click();
    const auto processes = d->findChildren<QProcess*>();
    ASSERT_EQ(processes.size(), 1);
    QProcess* p = processes.first();
    // Kept as a number, because the process object is gone by the time the last check needs it.
    const qint64 pid = p->processId();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(linkOf(pid, 0), QStringLiteral("/dev/null"));
    EXPECT_EQ(linkOf(pid, 1), QStringLiteral("/dev/null"));
    EXPECT_EQ(linkOf(pid, 2), QStringLiteral("/dev/null"));
    // Half a second of CPU for yes is gigabytes of output, were it kept.
    ASSERT_TRUE(guitest::waitUntil([&] { return cpuTicks(pid) >= 50; }, 60000));
    EXPECT_EQ(p->bytesAvailable(), 0);
    // The figures are in KiB, so the limit is 64 MiB, far below what the command has written by
    // then.
    EXPECT_LT(residentKb() - rssBefore, 64 * 1024);
    EXPECT_EQ(p->state(), QProcess::Running);
    // A command still running when the dialog goes is ended with it.
    d.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. A child that had ended
    // but was not yet waited for would still count as existing, so -1 shows that it was collected
    // too.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
}

TEST_F(Configure, ManyTestRunsLeaveNoObjectsOrDescriptors)
{
    KaDialogConfigure d;
    d.ui->lineEditTriggerAlarm->setText(QStringLiteral("true"));
    // One run first, so that what Qt opens once for child processes is open.
    d.ui->pushButtonTestAlarmScript->click();
    ASSERT_TRUE(guitest::waitUntil([&] { return d.findChildren<QProcess*>().isEmpty(); }));
    // The baseline is taken only after the first run has been cleaned up.
    const int fds = openDescriptors();
    // The clicks follow each other without waiting, so many runs overlap and each must be cleaned
    // up independently of the others.
    for (int i = 0; i < 50; ++i)
        d.ui->pushButtonTestAlarmScript->click();
    EXPECT_TRUE(guitest::waitUntil([&] { return d.findChildren<QProcess*>().isEmpty(); }));
    // Fewer descriptors than at the baseline are fine; only growth means that a run left something
    // open.
    EXPECT_TRUE(guitest::waitUntil([&] { return openDescriptors() <= fds; })) << openDescriptors() << " > " << fds;
    EXPECT_TRUE(d.findChildren<QMessageBox*>().isEmpty());
}

} // namespace
