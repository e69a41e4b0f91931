// The pieces of a record start: the recording directory check, the disk
// query, the collection of earlier recordings on a tree with alarm folders,
// links and folders named like recordings, and the sub-folder name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "exporttest.h"
#include "karecordscan.h"

namespace {

// Missing parent folders are made first, so a test can name a deep path directly. With the
// default, invalid mtime the file keeps the time at which it was written.
bool touch(const QString& path, const QDateTime& mtime = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("x");
    // The byte must reach the file before its time is set; if it were written out later, the
    // system would set the modification time anew.
    f.flush();
    if (mtime.isValid() && !f.setFileTime(mtime, QFileDevice::FileModificationTime))
        return false;
    f.close();
    return true;
}

// Paths come out relative to root because the temporary folder has another name in each run. The
// order of the list is kept, so the result can also check sorting.
QStringList paths(const KaRecordingList& list, const QString& root)
{
    QStringList out;
    for (const auto& e : list)
        out.append(QDir(root).relativeFilePath(e.second));
    return out;
}

TEST(RecordScan, RecordDirectoryMustBeAnExistingWritableFolder)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("file"));
    ASSERT_TRUE(touch(file));
    struct Case
    {
        QString path;
        bool usable;
    };
    const Case cases[] = {
        {QString(), false},
        {QDir(dir.path()).filePath(QStringLiteral("missing")), false},
        {file, false},
        {dir.path(), true},
        {dir.path() + QStringLiteral("/"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kaRecordDirUsable(c.path), c.usable) << c.path.toStdString();
}

TEST(RecordScan, DiskSpaceOfAFolderAndOfNothing)
{
    QTemporaryDir dir;
    const KaDiskSpace space = kaDiskSpace(dir.path());
    ASSERT_TRUE(space.ok);
    EXPECT_GE(space.freePercent, 0.0);
    EXPECT_LE(space.freePercent, 100.0);
    EXPECT_GT(space.capacityTiB, 0.0);

    // Two levels are missing here, not just the last one. The -1 lies outside 0 to 100, so a
    // failed query cannot be mistaken for a full disk.
    const KaDiskSpace none = kaDiskSpace(QDir(dir.path()).filePath(QStringLiteral("missing/deeper")));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.freePercent, -1.0);
}

TEST(RecordScan, StartTimeFromTheName)
{
    const QDateTime t(QDate(2020, 11, 20), QTime(12, 34, 56), Qt::UTC);
    struct Case
    {
        QString name;
        QDateTime time;
    };
    // A counter such as "_3" after the Z is accepted and does not change the time. A name without
    // ".gz", or with a character before the date, gives an invalid time. Month 13 has the right
    // number of digits but is no date.
    const Case cases[] = {
        {QStringLiteral("20201120T123456Z.rrd0.gz"), t},
        {QStringLiteral("20201120T123456Z_3.rrd0.gz"), t},
        {QStringLiteral("20201120T123456Z.rrd0"), QDateTime()},
        {QStringLiteral("x20201120T123456Z.rrd0.gz"), QDateTime()},
        {QStringLiteral("20201320T123456Z.rrd0.gz"), QDateTime()}, // month 13
        {QStringLiteral("notime.rrd0.gz"), QDateTime()},
    };
    for (const Case& c : cases) {
        const QDateTime got = kaRecordingNameTime(c.name);
        EXPECT_EQ(got.isValid(), c.time.isValid()) << c.name.toStdString();
        if (c.time.isValid()) {
            EXPECT_EQ(got, c.time) << c.name.toStdString();
            // QDateTime compares instants, so a local time at the same instant would pass the
            // check above. The time spec has to be checked separately.
            EXPECT_EQ(got.timeSpec(), Qt::UTC);
        }
    }
}

