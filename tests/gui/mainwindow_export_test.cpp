// The window's recording action, exports and parameter-file menu, with the
// questions and file choosers answered through the window's seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_slider.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "dialogs_helpers.h"
#include "exporttest.h"
#include "guitest.h"
#include "kaaskuser.h"
#include "kadialogconfigure.h"
#include "kadialogopenfile.h"
#include "kamainwindow.h"
#include "qsettingsext.h"
#include "scene/scene.h"
#include "scenepeer.h"
#include "signallog.h"
#include "ui_kadialogconfigure.h"
#include "windowtest.h"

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
    // A recording starts only while a live stream is open.
    ScenePeer peer(SceneConfig(), 0);
    ASSERT_TRUE(peer.ok());
    w->applyCommandLine({peer.address()});
    ASSERT_TRUE(record->isEnabled());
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

// ---------------------------------------------------------------------------
// Recording and saving a live stream from a loopback peer

// A record task whose monotonic clock steps ten seconds with every frame
// recorded, so that a minute file holds eight frames however fast the
// machine is; its wall clock, which names the files, steps ten seconds at
// every look.
class SteppingClockRecord : public KaFrameTaskRecord
{
public:
    using KaFrameTaskRecord::KaFrameTaskRecord;

protected:
    QDateTime currentDateTimeUtc() const override
    {
        return QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC).addSecs(10 * mLooks++);
    }
    qint64 monotonicMs() const override { return 10000 * (qint64(framesRecorded()) + 1); }

private:
    mutable std::atomic<int> mLooks{0};
};

SceneConfig streamScene(bool avalanche)
{
    SceneConfig c;
    c.gates = 16;
    c.frames = 130;
    c.avalanche.enabled = avalanche;
    c.avalanche.nearGate = 12;
    c.avalanche.startFrame = 60;
    c.avalanche.duration = 40;
    return c;
}

QByteArray frameBytes(const SceneGenerator& gen, int k)
{
    RRD_FRAME* fr = gen.makeFrame(k);
    if (!fr)
        return QByteArray();
    QByteArray b(reinterpret_cast<const char*>(fr->buffer), int(fr->buffer_size));
    rrd_frame_delete(fr);
    return b;
}

QByteArray gunzip(const QString& path)
{
    QByteArray out;
    gzFile f = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return out;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof(buf))) > 0)
        out.append(buf, n);
    EXPECT_EQ(n, 0) << path.toStdString();
    EXPECT_EQ(gzclose(f), Z_OK) << path.toStdString();
    return out;
}

// A recording the task made: where it lies and the frames it holds.
struct Recorded
{
    QString path;
    bool alarm = false;
    int first = -1;
    int last = -1;
};

class MainWindowRecordStream : public MainWindowExportTest
{
protected:
    void SetUp() override
    {
        MainWindowExportTest::SetUp();
        w->setRecordTaskMaker([this](KaFrameStore* store, QFileInfo path, int maxFiles, int preserve,
                                     QQueue<QPair<QDateTime, QString>> imported) {
            auto* t = new SteppingClockRecord(store, path, maxFiles, preserve, imported);
            task = t;
            return t;
        });
        // Nothing is deleted for want of disk space on a full test machine.
        options->ui->spinBoxRecPreserveDiskSpace->setValue(0);
        options->ui->lineEditRecPath->setText(dir.path());
        options->ui->checkBoxRecSubfolder->setChecked(false);
        answers.reply = [](const KaMessage& m) {
            return m.buttons.testFlag(QMessageBox::Yes) ? int(QMessageBox::Yes) : int(m.defaultButton);
        };
    }

    // Opens the peer's stream with the peer held back and starts recording.
    void startRecording(ScenePeer& peer)
    {
        peer.setLimit(0);
        w->applyCommandLine({peer.address()});
        ASSERT_TRUE(guitest::waitUntil([&] { return peer.connections() == 1; }));
        ASSERT_TRUE(record->isEnabled());
        record->trigger();
        ASSERT_TRUE(record->isChecked());
        ASSERT_FALSE(task.isNull());
    }

    // Paces the stream until the window's results reach `frames`.
    void paceResults(ScenePeer& peer, int frames)
    {
        ASSERT_TRUE(paceStream(
            peer, [&] { return w->expectedFrameno(); }, frames))
            << "results " << w->expectedFrameno() << ", sent " << peer.sent();
    }

