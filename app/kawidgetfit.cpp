#include "kawidgetfit.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

QRect& testArea()
{
    static QRect area;
    return area;
}

// Sizes every line alike: the height the style gives a line, the width of
// the longest line.
class KaLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setLineWidth(int width) { mWidth = width; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setWidth(std::max(s.width(), mWidth));
        return s;
    }

private:
    int mWidth = 0;
};

} // namespace

QRect kaScreenArea(const QWidget* w)
{
    if (testArea().isValid())
        return testArea();
    const QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void kaSetScreenAreaForTests(const QRect& area)
{
    testArea() = area;
}

QRect kaFitWithin(const QRect& frame, const QRect& available)
{
    if (!available.isValid())
        return frame;
    QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

int kaMaxMajorTicks(int axisLength, int labelWidth, int most)
{
    if (labelWidth <= 0)
        return std::max(1, most);
    // n intervals carry n + 1 labels, each interval at least two label
    // widths long.
    const int fit = axisLength / (2 * labelWidth);
    return std::max(1, std::min(most, fit));
}

void kaSetLines(QListWidget* list, const QStringList& lines)
{
    auto* delegate = dynamic_cast<KaLineDelegate*>(list->itemDelegate());
    if (!delegate) {
        delegate = new KaLineDelegate(list);
        list->setItemDelegate(delegate);
    }
    list->setUniformItemSizes(true);
    int longest = -1;
    int longestLength = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > longestLength) {
            longestLength = lines[i].size();
            longest = i;
        }
    }
    // The view measures its first line only; that line carries the width of
    // the longest, with room for the item's own margins.
    const int margin = 2 * list->fontMetrics().averageCharWidth();
    delegate->setLineWidth(longest < 0 ? 0 : list->fontMetrics().horizontalAdvance(lines[longest]) + margin);
    kaUpdateLines(list, lines);
}

void kaUpdateLines(QListWidget* list, const QStringList& lines)
{
    // The view lays itself out again for each change below, with the new
    // widths.
    const int keep = std::min(list->count(), int(lines.size()));
    for (int i = 0; i < keep; ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->text() != lines[i])
            item->setText(lines[i]);
    }
    if (list->count() > lines.size())
        list->model()->removeRows(lines.size(), list->count() - lines.size());
    if (lines.size() > keep)
        list->addItems(lines.mid(keep));
}

namespace {

// The width a column needs for the item at index: the view's own size hint
// for it, plus the grid line the view draws beside each cell.
int neededWidth(const QTableView* table, const QModelIndex& index)
{
    return table->sizeHintForIndex(index).width() + (table->showGrid() ? 1 : 0);
}

void widenTo(QTableView* table, int column, int width)
{
    if (width > table->columnWidth(column))
        table->setColumnWidth(column, width);
}

// Whether every string of digits is laid out as wide as as many zeros in
// this font: each digit as wide as '0', and no pair of digits kerned.
bool digitsAlike(const QFont& font)
{
    const QFontMetrics fm(font);
    const int zero = fm.horizontalAdvance(QLatin1Char('0'));
    for (char a = '0'; a <= '9'; ++a) {
        if (fm.horizontalAdvance(QLatin1Char(a)) != zero)
            return false;
        for (char b = '0'; b <= '9'; ++b) {
            const char pair[] = {a, b, 0};
            if (fm.horizontalAdvance(QLatin1String(pair)) != 2 * zero)
                return false;
        }
    }
    return true;
}

// The view's size hint of a cell lays its text out, which costs far more
// than the cell itself; a log enters thousands of them a second. Cells that
// differ only in their text are measured once per text, frame numbers once
// per number of digits where the font draws all digits alike. Cells with a
// font, icon or check box of their own are measured each time.
class KaColumnMeasure
{
public:
    // Called once per change of the model: another font or style lays every
    // text out anew. (Once per cell, the font's comparison alone cost more
    // than the measures it saved.)
    void follow(const QTableView* table)
    {
        if (table->font() == mFont && table->style() == mStyle)
            return;
        mFont = table->font();
        mStyle = table->style();
        mDigitsAlike = digitsAlike(mFont);
        mWidths.clear();
    }

    int needed(const QTableView* table, const QModelIndex& index)
    {
        if (hasOwnLook(index))
            return neededWidth(table, index);
        const QString key = keyOf(index.data(Qt::DisplayRole).toString());
        const auto known = mWidths.constFind(qMakePair(index.column(), key));
        if (known != mWidths.constEnd())
            return known.value();
        const int width = neededWidth(table, index);
        // A bound on what is kept, should every text differ.
        if (mWidths.size() >= 4096)
            mWidths.clear();
        mWidths.insert(qMakePair(index.column(), key), width);
        return width;
    }

private:
    static bool hasOwnLook(const QModelIndex& index)
    {
        return index.data(Qt::FontRole).isValid() || index.data(Qt::DecorationRole).isValid() ||
               index.data(Qt::CheckStateRole).isValid() || index.data(Qt::SizeHintRole).isValid();
    }

    QString keyOf(const QString& text) const
    {
        if (!mDigitsAlike || text.isEmpty())
            return text;
        for (const QChar c : text) {
            if (!c.isDigit() || c.unicode() > '9')
                return text;
        }
        return QString(text.size(), QLatin1Char('0'));
    }

    QFont mFont;
    const QStyle* mStyle = nullptr;
    bool mDigitsAlike = false;
    QHash<QPair<int, QString>, int> mWidths;
};

} // namespace

void kaKeepColumnsFitting(QTableView* table, const QList<int>& columns)
{
    QHeaderView* header = table->horizontalHeader();
    auto fitHeaders = [table, header, columns] {
        for (int c : columns)
            widenTo(table, c, header->sectionSizeHint(c));
    };
    fitHeaders();
    QAbstractItemModel* model = table->model();
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, table, [fitHeaders](Qt::Orientation o, int, int) {
        if (o == Qt::Horizontal)
            fitHeaders();
    });
    auto measure = std::make_shared<KaColumnMeasure>();
    QObject::connect(model, &QAbstractItemModel::dataChanged, table,
                     [table, model, columns, measure](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         measure->follow(table);
                         for (int c : columns) {
                             if (c < topLeft.column() || c > bottomRight.column())
                                 continue;
                             int need = 0;
                             for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
                                 need = std::max(need, measure->needed(table, model->index(r, c)));
                             widenTo(table, c, need);
                         }
                     });
}

namespace {

// Lets the label take its natural size while a new font or style changes
// its text's size, and sizes it to its text again once the label has taken
// the change: an event filter runs before the label handles the event.
class KaTextSizeFollower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange: {
            auto* label = static_cast<QLabel*>(watched);
            label->setMinimumSize(0, 0);
            label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            QPointer<QLabel> guard(label);
            QTimer::singleShot(0, this, [guard] {
                if (guard)
                    kaSizeToText(guard);
            });
            break;
        }
        default:
            break;
        }
        return false;
    }
};

} // namespace

void kaSizeToText(QLabel* label)
{
    // The follower has no meta-object of its own, so findChild could not
    // tell it from the label's other children: a property marks the label.
    static const char* const kFollowed = "kaSizedToText";
    if (!label->property(kFollowed).toBool()) {
        label->setProperty(kFollowed, true);
        label->installEventFilter(new KaTextSizeFollower(label));
    }
    const QSize hint = label->sizeHint();
    if (label->minimumSize() != hint || label->maximumSize() != hint)
        label->setFixedSize(hint);
}