TEST(RecordScan, CollectsOnlyOrdinaryRecordingsAndSortsThemByStartTime)
{
    QTemporaryDir tmp;
    // A second tree beside the recording directory, which can be reached from it only through the
    // links made below.
    QTemporaryDir outside;
    const QString rec = tmp.path();
    auto at = [&](const QString& rel) { return QDir(rec).filePath(rel); };

    // Taken: ordinary recordings, also of a sub-folder per recording, and
    // one without a time in its name (by its modification time, 2018).
    ASSERT_TRUE(touch(at(QStringLiteral("rdata/20201120T123456Z.rrd0.gz"))));
    ASSERT_TRUE(touch(at(QStringLiteral("rdata/20201120T123356Z_1.rrd0.gz"))));
    ASSERT_TRUE(touch(at(QStringLiteral("20191001T000000Z/rdata/20191001T000001Z.rrd0.gz"))));
    // The modification time lies years back, so this file sorts first. Had the time of writing
    // been used, it would sort last.
    ASSERT_TRUE(touch(at(QStringLiteral("rdata/copy.rrd0.gz")), QDateTime(QDate(2018, 5, 1), QTime(0, 0), Qt::UTC)));
    // Left: alarm files, other files, files outside an rdata folder, a
    // folder named like a recording and what it holds, links to a file and
    // to a folder of recordings elsewhere.
    ASSERT_TRUE(touch(at(QStringLiteral("rdata/alarm/20201120T120000Z.rrd0.gz"))));
    ASSERT_TRUE(touch(at(QStringLiteral("20191001T000000Z/rdata/alarm/20191001T000002Z.rrd0.gz"))));
    ASSERT_TRUE(touch(at(QStringLiteral("rdata/notes.txt"))));
    ASSERT_TRUE(touch(at(QStringLiteral("20170101T000000Z.rrd0.gz"))));
    ASSERT_TRUE(touch(at(QStringLiteral("other/20170101T000000Z.rrd0.gz"))));
    // The folder carries a complete recording name inside an rdata folder, so the name alone must
    // not decide. The file put into it next has a good name too, but its parent is not called
    // rdata.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("rdata/20160101T000000Z.rrd0.gz"))));
    ASSERT_TRUE(touch(at(QStringLiteral("rdata/20160101T000000Z.rrd0.gz/20160101T000001Z.rrd0.gz"))));
    ASSERT_TRUE(touch(QDir(outside.path()).filePath(QStringLiteral("rdata/20150101T000000Z.rrd0.gz"))));
    // This link points to a recording that is already taken. If it were followed, the same file
    // would be listed twice, the second time under 2014.
    ASSERT_EQ(::symlink(QFile::encodeName(at(QStringLiteral("rdata/20201120T123456Z.rrd0.gz"))).constData(),
                        QFile::encodeName(at(QStringLiteral("rdata/20140101T000000Z.rrd0.gz"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(at(QStringLiteral("linked"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(QDir(outside.path()).filePath(QStringLiteral("rdata"))).constData(),
                        QFile::encodeName(at(QStringLiteral("20190202T000000Z/rdata"))).constData()),
              QDir().mkpath(at(QStringLiteral("20190202T000000Z"))) ? 0 : -2);

    // Both start values are chosen to show a change: aborted starts as true, so the call itself
    // has to clear it. The callback must stay silent, because the few files here are far below the
    // interval of 1000.
    int asked = 0;
    bool aborted = true;
    KaRecordingList list = kaCollectRecordings(
        rec,
        [&](int) {
            ++asked;
            return true;
        },
        1000, &aborted);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(aborted);
    // Sorted by name here, so the check does not depend on the order in which folders are visited.
    QStringList found = paths(list, rec);
    found.sort();
    EXPECT_EQ(found,
              QStringList({QStringLiteral("20191001T000000Z/rdata/20191001T000001Z.rrd0.gz"),
                           QStringLiteral("rdata/20201120T123356Z_1.rrd0.gz"),
                           QStringLiteral("rdata/20201120T123456Z.rrd0.gz"), QStringLiteral("rdata/copy.rrd0.gz")}));
    for (const auto& e : list)
        EXPECT_TRUE(QFileInfo(e.second).isAbsolute());

    // Now the start time decides: 2018 for the copy, 2019, then 12:33:56 before 12:34:56 on the
    // same day in 2020. By name, the 2019 path would come first and the copy last.
    kaSortRecordings(list);
    EXPECT_EQ(paths(list, rec), QStringList({QStringLiteral("rdata/copy.rrd0.gz"),
                                             QStringLiteral("20191001T000000Z/rdata/20191001T000001Z.rrd0.gz"),
                                             QStringLiteral("rdata/20201120T123356Z_1.rrd0.gz"),
                                             QStringLiteral("rdata/20201120T123456Z.rrd0.gz")}));
    EXPECT_EQ(list.first().first, QDateTime(QDate(2018, 5, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(list.last().first, QDateTime(QDate(2020, 11, 20), QTime(12, 34, 56), Qt::UTC));
}

TEST(RecordScan, AsksAfterEveryThousandthFileAndAbortEmptiesTheList)
{
    QTemporaryDir tmp;
    // Files are one minute apart and alternate between two folders, 1250 in each. Neither folder
    // reaches 2000 alone, so the callback's numbers show that counting runs on across folders.
    for (int i = 0; i < 2500; ++i) {
        const QDateTime t = QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * i);
        const QString sub = i % 2 ? QStringLiteral("rdata") : QStringLiteral("a/b/rdata");
        ASSERT_TRUE(touch(
            QDir(tmp.path()).filePath(sub + QLatin1Char('/') + kaRecordSubfolderName(t) + QStringLiteral(".rrd0.gz"))));
    }
    QVector<int> counts;
    bool aborted = false;
    KaRecordingList all = kaCollectRecordings(
        tmp.path(),
        [&](int n) {
            counts.append(n);
            return true;
        },
        1000, &aborted);
    // One question at 1000 and one at 2000; the remaining 500 files bring no further question at
    // the end.
    EXPECT_EQ(counts, QVector<int>({1000, 2000}));
    EXPECT_EQ(all.size(), 2500);
    EXPECT_FALSE(aborted);
    kaSortRecordings(all);
    // The strict comparison holds because no two names share a minute. It also shows that the
    // files of both folders were merged by time.
    for (int i = 1; i < all.size(); ++i)
        ASSERT_LT(all[i - 1].first, all[i].first);

    counts.clear();
    KaRecordingList none = kaCollectRecordings(
        tmp.path(),
        [&](int n) {
            counts.append(n);
            // The answer is true at 1000 and false at 2000, which stops the scan there. The files
            // gathered so far are dropped, so a caller gets an empty list and not a partial one.
            return n < 2000;
        },
        1000, &aborted);
    EXPECT_EQ(counts, QVector<int>({1000, 2000}));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(aborted);
}

TEST(RecordScan, NothingToCollectInAMissingOrEmptyDirectory)
{
    QTemporaryDir tmp;
    EXPECT_TRUE(kaCollectRecordings(tmp.path()).isEmpty());
    EXPECT_TRUE(kaCollectRecordings(QDir(tmp.path()).filePath(QStringLiteral("missing"))).isEmpty());
    // QDir takes an empty path as the current directory, yet the result has to be empty here as
    // well.
    EXPECT_TRUE(kaCollectRecordings(QString()).isEmpty());
}

struct FolderCase
{
    const char* recDir;
    const char* folder;
    bool recordings;
};

TEST(RecordScan, RecordingFoldersLieBelowTheRecordingDirectoryAlsoAtTheRoot)
{
    // "/srv/recordings/rdata" begins with the text "/srv/rec", so comparing string prefixes would
    // wrongly accept it. A recording directory that is itself called rdata does not count as its
    // own recording folder, and a path that leaves through ".." is outside although it starts
    // inside.
    const FolderCase cases[] = {
        // The file-system root is a recording directory like any other.
        {"/", "/rdata", true},
        {"/", "/home/radar/rdata", true},
        {"/", "/rdata/alarm", false},
        {"/", "/", false},
        {"/srv/rec", "/srv/rec/rdata", true},
        {"/srv/rec/", "/srv/rec/20201120T123456Z/rdata", true},
        {"/srv/rec", "/srv/rec/rdata/alarm", false},
        {"/srv/rec", "/srv/recordings/rdata", false},
        {"/srv/rec", "/srv/rdata", false},
        {"/srv/rec/rdata", "/srv/rec/rdata", false},
        {"/srv/rec", "/srv/rec/../other/rdata", false},
    };
    for (const FolderCase& c : cases) {
        EXPECT_EQ(kaIsRecordingFolder(QDir(QString::fromLatin1(c.recDir)), QString::fromLatin1(c.folder)), c.recordings)
            << c.recDir << " " << c.folder;
    }
}

TEST(RecordScan, SubfolderNameIsTheCompactUtcTime)
{
    // The 789 milliseconds are cut off, not rounded up to second 57.
    EXPECT_EQ(kaRecordSubfolderName(QDateTime(QDate(2020, 11, 20), QTime(12, 34, 56, 789), Qt::UTC)),
              QStringLiteral("20201120T123456Z"));
    // A local time is named by its UTC time (Zurich is UTC+1 in November).
    EXPECT_EQ(kaRecordSubfolderName(QDateTime(QDate(2020, 11, 20), QTime(13, 34, 56), Qt::LocalTime)),
              QStringLiteral("20201120T123456Z"));
}

} // namespace
