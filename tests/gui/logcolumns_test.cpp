// The event log shows its frame numbers and event names whole: its first
// two columns grow to every text entered, and to their header texts.
#include <algorithm>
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

// The width the widest of all the column's cells asks for, shown or not.
int widest(QTableWidget* t, int column)
{
    int w = 0;
    for (int r = 0; r < t->rowCount(); ++r)
        w = std::max(w, t->sizeHintForIndex(t->model()->index(r, column)).width());
    return w;
}

// Texts are measured once each and numbers once per length: what is entered
// later must still fit when it looks the same but is drawn larger, in a
// font of its own or after the table's font changed.
TEST(LogColumns, TextsSeenBeforeStillFitInAnotherFont)
{
    QTableWidget t(0, 2);
    kaKeepColumnsFitting(&t, {0, 1});
    const auto enter = [&t](const QString& number, const QString& event) {
        const int row = t.rowCount();
        t.setRowCount(row + 1);
        t.setItem(row, 0, new QTableWidgetItem(number));
        t.setItem(row, 1, new QTableWidgetItem(event));
        return row;
    };
    for (const char* n : {"7", "11", "80", "1111", "9999", "123456", "888888"})
        enter(QString::fromLatin1(n), QStringLiteral("AV0-1 ALARM ON"));
    for (int c : {0, 1})
        EXPECT_GE(t.columnWidth(c), widest(&t, c)) << "column " << c;

    // The same text in a font of its own.
    const int row = enter(QStringLiteral("5"), QString());
    auto* bold = new QTableWidgetItem(QStringLiteral("AV0-1 ALARM ON"));
    QFont big = t.font();
    big.setPointSize(big.pointSize() * 3);
    bold->setFont(big);
    const int before = t.columnWidth(1);
    t.setItem(row, 1, bold);
    EXPECT_GT(t.columnWidth(1), before);
    EXPECT_GE(t.columnWidth(1), widest(&t, 1));

    // The table's font grows: the same texts are measured again.
    t.setFont(big);
    const int numberBefore = t.columnWidth(0);
    enter(QStringLiteral("888888"), QStringLiteral("AV0-1 ALARM ON"));
    EXPECT_GT(t.columnWidth(0), numberBefore);
    EXPECT_GE(t.columnWidth(0), widest(&t, 0));
    EXPECT_GE(t.columnWidth(1), widest(&t, 1));
}

} // namespace
