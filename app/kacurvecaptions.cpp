/*
 * Builds the captions of the plots from a plot id: a title, a unit in brackets, and both joined by
 * a space. Nothing is stored, so a caption follows the translator installed at the time of the
 * call.
 */
#include "kacurvecaptions.h"

#include <QCoreApplication>

#include <stdexcept>

QString activityPlotTitle(KaActivityPlotId id)
{
    switch (id) {
    case KA_PLOT_AV00:
        return QCoreApplication::translate("", "Avalanche 0");
    case KA_PLOT_AV01:
        return QCoreApplication::translate("", "Avalanche 1");
    case KA_PLOT_AV02:
        return QCoreApplication::translate("", "Avalanche 2");
    case KA_PLOT_WL0:
        return QCoreApplication::translate("", "Waterlevel");
    case KA_PLOT_RAIN0:
        return QCoreApplication::translate("", "Rain");
    case KA_PLOT_CHANNEL0:
        return QCoreApplication::translate("", "Channel0");
    case KA_PLOT_ACTIVITY:
        return QCoreApplication::translate("", "#-Sum");
    case KA_PLOT_MAINVELOCITY:
        return QCoreApplication::translate("", "Mode");
    case KA_PLOT_MAXVELOCITY:
        return QCoreApplication::translate("", "Max Velocity");
    case KA_PLOT_MEDIANVELOCITY:
        return QCoreApplication::translate("", "Median Velocity");
    }
    // The switch has no default label, so a value without a case of its own falls through to this
    // throw.
    throw std::invalid_argument("KaActivityPlotId");
}

QString activityPlotUnit(KaActivityPlotId id)
{
    if (id == KA_PLOT_MAINVELOCITY || id == KA_PLOT_MAXVELOCITY || id == KA_PLOT_MEDIANVELOCITY)
        return QCoreApplication::translate("", "(m/s)");
    return QStringLiteral("(a.u.)");
}

QString activityPlotTitleUnit(KaActivityPlotId id)
{
    // KA_PLOT_MAXVELOCITY gives "Max Velocity (m/s)" when untranslated. For an unknown id the
    // exception of activityPlotTitle passes through, though activityPlotUnit alone would answer
    // "(a.u.)".
    return QStringLiteral("%1 %2").arg(activityPlotTitle(id), activityPlotUnit(id));
}
