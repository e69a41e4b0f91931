#include "kaaskuser.h"

#include <QFileDialog>

namespace {

KaAskUserHooks& hooks()
{
    static KaAskUserHooks h;
    return h;
}

}  // namespace

int kaAskUser(const KaMessage& m)
{
    if (hooks().message)
        return hooks().message(m);
    QMessageBox box(m.icon, m.title, m.text, m.buttons);
    box.setInformativeText(m.informative);
    if (m.defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(m.defaultButton);
        if (m.defaultButton == QMessageBox::Cancel)
            box.setEscapeButton(QMessageBox::Cancel);
    }
    return box.exec();
}

QString kaAskFileName(QWidget* parent, KaFileChoice kind, const QString& caption, const QString& preset,
                      const QString& filter)
{
    if (hooks().file)
        return hooks().file(kind, caption, preset, filter);
    if (kind == KaFileChoice::Save)
        return QFileDialog::getSaveFileName(parent, caption, preset, filter);
    return QFileDialog::getOpenFileName(parent, caption, preset, filter);
}

void kaSetAskUserHooks(const KaAskUserHooks& h)
{
    hooks() = h;
}
