// The export pieces: spreadsheets read back cell by cell with their number
// formats, the C numeric locale under a German program locale, failures
// reported, snapshots that never overwrite, and frames saved to a file
// whatever its name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <ny/file.h>

#include "exporttest.h"
#include "guitest.h"
#include "kaexport.h"
#include "kaframestore.h"
#include "kathreadcontroller.h"

using namespace exporttest;

namespace {

// This is compared as text with the format code stored in the workbook. In such a code mm means
// minutes when it follows the hours and months otherwise.
constexpr const char* kDateFormat = "dd/mm/yyyy hh:mm:ss.000";

// 1600000000 s + 123456 us: 2020-09-13 12:26:40.123 UTC.
constexpr int32_t kSec = 1600000000;
// The last three digits are finer than a millisecond. The expected times drop them, so 123456
// counts as 123 ms.
constexpr int32_t kUsec = 123456;
// The cast comes before the multiplication, because the product does not fit 32 bits.
constexpr qint64 kMs = qint64(kSec) * 1000 + 123;

// Frame i starts one second after the one before it and has i * 10 as its base value. The tests
// expect the sample of gate g and channel c to be i * 10 + g * 1024 + c, so each cell tells which
// frame, gate and channel it came from.
QVector<KaPacket> packets(int n, int first, int gates)
{
    QVector<KaPacket> v;
    for (int i = 0; i < n; ++i)
        v.append(KaPacket(makeFrame(gates, uint32_t(i * 10), kSec + i, kUsec), first + i));
    return v;
}

class ExportTest : public ::testing::Test
{
protected:
    // This builds a path and creates nothing, so tests can also use it for targets that must not
    // exist.
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Each test gets its own fixture and so its own directory, which is removed with it. This lets
    // tests check the complete directory listing.
    QTemporaryDir dir;
};

TEST(ExportPrefix, NamesFromTheFirstSource)
{
    struct Case
    {
        QStringList names;
        QString prefix;
    };
    // The first name alone counts. Its directory goes, the rest is cut at the first dot, brackets,
    // quotes, colons and wildcards are removed, and a dash is added: "/data/site(1).2024.rrd0.gz"
    // gives "site(1)", then "site1-". A stream address is cut the same way, which leaves "192-". A
    // backslash stays, and no names give no prefix, not even the dash.
    const Case cases[] = {
        {{}, QString()},
        {{QStringLiteral("/data/site(1).2024.rrd0.gz"), QStringLiteral("/x/other.rrd")}, QStringLiteral("site1-")},
        {{QStringLiteral("192.168.1.30:1023")}, QStringLiteral("192-")},
        {{QStringLiteral("radar:1023")}, QStringLiteral("radar1023-")},
        {{QStringLiteral("/d/a[b]<c>{d}'e'\"f\"*g?h\\i.rrd")}, QStringLiteral("abcdefgh\\i-")},
        {{QStringLiteral("plain")}, QStringLiteral("plain-")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kaExportPrefix(c.names), c.prefix) << c.names.join(QLatin1Char(',')).toStdString();
}

TEST_F(ExportTest, RowSheetHoldsFrameNumbersDatesAndTheRowValues)
{
    QVector<KaPacket> ps = packets(3, 40, 3);
    // A packet without its frame's kind keeps only its frame number.
    ps.append(KaPacket(KaAlarmResultSharedPtr(), 43));
    const QString path = file(QStringLiteral("row.xlsx"));
    QVector<int> progress;
    {
        KaXlsxWriter w(path);
        ASSERT_TRUE(w.isOpen());
        // The 1 picks the gate to export from each frame. The callback gets the number of packets
        // done so far.
        kaWriteRowSheet(w, ps, 1, KA_PACKET_TYPE_ORIGINAL, [&](int done) { progress.append(done); });
        ASSERT_TRUE(w.close()) << w.errorString().toStdString();
    }
    // The packet without a frame counts as progress too, so the last value equals the number of
    // packets.
    EXPECT_EQ(progress, QVector<int>({1, 2, 3, 4}));

    const Sheet s = readSheet(path);
    EXPECT_EQ(s.rowCount(), 4); // no header rows
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.number(i, 0), 40 + i);
        // Serial dates count days, so 1e-8 is about 0.86 ms: an error of one millisecond would
        // fail.
        EXPECT_NEAR(s.number(i, 1), excelSerial(kMs + i * 1000), 1e-8);
        EXPECT_EQ(s.formatCode(i, 1), QLatin1String(kDateFormat));
        EXPECT_EQ(s.formatCode(i, 0), QStringLiteral("General"));
        // Gate 1, channels 0 and 1023, in columns 2 and 1025.
        EXPECT_EQ(s.number(i, 2), i * 10 + 1024);
        EXPECT_EQ(s.number(i, 1025), i * 10 + 1024 + 1023);
        // A gate has 1024 channels, which fill columns 2 to 1025 and nothing after them.
        EXPECT_FALSE(s.has(i, 1026));
    }
    EXPECT_EQ(s.number(3, 0), 43);
    EXPECT_FALSE(s.has(3, 1));
    EXPECT_FALSE(s.has(3, 2));
}

