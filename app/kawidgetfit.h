// Small rules that keep the window usable on any screen and with frames of
// any size: a window rectangle brought within a screen, the number of axis
// ticks an axis has room for, and a list of text lines laid out without
// measuring each line.
#ifndef KAWIDGETFIT_H
#define KAWIDGETFIT_H

#include <QRect>
#include <QSize>
#include <QStringList>

class QLabel;
class QListWidget;
class QTableView;
class QWidget;

// The part of the screen a window of w may take: the available geometry of
// its screen (without panels and task bars), or the area a test set.
QRect kaScreenArea(const QWidget* w);
// Tests set the screen area here; an invalid rectangle restores the real one.
void kaSetScreenAreaForTests(const QRect& area);

// The rectangle of a window of frame size `frame` placed within
// `available`: no larger than it, its top left moved inside so that the
// whole window lies on it. A window that fits keeps its place.
QRect kaFitWithin(const QRect& frame, const QRect& available);

// The most major ticks an axis of axisLength pixels shows when its widest
// label is labelWidth pixels wide: neighbouring labels keep a label's width
// of room between them. At least 1 and at most `most`.
int kaMaxMajorTicks(int axisLength, int labelWidth, int most);

// Shows the lines in the list, replacing what it held. Every line is one
// line high and as wide as the longest line, measured once, so the cost
// does not grow with measuring each of many lines, and every line can
// still be scrolled to in full. The list's items are kept and only those
// whose line changed get the new text: a list shown anew for each frame,
// of which few lines change, makes no new items each time, and stays
// where the user scrolled it and what the user selected.
void kaSetLines(QListWidget* list, const QStringList& lines);
// The same for a list whose view measures each line itself (lines with
// tab stops): a line whose text stays is left alone, a changed one gets
// its new text, rows beyond the lines go and missing ones are added at
// the end.
void kaUpdateLines(QListWidget* list, const QStringList& lines);

// Keeps the given columns of the table at least as wide as their header and
// every text entered into them since: each column grows, when an item is
// set or a header text changes, to that item's own size hint, so nothing
// is elided and the cost per item does not grow with the rows held. The
// table's model must stay the same.
void kaKeepColumnsFitting(QTableView* table, const QList<int>& columns);

// Sizes the label to its text: its minimum and maximum size both its size
// hint. Qt asks the layouts up to the window to follow every new text of a
// label, except of one whose minimum and maximum size are equal, and the
// main window then lays out its docks, splitters and plots again. So a new
// text as large as the one before leaves the layouts alone, while a larger
// or smaller one, or a new font or style, resizes the label. Call it after
// each change of the text; the label is never smaller than the layouts
// would have made it, and its text shows whole.
void kaSizeToText(QLabel* label);

#endif // KAWIDGETFIT_H