    // Holds the peer back until the store holds every frame it sent.
    void catchUp(ScenePeer& peer)
    {
        peer.setLimit(peer.sent());
        // A frame already on its way when the limit came still counts:
        // wait until the peer's count stands still.
        for (int before = -1; before != peer.sent();) {
            before = peer.sent();
            QTest::qWait(100);
        }
        ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoEnd() == peer.sent(); }, 120000))
            << "stored " << w->frameStore()->framenoEnd() << ", sent " << peer.sent();
    }

    bool recordReported(const guitest::SignalLog& finished) const
    {
        return finished.countFirst(kaTaskName(KaTaskKind::Record)) > 0;
    }

    // Records `frames` frames of the scene and stops with "Start Record".
    void recordScene(ScenePeer& peer, int frames)
    {
        ASSERT_NO_FATAL_FAILURE(startRecording(peer));
        ASSERT_NO_FATAL_FAILURE(paceResults(peer, frames));
        guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
        record->trigger();
        EXPECT_FALSE(record->isChecked());
        EXPECT_FALSE(w->recording());
        ASSERT_TRUE(guitest::waitUntil([&] { return recordReported(finished); }));
    }

    QString dataDir() const { return file(QStringLiteral("rdata")); }

    QPointer<KaFrameTaskRecord> task;

    // The task's files, in time order, with the frames each holds; every
    // file must be whole frames of the scene in order.
    QList<Recorded> recorded(const SceneGenerator& gen, const QStringList& except)
    {
        QList<QPair<QString, Recorded>> byName;
        for (const bool alarm : {false, true}) {
            QDir d(alarm ? dataDir() + QStringLiteral("/alarm") : dataDir());
            for (const QFileInfo& fi : d.entryInfoList(QStringList{QStringLiteral("2030*.rrd0.gz")}, QDir::Files)) {
                if (except.contains(fi.fileName()))
                    continue;
                Recorded r;
                r.path = fi.absoluteFilePath();
                r.alarm = alarm;
                byName.append(qMakePair(fi.fileName(), r));
            }
        }
        std::sort(byName.begin(), byName.end(),
                  [](const QPair<QString, Recorded>& a, const QPair<QString, Recorded>& b) {
                      return a.first < b.first;
                  });
        const int frameSize = frameBytes(gen, 0).size();
        QList<Recorded> out;
        int next = 0;
        for (auto& e : byName) {
            const QByteArray bytes = gunzip(e.second.path);
            EXPECT_GT(bytes.size(), 0) << e.first.toStdString();
            EXPECT_EQ(bytes.size() % frameSize, 0) << e.first.toStdString();
            e.second.first = next;
            for (int off = 0; off + frameSize <= bytes.size(); off += frameSize, ++next)
                EXPECT_EQ(bytes.mid(off, frameSize), frameBytes(gen, next))
                    << e.first.toStdString() << " frame " << next;
            e.second.last = next - 1;
            out.append(e.second);
        }
        return out;
    }
};