TEST_F(ExportTest, RowSheetReadsARowBeyondTheFrameAsItsLastGate)
{
    const QString path = file(QStringLiteral("row.xlsx"));
    {
        KaXlsxWriter w(path);
        kaWriteRowSheet(w, packets(1, 0, 3), 50, KA_PACKET_TYPE_ORIGINAL);
        ASSERT_TRUE(w.close());
    }
    const Sheet s = readSheet(path);
    // Row 50 of a frame with three gates is read as gate 2, whose first sample is 2 * 1024 with a
    // base of 0.
    EXPECT_EQ(s.number(0, 2), 2 * 1024);
    EXPECT_EQ(s.number(0, 1025), 2 * 1024 + 1023);
}

TEST_F(ExportTest, RowSheetOfAKindTheFramesLackHoldsOnlyFrameNumbers)
{
    const QString path = file(QStringLiteral("row.xlsx"));
    {
        KaXlsxWriter w(path);
        kaWriteRowSheet(w, packets(2, 7, 3), 0, KA_PACKET_TYPE_AV_BG);
        ASSERT_TRUE(w.close());
    }
    const Sheet s = readSheet(path);
    EXPECT_EQ(s.number(0, 0), 7);
    EXPECT_EQ(s.number(1, 0), 8);
    // The count covers the whole sheet: two frame numbers, and no dates or values anywhere.
    EXPECT_EQ(s.cells.size(), 2);
}

// No packets is a valid export: close() succeeds and the file exists, but it has no cells.
TEST_F(ExportTest, AnEmptyRowExportIsAnEmptySheet)
{
    const QString path = file(QStringLiteral("0.xlsx"));
    {
        KaXlsxWriter w(path);
        kaWriteRowSheet(w, {}, 0, KA_PACKET_TYPE_ORIGINAL);
        ASSERT_TRUE(w.close());
    }
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(readSheet(path).cells.isEmpty());
}

KaPlotSheet threeGatePlot(bool header)
{
    KaPlotSheet plot;
    plot.title = QStringLiteral("Max Velocity");
    plot.unit = QStringLiteral("(m/s)");
    plot.header = header;
    // Gate 2 began two frames later (the frames grew from 2 to 3 gates).
    plot.series = {{{10, 1.5}, {11, 2.5}, {12, 3.5}, {13, 4.5}},
                   {{10, 0.25}, {11, 0.5}, {12, 0.75}, {13, 1}},
                   {{12, 7}, {13, 8}}};
    // The times are in microseconds and keyed by frame number. The cast keeps the multiplication
    // in 64 bits.
    for (int f = 10; f < 14; ++f)
        plot.frameTimesUs.insert(f, (qint64(kSec) + f) * 1000000 + kUsec);
    return plot;
}

