// The window's traces ("mnw:") are off unless the rule of their category
// turns them on; the rule is the one QT_LOGGING_RULES takes (the engine's
// trace test tries the environment itself).
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include "kaalarmconfig.h"
#include "kawindowlog.h"

namespace {

QStringList gCaught;
QtMessageHandler gOuter = nullptr;

void catchDebug(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtDebugMsg)
        gCaught << msg;
    else if (gOuter)
        gOuter(type, ctx, msg);
}

// The debug lines a text of range gates with one entry left out logs,
// under rules (empty: the defaults).
QStringList tracesOfAnEntryLeftOut(const QString& rules)
{
    QLoggingCategory::setFilterRules(rules);
    gCaught.clear();
    gOuter = qInstallMessageHandler(catchDebug);
    const QList<int> numbers = kaToIntList(QStringLiteral("3 -4 5"));
    qInstallMessageHandler(gOuter);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(numbers, (QList<int>{3, 5}));
    return gCaught;
}

TEST(WindowTraces, OffByDefaultAndOnWithTheRuleOfTheirCategory)
{
    EXPECT_STREQ(kaLogWindow().categoryName(), "tolvane.window");
    EXPECT_FALSE(kaLogWindow().isDebugEnabled());
    EXPECT_TRUE(kaLogWindow().isWarningEnabled());

    EXPECT_EQ(tracesOfAnEntryLeftOut(QString()), QStringList());
    EXPECT_EQ(tracesOfAnEntryLeftOut(QStringLiteral("tolvane.task.debug=true")), QStringList());
    const QStringList on = tracesOfAnEntryLeftOut(QStringLiteral("tolvane.window.debug=true"));
    ASSERT_EQ(on.size(), 1) << on.join('\n').toStdString();
    EXPECT_TRUE(on[0].startsWith(QLatin1String("mnw: failed to convert"))) << on[0].toStdString();
    EXPECT_TRUE(on[0].contains(QLatin1String("-4"))) << on[0].toStdString();
    // Back to the defaults once the rule is gone.
    EXPECT_FALSE(kaLogWindow().isDebugEnabled());
}

} // namespace