TEST_F(MainWindowRecordStream, AnAvalancheStreamIsRecordedByteForByteWithItsAlarmMinutesApart)
{
    // Entries of the tree that the recording must leave alone.
    ASSERT_TRUE(QDir().mkpath(dataDir() + QStringLiteral("/alarm")));
    ASSERT_TRUE(QDir().mkpath(dataDir() + QStringLiteral("/20200101T000400Z.rrd0.gz")));
    QFile old(dataDir() + QStringLiteral("/alarm/20200101T000000Z.rrd0.gz"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old alarm");
    old.close();
    ASSERT_TRUE(QFile::link(old.fileName(), dataDir() + QStringLiteral("/20200101T000300Z.rrd0.gz")));
    options->ui->spinBoxRecMaxFiles->setValue(0);

    const SceneConfig scene = streamScene(true);
    ScenePeer peer(scene);
    ASSERT_TRUE(peer.ok());
    // The frames sent when the window reported the alarm's start and end:
    // the record task had none of the later ones then.
    QList<int> sentAt;
    QSignalSpy onOff(w.get(), &KaMainWindow::alarmOnOff);
    QObject::connect(w.get(), &KaMainWindow::alarmOnOff, [&] { sentAt.append(peer.sent()); });
    ASSERT_NO_FATAL_FAILURE(recordScene(peer, scene.frames));

    // Every frame the peer sent is in the files, in order, once.
    const SceneGenerator gen(scene);
    const QList<Recorded> files = recorded(gen, {});
    ASSERT_FALSE(files.isEmpty());
    EXPECT_GE(files.last().last, scene.frames - 1);
    EXPECT_GT(files.size(), 10);

    // One avalanche: reported once on and once off.
    ASSERT_EQ(onOff.count(), 2);
    ASSERT_EQ(sentAt.size(), 2);
    const int on = onOff.at(0).at(0).toInt();
    const int off = onOff.at(1).at(0).toInt();
    ASSERT_TRUE(onOff.at(0).at(1).toBool());
    ASSERT_FALSE(onOff.at(1).at(1).toBool());
    ASSERT_LT(on, off);
    ASSERT_LT(sentAt[0], off) << "the stream ran too far ahead of the detection";
    // A minute the alarm touched lies apart when it was done after the
    // start was reported; a minute before the alarm, or done after its end
    // was reported, does not; the file cut short by the stop is filed by the
    // same rules.
    int alarmFiles = 0;
    for (const Recorded& r : files) {
        SCOPED_TRACE(r.path.toStdString());
        if (r.last < on) {
            EXPECT_FALSE(r.alarm);
        } else if (r.last >= sentAt[0] && r.first <= off) {
            EXPECT_TRUE(r.alarm);
        } else if (r.first > off && r.last >= sentAt[1]) {
            EXPECT_FALSE(r.alarm);
        }
        alarmFiles += r.alarm ? 1 : 0;
    }
    EXPECT_GE(alarmFiles, 1);

    // The old alarm file, the link and the folder are as they were.
    EXPECT_EQ(gunzip(old.fileName()), QByteArray("old alarm"));
    EXPECT_TRUE(QFileInfo(dataDir() + QStringLiteral("/20200101T000300Z.rrd0.gz")).isSymLink());
    EXPECT_TRUE(QFileInfo(dataDir() + QStringLiteral("/20200101T000400Z.rrd0.gz")).isDir());
}

TEST_F(MainWindowRecordStream, ImportedRecordingsGoFirstAndOnlyOrdinaryFilesAreTaken)
{
    ASSERT_TRUE(QDir().mkpath(dataDir() + QStringLiteral("/alarm")));
    ASSERT_TRUE(QDir().mkpath(dataDir() + QStringLiteral("/20200101T000400Z.rrd0.gz")));
    const QStringList oldNames = {QStringLiteral("20200101T000200Z.rrd0.gz"),
                                  QStringLiteral("20200101T000000Z.rrd0.gz"),
                                  QStringLiteral("20200101T000100Z.rrd0.gz")};
    for (const QString& name : oldNames) {
        QFile f(dataDir() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString alarmOld = dataDir() + QStringLiteral("/alarm/20200101T000000Z.rrd0.gz");
    {
        QFile f(alarmOld);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A link to a file outside: neither it nor its target is for deleting.
    const QString outside = file(QStringLiteral("outside.rrd0.gz"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString link = dataDir() + QStringLiteral("/20200101T000300Z.rrd0.gz");
    ASSERT_TRUE(QFile::link(outside, link));

    options->ui->checkBoxRecImport->setChecked(true);
    options->ui->spinBoxRecMaxFiles->setValue(11);
    const SceneConfig scene = streamScene(false);
    ScenePeer peer(scene);
    ASSERT_TRUE(peer.ok());
    ASSERT_NO_FATAL_FAILURE(recordScene(peer, scene.frames));

    ASSERT_FALSE(answers.asked.isEmpty());
    EXPECT_EQ(answers.asked[0].title, QStringLiteral("Found files for deleting"));
    EXPECT_EQ(answers.asked[0].text, QStringLiteral("3 *.rrd0.gz files found for deleting!"));
    // Past the limit the imported files went first, then the task's oldest.
    for (const QString& name : oldNames)
        EXPECT_FALSE(QFileInfo::exists(dataDir() + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(alarmOld).isFile());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(outside).isFile());
    EXPECT_TRUE(QFileInfo(dataDir() + QStringLiteral("/20200101T000400Z.rrd0.gz")).isDir());

    // What is left of the task's files is the newest frames, in order, and
    // the limit holds with the file the stop cut short left outside it.
    const SceneGenerator gen(scene);
    QList<Recorded> files;
    {
        // The oldest files are gone: read the rest from the first frame kept.
        QStringList names =
            QDir(dataDir()).entryList(QStringList{QStringLiteral("2030*.rrd0.gz")}, QDir::Files, QDir::Name);
        ASSERT_FALSE(names.isEmpty());
        const int frameSize = frameBytes(gen, 0).size();
        const QByteArray firstBytes = gunzip(dataDir() + QLatin1Char('/') + names.first()).left(frameSize);
        int start = -1;
        for (int k = 0; k < scene.frames && start < 0; ++k)
            if (frameBytes(gen, k) == firstBytes)
                start = k;
        ASSERT_GT(start, 0);
        int next = start;
        for (const QString& name : names) {
            const QByteArray bytes = gunzip(dataDir() + QLatin1Char('/') + name);
            for (int off = 0; off + frameSize <= bytes.size(); off += frameSize, ++next)
                ASSERT_EQ(bytes.mid(off, frameSize), frameBytes(gen, next)) << name.toStdString();
        }
        EXPECT_GE(next, scene.frames);
        EXPECT_LE(names.size(), 11 + 1);
    }
}

// "Start Record" unchecked, or the stream opened again: the recording ends
// at once with every frame the store took before, and with none after.
class RecordingEnd : public MainWindowRecordStream, public ::testing::WithParamInterface<bool>
{
};

TEST_P(RecordingEnd, KeepsEveryFrameThatEnteredTheStoreAndNothingLater)
{
    const bool reopen = GetParam();
    const SceneConfig scene = streamScene(false);
    ScenePeer peer(scene);
    ASSERT_TRUE(peer.ok());
    ASSERT_NO_FATAL_FAILURE(startRecording(peer));
    ASSERT_NO_FATAL_FAILURE(paceResults(peer, 40));
    ASSERT_NO_FATAL_FAILURE(catchUp(peer));
    const int sent = peer.sent();
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    if (reopen)
        action("reopenAction")->trigger();
    else
        record->trigger();
    EXPECT_FALSE(record->isChecked());
    EXPECT_FALSE(w->recording());
    EXPECT_EQ(w->recordTask(), nullptr);
    // The stream is open (again): a new recording may start.
    EXPECT_TRUE(record->isEnabled());
    ASSERT_TRUE(guitest::waitUntil([&] { return recordReported(finished); }));

    const SceneGenerator gen(scene);
    const QList<Recorded> files = recorded(gen, {});
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(files.last().last + 1, sent);
    EXPECT_FALSE(files.last().alarm);

    // The stream goes on (after the reopen on a new connection from its
    // first frame); none of it reaches the files.
    peer.setLimit(-1);
    const int connections = reopen ? 2 : 1;
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return peer.connections() == connections && w->expectedFrameno() >= (reopen ? 20 : sent + 20); }));
    const QList<Recorded> after = recorded(gen, {});
    ASSERT_EQ(after.size(), files.size());
    EXPECT_EQ(after.last().last, files.last().last);
}

INSTANTIATE_TEST_SUITE_P(ByUncheckAndByReopen, RecordingEnd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("Reopen") : std::string("Uncheck");
                         });

TEST_F(MainWindowRecordStream, OpeningFilesEndsTheRecordingAndTheirAlarmStartsNoCommand)
{
    // The alarm command would append a line to `out`.
    const QString script = file(QStringLiteral("alarm helper.sh"));
    const QString out = file(QStringLiteral("alarm log.txt"));
    ASSERT_TRUE(dialogstest::writeScript(script, "printf 'started\\n' >> \"$1\"\n"));
    options->ui->lineEditTriggerAlarm->setText(QStringLiteral("\"%1\" \"%2\"").arg(script, out));
    // A recording with an avalanche; the stream has none.
    const SceneConfig avalanche = streamScene(true);
    const QString browsed = file(QStringLiteral("avalanche.rrd0.gz"));
    std::string error;
    ASSERT_TRUE(sceneWrite(avalanche, browsed.toStdString(), true, &error)) << error;

    const SceneConfig scene = streamScene(false);
    ScenePeer peer(scene);
    ASSERT_TRUE(peer.ok());
    ASSERT_NO_FATAL_FAILURE(startRecording(peer));
    ASSERT_NO_FATAL_FAILURE(paceResults(peer, 30));
    ASSERT_NO_FATAL_FAILURE(catchUp(peer));
    const int sent = peer.sent();

    QSignalSpy onOff(w.get(), &KaMainWindow::alarmOnOff);
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    windowtest::answerModal<KaDialogOpenFile>([&](KaDialogOpenFile* d) {
        d->setFileNames({browsed});
        d->accept();
    });
    action("openFilesAction")->trigger();
    EXPECT_FALSE(record->isChecked());
    EXPECT_FALSE(record->isEnabled());
    EXPECT_FALSE(w->recording());
    ASSERT_TRUE(guitest::waitUntil([&] { return recordReported(finished); }));

    // The file's avalanche is shown, and reaches neither the old recording
    // nor the alarm command.
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == avalanche.frames; }));
    auto* log = w->findChild<QTableWidget*>(QStringLiteral("tableLog"));
    ASSERT_NE(log, nullptr);
    bool alarmShown = false;
    for (int r = 0; r < log->rowCount(); ++r)
        alarmShown = alarmShown || log->item(r, 1)->text().endsWith(QStringLiteral("ALARM ON"));
    EXPECT_TRUE(alarmShown);
    EXPECT_EQ(onOff.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(out));

    const SceneGenerator gen(scene);
    const QList<Recorded> files = recorded(gen, {});
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(files.last().last + 1, sent);
    for (const Recorded& r : files)
        EXPECT_FALSE(r.alarm) << r.path.toStdString();
}

