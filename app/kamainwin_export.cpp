// Recording control, exports and snapshots, the parameter-file menu.
#include "kamainwindow.h"

#include "ui_kamainwindow.h"

void KaMainWindow::on_actionRecordStart_triggered() {}

void KaMainWindow::on_exportRowAction_triggered() {}
void KaMainWindow::on_plotActivity_customContextMenuRequested(const QPoint&) {}
void KaMainWindow::exportPlot(int) {}
void KaMainWindow::on_snapShotAction_triggered() {}
void KaMainWindow::on_actionSave_frames_triggered() {}

void KaMainWindow::updateParamList(qint64, QString) {}
void KaMainWindow::on_actionSave_Parameters_triggered() {}
void KaMainWindow::on_actionLoad_Parameters_triggered() {}
void KaMainWindow::on_menuLast_Parameters_triggered(QAction*) {}
void KaMainWindow::on_actionDelete_Parameters_entries_triggered() {}
void KaMainWindow::on_actionExport_Parameters_to_Clipboard_triggered() {}
