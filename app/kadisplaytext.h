// The texts of the frame label and the status bar: the time zone, the
// description of the shown frame, the cursor's coordinates and the share
// of frames evaluated.
#ifndef KADISPLAYTEXT_H
#define KADISPLAYTEXT_H

#include <QPoint>
#include <QString>
#include <QtGlobal>

// "UTC" for offset 0, else "UTC +0200", "UTC -0500".
QString kaZoneText(int offsetHours);

// The one-line description of a shown frame: "Fr: 0042 (<time> <zone>,
// dt: 0.25 s) Source: <url>". timestampUsec is the frame's UTC time,
// shown with the offset in hours.
QString kaFrameLabelText(int frameno, qint64 timestampUsec, int offsetHours, const QString& url, double dtSeconds);

// "x:   3 y:  12 z:   123.4"
QString kaCoordinatesText(const QPoint& pos, double value);

// Share of the frames held that carry a result, in per cent (half away
// from zero), or -1 when nothing is held.
int kaProgressPercent(int len, int dataRangeLength);

#endif // KADISPLAYTEXT_H
