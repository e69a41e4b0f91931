/*
 * Sizes a vertical header from the labels of its first three and last three rows, skipping hidden
 * ones, so the cost does not grow with the number of rows.
 */
#include "kalogrowheader.h"

#include <algorithm>

KaLogRowHeader::KaLogRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent)
{
    // As a table's own row header is.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize KaLogRowHeader::sizeHint() const
{
    const int n = count();
    QSize hint(0, 0);
    auto measure = [&](int i) {
        if (i >= 0 && i < n && !isSectionHidden(i))
            hint = hint.expandedTo(sectionSizeFromContents(i));
    };
    for (int i = 0; i < 3; ++i)
        measure(i);
    // Starting no earlier than 3 avoids measuring a row twice: of 4 rows, only row 3 is left here.
    for (int i = std::max(3, n - 3); i < n; ++i)
        measure(i);
    return hint;
}