TEST_F(MainWindowRecordStream, AStreamThatEndsIsRecordedToItsLastFrame)
{
    const SceneConfig scene = streamScene(false);
    ScenePeer peer(scene);
    ASSERT_TRUE(peer.ok());
    // The radar sends 300 frames and closes the connection.
    peer.setEnd(300);
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    ASSERT_NO_FATAL_FAILURE(startRecording(peer));
    ASSERT_NO_FATAL_FAILURE(paceResults(peer, 200));
    ASSERT_NO_FATAL_FAILURE(catchUp(peer));
    // The last hundred come at once: the loader hands them on together
    // when the stream ends, just before it ends its run.
    peer.setLimit(-1);
    // The end of the stream ends the recording.
    ASSERT_TRUE(guitest::waitUntil([&] { return recordReported(finished); }));
    EXPECT_EQ(peer.sent(), 300);
    EXPECT_FALSE(record->isChecked());
    EXPECT_FALSE(record->isEnabled());
    EXPECT_FALSE(w->recording());

    const SceneGenerator gen(scene);
    const QList<Recorded> files = recorded(gen, {});
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(files.last().last + 1, 300);
}

TEST_F(MainWindowRecordStream, AStreamThatEndsWhileAStartQuestionIsOpenIsNotRecorded)
{
    // An earlier recording makes the start ask whether it may be deleted.
    ASSERT_TRUE(QDir().mkpath(dataDir()));
    const QString old = dataDir() + QStringLiteral("/20200101T000000Z.rrd0.gz");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    options->ui->checkBoxRecImport->setChecked(true);
    options->ui->checkBoxRecSubfolder->setChecked(true);
    auto peer = std::make_unique<ScenePeer>(streamScene(false));
    ASSERT_TRUE(peer->ok());
    peer->setLimit(0);
    w->applyCommandLine({peer->address()});
    ASSERT_TRUE(guitest::waitUntil([&] { return peer->connections() == 1; }));
    ASSERT_TRUE(record->isEnabled());

    // The radar goes away while the question is open, and the window sees
    // the loader end.
    QToolButton* light = windowtest::loadLight(w.get());
    ASSERT_NE(light, nullptr);
    ASSERT_TRUE(light->isChecked());
    answers.reply = [&](const KaMessage& m) {
        peer.reset();
        EXPECT_TRUE(guitest::waitUntil([&] { return !light->isChecked(); })) << m.title.toStdString();
        return m.buttons.testFlag(QMessageBox::Yes) ? int(QMessageBox::Yes) : int(m.defaultButton);
    };
    QSignalSpy messages(w->statusBar(), &QStatusBar::messageChanged);
    record->trigger();
    ASSERT_EQ(answers.titles(), QStringList{QStringLiteral("Found files for deleting")});
    EXPECT_FALSE(w->recording());
    EXPECT_EQ(w->recordTask(), nullptr);
    EXPECT_FALSE(record->isChecked());
    EXPECT_FALSE(record->isEnabled());
    QStringList said;
    for (const QList<QVariant>& m : messages)
        said.append(m.at(0).toString());
    EXPECT_TRUE(said.contains(QStringLiteral("Recording not started: the stream has ended")))
        << said.join(QLatin1Char('|')).toStdString();
    // Nothing was made on disk: no sub-folder, no recording.
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{QStringLiteral("2*Z")}, QDir::Dirs).size(), 0);
    EXPECT_EQ(QDir(dataDir()).entryList(QDir::Files), QStringList{QFileInfo(old).fileName()});
}

