// The menu of recent parameter files: how an entry shows its path, which of
// the menu's entries stand for list items, and their removal.
#ifndef KARECENTMENU_H
#define KARECENTMENU_H

#include <QList>
#include <QString>

class QAction;
class QMenu;

// A recent file's path as its menu entry shows it: at most 100 characters,
// a longer one shortened in the middle.
QString kaRecentEntryText(const QString& path);

// The menu entries that stand for list items (the fixed ones carry no data).
QList<QAction*> kaRecentEntries(QMenu* menu);

// Detached at once, deleted later: the entry may be the one whose
// triggered signal is being delivered.
void kaRemoveRecentEntry(QMenu* menu, QAction* a);

#endif // KARECENTMENU_H
