// The window's recording action, exports and parameter-file menu, with the
// questions and file choosers answered through the window's seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "exporttest.h"
#include "guitest.h"
#include "kaaskuser.h"
#include "kadialogconfigure.h"
#include "kamainwindow.h"
#include "qsettingsext.h"
#include "ui_kadialogconfigure.h"

namespace {

// Answers in place of the user and keeps what was asked.
struct Answers
{
    Answers()
    {
        KaAskUserHooks h;
        h.message = [this](const KaMessage& m) {
            asked.append(m);
            return reply ? reply(m) : int(m.defaultButton);
        };
        h.file = [this](KaFileChoice, const QString& caption, const QString& preset, const QString&) {
            captions.append(caption);
            presets.append(preset);
            return files.isEmpty() ? QString() : files.takeFirst();
        };
        kaSetAskUserHooks(h);
    }
    ~Answers() { kaSetAskUserHooks({}); }
    QStringList titles() const
    {
        QStringList t;
        for (const KaMessage& m : asked)
            t.append(m.title);
        return t;
    }

    std::function<int(const KaMessage&)> reply;
    QList<KaMessage> asked;
    QStringList files;
    QStringList captions;
    QStringList presets;
};

class MainWindowExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w = std::make_unique<KaMainWindow>(nullptr);
        options = w->findChild<KaDialogConfigure*>();
        ASSERT_NE(options, nullptr);
        record = w->findChild<QAction*>(QStringLiteral("actionRecordStart"));
        ASSERT_NE(record, nullptr);
        menu = w->findChild<QMenu*>(QStringLiteral("menuLast_Parameters"));
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override { w.reset(); }

    QAction* action(const char* name) { return w->findChild<QAction*>(QString::fromLatin1(name)); }
    QStringList entryTexts() const
    {
        QStringList t;
        for (QAction* a : menu->actions()) {
            if (a->data().isValid())
                t.append(a->text());
        }
        return t;
    }
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    Answers answers;
    std::unique_ptr<KaMainWindow> w;
    KaDialogConfigure* options = nullptr;
    QAction* record = nullptr;
    QMenu* menu = nullptr;
};

