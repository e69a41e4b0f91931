// Size and free space of the disk that holds a directory.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "rrd_fs.h"
#include "rrd_test_util.h"

using namespace rrdtest;

namespace {

TEST(DiskSpace, FiguresOfTheVolume)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    RRD_SPACE_INFO s{0, 0, 0};
    ASSERT_EQ(rrd_space(&s, dir.dir().c_str()), 0);
    EXPECT_GT(s.capacity, 0u);
    EXPECT_LE(s.free, s.capacity);
    EXPECT_LE(s.available, s.free);
}

TEST(DiskSpace, NonAsciiPathReachesTheSystemIntact)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // "Aufzeichnungen-Lawine-öäü-雪崩" in UTF-8: only the exact bytes name the directory.
    const std::string name = "Aufzeichnungen-Lawine-\xc3\xb6\xc3\xa4\xc3\xbc-\xe9\x9b\xaa\xe5\xb4\xa9";
    const std::string path = dir.path(name);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    RRD_SPACE_INFO inside{0, 0, 0};
    ASSERT_EQ(rrd_space(&inside, path.c_str()), 0);
    RRD_SPACE_INFO parent{0, 0, 0};
    ASSERT_EQ(rrd_space(&parent, dir.dir().c_str()), 0);
    EXPECT_EQ(inside.capacity, parent.capacity) << "the same volume";
    EXPECT_GT(inside.capacity, 0u);

    // A mangled form of the name (Latin-1 bytes) names nothing.
    const std::string latin1 = dir.path("Aufzeichnungen-Lawine-\xf6\xe4\xfc");
    RRD_SPACE_INFO none{1, 2, 3};
    EXPECT_EQ(rrd_space(&none, latin1.c_str()), -1);
}

TEST(DiskSpace, MissingPathLeavesTheRecord)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    RRD_SPACE_INFO s{11, 22, 33};
    EXPECT_EQ(rrd_space(&s, dir.path("no/such/place").c_str()), -1);
    EXPECT_EQ(s.capacity, 11u);
    EXPECT_EQ(s.free, 22u);
    EXPECT_EQ(s.available, 33u);
    EXPECT_EQ(rrd_space(&s, nullptr), -1);
    EXPECT_EQ(rrd_space(nullptr, dir.dir().c_str()), -1);
}

} // namespace
