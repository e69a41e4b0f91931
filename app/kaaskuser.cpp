/*
 * Puts each question or file choice to a hook when one is set, otherwise to a Qt dialog, looked up
 * anew at every call in one shared set of hooks. Names to save under pass through the same suffix
 * rule whichever way they came; names to open are returned untouched.
 */
#include "kaaskuser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

KaAskUserHooks& hooks()
{
    static KaAskUserHooks h;
    return h;
}

} // namespace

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

QString kaFilterSuffix(const QString& filter)
{
    // Takes what follows "*." right after the opening bracket: "Images (*.png *.jpg)" gives "png".
    // Wildcards are excluded from the capture, so "All (*.*)" gives an empty suffix.
    static const QRegularExpression pattern(QStringLiteral("\\(\\s*\\*\\.([^\\s;)*?]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString kaWithFilterSuffix(const QString& path, const QString& filter)
{
    const QString suffix = kaFilterSuffix(filter);
    // QFileInfo takes the last dot of the file name, so "run.rrd" is kept even under "*.rrd0.gz".
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    QString name = path;
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    // Nothing but dots, as in "data/..", or a path ending in a slash leaves no name to extend.
    if (QFileInfo(name).fileName().isEmpty())
        return path;
    return name + QLatin1Char('.') + suffix;
}

QString kaAskFileName(QWidget* parent, KaFileChoice kind, const QString& caption, const QString& preset,
                      const QString& filter)
{
    if (kind == KaFileChoice::Open) {
        if (hooks().file)
            return hooks().file(kind, caption, preset, filter);
        return QFileDialog::getOpenFileName(parent, caption, preset, filter);
    }
    QString path;
    if (hooks().file) {
        path = hooks().file(kind, caption, preset, filter);
    } else {
        // The dialog adds the suffix itself, before it asks whether to
        // replace an existing file, so the question is about the file that
        // is written. A native dialog may not: the suffix is added below.
        QFileDialog dialog(parent, caption, preset, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(kaFilterSuffix(filter));
        if (dialog.exec() == QDialog::Accepted)
            path = dialog.selectedFiles().value(0);
    }
    // A cancelled choice stays empty here, because an empty path is returned before any suffix is
    // added.
    return kaWithFilterSuffix(path, filter);
}

void kaSetAskUserHooks(const KaAskUserHooks& h)
{
    hooks() = h;
}
