// What the source-state display of the status bar is made of: the times it
// shows, how long a live stream may be silent, and the progress over a list
// of files.
#ifndef KASOURCESTATUS_H
#define KASOURCESTATUS_H

#include <QString>
#include <QtGlobal>

// A wall-clock time (ms since the epoch, UTC) as the window shows times:
// shifted by the display's offset in hours and followed by its zone, e.g.
// "2026-12-17 05:04:09 UTC +0100".
QString kaSourceTimeText(qint64 msUtc, int offsetHours);

// How long (ms) a live stream may send nothing before the window says so:
// 5 s, or ten frame periods for a stream slower than two frames a second.
// A period below 0 is not known yet.
qint64 kaSilenceLimitMs(double framePeriodMs);

// The part of a file list read, in percent: `filesRead` of `files` files
// whole, and of the one being read `framesInCurrent` frames, weighed by the
// mean length of the files read whole (`framesInFilesRead` frames in all).
// The file being read counts for less than a whole one until it is done.
int kaListProgressPercent(int filesRead, int files, int framesInCurrent, int framesInFilesRead);

#endif // KASOURCESTATUS_H
