/*
 * Asks where to save an .xlsx export, starting from the folder stored by the last accepted choice.
 */
#include "kaspreadsheetchoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "kaaskuser.h"
#include "kaexport.h"
#include "qsettingsext.h"

QString kaChooseSpreadsheet(QWidget* parent, const QString& caption, const QStringList& fileNames,
                            const QString& second)
{
    QSettingsExt settings;
    const QString dir = settings.value(QStringLiteral("exportPlotDir")).toString();
    // A prefix "run1" and second "_a" give "run1_a.xlsx".
    const QString name = QStringLiteral("%1%2.xlsx").arg(kaExportPrefix(fileNames), second);
    const QString preset = dir.isEmpty() ? name : QDir(dir).filePath(name);
    // The filter keeps the window's translation context.
    const QString path = kaAskFileName(parent, KaFileChoice::Save, caption, preset,
                                       QCoreApplication::translate("KaMainWindow", "xlsx (*.xlsx)"));
    // Cancelling returns before the stored folder is touched.
    if (path.isEmpty())
        return QString();
    // Stored as an absolute folder without the file name: /out/run1.xlsx leaves /out for the next
    // export.
    settings.setValue(QStringLiteral("exportPlotDir"), QFileInfo(path).absolutePath());
    return path;
}
