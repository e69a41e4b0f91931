/*
 * Checks how an argument list becomes a KaCommandLine: option values and their limits, stream
 * addresses, wildcard patterns and folders. The fixture builds a fresh scratch tree for each test
 * and parses with its work/ folder as the working directory, so an argument such as "../data"
 * reaches the sibling folder whatever directory the process runs in. Tests that need special
 * entries add them to the tree before parsing, then compare the resulting file names, frame limits
 * or stream flag with what they expect.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "kacommandline.h"

namespace {

// A failed ASSERT leaves this helper but not its caller, so a test goes on after it, already
// marked as failed.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A scratch tree: data/ holds raw-data files of every kind, other files
// and a sub-directory; work/ is the working directory of the parse.
class CommandLine : public ::testing::Test
{
protected:
    // The tree is built here and not in a constructor because ASSERT needs a function it can
    // return from; a fatal failure in SetUp also keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = QDir(tmp.path());
        // A directory whose name looks like a recording: it matches "*.rrd*" and must still be
        // missing from the results.
        ASSERT_TRUE(root.mkpath(QStringLiteral("data/sub.rrd")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("work")));
        for (const char* n : {"b.rrd0.gz", "A.rrd", "c.zip", "d.rrd.gz", "e.rrd0", "notes.txt", "x.raw"})
            touch(root.filePath(QStringLiteral("data/") + QLatin1String(n)));
        touch(root.filePath(QStringLiteral("work/local.rrd0")));
    }
    // Builds the absolute form that the parser gives for matches, since the lists are compared as
    // plain strings.
    QString data(const char* name) const
    {
        return root.absoluteFilePath(QStringLiteral("data/") + QLatin1String(name));
    }
    // Starts from a default-constructed KaCommandLine, so the 500, 1 and 1000 expected by the
    // option cases are that type's own defaults.
    KaCommandLine parse(const QStringList& args) const
    {
        return kaParseCommandLine(args, KaCommandLine(), QDir(root.filePath(QStringLiteral("work"))));
    }

    QTemporaryDir tmp;
    QDir root;
};

struct SizeCase
{
    const char* name;
    QStringList args;
    int batchFiles, batchStream, maxFrames;
    QStringList files;
};

TEST_F(CommandLine, OptionsAndTheirValues)
{
    // A number after --batch sets both batch sizes, which otherwise differ (500 and 1). A word
    // such as "many" is swallowed as the value without changing them or becoming a file name.
    // Values are limited to 1 to 5000 for --batch and 10 to 20000 for --n, so "--n 0" gives 10. An
    // unknown option like --N is kept as a file name, and so is the 300 after it.
    const SizeCase cases[] = {
        {"none", {}, 500, 1, 1000, {}},
        {"batch then file", {"--batch", "5", "f.rrd"}, 5, 5, 1000, {"f.rrd"}},
        {"batch word consumed", {"--batch", "many", "f.rrd"}, 500, 1, 1000, {"f.rrd"}},
        {"n last is ignored", {"f.rrd", "--n"}, 500, 1, 1000, {"f.rrd"}},
        {"batch last is ignored", {"--batch"}, 500, 1, 1000, {}},
        {"n sets frames kept", {"--n", "300"}, 500, 1, 300, {}},
        {"options are case sensitive", {"--N", "300"}, 500, 1, 1000, {"--N", "300"}},
        {"mixed order", {"a.rrd", "--n", "50", "b.rrd", "--batch", "7"}, 7, 7, 50, {"a.rrd", "b.rrd"}},
        {"huge n is clamped", {"--n", "100000000"}, 500, 1, 20000, {}},
        {"tiny n is clamped", {"--n", "0"}, 500, 1, 10, {}},
        {"negative batch is clamped", {"--batch", "-4"}, 1, 1, 1000, {}},
        {"huge batch is clamped", {"--batch", "999999"}, 5000, 5000, 1000, {}},
        {"overflowing number is not a number", {"--n", "99999999999999999999"}, 500, 1, 1000, {}},
        {"hex is not decimal", {"--n", "0x20"}, 500, 1, 1000, {}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KaCommandLine cl = parse(c.args);
        EXPECT_EQ(cl.framesBatchSizeFiles, c.batchFiles);
        EXPECT_EQ(cl.framesBatchSizeStream, c.batchStream);
        EXPECT_EQ(cl.framesMaxSize, c.maxFrames);
        EXPECT_EQ(cl.fileNames, c.files);
        EXPECT_FALSE(cl.streamInput);
    }
}

TEST_F(CommandLine, StartValuesComeFromTheCaller)
{
    // The three limits must survive because "x" is no number, while the file names and the stream
    // flag must be set anew and not carried over from the caller.
    KaCommandLine start;
    start.framesBatchSizeFiles = 40;
    start.framesBatchSizeStream = 3;
    start.framesMaxSize = 2000;
    start.fileNames = QStringList{"stale"};
    start.streamInput = true;
    const KaCommandLine cl = kaParseCommandLine({"--n", "x", "f.rrd"}, start, QDir(tmp.path()));
    EXPECT_EQ(cl.framesBatchSizeFiles, 40);
    EXPECT_EQ(cl.framesBatchSizeStream, 3);
    EXPECT_EQ(cl.framesMaxSize, 2000);
    EXPECT_EQ(cl.fileNames, QStringList{"f.rrd"});
    EXPECT_FALSE(cl.streamInput);
}

TEST_F(CommandLine, StreamAddresses)
{
    struct Case
    {
        const char* arg;
        bool stream;
    } cases[] = {
        {"192.168.1.30:1023", true},
        {"radar-1:1023", true},
        {"radar_2.example.org:80", true},
        {"localhost:65535", true},
        {"localhost:65536", false},
        {"localhost:0", false},
        {"host:", false},
        {":1023", false},
        {"C:/data/x.rrd0", false},
        {"C:\\data\\x.rrd0", false},
        {"run 12:30.rrd0.gz", false},
        {"a b:12", false},
        {"host:12x", false},
    };
    // An argument that fails the address rule is not rejected: it still lands in the file names
    // and merely leaves the stream flag off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(kaIsStreamAddress(QString::fromUtf8(c.arg)), c.stream);
        const KaCommandLine cl = parse({QString::fromUtf8(c.arg)});
        EXPECT_EQ(cl.fileNames, QStringList{QString::fromUtf8(c.arg)});
        EXPECT_EQ(cl.streamInput, c.stream);
    }
}

TEST_F(CommandLine, AnExistingFileWinsOverTheStreamRule)
{
    // The text alone passes as host 12 with port 30. This must hold first, or the cleared stream
    // flag below would prove nothing about the file.
    ASSERT_TRUE(kaIsStreamAddress(QStringLiteral("12:30")));
    // "12:30.rrd0" is no address; a file named like one, "12:30", would be.
    touch(root.filePath(QStringLiteral("work/12:30")));
    const KaCommandLine cl = parse({"12:30"});
    EXPECT_EQ(cl.fileNames, QStringList{"12:30"});
    EXPECT_FALSE(cl.streamInput);
}

TEST_F(CommandLine, TwoStreamsBothKept)
{
    const KaCommandLine cl = parse({"10.0.0.1:1023", "10.0.0.2:1023"});
    EXPECT_EQ(cl.fileNames, (QStringList{"10.0.0.1:1023", "10.0.0.2:1023"}));
    EXPECT_TRUE(cl.streamInput);
}

TEST_F(CommandLine, PatternsBecomeAbsolutePathsSortedWithoutCase)
{
    // Given from another directory than the working directory: the matches
    // are found, files only, sorted by name without regard to case.
    const KaCommandLine cl = parse({"../data/*.rrd*"});
    EXPECT_EQ(cl.fileNames, (QStringList{data("A.rrd"), data("b.rrd0.gz"), data("d.rrd.gz"), data("e.rrd0")}));
    const KaCommandLine q = parse({"../data/?.zip"});
    EXPECT_EQ(q.fileNames, QStringList{data("c.zip")});
    // A pattern without a folder is matched in the given working directory, and a pattern without
    // matches adds nothing while later arguments are still taken.
    const KaCommandLine local = parse({"l*"});
    EXPECT_EQ(local.fileNames, QStringList{root.absoluteFilePath(QStringLiteral("work/local.rrd0"))});
    const KaCommandLine none = parse({"../data/*.nothing", "f.rrd"});
    EXPECT_EQ(none.fileNames, QStringList{"f.rrd"});
}

TEST_F(CommandLine, DirectoryListsItsRawDataFiles)
{
    // Left out of the listing are notes.txt and x.raw, by their names, and sub.rrd, because it is
    // a directory.
    const QStringList expected{data("A.rrd"), data("b.rrd0.gz"), data("c.zip"), data("d.rrd.gz"), data("e.rrd0")};
    EXPECT_EQ(parse({"../data"}).fileNames, expected);
    EXPECT_EQ(parse({root.absoluteFilePath(QStringLiteral("data"))}).fileNames, expected);
    // A directory whose own name holds a wildcard character is listed too.
    ASSERT_TRUE(root.mkpath(QStringLiteral("odd*dir")));
    // Read as a pattern, "../odd*dir" would match just the directory itself, which is no regular
    // file, and the list would be empty.
    touch(root.filePath(QStringLiteral("odd*dir/z.rrd")));
    EXPECT_EQ(parse({"../odd*dir"}).fileNames, QStringList{root.absoluteFilePath(QStringLiteral("odd*dir/z.rrd"))});
}

TEST_F(CommandLine, AFolderListsRegularFilesOnly)
{
    // Among the recordings: a named pipe, a dangling link, a link loop, a
    // link to a directory and a link to a recording. Only regular files,
    // and links that resolve to one, are listed; the recordings after the
    // bad entries are all there.
    const QString dir = root.absoluteFilePath(QStringLiteral("mixed"));
    ASSERT_TRUE(root.mkpath(QStringLiteral("mixed")));
    const auto at = [&](const char* n) { return dir + QLatin1Char('/') + QLatin1String(n); };
    touch(at("a.rrd0"));
    touch(at("z.rrd0"));
    // Opening a pipe for reading normally blocks until a writer appears, so one listed among the
    // recordings could stall whoever loads them.
    ASSERT_EQ(mkfifo(QFile::encodeName(at("b-pipe.rrd0")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(at("gone.rrd0"), at("c-dangling.rrd0")));
    // A relative link target is resolved from the link's own folder, so this link points to
    // itself.
    ASSERT_EQ(symlink("d-loop.rrd0", QFile::encodeName(at("d-loop.rrd0")).constData()), 0);
    ASSERT_TRUE(QFile::link(root.absoluteFilePath(QStringLiteral("data")), at("e-dir.rrd0")));
    ASSERT_TRUE(QFile::link(at("z.rrd0"), at("f-link.rrd0")));
    // The good link keeps its own name and place in the order. It is not replaced by z.rrd0, and
    // the same recording appears under both names.
    const QStringList expected{at("a.rrd0"), at("f-link.rrd0"), at("z.rrd0")};
    EXPECT_EQ(parse({dir}).fileNames, expected);
    EXPECT_EQ(parse({dir + QStringLiteral("/*.rrd0")}).fileNames, expected);
    // A name given explicitly is passed on as it stands, so that the loader
    // reports what is wrong with it.
    EXPECT_EQ(parse({at("c-dangling.rrd0")}).fileNames, QStringList{at("c-dangling.rrd0")});
}

} // namespace
