/*
 * Brings the program up to the point where windows can be built, with kaStartup running the steps
 * in a fixed order. The meta-types and the settings identity are set before the application object
 * exists; the style sheet and the language come after it because they act on it.
 * kaInstallStoredLanguage opens a default QSettings, which finds its storage through the identity
 * and format set earlier, so kaSetSettingsIdentity has to run first.
 */
#include "kastartup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QSettings>
#include <QVector>

#include "kadialogconfigure.h"
#include "kaframestore.h"
#include "kaframetask.h"
#include "kapacket.h"
#include "kaplotactivities.h"
#include "ny/frame.h"
#include "ny/globals.h"
#include "rrd.h"

void kaRegisterMetaTypes()
{
    // Qt cannot queue a signal whose argument type is unregistered: it warns at run time and the
    // slot is not called, which the compiler does not catch.
    qRegisterMetaType<KaFrameTask*>("KaFrameTask*");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<QVector<QPointF>>("QVector<QPointF>");
    qRegisterMetaType<NyFrame>("NyFrame");
    qRegisterMetaType<KaPacket>("KaPacket");
    qRegisterMetaType<KaAlarmResultSharedPtr>("KaAlarmResultSharedPtr");
    qRegisterMetaType<QList<KaActivityAlarmMarker*>>("QList<KaActivityAlarmMarker*>");
    qRegisterMetaType<KaFrameTaskStatus>("KaFrameTaskStatus");
    qRegisterMetaType<KaActivityPlotId>("KaActivityPlotId");
    qRegisterMetaType<KaFrameStore::RasterResult>("KaFrameStore::RasterResult");
}

void kaSetSettingsIdentity()
{
    QCoreApplication::setOrganizationDomain(QStringLiteral("radar"));
    QCoreApplication::setApplicationName(QStringLiteral("tolvane"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

QString kaStyleSheetText(const QString& resource)
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = f.readAll();
    // Without a zero byte the index is -1 and the whole resource is kept.
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return QString::fromLatin1(text);
}

void kaInstallStoredLanguage()
{
    const QSettings settings;
    KaDialogConfigure::installStartupLanguage(settings.value(QStringLiteral("configureDialog")).toByteArray());
}

std::unique_ptr<QApplication> kaStartup(int& argc, char** argv)
{
    ny_init();
    // Neither result changes what the program does: a socket layer that did
    // not start shows later as a stream that cannot be opened.
    (void)rrd_static_init();
    (void)rrd_is_infostruct_ok();
    kaRegisterMetaTypes();
    kaSetSettingsIdentity();
    // QApplication keeps the reference to argc, so argc and argv have to outlive the returned
    // object.
    auto app = std::make_unique<QApplication>(argc, argv);
    // The resources live in a static library: nothing else would pull them
    // into the program.
    Q_INIT_RESOURCE(tolvane);
    const QString css = kaStyleSheetText();
    if (!css.isEmpty())
        app->setStyleSheet(css);
    kaInstallStoredLanguage();
    return app;
}
