// Navigation and status, display scheduling and plot update, activity and
// live curves.
#include "kamainwindow.h"

#include <QWheelEvent>

#include "ui_kamainwindow.h"

void KaMainWindow::wheelEvent(QWheelEvent* ev)
{
    QMainWindow::wheelEvent(ev);
}

void KaMainWindow::on_nextFrameAction_triggered() {}
void KaMainWindow::on_prevFrameAction_triggered() {}
void KaMainWindow::on_nextFrame20Action_triggered() {}
void KaMainWindow::on_prevFrame20Action_triggered() {}
void KaMainWindow::on_firstFrameAction_triggered() {}
void KaMainWindow::on_playAction_triggered(bool) {}
void KaMainWindow::on_nextBatchAction_triggered() {}
void KaMainWindow::on_progressSlider_sliderMoved(double) {}
void KaMainWindow::on_plotActivity_markerPosChanged(QPointF) {}
void KaMainWindow::on_plotCenter_currentPosChanged(QPoint, double) {}
void KaMainWindow::on_plotThresholdSliderPALeft_valueChanged(double) {}
void KaMainWindow::on_plotThresholdDoubleSpinBoxPALeft_valueChanged(double) {}
void KaMainWindow::on_plotThresholdDoubleSpinBoxPARight_valueChanged(double) {}
void KaMainWindow::on_doubleSpinBoxPARightStart_valueChanged(double) {}

void KaMainWindow::onDataRangeChanged(int, int) {}
void KaMainWindow::onAlarmRangeChanged(int, int) {}
void KaMainWindow::onFramesDropped(int) {}
void KaMainWindow::onTaskFinished(QString, QString, KaFrameTaskStatus, QString) {}
void KaMainWindow::onLoadTaskStatus() {}
void KaMainWindow::onAlarmCalculationStarted() {}

void KaMainWindow::scheduleUpdatePlot() {}
void KaMainWindow::scheduleExtractFrame(int, KaPacketTypeEnum) {}
void KaMainWindow::scheduleExtractRow(int, int, KaPacketTypeEnum) {}
void KaMainWindow::scheduleExtractColumn(int, int, KaPacketTypeEnum) {}
void KaMainWindow::scheduleExtractInfo(int) {}
void KaMainWindow::scheduleExtractRgSum(int, KaPacketTypeEnum) {}
void KaMainWindow::onValueExtracted(QVector<double>, int, int, int, KaPacket, KaPacket) {}
void KaMainWindow::updatePlot(QVector<double>, int, int, int, KaPacket, KaPacket) {}
void KaMainWindow::onTimezoneOffsetChanged() {}

void KaMainWindow::on_progressSlider_valueChanged(double) {}
void KaMainWindow::on_showHowComboBox_currentIndexChanged(int) {}
void KaMainWindow::on_showWhatComboBox_currentIndexChanged(int) {}
void KaMainWindow::on_peakShiftComboBox_currentIndexChanged(int) {}
void KaMainWindow::on_plotThresholdSlider_valueChanged(double) {}
void KaMainWindow::on_plotCenter_markerPosChanged(QPointF) {}
void KaMainWindow::on_extractRowSpinBox_valueChanged(int) {}
void KaMainWindow::on_extractColumnSpinBox_valueChanged(int) {}
void KaMainWindow::on_liveShowWhatComboBox_currentIndexChanged(int) {}
void KaMainWindow::on_rgSumChBeginSpinBox_valueChanged(int) {}
void KaMainWindow::on_rgSumChLastSpinBox_valueChanged(int) {}

void KaMainWindow::selectPlotActivityRg(int) {}
void KaMainWindow::onInfoExtracted(KaActivityPlotId, QVector<QPointF>) {}
void KaMainWindow::onRgSumExtracted(QVector<QPointF>) {}
