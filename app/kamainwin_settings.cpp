// The window's own settings: layout, dialog states, display and loading
// settings, the recent parameter files.

#include "kamainwindow.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QLayout>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>

#include <algorithm>

#include "kaaskuser.h"
#include "kacommandline.h"
#include "kadialogconfigure.h"
#include "kaparamfile.h"
#include "kaparamwidgets.h"
#include "karecentmenu.h"
#include "kasettingsread.h"
#include "katimezoneaction.h"
#include "kawidgetfit.h"
#include "kawindowlog.h"
#include "qsettingsext.h"
#include "ui_kadialogconfigure.h"
#include "ui_kamainwindow.h"

void KaMainWindow::readSettings()
{
    QSettingsExt settings;

    if (settings.contains(QStringLiteral("geometry"))) {
        if (!restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray()))
            qCDebug(kaLogWindow) << "mnw: the saved window geometry was not usable";
        // Without a usable state the six docks would stand one above the
        // other, taller than most screens: they are arranged as at first
        // start instead.
        if (!restoreState(settings.value(QStringLiteral("windowState")).toByteArray(), 0)) {
            qCDebug(kaLogWindow)
                << "mnw: the saved window state was not usable; the docks are arranged as at first start";
            arrangeDocks();
        }
    } else {
        arrangeDocks();
    }
    fitToScreen();

    if (settings.contains(QStringLiteral("fileDialog")))
        mDialogOpenFile.fileDialog()->restoreState(settings.value(QStringLiteral("fileDialog")).toByteArray());
    mDialogConfigure->restoreState(settings.value(QStringLiteral("configureDialog")).toByteArray());

    const bool legend = settings.value(QStringLiteral("showActivityLegend"), true).toBool();
    mShowLegendAction->setChecked(legend);
    onShowLegendToggled(legend);
    mWriteXLSHeader = settings.value(QStringLiteral("writeXLSHeader"), true).toBool();

    mInfoSplitterState = settings.value(QStringLiteral("infoSplitterState")).toByteArray();
    if (!ui->infoSplitter->restoreState(mInfoSplitterState))
        mInfoSplitterState.clear();

    mFramesBatchSizeStream =
        kaReadSize(settings, QStringLiteral("framesBatchSizeStream"), mFramesBatchSizeStream, kaClampBatchSize);
    mFramesBatchSizeFiles =
        kaReadSize(settings, QStringLiteral("framesBatchSizeFiles"), mFramesBatchSizeFiles, kaClampBatchSize);
    mFramesMaxSize = kaReadSize(settings, QStringLiteral("framesMaxSize"), mFramesMaxSize, kaClampFramesMax);

    kaReadIndex(settings, QStringLiteral("peakShift"), ui->peakShiftComboBox, 0, false);

    if (settings.contains(QStringLiteral("utcOffset")))
        mTimezoneAction->mSpinBox->setValue(settings.value(QStringLiteral("utcOffset")).toInt());
    if (settings.contains(QStringLiteral("rgsum/chBegin")))
        ui->rgSumChBeginSpinBox->setValue(settings.value(QStringLiteral("rgsum/chBegin")).toInt());
    if (settings.contains(QStringLiteral("rgsum/chLast")))
        ui->rgSumChLastSpinBox->setValue(settings.value(QStringLiteral("rgsum/chLast")).toInt());

    setIfValidM(recentParameterList, settings, QStringLiteral("recentPList"));
    // A list grown beyond the menu's size (another program, an older
    // version) would make a menu entry per path: only the newest stay.
    kaRecentTrim(recentParameterList, mDialogConfigure->ui->spinBoxGpFileList->value());

    kaReadIndex(settings, QStringLiteral("liveShowWhatComboBox"), ui->liveShowWhatComboBox, 0, true);
    readSettingsParam(settings);

    buildRecentParameterMenu();
}

void KaMainWindow::arrangeDocks()
{
    // Four docks in one tab group, Details in front.
    tabifyDockWidget(ui->dockDetails, ui->dockWidgetLog);
    tabifyDockWidget(ui->dockWidgetLog, ui->dockWidgetLive);
    tabifyDockWidget(ui->dockWidgetLive, ui->dockWidgetRgSum);
    // The dock tab bars are the window's direct children; the dialogs'
    // tab bars lie deeper and keep their pages.
    for (QTabBar* bar : findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
        bar->setCurrentIndex(0);
}

void KaMainWindow::fitToScreen()
{
    const QRect area = kaScreenArea(this);
    if (!area.isValid())
        return;
    // The minimum the window can take is that of its layout now, with the
    // docks as arranged, not the one of its last layout pass.
    if (layout())
        layout()->activate();
    // The window frame lies around the geometry; before the window is shown
    // the window system has not framed it yet, so room is left for a title
    // bar and borders.
    const QRect frame = frameGeometry();
    QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                     frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    if (margins.isNull())
        margins = QMargins(4, std::max(32, style()->pixelMetric(QStyle::PM_TitleBarHeight)), 4, 4);
    const QRect fitted = kaFitWithin(geometry(), area - margins);
    if (fitted != geometry())
        setGeometry(fitted);
}

void KaMainWindow::writeSettings()
{
    QSettingsExt settings;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState(0));
    settings.setValue(QStringLiteral("infoSplitterState"), ui->infoSplitter->saveState());
    settings.setValue(QStringLiteral("fileDialog"), mDialogOpenFile.fileDialog()->saveState());
    settings.setValue(QStringLiteral("configureDialog"), mDialogConfigure->saveState());
    settings.setValue(QStringLiteral("showActivityLegend"), mShowLegendAction->isChecked());
    settings.setValue(QStringLiteral("writeXLSHeader"), mWriteXLSHeader);
    settings.setValue(QStringLiteral("framesBatchSizeStream"), mFramesBatchSizeStream);
    settings.setValue(QStringLiteral("framesBatchSizeFiles"), mFramesBatchSizeFiles);
    settings.setValue(QStringLiteral("framesMaxSize"), mFramesMaxSize);
    settings.setValue(QStringLiteral("peakShift"), ui->peakShiftComboBox->currentIndex());
    settings.setValue(QStringLiteral("utcOffset"), mTimezoneAction->mSpinBox->value());
    settings.setValue(QStringLiteral("rgsum/chBegin"), ui->rgSumChBeginSpinBox->value());
    settings.setValue(QStringLiteral("rgsum/chLast"), ui->rgSumChLastSpinBox->value());
    settings.setValueM(QStringLiteral("recentPList"), recentParameterList);
    settings.setValue(QStringLiteral("liveShowWhatComboBox"), ui->liveShowWhatComboBox->currentIndex());
    writeSettingsParam(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning() << "mnw: the settings could not be written to" << settings.fileName();
        // The window is about to close: the user learns now that this run's
        // layout, options and parameters will not be there next time.
        kaAskUser({QMessageBox::Warning, tr("Settings not saved"),
                   tr("The settings could not be written to \"%1\".").arg(settings.fileName()),
                   tr("The window layout, the options and the parameters of this session are lost."), QMessageBox::Ok,
                   QMessageBox::Ok});
    }
}