TEST_F(ExportTest, PlotSheetWithHeaderLinesSeriesUpByFrame)
{
    const QString path = file(QStringLiteral("plot.xlsx"));
    {
        KaXlsxWriter w(path);
        kaWritePlotSheet(w, threeGatePlot(true));
        ASSERT_TRUE(w.close()) << w.errorString().toStdString();
    }
    const Sheet s = readSheet(path);
    EXPECT_EQ(s.text(0, 0), QStringLiteral("Max Velocity"));
    EXPECT_EQ(s.text(1, 0), QStringLiteral("(m/s)"));
    // There is one "Rangegate" per series between the two date columns, so the text date lands in
    // column 4 here.
    const QStringList row2 = {QStringLiteral("Date"), QStringLiteral("Rangegate"), QStringLiteral("Rangegate"),
                              QStringLiteral("Rangegate"), QStringLiteral("Date (text)")};
    for (int c = 0; c < row2.size(); ++c)
        EXPECT_EQ(s.text(2, c), row2[c]) << c;
    EXPECT_FALSE(s.has(3, 0));
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(s.number(3, c), c - 1);

    // The four header rows are title, unit, column names and gate numbers, so frame 10 + j stands
    // in row 4 + j.
    for (int j = 0; j < 4; ++j) {
        const int r = 4 + j;
        const qint64 ms = (qint64(kSec) + 10 + j) * 1000 + 123;
        EXPECT_NEAR(s.number(r, 0), excelSerial(ms), 1e-8);
        EXPECT_EQ(s.formatCode(r, 0), QLatin1String(kDateFormat));
        EXPECT_EQ(s.number(r, 1), 1.5 + j);
        EXPECT_EQ(s.number(r, 2), 0.25 * (j + 1));
        // Rows are matched by frame number, not by position in the series. Gate 2 starts at frame
        // 12, so its first value 7 belongs at j = 2, and pulling it up to j = 0 would pair it with
        // the wrong time.
        if (j < 2) {
            EXPECT_FALSE(s.has(r, 3)) << "gate 2 has no point for frame " << 10 + j;
        } else {
            EXPECT_EQ(s.number(r, 3), 5 + j);
        }
        EXPECT_EQ(s.text(r, 4),
                  QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("dd.MM.yyyy hh.mm.ss.zzz")));
    }
    // The fixed text checks the expectation built in the loop: 12:26:40 plus 10 seconds, in UTC.
    EXPECT_EQ(s.text(4, 4), QStringLiteral("13.09.2020 12.26.50.123"));
    EXPECT_EQ(s.rowCount(), 8);
}

TEST_F(ExportTest, PlotSheetWithoutHeaderStartsAtRowZero)
{
    const QString path = file(QStringLiteral("plot.xlsx"));
    KaPlotSheet plot = threeGatePlot(false);
    // The points of frame 11 remain in the series. Its row must therefore stay, with both date
    // cells empty, so that the later frames keep their places.
    plot.frameTimesUs.remove(11); // a frame the store no longer holds
    {
        KaXlsxWriter w(path);
        kaWritePlotSheet(w, plot);
        ASSERT_TRUE(w.close());
    }
    const Sheet s = readSheet(path);
    EXPECT_EQ(s.rowCount(), 4);
    EXPECT_EQ(s.number(0, 1), 1.5);
    EXPECT_EQ(s.formatCode(0, 0), QLatin1String(kDateFormat));
    // Frame 11: values known, no date.
    EXPECT_FALSE(s.has(1, 0));
    EXPECT_FALSE(s.has(1, 4));
    EXPECT_EQ(s.number(1, 1), 2.5);
    EXPECT_EQ(s.number(1, 2), 0.5);
}

