// The event log shows its frame numbers and event names whole: its first
// two columns grow to every text entered, and to their header texts.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableWidget>

#include "guitest.h"
#include "kamainwindow.h"
#include "kawidgetfit.h"
#include "windowtest.h"

namespace {

// The width the view itself asks for the column's texts.
int wanted(QTableWidget* t, int column)
{
    return static_cast<QAbstractItemView*>(t)->sizeHintForColumn(column);
}

TEST(LogColumns, TheWindowsLogShowsFrameNumbersAndEventsWhole)
{
    windowtest::Window w = windowtest::makeWindow();
    auto* log = windowtest::child<QTableWidget>(w.get(), "tableLog");
    ASSERT_TRUE(log);
    w->show();
    const struct
    {
        int frame;
        const char* event;
    } rows[] = {{1, "ERROR"}, {77, "AV0-2 Symmetric"}, {1234567, "AV0-0 PREALARM S"}, {99, "WL0 INCIDENT OFF"}};
    for (const auto& r : rows) {
        w->logEvent(r.frame, QString::fromLatin1(r.event), QStringLiteral("Avalanche0-0 PreAlarm same RGs"));
        for (int c : {0, 1}) {
            EXPECT_GE(log->columnWidth(c), wanted(log, c)) << r.event << ", column " << c;
            EXPECT_GE(log->columnWidth(c), log->horizontalHeader()->sectionSizeHint(c));
        }
    }
    // Columns only grow: a short event after a long one keeps the width.
    const int eventWidth = log->columnWidth(1);
    w->logEvent(5, QStringLiteral("ERROR"), QString());
    EXPECT_EQ(log->columnWidth(1), eventWidth);
}

TEST(LogColumns, AHeaderTextThatGrowsWidensItsColumn)
{
    QTableWidget t(0, 3);
    t.setHorizontalHeaderLabels({QStringLiteral("No"), QStringLiteral("E"), QStringLiteral("Details")});
    kaKeepColumnsFitting(&t, {0, 1});
    const int before = t.columnWidth(1);
    const QString longer(60, QLatin1Char('W'));
    t.setHorizontalHeaderLabels({QStringLiteral("No"), longer, QStringLiteral("Details")});
    EXPECT_GT(t.columnWidth(1), before);
    EXPECT_GE(t.columnWidth(1), t.horizontalHeader()->sectionSizeHint(1));
    // Column 2 is left to its own width.
    t.setColumnWidth(2, 40);
    t.insertRow(0);
    t.setItem(0, 2, new QTableWidgetItem(longer));
    EXPECT_EQ(t.columnWidth(2), 40);
}

} // namespace
