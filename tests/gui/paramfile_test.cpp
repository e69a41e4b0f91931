// Parameter files written beside and renamed, failures reported, the INI
// text of the clipboard, and the rules of the recent parameter-file list.
#include <gtest/gtest.h>

#include <limits>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "exporttest.h"
#include "kaparamfile.h"
#include "qsettingsext.h"

namespace {

// Stands for the window's parameter writer: a few keys in groups.
void writeParams(QSettingsExt& s)
{
    // Four value types go in (int, double, bool and text with a non-ASCII letter), so a round trip
    // through the file tests number formatting as well as text encoding.
    s.setValue(QStringLiteral("params/batch"), 7);
    s.setValue(QStringLiteral("av00/threshold"), 2.5);
    s.setValue(QStringLiteral("rain0/on"), true);
    s.setValue(QStringLiteral("waterlevel0/name"), QStringLiteral("Grün"));
}

// Sorted, so that a comparison with a literal list depends only on which keys the file holds. A
// file that does not exist gives an empty list.
QStringList keysOf(const QString& path)
{
    QSettings s(path, QSettings::IniFormat);
    QStringList keys = s.allKeys();
    keys.sort();
    return keys;
}

// Gives each test its own empty directory, which goes with the fixture. Tests can therefore check
// the complete directory content, not just the file they wrote.
class ParamFileTest : public ::testing::Test
{
protected:
    // Only builds the path and creates nothing, so a test can also name files that must not exist.
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Hidden entries are listed too, so a temporary file left behind under a dot name would make
    // the comparison fail.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
};

TEST_F(ParamFileTest, ExportReplacesTheFileWithExactlyTheParameterKeys)
{
    const QString path = file(QStringLiteral("a.ini"));
    {
        // The inner scope matters: QSettings writes its pending keys at the latest in its
        // destructor, so the old file is on disk before its permissions are changed and it is
        // replaced.
        QSettings old(path, QSettings::IniFormat);
        old.setValue(QStringLiteral("stale/key"), 1);
        // This key is in both the old and the new set: 99 has to give way to 7, while stale/key
        // has to vanish altogether. Merging into the old file would fail the key list below.
        old.setValue(QStringLiteral("params/batch"), 99);
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));

