// The engine's traces ("tsk:", "ctl:", "str:") are off unless a logging
// rule of the environment turns their category on; its warnings show
// regardless. Tried on a program of its own (trace_child.cpp): the rules
// of the environment are read when the application object is made, and
// this program's message handler holds the debug lines back. Qt's own
// handler leads a line of a category with the category's name.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>

namespace {

struct TraceCase
{
    const char* name;
    const char* rules; // QT_LOGGING_RULES; nullptr: not set
    bool task;
    bool controller;
    bool store;
};

void PrintTo(const TraceCase& c, std::ostream* os)
{
    *os << c.name;
}

// The lines the child wrote to standard error that begin with prefix.
QStringList linesWith(const QStringList& lines, const char* prefix)
{
    QStringList out;
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1String(prefix)))
            out << l;
    }
    return out;
}

class EngineTraces : public ::testing::TestWithParam<TraceCase>
{
};

TEST_P(EngineTraces, ShowOnlyWhenARuleTurnsThemOn)
{
    const TraceCase& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_LOGGING_CONF"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    if (c.rules)
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(c.rules));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(TOLVANE_TRACE_CHILD), QStringList());
    ASSERT_TRUE(child.waitForFinished(120000)) << child.errorString().toStdString();
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << err.toStdString();
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    const QStringList task = linesWith(lines, "tolvane.task: tsk:");
    EXPECT_EQ(!task.isEmpty(), c.task) << err.toStdString();
    if (c.task) {
        EXPECT_TRUE(task.join('\n').contains(QLatin1String("Starting..."))) << err.toStdString();
    }
    const QStringList controller = linesWith(lines, "tolvane.controller: ctl:");
    EXPECT_EQ(!controller.isEmpty(), c.controller) << err.toStdString();
    if (c.controller) {
        EXPECT_TRUE(controller.join('\n').contains(QLatin1String("started"))) << err.toStdString();
    }
    // The store's one trace says why it stopped taking frames; its warning
    // (a result for a frame it never held) shows in every case.
    const QStringList full = linesWith(lines, "tolvane.store: str:");
    EXPECT_EQ(full.size(), c.store ? 1 : 0) << err.toStdString();
    if (c.store) {
        EXPECT_TRUE(full[0].contains(QLatin1String("Store is full"))) << err.toStdString();
    }
    const QStringList outOfRange = linesWith(lines, "str:");
    ASSERT_EQ(outOfRange.size(), 1) << err.toStdString();
    EXPECT_TRUE(outOfRange[0].contains(QLatin1String("out of range"))) << err.toStdString();
    // Nothing else: every line the child writes is one of the engine's.
    EXPECT_EQ(lines.size(), task.size() + controller.size() + full.size() + 1) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EngineTraces,
    ::testing::Values(TraceCase{"NoRule", nullptr, false, false, false},
                      TraceCase{"Task", "tolvane.task.debug=true", true, false, false},
                      TraceCase{"Controller", "tolvane.controller.debug=true", false, true, false},
                      TraceCase{"Store", "tolvane.store.debug=true", false, false, true},
                      TraceCase{"TwoOfThem", "tolvane.task.debug=true;tolvane.store.debug=true", true, false, true},
                      TraceCase{"AllOfThem", "tolvane.*.debug=true", true, true, true},
                      TraceCase{"TurnedOff", "tolvane.*.debug=true;tolvane.task.debug=false", false, true, true}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

} // namespace