TEST_F(MainWindowRecordStream, SaveFramesWhileTheStreamPlaysWritesTheFramesHeldAtTheClick)
{
    const SceneConfig scene = streamScene(false);
    ScenePeer peer(scene);
    ASSERT_TRUE(peer.ok());
    peer.setLimit(-1);
    w->applyCommandLine({peer.address()});
    ASSERT_TRUE(action("playAction")->isChecked());
    // The scene's frames repeat past its end: the generator makes any frame.
    ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoEnd() >= 50; }));

    const QString target = file(QStringLiteral("127.0.0.1:9.rrd0.gz"));
    answers.files = QStringList{target};
    QSignalSpy messages(w->statusBar(), &QStatusBar::messageChanged);
    action("actionSave_frames")->trigger();
    for (const QList<QVariant>& m : messages)
        EXPECT_FALSE(m.at(0).toString().contains(QStringLiteral("failed"))) << m.at(0).toString().toStdString();

    const SceneGenerator gen(scene);
    const int frameSize = frameBytes(gen, 0).size();
    const QByteArray bytes = gunzip(target);
    ASSERT_GT(bytes.size(), 0);
    ASSERT_EQ(bytes.size() % frameSize, 0);
    int start = -1;
    const QByteArray firstBytes = bytes.left(frameSize);
    for (int k = 0; k <= peer.sent() && start < 0; ++k)
        if (frameBytes(gen, k) == firstBytes)
            start = k;
    ASSERT_GE(start, 0);
    for (int off = 0, k = start; off < bytes.size(); off += frameSize, ++k)
        ASSERT_EQ(bytes.mid(off, frameSize), frameBytes(gen, k)) << "frame " << k;
    // The stream went on meanwhile.
    const int end = w->frameStore()->framenoEnd();
    EXPECT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoEnd() > end; }));
}

