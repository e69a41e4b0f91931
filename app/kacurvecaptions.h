// The captions of the activity and live curves, in the current language.
#ifndef KACURVECAPTIONS_H
#define KACURVECAPTIONS_H

#include <QString>

#include "kapacket.h"

// Captions of the activity and live curves. activityPlotTitle throws
// std::invalid_argument("KaActivityPlotId") for a value outside the
// enumeration.
QString activityPlotTitle(KaActivityPlotId id);
QString activityPlotUnit(KaActivityPlotId id);
QString activityPlotTitleUnit(KaActivityPlotId id);

#endif // KACURVECAPTIONS_H
