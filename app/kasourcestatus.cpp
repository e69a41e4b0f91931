#include "kasourcestatus.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "kadisplaytext.h"

namespace {

// A stream that sends nothing for this long (ms) is reported silent ...
constexpr qint64 kSilenceMs = 5000;
// ... or, for a slow one, for this many of its frame periods.
constexpr int kSilencePeriods = 10;

} // namespace

QString kaSourceTimeText(qint64 msUtc, int offsetHours)
{
    const qint64 ms = msUtc + qint64(offsetHours) * 3600000;
    return QStringLiteral("%1 %2").arg(
        QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
        kaZoneText(offsetHours));
}

qint64 kaSilenceLimitMs(double framePeriodMs)
{
    if (!(framePeriodMs > 0.0))
        return kSilenceMs;
    // A period of a day or more is no stream to wait for: capped well
    // inside the range of the type.
    const double limit = std::min(framePeriodMs, 8.64e7) * kSilencePeriods;
    return std::max(kSilenceMs, qint64(std::ceil(limit)));
}

int kaListProgressPercent(int filesRead, int files, int framesInCurrent, int framesInFilesRead)
{
    if (files <= 0)
        return 0;
    const int whole = qBound(0, filesRead, files);
    double part = whole;
    if (whole > 0 && whole < files && framesInCurrent > 0 && framesInFilesRead > 0) {
        const double mean = double(framesInFilesRead) / whole;
        part += std::min(0.99, framesInCurrent / mean);
    }
    // Rounded down: 100 % only once every file has been read.
    return int(std::floor(part * 100.0 / files));
}
