/*
 * Checks the byte layout that QSettingsExt gives a map of 64-bit keys to texts, and how that
 * layout is read back. Most tests go through two helpers that share the settings key "blob": one
 * saves a map and returns its raw bytes, the other plants raw bytes and loads them over a starting
 * map. Expected bytes are spelled out by hand or produced by QDataStream at version Qt_4_8.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QMap>
#include <QSettings>

#include "guitest.h"
#include "qsettingsext.h"

namespace {

using Map = QMap<qint64, QString>;

QByteArray stored(const Map& m)
{
    QSettingsExt s;
    s.setValueM(QStringLiteral("blob"), m);
    return s.value(QStringLiteral("blob")).toByteArray();
}

// Appends value by value, so zero bytes are kept where a C string would end at the first.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray a;
    for (int v : b)
        a.append(char(v));
    return a;
}

// A non-empty start shows whether loading replaces the map or leaves it alone.
Map readBack(const QByteArray& blob, Map start = Map())
{
    {
        QSettingsExt s;
        s.setValue(QStringLiteral("blob"), blob);
    }
    QSettingsExt s;
    setIfValidM(start, s, QStringLiteral("blob"));
    return start;
}

TEST(SettingsExt, EmptyMapIsFourZeroBytes)
{
    EXPECT_EQ(stored(Map()), bytes({0, 0, 0, 0}));
    EXPECT_TRUE(readBack(bytes({0, 0, 0, 0}), Map{{7, "x"}}).isEmpty());
}

TEST(SettingsExt, OneEntryBytes)
{
    // Count 1 in four bytes, key 1 in eight, text length 2 in four (bytes, not characters), then
    // "A" as big-endian UTF-16.
    EXPECT_EQ(stored(Map{{1, "A"}}), bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0x41}));
}

TEST(SettingsExt, KeysWrittenLargestFirstAndReadBack)
{
    const Map m{{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}, {5, "five"}, {-3, "minus"}};
    const QByteArray blob = stored(m);
    QDataStream ds(blob);
    ds.setVersion(QDataStream::Qt_4_8);
    quint32 n = 0;
    ds >> n;
    ASSERT_EQ(n, 6u);
    QList<qint64> order;
    for (quint32 i = 0; i < n; ++i) {
        qint64 k;
        QString t;
        ds >> k >> t;
        order << k;
    }
    EXPECT_EQ(order, (QList<qint64>{5, 4, 3, 2, 1, -3}));
    EXPECT_EQ(readBack(blob), m);
}

TEST(SettingsExt, NullAndEmptyTexts)
{
    const QByteArray blob = stored(Map{{1, QString()}, {2, QStringLiteral("")}});
    // Key 2 first, with length 0; then key 1 with the null marker.
    EXPECT_EQ(blob,
              bytes({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff}));
    const Map back = readBack(blob);
    ASSERT_EQ(back.size(), 2);
    EXPECT_TRUE(back.value(1).isNull());
    EXPECT_FALSE(back.value(2).isNull());
    EXPECT_TRUE(back.value(2).isEmpty());
}

TEST(SettingsExt, SameBytesAsTheToolkitsMapWriter)
{
    // The key 1 << 40 doesn't fit in 32 bits, and the last text is not ASCII.
    const Map m{{-9, "neg"}, {0, ""}, {42, "forty-two"}, {Q_INT64_C(1) << 40, QString::fromUtf8("\xc3\xa4")}};
    QByteArray own;
    QDataStream ds(&own, QIODevice::WriteOnly);
    ds.setVersion(QDataStream::Qt_4_8);
    ds << m;
    EXPECT_EQ(stored(m), own);
}

TEST(SettingsExt, AbsentKeyLeavesTheMapAlone)
{
    Map m{{3, "default"}};
    QSettingsExt s;
    setIfValidM(m, s, QStringLiteral("nothing-here"));
    EXPECT_EQ(m, (Map{{3, "default"}}));
}

TEST(SettingsExt, TruncatedBlobGivesAnEmptyMap)
{
    const QByteArray blob = stored(Map{{1, "abc"}, {2, "defg"}});
    // The blob has 42 bytes: 4 for the count, 20 for key 2, 18 for key 1. Cutting at 41 or 36
    // leaves key 2's entry whole, yet the result must be empty, not partial; 5 ends inside the
    // first key and 2 inside the count.
    for (int cut : {blob.size() - 1, blob.size() - 6, 5, 2}) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(readBack(blob.left(cut), Map{{9, "keep?"}}).isEmpty());
    }
    // Bytes behind the last entry are ignored.
    EXPECT_EQ(readBack(blob + "tail"), (Map{{1, "abc"}, {2, "defg"}}));
}

TEST(SettingsExt, ValueReachesThePerTestIniFile)
{
    {
        QSettingsExt s;
        s.setValueM(QStringLiteral("sCmdList"), Map{{0, "STATUS"}});
    }
    // The writer's scope has ended by now, and QSettings writes pending changes when destroyed.
    EXPECT_TRUE(QFile::exists(guitest::settingsFile())) << guitest::settingsFile().toStdString();
    QSettingsExt file(guitest::settingsFile(), QSettings::IniFormat);
    Map m;
    setIfValidM(m, file, QStringLiteral("sCmdList"));
    EXPECT_EQ(m, (Map{{0, "STATUS"}}));
}

} // namespace
