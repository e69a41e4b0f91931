// Files written beside their target and renamed over it once complete, so
// that a target is never left half-written.
#ifndef KAPARTNAME_H
#define KAPARTNAME_H

#include <QString>

// A part file made beside a target: a hidden name in the target's folder,
// created by this call and by no one else (never an existing file, never
// through a link), open for writing.
struct KaPartFile
{
    QString path;  // empty when none could be made
    int fd = -1;   // the caller's to close
    int error = 0; // errno when none could be made
};

// Makes the part file for target. Its name ends in `ending` (for example
// ".gz", where a writer chooses its format by the name's ending), otherwise
// in ".part"; a name that is taken meanwhile is never used, another is tried.
KaPartFile kaCreatePartBeside(const QString& target, const QString& ending = QString());

// Where and how a file chosen by the user is written.
struct KaWriteTarget
{
    enum Way
    {
        PartFile, // a regular file or nothing yet: through a part file beside it
        Direct,   // a device or a pipe: written as it stands, never replaced
        Refused   // a folder, or a folder that does not exist
    };
    Way way = Refused;
    // Absolute; a chain of symbolic links is followed to the file its last
    // link names (which may not exist yet).
    QString path;
    QString error; // why it is refused
};

// The most links followed from the chosen name to its file.
constexpr int kKaMaxLinks = 40;

// The write target for path. A rename over a device or a link would put a
// plain file in its place, so those are never renamed over.
KaWriteTarget kaWriteTarget(const QString& path);

// Moves a complete part file over its target. An existing target gives the
// part its permissions first. 0, or the errno of the failure.
int kaReplaceWithPart(const QString& part, const QString& target);

#endif
