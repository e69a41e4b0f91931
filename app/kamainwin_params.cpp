// Parameter files: save, load, the recent list and the clipboard export,
// and the detection parameters in a settings file or a frame.

#include "kamainwindow.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>

#include "kaaskuser.h"
#include "kadialogconfigure.h"
#include "kaparamfile.h"
#include "kaparamwidgets.h"
#include "karecentmenu.h"
#include "qsettingsext.h"
#include "ui_kadialogconfigure.h"
#include "ui_kamainwindow.h"

// Enters a parameter file in the recent list and brings the menu in line with it. List and menu
// are tied by the key in each action's data, so both must change together.
void KaMainWindow::updateParamList(qint64 time, QString fileName)
{
    QMenu* menu = ui->menuLast_Parameters;
    // The menu also holds entries that are not files; with 5 actions of which 3 are files,
    // fixedItems is 2.
    const int fixedItems = menu->actions().size() - kaRecentEntries(menu).size();
    const KaRecentChange change =
        kaRecentAdd(recentParameterList, time, fileName, mDialogConfigure->ui->spinBoxGpFileList->value(), fixedItems);
    for (QAction* a : kaRecentEntries(menu)) {
        if (change.removed.contains(a->data().toLongLong()))
            kaRemoveRecentEntry(menu, a);
    }
    if (change.kept) {
        QAction* a = menu->addAction(fileName);
        // The key from the change is stored, not the time passed in, because a click looks the
        // path up in the list by this value.
        a->setData(change.key);
    }
}

void KaMainWindow::on_actionSave_Parameters_triggered()
{
    const QString path =
        kaAskFileName(this, KaFileChoice::Save, tr("Save parameters"), QStringLiteral("*.ini"), tr("ini (*.ini)"));
    if (path.isEmpty())
        return;
    QString error;
    // On failure the method returns before the list is touched, so a file that could not be
    // written does not become a recent entry.
    if (!kaWriteParamFile(
            path, [this](QSettingsExt& s) { writeSettingsParam(s); }, &error)) {
        statusBar()->showMessage(tr("Parameters not saved: %1").arg(error), 4000);
        return;
    }
    updateParamList(QDateTime::currentMSecsSinceEpoch(), path);
}

namespace {

// Shared by the load dialog and the recent menu. It reports a failure in the status bar itself, so
// its callers can ignore the result.
bool importParameters(KaMainWindow* w, const QString& path)
{
    QString error;
    if (!kaReadParamFile(
            path, [w](QSettingsExt& s) { w->readSettingsParam(s); }, &error)) {
        w->statusBar()->showMessage(KaMainWindow::tr("Parameters not read: %1").arg(error), 4000);
        return false;
    }
    // Reading a file counts as using it: it is entered again under the current time.
    w->updateParamList(QDateTime::currentMSecsSinceEpoch(), path);
    return true;
}

} // namespace

void KaMainWindow::on_actionLoad_Parameters_triggered()
{
    // Loading shows the saving caption on purpose: users know the dialog by
    // it, and the German catalogue holds the one text for both.
    const QString path =
        kaAskFileName(this, KaFileChoice::Open, tr("Save parameters"), QStringLiteral("*.ini"), tr("ini (*.ini)"));
    if (path.isEmpty())
        return;
    importParameters(this, path);
}

void KaMainWindow::on_menuLast_Parameters_triggered(QAction* action)
{
    // The menu reports its fixed entries here as well; an action without data is no file entry and
    // is left to its own handler.
    if (!action || !action->data().isValid())
        return;
    const qint64 key = action->data().toLongLong();
    const QString path = recentParameterList.value(key);
    // A key missing from the list gives an empty path, which leads to the question below just like
    // a file that is gone.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        importParameters(this, path);
        return;
    }
    KaMessage m;
    m.title = tr("Remove path entry?");
    m.informative = QStringLiteral("%1 \"%2\"\n%3\n\n%4")
                        .arg(tr("The filename"), path, tr("does not exist anymore!"), tr("Shall I remove this entry?"));
    m.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    m.defaultButton = QMessageBox::Cancel;
    if (kaAskUser(m) == QMessageBox::Cancel)
        return;
    kaRemoveRecentEntry(ui->menuLast_Parameters, action);
    // Uses the key copied at the start, so the action is not needed any more once its entry has
    // been removed.
    recentParameterList.remove(key);
}

void KaMainWindow::on_actionDelete_Parameters_entries_triggered()
{
    KaMessage m;
    m.text = tr("Delete all entries!");
    m.informative = tr("Do You really want to delete all entries?");
    m.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    m.defaultButton = QMessageBox::Cancel;
    if (kaAskUser(m) == QMessageBox::Cancel)
        return;
    for (QAction* a : kaRecentEntries(ui->menuLast_Parameters))
        kaRemoveRecentEntry(ui->menuLast_Parameters, a);
    // The list has to go along with the menu entries, or the next buildRecentParameterMenu() would
    // bring them back.
    recentParameterList.clear();
}

void KaMainWindow::on_actionExport_Parameters_to_Clipboard_triggered()
{
    QString text;
    QString error;
    // Uses the same writer as saving to a file, so both carry the same parameters. On failure the
    // clipboard keeps its content.
    if (!kaParamText([this](QSettingsExt& s) { writeSettingsParam(s); }, &text, &error)) {
        statusBar()->showMessage(tr("Parameters not copied: %1").arg(error), 4000);
        return;
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void KaMainWindow::readSettingsParam(QSettingsExt& settings)
{
    kaReadSettingsParam(*ui, settings);
}

void KaMainWindow::writeSettingsParam(QSettingsExt& settings)
{
    kaWriteSettingsParam(*ui, settings);
}

// Takes the parameters from the header of a frame instead of a settings file; the overload is
// chosen by the argument alone.
void KaMainWindow::readSettingsParam(const rrd_info* info)
{
    kaReadSettingsParam(*ui, info);
}

void KaMainWindow::buildRecentParameterMenu()
{
    // The form's entries ("Delete All Entries.." and its separator) stay;
    // the file entries below them are made anew.
    for (QAction* a : ui->menuLast_Parameters->actions()) {
        // The loop runs over the copy that actions() returns, so entries can be taken out of the
        // menu meanwhile.
        if (a != ui->actionDelete_Parameters_entries && !a->isSeparator()) {
            ui->menuLast_Parameters->removeAction(a);
            // removeAction() only detaches the action, so it is deleted here.
            delete a;
        }
    }
    for (auto it = recentParameterList.cbegin(); it != recentParameterList.cend(); ++it) {
        QAction* a = ui->menuLast_Parameters->addAction(kaRecentEntryText(it.value()));
        // The key lets a click on the entry find its path again in recentParameterList.
        a->setData(it.key());
    }
}