    QString error;
    ASSERT_TRUE(kaWriteParamFile(path, writeParams, &error)) << error.toStdString();
    EXPECT_EQ(keysOf(path), QStringList({QStringLiteral("av00/threshold"), QStringLiteral("params/batch"),
                                         QStringLiteral("rain0/on"), QStringLiteral("waterlevel0/name")}));
    // The replacement must carry over the mode of the file it replaces. The User flags are added
    // because Qt also reports the rights of the current user, who is the owner here.
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("a.ini")});

    int batch = 0;
    QString name;
    ASSERT_TRUE(kaReadParamFile(
        path,
        [&](QSettingsExt& s) {
            batch = s.value(QStringLiteral("params/batch")).toInt();
            name = s.value(QStringLiteral("waterlevel0/name")).toString();
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(batch, 7);
    EXPECT_EQ(name, QStringLiteral("Grün"));
}

TEST_F(ParamFileTest, AWriteThatFailsIsReportedAndLeavesNothing)
{
    QFile plain(file(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Three ways to fail: a directory that does not exist, a path that runs through a regular
    // file, and a target that is itself a directory.
    const QString targets[] = {file(QStringLiteral("missing/a.ini")), file(QStringLiteral("plain/a.ini")), dir.path()};
    for (const QString& target : targets) {
        // Declared inside the loop, so a message left from the previous target cannot satisfy the
        // check for this one.
        QString error;
        EXPECT_FALSE(kaWriteParamFile(target, writeParams, &error)) << target.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("plain")});
}

TEST_F(ParamFileTest, AReadThatFailsIsReportedAndReadsNothing)
{
    // A directory with a settings-like name exists but cannot be read as a file, so a mere test
    // for existence would not be enough to refuse it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    const QString targets[] = {file(QStringLiteral("missing.ini")), file(QStringLiteral("folder.ini"))};
    for (const QString& target : targets) {
        QString error;
        bool called = false;
        EXPECT_FALSE(kaReadParamFile(
            target, [&](QSettingsExt&) { called = true; }, &error))
            << target.toStdString();
        // The reader callback must not run after a failure; otherwise the caller would take over
        // values from an empty settings object.
        EXPECT_FALSE(called);
        EXPECT_TRUE(error.contains(target)) << error.toStdString();
    }
}

TEST_F(ParamFileTest, ClipboardTextHasTheKeysAndGroupsOfAFile)
{
    const QString path = file(QStringLiteral("a.ini"));
    QString error;
    ASSERT_TRUE(kaWriteParamFile(path, writeParams, &error));
    QString text;
    ASSERT_TRUE(kaParamText(writeParams, &text, &error)) << error.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    for (const char* group : {"[params]", "[av00]", "[rain0]", "[waterlevel0]"})
        EXPECT_TRUE(text.contains(QLatin1String(group))) << group;

    // The text read as a settings file gives the same keys and values.
    const QString copy = file(QStringLiteral("copy.ini"));
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    // Closed before the comparison, so that buffered text has reached the disk when QSettings
    // opens the copy.
    out.close();
    // Needed besides the value loop below, which walks only the keys of the first file and would
    // miss an extra key in the copy.
    EXPECT_EQ(keysOf(copy), keysOf(path));
    QSettings a(path, QSettings::IniFormat);
    QSettings b(copy, QSettings::IniFormat);
    for (const QString& k : a.allKeys())
        EXPECT_EQ(a.value(k), b.value(k)) << k.toStdString();
}

TEST(RecentParams, KeysStayUniqueAndOrderedWhenTheClockStepsBackOrStands)
{
    KaRecentParamList list;
    struct Step
    {
        qint64 now;
        QString path;
        qint64 key;
    };
    // A key is the given time, or the newest remaining key plus one if that is larger. The path's
    // own old entry does not count: /d.ini at 2000 is compared with 1002 and keeps 2000, while
    // /a.ini at 1500 meets 2000 and gets 2001.
    const Step steps[] = {
        {1000, QStringLiteral("/a.ini"), 1000},
        {1000, QStringLiteral("/b.ini"), 1001}, // same millisecond
        {500, QStringLiteral("/c.ini"), 1002},  // clock stepped back
        {2000, QStringLiteral("/d.ini"), 2000},
        {2000, QStringLiteral("/d.ini"), 2000}, // the newest again, same millisecond: replaces itself
        {1500, QStringLiteral("/a.ini"), 2001}, // used again: moves to the bottom
    };
    for (const Step& s : steps) {
        const KaRecentChange c = kaRecentAdd(list, s.now, s.path, 20);
        EXPECT_EQ(c.key, s.key) << s.path.toStdString();
        EXPECT_TRUE(c.kept);
    }
    EXPECT_EQ(list.keys(), QList<qint64>({1001, 1002, 2000, 2001}));
    EXPECT_EQ(list.values(), QStringList({QStringLiteral("/b.ini"), QStringLiteral("/c.ini"), QStringLiteral("/d.ini"),
                                          QStringLiteral("/a.ini")}));
}

// A settings file may hold keys that are no time, up to the largest 64-bit
// one: they count as the oldest entries, and the key of a new entry is
// computed past them without overflow.
TEST(RecentParams, AKeyThatIsNoTimeCountsAsTheOldest)
{
    const qint64 top = std::numeric_limits<qint64>::max();
    const qint64 bottom = std::numeric_limits<qint64>::min();
    const KaRecentParamList list{{top, QStringLiteral("/top.ini")}, {1000, QStringLiteral("/a.ini")}};
    // The largest key is passed over and 1000 is the newest real time: 2000 lies beyond it and is
    // used as it is, while 500 becomes 1000 + 1.
    EXPECT_EQ(kaRecentKey(list, 2000), 2000);
    EXPECT_EQ(kaRecentKey(list, 500), 1001);
    EXPECT_EQ(kaRecentKey(KaRecentParamList{{top, QStringLiteral("/top.ini")}}, 7), 7);

    // Every path used afterwards stays in the list, the newest last.
    KaRecentParamList used = list;
    for (int i = 0; i < 5; ++i) {
        const KaRecentChange c = kaRecentAdd(used, 2000 + i, QStringLiteral("/p%1.ini").arg(i), 20);
        EXPECT_TRUE(c.kept) << i;
        EXPECT_EQ(c.key, 2000 + i);
    }
    // The two entries from the start plus five new ones; a limit of 20 removes none of them.
    EXPECT_EQ(used.size(), 7);

    // A full list gives up the entry without a time first.
    KaRecentParamList full = list;
    // A limit of 4 leaves room for two entries. The third one pushes out the key without a time,
    // although it sorts last in the map.
    const KaRecentChange c = kaRecentAdd(full, 3000, QStringLiteral("/b.ini"), 4);
    EXPECT_TRUE(c.kept);
    EXPECT_EQ(c.removed, QList<qint64>{top});
    EXPECT_EQ(full, (KaRecentParamList{{1000, QStringLiteral("/a.ini")}, {3000, QStringLiteral("/b.ini")}}));

    // Normalized: just before the oldest real entry, in their order.
    KaRecentParamList mixed{{bottom, QStringLiteral("/low.ini")},
                            {top, QStringLiteral("/top.ini")},
                            {1000, QStringLiteral("/a.ini")},
                            {2000, QStringLiteral("/b.ini")}};
    // Two keys are no time and the oldest real one is 1000, so they become 998 and 999, the lower
    // key first.
    kaRecentNormalize(mixed);
    EXPECT_EQ(mixed, (KaRecentParamList{{998, QStringLiteral("/low.ini")},
                                        {999, QStringLiteral("/top.ini")},
                                        {1000, QStringLiteral("/a.ini")},
                                        {2000, QStringLiteral("/b.ini")}}));
    // Without any real entry the new keys count down from 0, so a single one becomes -1.
    KaRecentParamList onlyBad{{top, QStringLiteral("/top.ini")}};
    kaRecentNormalize(onlyBad);
    EXPECT_EQ(onlyBad, (KaRecentParamList{{-1, QStringLiteral("/top.ini")}}));
}

TEST(RecentParams, UsingAPathAgainLeavesOneEntryAtTheBottom)
{
    KaRecentParamList list;
    kaRecentAdd(list, 10, QStringLiteral("/a.ini"), 20);
    kaRecentAdd(list, 20, QStringLiteral("/b.ini"), 20);
    const KaRecentChange c = kaRecentAdd(list, 30, QStringLiteral("/a.ini"), 20);
    // The old key is reported as removed although the path stays in the list, because its entry
    // now has the key 30.
    EXPECT_EQ(c.removed, QList<qint64>{10});
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.lastKey(), 30);
    EXPECT_EQ(list.last(), QStringLiteral("/a.ini"));
    // Exact text: another spelling is another entry.
    kaRecentAdd(list, 40, QStringLiteral("/A.ini"), 20);
    EXPECT_EQ(list.size(), 3);
}

TEST(RecentParams, TheSizeLimitCountsTheMenusFixedItems)
{
    struct Case
    {
        int limit;
        int adds;
        int kept;
    };
    // Two places of the limit go to the fixed items: 20 keeps 18, 5 keeps 3, and limits of 2 or
    // less keep none.
    const Case cases[] = {{20, 25, 18}, {20, 18, 18}, {20, 19, 18}, {5, 4, 3}, {3, 10, 1}, {2, 5, 0}, {0, 3, 0}};
    for (const Case& c : cases) {
        KaRecentParamList list;
        for (int i = 0; i < c.adds; ++i)
            kaRecentAdd(list, 100 + i, QStringLiteral("/p%1.ini").arg(i), c.limit);
        EXPECT_EQ(list.size(), c.kept) << "limit " << c.limit << ", " << c.adds << " files";
        // The newest ones stay.
        if (c.kept > 0) {
            EXPECT_EQ(list.last(), QStringLiteral("/p%1.ini").arg(c.adds - 1));
            // With 25 files and 18 kept, the oldest one left is number 25 - 18 = 7.
            EXPECT_EQ(list.first(), QStringLiteral("/p%1.ini").arg(c.adds - c.kept));
        }
    }
}

TEST(RecentParams, ALoweredLimitShrinksTheListByOnePerAddition)
{
    KaRecentParamList list;
    for (int i = 0; i < 18; ++i)
        kaRecentAdd(list, i, QStringLiteral("/p%1.ini").arg(i), 20);
    ASSERT_EQ(list.size(), 18);
    // A limit of 10 has room for 8 entries, yet the list stays at 18: one goes for the one that
    // came, not all the surplus at once.
    const KaRecentChange c = kaRecentAdd(list, 100, QStringLiteral("/new.ini"), 10);
    EXPECT_EQ(list.size(), 18);
    EXPECT_EQ(c.removed, QList<qint64>{0});
    kaRecentAdd(list, 101, QStringLiteral("/new2.ini"), 10);
    EXPECT_EQ(list.size(), 18);
    EXPECT_FALSE(list.contains(1));

    // With a limit of 2 the new entry is the oldest of an empty list.
    KaRecentParamList empty;
    const KaRecentChange gone = kaRecentAdd(empty, 5, QStringLiteral("/x.ini"), 2);
    // The new entry is dropped within the same call, so its own key 5 appears among the removed
    // ones. A caller has to look at kept before relying on the key.
    EXPECT_FALSE(gone.kept);
    EXPECT_EQ(gone.removed, QList<qint64>{5});
    EXPECT_TRUE(empty.isEmpty());
}

} // namespace
