// Names for files written beside their target and renamed over it once
// complete, so that a target is never left half-written.
#ifndef KAPARTNAME_H
#define KAPARTNAME_H

#include <QString>

// A hidden name in the target's folder that nothing uses yet.
QString kaPartNameBeside(const QString& target);

#endif