TEST_F(MainWindowExportTest, RecordingIsRefusedWithoutAWritableFolder)
{
    QFile plain(file(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString paths[] = {QString(), file(QStringLiteral("missing")), file(QStringLiteral("plain"))};
    for (const QString& p : paths) {
        answers.asked.clear();
        options->ui->lineEditRecPath->setText(p);
        record->setEnabled(true);
        record->trigger();
        ASSERT_EQ(answers.asked.size(), 1) << p.toStdString();
        EXPECT_EQ(answers.asked[0].title, QStringLiteral("Error recording"));
        EXPECT_EQ(answers.asked[0].text, QStringLiteral("Record path is not writeable!"));
        EXPECT_EQ(answers.asked[0].informative, QStringLiteral("Recording not possible! Choose a new path!"));
        EXPECT_TRUE(record->isEnabled());
        EXPECT_FALSE(record->isChecked());
    }
    // Nothing was made at the file-system root or anywhere else.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/rdata")));
}

TEST_F(MainWindowExportTest, RecordingStartsInASubfolderWithImportedFilesAndStopsOnASecondTrigger)
{
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("rdata/alarm"))));
    for (const char* name : {"rdata/20200101T000000Z.rrd0.gz", "rdata/alarm/20200101T000100Z.rrd0.gz"}) {
        QFile f(file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    options->ui->lineEditRecPath->setText(dir.path());
    options->ui->checkBoxRecImport->setChecked(true);
    options->ui->checkBoxRecSubfolder->setChecked(true);
    answers.reply = [](const KaMessage& m) {
        return m.buttons.testFlag(QMessageBox::Yes) ? int(QMessageBox::Yes) : int(m.defaultButton);
    };
    record->setEnabled(true);
    record->trigger();
    EXPECT_TRUE(record->isChecked());
    EXPECT_TRUE(record->isEnabled());
    // One ordinary recording was found (the alarm file is not for deleting).
    ASSERT_FALSE(answers.asked.isEmpty());
    EXPECT_EQ(answers.asked[0].title, QStringLiteral("Found files for deleting"));
    EXPECT_EQ(answers.asked[0].text, QStringLiteral("1 *.rrd0.gz files found for deleting!"));
    // The new folder is named by the UTC start time.
    const QStringList made =
        QDir(dir.path()).entryList(QStringList{QStringLiteral("2*Z")}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(QRegExp(QStringLiteral("\\d{8}T\\d{6}Z")).exactMatch(made[0]));
    // The task makes its data folder inside it.
    EXPECT_TRUE(guitest::waitUntil([&] { return QFileInfo(file(made[0] + QStringLiteral("/rdata"))).isDir(); }));

    record->trigger();
    EXPECT_FALSE(record->isChecked());
}

TEST_F(MainWindowExportTest, ExportThenImportLeavesOneEntryAtTheBottom)
{
    const QString a = file(QStringLiteral("a.ini"));
    const QString b = file(QStringLiteral("b.ini"));
    answers.files = QStringList({a, b, a});
    action("actionSave_Parameters")->trigger();
    action("actionSave_Parameters")->trigger();
    EXPECT_EQ(answers.captions, QStringList({QStringLiteral("Save parameters"), QStringLiteral("Save parameters")}));
    EXPECT_EQ(answers.presets.first(), QStringLiteral("*.ini"));
    EXPECT_EQ(entryTexts(), QStringList({a, b}));
    action("actionLoad_Parameters")->trigger();
    EXPECT_EQ(entryTexts(), QStringList({b, a}));
    QSettings ini(a, QSettings::IniFormat);
    EXPECT_FALSE(ini.childGroups().isEmpty());
}

TEST_F(MainWindowExportTest, AFailedExportOrImportIsNotListed)
{
    answers.files = QStringList({file(QStringLiteral("missing/a.ini")), file(QStringLiteral("gone.ini"))});
    action("actionSave_Parameters")->trigger();
    action("actionLoad_Parameters")->trigger();
    EXPECT_TRUE(entryTexts().isEmpty());
    EXPECT_FALSE(w->statusBar()->currentMessage().isEmpty());
}

TEST_F(MainWindowExportTest, AnEntryWhoseFileIsGoneIsRemovedOnlyOnOk)
{
    const QString a = file(QStringLiteral("a.ini"));
    const QString b = file(QStringLiteral("b.ini"));
    answers.files = QStringList({a, b});
    action("actionSave_Parameters")->trigger();
    action("actionSave_Parameters")->trigger();
    ASSERT_TRUE(QFile::remove(a));
    QAction* entryA = nullptr;
    for (QAction* x : menu->actions()) {
        if (x->text() == a)
            entryA = x;
    }
    ASSERT_NE(entryA, nullptr);

    answers.reply = [](const KaMessage&) { return int(QMessageBox::Cancel); };
    entryA->trigger();
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(answers.asked[0].title, QStringLiteral("Remove path entry?"));
    EXPECT_EQ(answers.asked[0].informative,
              QStringLiteral("The filename \"%1\"\ndoes not exist anymore!\n\nShall I remove this entry?").arg(a));
    EXPECT_EQ(answers.asked[0].defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(entryTexts(), QStringList({a, b}));

    answers.reply = [](const KaMessage&) { return int(QMessageBox::Ok); };
    entryA->trigger();
    EXPECT_EQ(entryTexts(), QStringList({b}));
}

TEST_F(MainWindowExportTest, DeleteAllLeavesTheFixedItems)
{
    answers.files = QStringList({file(QStringLiteral("a.ini")), file(QStringLiteral("b.ini"))});
    action("actionSave_Parameters")->trigger();
    action("actionSave_Parameters")->trigger();
    ASSERT_EQ(entryTexts().size(), 2);
    answers.reply = [](const KaMessage&) { return int(QMessageBox::Ok); };
    action("actionDelete_Parameters_entries")->trigger();
    EXPECT_TRUE(entryTexts().isEmpty());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0], action("actionDelete_Parameters_entries"));
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    ASSERT_FALSE(answers.asked.isEmpty());
    EXPECT_EQ(answers.asked.last().text, QStringLiteral("Delete all entries!"));
}

TEST_F(MainWindowExportTest, TwentyFiveImportsKeepTheEighteenNewest)
{
    for (int i = 0; i < 25; ++i) {
        const QString p = file(QStringLiteral("p%1.ini").arg(i));
        QSettings(p, QSettings::IniFormat).setValue(QStringLiteral("params/x"), i);
        answers.files = QStringList({p});
        action("actionLoad_Parameters")->trigger();
    }
    const QStringList entries = entryTexts();
    ASSERT_EQ(entries.size(), 18);
    EXPECT_EQ(entries.first(), file(QStringLiteral("p7.ini")));
    EXPECT_EQ(entries.last(), file(QStringLiteral("p24.ini")));
}

TEST_F(MainWindowExportTest, ClipboardHoldsTheParameterGroups)
{
    action("actionExport_Parameters_to_Clipboard")->trigger();
    const QString text = QGuiApplication::clipboard()->text();
    for (const char* group : {"[params]", "[av00]", "[av01]", "[av02]", "[rain0]", "[waterlevel0]"})
        EXPECT_TRUE(text.contains(QLatin1String(group))) << group;
}

TEST_F(MainWindowExportTest, RowExportOfAnEmptyStoreSuggests0AndRemembersTheFolder)
{
    const QString sub = file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString target = QDir(sub).filePath(QStringLiteral("0.xlsx"));
    answers.files = QStringList({target});
    action("exportRowAction")->trigger();
    EXPECT_EQ(answers.captions.value(0), QStringLiteral("Export row to"));
    EXPECT_EQ(QFileInfo(answers.presets.value(0)).fileName(), QStringLiteral("0.xlsx"));
    ASSERT_TRUE(QFileInfo(target).isFile());
    EXPECT_TRUE(exporttest::readSheet(target).cells.isEmpty());
    EXPECT_EQ(QSettingsExt().value(QStringLiteral("exportPlotDir")).toString(), sub);

    // The next export opens in that folder; a cancelled one writes nothing.
    action("exportRowAction")->trigger();
    EXPECT_EQ(answers.presets.value(1), QDir(sub).filePath(QStringLiteral("0.xlsx")));
}

TEST_F(MainWindowExportTest, TheExportMenuOfAFreshWindowHoldsOnlyShowLegend)
{
    QStringList texts;
    QTimer::singleShot(0, [&] {
        QMenu* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup) {
            for (QAction* a : popup->actions())
                texts.append(a->text());
            popup->close();
        }
    });
    QWidget* plot = w->findChild<QWidget*>(QStringLiteral("plotActivity"));
    ASSERT_NE(plot, nullptr);
    QMetaObject::invokeMethod(w.get(), "on_plotActivity_customContextMenuRequested", Q_ARG(QPoint, QPoint(1, 1)));
    EXPECT_EQ(texts, QStringList{QStringLiteral("Show Legend")});
}

TEST_F(MainWindowExportTest, ASnapshotWithoutAFrameSavesNothing)
{
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    action("snapShotAction")->trigger();
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
