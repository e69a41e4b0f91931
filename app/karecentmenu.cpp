/*
 * Shortens paths for menu display and finds or removes the menu actions that carry data.
 */
#include "karecentmenu.h"

#include <QAction>
#include <QMenu>

QString kaRecentEntryText(const QString& path)
{
    if (path.size() <= 100)
        return path;
    // 48 + 3 + 49 gives exactly 100 characters, so the file name's end stays visible.
    return path.left(48) + QStringLiteral("...") + path.right(49);
}

QList<QAction*> kaRecentEntries(QMenu* menu)
{
    QList<QAction*> entries;
    for (QAction* a : menu->actions()) {
        if (a->data().isValid())
            entries.append(a);
    }
    return entries;
}

void kaRemoveRecentEntry(QMenu* menu, QAction* a)
{
    menu->removeAction(a);
    a->deleteLater();
}
