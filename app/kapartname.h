// Names for files written beside their target and renamed over it once
// complete, so that a target is never left half-written.
#ifndef KAPARTNAME_H
#define KAPARTNAME_H

#include <QString>

// A hidden name in the target's folder that nothing uses yet. It ends in
// `ending` (for example ".gz", where a writer chooses its format by the
// name's ending), otherwise in ".part".
QString kaPartNameBeside(const QString& target, const QString& ending = QString());

// Where and how a file chosen by the user is written.
struct KaWriteTarget
{
    enum Way
    {
        PartFile,  // a regular file or nothing yet: through a part file beside it
        Direct,    // a device or a pipe: written as it stands, never replaced
        Refused    // a folder, or a folder that does not exist
    };
    Way way = Refused;
    QString path;   // absolute; a symbolic link is followed to the file it names
    QString error;  // why it is refused
};

// The write target for path. A rename over a device or a link would put a
// plain file in its place, so those are never renamed over.
KaWriteTarget kaWriteTarget(const QString& path);

#endif