TEST_F(MainWindowExportTest, ALongPathIsShownWholeUntilARestartShortensIt)
{
    QString sub = dir.path();
    while (sub.size() < 110)
        sub += QStringLiteral("/abcdefghij");
    ASSERT_TRUE(QDir().mkpath(sub));
    QString p = sub + QLatin1Char('/');
    p += QString(130 - p.size() - 4, QLatin1Char('p')) + QStringLiteral(".ini");
    ASSERT_EQ(p.size(), 130);
    answers.files = QStringList{p};
    action("actionSave_Parameters")->trigger();
    EXPECT_EQ(entryTexts(), QStringList{p});

    w->close();
    w = std::make_unique<KaMainWindow>(nullptr);
    menu = w->findChild<QMenu*>(QStringLiteral("menuLast_Parameters"));
    ASSERT_NE(menu, nullptr);
    const QStringList shown = entryTexts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], p.left(48) + QStringLiteral("...") + p.right(49));
    EXPECT_EQ(shown[0].size(), 100);
}

// A live stream recorded with a small ring, its view paused 30 frames in and
// played again after the avalanche: every frame the radar sent is recorded
// and evaluated once, the alarm raised in the pause is logged and runs the
// alarm command, and the paused view keeps its frames and its place. With
// "Next Batch" pressed in the pause, the ring starts again at the stream's
// next frame, and still no frame is lost or doubled.
class LivePause : public MainWindowRecordStream, public ::testing::WithParamInterface<bool>
{
protected:
    QStringList commandLines() const
    {
        QFile f(file(QStringLiteral("alarm log.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QList<int> alarmOnRows() const
    {
        QList<int> frames;
        auto* t = w->findChild<QTableWidget*>(QStringLiteral("tableLog"));
        for (int r = 0; t && r < t->rowCount(); ++r)
            if (t->item(r, 1)->text().endsWith(QStringLiteral(" ALARM ON")))
                frames.append(t->item(r, 0)->text().toInt());
        return frames;
    }

    // The x values of the first avalanche instance's curve.
    QList<int> evaluated() const
    {
        QList<int> xs;
        if (QwtPlotCurve* curve = w->activityCurve(KA_PLOT_AV00))
            for (size_t i = 0; i < curve->data()->size(); ++i)
                xs.append(int(curve->data()->sample(i).x()));
        return xs;
    }
};

TEST_P(LivePause, TheStreamIsEvaluatedAndRecordedWholeWhileTheViewIsPaused)
{
    const bool nextBatch = GetParam();
    constexpr int kRing = 20;
    // Appends its second argument to the file named by the first.
    const QString script = file(QStringLiteral("alarm helper.sh"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"$1\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    options->ui->lineEditTriggerAlarm->setText(
        QStringLiteral("\"%1\" \"%2\" paused").arg(script, file(QStringLiteral("alarm log.txt"))));
    options->ui->spinBoxRecMaxFiles->setValue(0);

    const SceneConfig scene = streamScene(true); // the avalanche from frame 60 on
    ScenePeer peer(scene);
    ASSERT_TRUE(peer.ok());
    QSignalSpy messages(w->statusBar(), &QStatusBar::messageChanged);
    peer.setLimit(0);
    w->applyCommandLine({QStringLiteral("--n"), QString::number(kRing), peer.address()});
    ASSERT_TRUE(guitest::waitUntil([&] { return peer.connections() == 1; }));
    ASSERT_TRUE(record->isEnabled());
    record->trigger();
    ASSERT_TRUE(record->isChecked());
    ASSERT_NO_FATAL_FAILURE(paceResults(peer, 30));

    // The user steps back one frame and pauses: Space.
    action("prevFrameAction")->trigger();
    QAction* play = action("playAction");
    play->trigger();
    ASSERT_FALSE(play->isChecked());
    // Frames no longer leave the ring: it is full within kRing frames more.
    ASSERT_NO_FATAL_FAILURE(paceResults(peer, 30 + kRing + 5));
    ASSERT_TRUE(w->frameStore()->isFull());
    auto* slider = w->findChild<QwtSlider*>(QStringLiteral("progressSlider"));
    ASSERT_NE(slider, nullptr);
    const int heldBegin = w->frameStore()->framenoBegin();
    const int heldEnd = w->frameStore()->framenoEnd();
    const double shown = slider->value();
    EXPECT_TRUE(w->sourceStateText().startsWith(QStringLiteral("View paused, "))) << w->sourceStateText().toStdString();
    EXPECT_TRUE(w->sourceStateText().contains(QStringLiteral("recorded"))) << w->sourceStateText().toStdString();

    // The avalanche comes and goes during the pause.
    int batchFrom = -1;
    if (nextBatch) {
        ASSERT_NO_FATAL_FAILURE(paceResults(peer, 70));
        ASSERT_TRUE(action("nextBatchAction")->isEnabled());
        batchFrom = w->expectedFrameno();
        action("nextBatchAction")->trigger();
        // The ring starts again at the stream's next frame and fills.
        ASSERT_TRUE(guitest::waitUntil([&] { return w->frameStore()->framenoBegin() >= batchFrom; }));
    }
    // An alarm that begins during the pause shows where the operator looks:
    // a lasting red text in the status bar, from its onset until it ends.
    auto alarmLabel = [&]() { return w->findChild<QLabel*>(QStringLiteral("statusPausedAlarm")); };
    bool alarmShown = false;
    for (int n = w->expectedFrameno() + 1; n <= scene.frames + 10; ++n) {
        ASSERT_NO_FATAL_FAILURE(paceResults(peer, n));
        if (!alarmShown && !w->pausedAlarmText().isEmpty()) {
            alarmShown = true;
            EXPECT_TRUE(w->pausedAlarmText().contains(QStringLiteral("ALARM ON")))
                << w->pausedAlarmText().toStdString();
            ASSERT_NE(alarmLabel(), nullptr);
            EXPECT_FALSE(alarmLabel()->isHidden());
            EXPECT_EQ(alarmLabel()->text(), w->pausedAlarmText());
        }
    }
    EXPECT_TRUE(alarmShown);
    if (!nextBatch) {
        EXPECT_EQ(w->frameStore()->framenoBegin(), heldBegin);
        EXPECT_EQ(w->frameStore()->framenoEnd(), heldEnd);
        EXPECT_EQ(slider->value(), shown);
    } else {
        EXPECT_GE(w->frameStore()->framenoBegin(), batchFrom);
        EXPECT_EQ(w->frameStore()->framenoEnd(), w->frameStore()->framenoBegin() + kRing);
    }
    ASSERT_FALSE(alarmOnRows().isEmpty());
    EXPECT_GT(alarmOnRows().first(), heldEnd);
    ASSERT_TRUE(guitest::waitUntil([&] { return commandLines() == QStringList{QStringLiteral("paused")}; }));

    // Play: the ring moves on with the stream again, and the alarm of the
    // pause is in the activity plot's view beside it.
    play->trigger();
    ASSERT_TRUE(play->isChecked());
    EXPECT_TRUE(w->pausedAlarmText().isEmpty());
    auto* activity = w->findChild<QwtPlot*>(QStringLiteral("plotActivity"));
    ASSERT_NE(activity, nullptr);
    // The ring starts again at the stream's frame that was next at Play once
    // every consumer has had the frames passed during the pause: on a busy
    // machine some results later. The axis shows each new range from its
    // redraw on (the pause's axis ends before the onset); while the new ring
    // fills, it reaches back to the onset.
    const int onset = alarmOnRows().first();
    auto onsetInView = [&] {
        const QwtScaleDiv div = activity->axisScaleDiv(QwtPlot::xBottom);
        return w->dataRangeStart() > onset && div.lowerBound() <= onset && div.upperBound() > onset;
    };
    bool kept = false;
    for (int n = w->expectedFrameno() + 1; !kept && n <= scene.frames + 200; ++n) {
        ASSERT_NO_FATAL_FAILURE(paceResults(peer, n));
        kept = onsetInView();
    }
    EXPECT_TRUE(kept) << activity->axisScaleDiv(QwtPlot::xBottom).lowerBound() << " " << onset << ", ring from "
                      << w->dataRangeStart();
    EXPECT_GT(w->frameStore()->framenoBegin(), onset);
    for (int n = w->expectedFrameno() + 5; w->frameStore()->framenoBegin() <= scene.frames && n <= scene.frames + 200;
         n += 5)
        ASSERT_NO_FATAL_FAILURE(paceResults(peer, n));
    EXPECT_GT(w->frameStore()->framenoBegin(), scene.frames);
    EXPECT_TRUE(w->sourceStateText().isEmpty()) << w->sourceStateText().toStdString();
    ASSERT_NO_FATAL_FAILURE(catchUp(peer));
    const int sent = peer.sent();
    ASSERT_TRUE(guitest::waitUntil([&] { return w->expectedFrameno() == sent; }));
    guitest::SignalLog finished(&w->workers(), &KaThreadController::finishedTask);
    record->trigger();
    ASSERT_TRUE(guitest::waitUntil([&] { return recordReported(finished); }));

    // Every frame sent: recorded once, in order, and evaluated once.
    const QList<Recorded> files = recorded(SceneGenerator(scene), {});
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(files.first().first, 0);
    EXPECT_EQ(files.last().last, sent - 1);
    QList<int> all;
    for (int k = 0; k < sent; ++k)
        all.append(k);
    EXPECT_EQ(evaluated(), all);
    for (const QList<QVariant>& m : messages)
        EXPECT_FALSE(m.at(0).toString().contains(QStringLiteral("dropped"))) << m.at(0).toString().toStdString();
    EXPECT_EQ(commandLines(), QStringList{QStringLiteral("paused")});
}

INSTANTIATE_TEST_SUITE_P(PlayAndNextBatch, LivePause, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("NextBatchInThePause") : std::string("PauseThenPlay");
                         });

} // namespace
