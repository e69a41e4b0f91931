// Starting external command lines: splitting, no shell, null streams, and
// the process objects going away.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <string>

#include "dialogs_helpers.h"
#include "guitest.h"
#include "kacommand.h"

using namespace dialogstest;

namespace {

// One command line and what the splitter must leave in its outputs. The program and arguments are
// compared even when ok is false, so a failing line lists both as empty.
struct SplitCase
{
    const char* line;
    bool ok;
    const char* program;
    QStringList arguments;
};

// GoogleTest finds this overload by the argument's type and uses it in failure messages; without
// it the struct would be printed as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class CommandSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(CommandSplit, GivesProgramAndArguments)
{
    const SplitCase& c = GetParam();
    // Both outputs start with leftover content. A splitter that returned false for a blank line
    // without clearing them would leave "stale" behind and fail the comparisons below.
    QString program = QStringLiteral("stale");
    QStringList arguments{QStringLiteral("stale")};
    EXPECT_EQ(kaSplitCommand(QString::fromUtf8(c.line), &program, &arguments), c.ok);
    EXPECT_EQ(program, QString::fromUtf8(c.program));
    EXPECT_EQ(arguments, c.arguments);
}

// Two blanks between a and b count as one separator, so no empty argument appears. Quotes hold
// "/opt/my tools/alarm" together and are removed.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandSplit,
    ::testing::Values(
        SplitCase{"prog", true, "prog", {}}, SplitCase{"prog a  b", true, "prog", {"a", "b"}},
        SplitCase{"\"/opt/my tools/alarm\" \"two words\" x", true, "/opt/my tools/alarm", {"two words", "x"}},
        SplitCase{
            "prog ; rm -rf / | cat > f $HOME", true, "prog", {";", "rm", "-rf", "/", "|", "cat", ">", "f", "$HOME"}},
        SplitCase{"", false, "", {}}, SplitCase{"   ", false, "", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
        // Test names must be unique and made of letters, digits and underscores, so the index
        // stands in for the line: the first case is line0_program, the empty line is line4_none.
        return "line" + std::to_string(info.index) + (info.param.ok ? "_program" : "_none");
    });

class Command : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(Command, TrackedStartPassesArgumentsWithoutShellAndNullStreams)
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("with blank")));
    const QString script = path(QStringLiteral("with blank/marker.sh"));
    ASSERT_TRUE(writeMarkerScript(script));
    const QString marker = path(QStringLiteral("marker"));
    const QString pwned = path(QStringLiteral("pwned"));

    QObject owner;
    QString error;
    // A shell would end the command at the semicolon, create the third path and expand $HOME. The
    // multi-argument arg() fills the places in one pass, so a percent sign inside a path is not
    // replaced again.
    const QString line = QStringLiteral("\"%1\" \"%2\" \"two words\" ;touch \"%3\" $HOME").arg(script, marker, pwned);
    // The process object is deleted while its owner still lives, so a guarded pointer is needed:
    // it turns null where a plain one would dangle.
    QPointer<QProcess> p = kaStartCommand(line, &owner, &error);
    ASSERT_TRUE(p) << error.toStdString();
    EXPECT_EQ(p->parent(), &owner);
    ASSERT_TRUE(guitest::waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_EQ(readLines(marker),
              (QStringList{"two words", ";touch", pwned, "$HOME", "/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_FALSE(QFile::exists(pwned));
    // The object goes when the command has ended.
    EXPECT_TRUE(guitest::waitUntil([&] { return p.isNull(); }));
    EXPECT_TRUE(owner.findChildren<QProcess*>().isEmpty());
}

TEST_F(Command, FailureToStartIsReportedAndLeavesNothing)
{
    QObject owner;
    for (const QString& line : {path(QStringLiteral("missing")), QString(), QStringLiteral("  ")}) {
        QString error;
        EXPECT_EQ(kaStartCommand(line, &owner, &error), nullptr) << line.toStdString();
        EXPECT_FALSE(error.isEmpty()) << line.toStdString();
        EXPECT_TRUE(owner.findChildren<QProcess*>().isEmpty());
    }
    // Found and not executable.
    const QString plain = path(QStringLiteral("plain.txt"));
    // Opening for writing creates the file without execute permission, which is what makes the
    // start fail here.
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    EXPECT_EQ(kaStartCommand(plain, &owner, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Command, DetachedStartHasNullStreams)
{
    const QString script = path(QStringLiteral("marker.sh"));
    ASSERT_TRUE(writeMarkerScript(script));
    const QString marker = path(QStringLiteral("marker"));
    QString error;
    qint64 pid = 0;
    // There is no process object to watch after a detached start, so the pid and the marker file
    // are the evidence that the script ran.
    ASSERT_TRUE(kaStartCommandDetached(QStringLiteral("\"%1\" \"%2\" a \"b c\"").arg(script, marker), &error, &pid))
        << error.toStdString();
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(guitest::waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_EQ(readLines(marker), (QStringList{"a", "b c", "/dev/null", "/dev/null", "/dev/null"}));
}

TEST_F(Command, DetachedFailureIsReported)
{
    for (const QString& line : {path(QStringLiteral("missing")), QString()}) {
        QString error;
        EXPECT_FALSE(kaStartCommandDetached(line, &error)) << line.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