// The German numeric locale of the process, restored at the end.
class GermanLocale
{
public:
    GermanLocale()
    {
        // A null argument asks for the current locale without changing it. The result is copied at
        // once, because a later setlocale() call may overwrite the string it points to.
        const char* prev = std::setlocale(LC_ALL, nullptr);
        mPrevious = prev ? prev : "C";
        // On failure setlocale() returns null and leaves the locale alone, so restoring the saved
        // one is right in either case.
        mOk = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() { std::setlocale(LC_ALL, mPrevious.c_str()); }
    bool ok() const { return mOk; }

private:
    std::string mPrevious;
    bool mOk = false;
};

// snprintf() takes the decimal sign from the current locale, so 2.5 gives "2,5" while the German
// one is in force. The test uses this before and after the export to prove that it is.
std::string formatted(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.1f", v);
    return buf;
}

TEST_F(ExportTest, NumbersAreWrittenWithADotUnderAGermanLocale)
{
    GermanLocale german;
    // scripts/install-deps generates the locale; without it this test
    // could not show anything.
    ASSERT_TRUE(german.ok()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    ASSERT_EQ(formatted(2.5), "2,5");

    const QString path = file(QStringLiteral("de.xlsx"));
    KaPlotSheet plot;
    plot.title = QStringLiteral("Rain");
    plot.unit = QStringLiteral("(a.u.)");
    plot.series = {{{0, 2.5}}};
    plot.frameTimesUs.insert(0, qint64(kSec) * 1000000 + kUsec);
    {
        KaXlsxWriter w(path);
        kaWritePlotSheet(w, plot);
        ASSERT_TRUE(w.close());
    }
    QByteArray xml;
    const Sheet s = readSheet(path, &xml);
    // The raw sheet text is checked as well as the value read back, because the dot in the file is
    // the point here.
    EXPECT_TRUE(xml.contains("<v>2.5</v>")) << xml.constData();
    EXPECT_FALSE(xml.contains("2,5"));
    // The plot's header flag was left at its default. The first data row being row 4 shows that
    // the default writes the header.
    EXPECT_EQ(s.number(4, 1), 2.5);
    EXPECT_NEAR(s.number(4, 0), excelSerial(kMs), 1e-8);
    // The program's locale is the German one still, on this thread too.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    EXPECT_EQ(formatted(2.5), "2,5");
}

TEST_F(ExportTest, ATargetThatCannotBeWrittenIsReported)
{
    QFile blocker(file(QStringLiteral("notadir")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The targets fail in three ways: the folder does not exist, a plain file stands where a
    // folder is needed, and the target is itself a directory.
    const QString targets[] = {file(QStringLiteral("missing/row.xlsx")), file(QStringLiteral("notadir/row.xlsx")),
                               dir.path()};
    for (const QString& target : targets) {
        KaXlsxWriter w(target);
        // The sheet is written without asking isOpen() first. A caller may do so, as the failure
        // still comes out of close() and errorString().
        kaWriteRowSheet(w, packets(2, 0, 2), 0, KA_PACKET_TYPE_ORIGINAL);
        EXPECT_FALSE(w.close()) << target.toStdString();
        EXPECT_FALSE(w.errorString().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
    // Nothing half-written is left beside the targets.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("notadir")});
}

TEST_F(ExportTest, AFailedExportKeepsTheOldFile)
{
    // A cell the library refuses (a text over its length limit) fails the
    // export; the file there before stays as it was.
    const QString path = file(QStringLiteral("plot.xlsx"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    {
        KaXlsxWriter w(path);
        // The result of this call is not looked at: the writer has to remember the refusal until
        // close(). 40000 characters are more than the 32767 that an Excel cell can hold.
        w.writeString(0, 0, QString(40000, QLatin1Char('x')));
        EXPECT_FALSE(w.close());
        EXPECT_FALSE(w.errorString().isEmpty());
    }
    QFile check(path);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old contents"));
    // Hidden entries are counted too, so a temporary file left behind would make this fail.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(ExportTest, AnUnclosedWorkbookLeavesNoFile)
{
    {
        // The inner block ends the writer's life before the directory is listed. Without a
        // close(), its destructor has to discard the work.
        KaXlsxWriter w(file(QStringLiteral("x.xlsx")));
        w.writeNumber(0, 0, 1);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ExportTest, SnapshotTwiceGivesTwoFilesAndOverwritesNothing)
{
    QPixmap pm(16, 8);
    pm.fill(Qt::red);
    const QString stamp = kaSnapshotStamp(qint64(kSec) * 1000000 + kUsec);
    // Local time (the test runs in Europe/Zurich, UTC+2 in September).
    EXPECT_EQ(stamp, QStringLiteral("2020-09-13-142640123"));

    QString error;
    const QString first = kaSaveSnapshot(pm, dir.path(), stamp, &error);
    // The same stamp is used on purpose. The first file has no number, and the next free name gets
    // "-1".
    const QString second = kaSaveSnapshot(pm, dir.path(), stamp, &error);
    EXPECT_EQ(first, file(QStringLiteral("snap-2020-09-13-142640123.png")));
    EXPECT_EQ(second, file(QStringLiteral("snap-2020-09-13-142640123-1.png")));
    for (const QString& p : {first, second}) {
        QImage img(p);
        ASSERT_FALSE(img.isNull()) << p.toStdString();
        EXPECT_EQ(img.size(), QSize(16, 8));
        EXPECT_EQ(img.pixelColor(3, 3), QColor(Qt::red));
    }

    // A file made by someone else under the next name is left alone.
    QFile other(file(QStringLiteral("snap-2020-09-13-142640123-2.png")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("mine");
    other.close();
    // "-1" is the second snapshot and "-2" the foreign file, so the search has to go on to "-3".
    const QString third = kaSaveSnapshot(pm, dir.path(), stamp, &error);
    EXPECT_EQ(third, file(QStringLiteral("snap-2020-09-13-142640123-3.png")));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("mine"));
}

TEST_F(ExportTest, SnapshotIntoAMissingFolderFails)
{
    QPixmap pm(4, 4);
    pm.fill(Qt::blue);
    QString error;
    // An empty path is how failure is reported, and the message has to name the folder.
    EXPECT_TRUE(kaSaveSnapshot(pm, file(QStringLiteral("missing")), QStringLiteral("x"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("missing")));
}

// Timestamps, heights and all samples must match the packets in order. The assertions end this
// helper but not its caller.
void expectFramesInFile(const QString& path, const QVector<KaPacket>& ps)
{
    NyFile in(path, 'r');
    ASSERT_TRUE(in.isOpen()) << path.toStdString();
    EXPECT_FALSE(in.isNetwork());
    for (const KaPacket& p : ps) {
        NyFrame fr;
        ASSERT_TRUE(in.read(fr)) << "frame " << p.frameno();
        EXPECT_EQ(fr.timestamp(), p.frame().timestamp());
        ASSERT_EQ(fr.height(), p.frame().height());
        for (int g = 0; g < fr.height(); ++g)
            EXPECT_EQ(std::memcmp(fr.data(g), p.frame().data(g), 1024 * sizeof(uint32_t)), 0);
    }
    NyFrame extra;
    // One more read has to fail, which shows that the file holds no frames beyond the expected
    // ones.
    EXPECT_FALSE(in.read(extra));
}

TEST_F(ExportTest, SaveFramesWritesAFileWhateverTheName)
{
    const QVector<KaPacket> ps = packets(5, 100, 3);
    // Names that look like a stream address ("host:port") are files here.
    const QString names[] = {QStringLiteral("radar:1023.rrd0.gz"), QStringLiteral("127.0.0.1:9.rrd0"),
                             QStringLiteral("plain.rrd0.gz")};
    for (const QString& name : names) {
        QVector<int> progress;
        const KaSaveFramesResult r = kaSaveFrames(file(name), ps, [&](int done) { progress.append(done); });
        EXPECT_EQ(r.status, KaSaveFramesResult::Ok) << name.toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.written, 5);
        EXPECT_EQ(progress, QVector<int>({1, 2, 3, 4, 5}));
        expectFramesInFile(file(name), ps);
    }
    // gzip by the ending.
    QFile gz(file(QStringLiteral("radar:1023.rrd0.gz")));
    ASSERT_TRUE(gz.open(QIODevice::ReadOnly));
    // These two bytes open every gzip stream. The colon in the name must not keep the ending from
    // being recognised.
    EXPECT_EQ(gz.read(2), QByteArray("\x1f\x8b"));
}

TEST_F(ExportTest, SaveFramesNamedLikeStandardOutputWritesAFile)
{
    // The name has to be a bare "-" to look like standard output, which a full path would not.
    // That is why the test moves into its scratch directory.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const KaSaveFramesResult r = kaSaveFrames(QStringLiteral("-"), packets(2, 0, 1));
    // The old directory is restored before anything is checked, so a failed check cannot leave
    // later tests in the wrong place.
    QDir::setCurrent(cwd);
    EXPECT_EQ(r.status, KaSaveFramesResult::Ok);
    expectFramesInFile(file(QStringLiteral("-")), packets(2, 0, 1));
}

TEST_F(ExportTest, SaveFramesReportsOpenWriteAndCloseFailures)
{
    const KaSaveFramesResult open = kaSaveFrames(file(QStringLiteral("missing/f.rrd0")), packets(1, 0, 1));
    EXPECT_EQ(open.status, KaSaveFramesResult::OpenFailed);
    EXPECT_FALSE(open.error.isEmpty());

    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "no /dev/full";
    // Many frames: a write fails on the way.
    const KaSaveFramesResult write = kaSaveFrames(QStringLiteral("/dev/full"), packets(20, 0, 3));
    EXPECT_EQ(write.status, KaSaveFramesResult::WriteFailed);
    EXPECT_LT(write.written, 20);
    // One small frame fits the stream's buffer: only the close can fail.
    const KaSaveFramesResult close = kaSaveFrames(QStringLiteral("/dev/full"), packets(1, 0, 1));
    // A failed close has the same status as a failed write, so a caller has to treat both as an
    // incomplete file.
    EXPECT_EQ(close.status, KaSaveFramesResult::WriteFailed);
    EXPECT_FALSE(close.error.isEmpty());
}

} // namespace

namespace {

// Pushes its packets to its consumers, then waits for its abort.
class PushTask : public KaFrameTask
{
public:
    explicit PushTask(QList<KaPacket> packets)
        : KaFrameTask(QStringLiteral("Push"), false), mPackets(std::move(packets))
    {
    }
    void processCore() override
    {
        push(mPackets);
        // The task stays alive after its one push. Waking from the queue is not enough to end it:
        // the loop goes back to waiting unless the abort flag is set.
        while (!isAborted())
            mQueueIn.dequeue(KA_WAIT_FOREVER);
    }

private:
    QList<KaPacket> mPackets;
};

TEST(ExportSnapshot, PacketsAndTimesAreCopiedFromTheStoreAtOnce)
{
    KaThreadController ctrl;
    KaFrameStore store;
    store.setMaxFrames(10, 100);
    ctrl.run(&store);
    QList<KaPacket> in;
    // All packets carry frame number 0. The numbers checked below are the ones the store gives
    // them on arrival.
    for (int i = 0; i < 6; ++i)
        in.append(KaPacket(makeFrame(2, uint32_t(i), kSec + i, 0), 0));
    PushTask producer(in);
    // The store is registered before the producer runs, because the packets are pushed just once.
    producer.registerConsumer(&store);
    ctrl.run(&producer);
    ASSERT_TRUE(guitest::waitUntil([&] {
        // The store is filled on another thread, so its mutex is held for the look at the frame
        // number. It is released between polls, which lets the store go on. framenoEnd() is one
        // past the last frame, so 6 means that frames 0 to 5 are in.
        std::lock_guard<std::mutex> lock(store.mutex());
        return store.framenoEnd() == 6;
    }));
    // The two oldest frames go, and 2 to 5 remain.
    store.dropFrames(2);

    const QVector<KaPacket> snap = kaSnapshotPackets(store);
    // Frames 0 and 1 were dropped and 9 never came. They must be absent from the result, not
    // present with a time of zero, so two keys are expected.
    const QHash<int, qint64> times = kaSnapshotFrameTimes(store, {0, 1, 2, 5, 9});
    store.clear(); // what was copied stays

    ASSERT_EQ(snap.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(snap[i].frameno(), 2 + i);
        EXPECT_EQ(snap[i].frame().timestamp(), qint64(kSec + 2 + i) * 1000000);
    }
    EXPECT_EQ(times.keys().size(), 2);
    EXPECT_EQ(times.value(2), qint64(kSec + 2) * 1000000);
    EXPECT_EQ(times.value(5), qint64(kSec + 5) * 1000000);

    // The producer waits without a time limit, so it needs the abort to finish. Both tasks are
    // local objects and must have ended before they are destroyed.
    ctrl.abortAll();
    EXPECT_TRUE(ctrl.waitForDone(guitest::kWaitMs));
}

} // namespace
