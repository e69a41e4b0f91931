// Starting an external command line without a shell.
//
// The command line is split the way QProcess::splitCommand does (blanks
// separate words, double quotes group them); the first word is the program,
// the rest its arguments, handed over unchanged: no shell sees them, so
// nothing in the line can redirect, chain or expand. The child gets the null
// device as stdin, stdout and stderr, so whatever it prints cannot pile up in
// this process.
#ifndef KACOMMAND_H
#define KACOMMAND_H

#include <QString>
#include <QStringList>

class QObject;
class QProcess;

// Splits a command line into program and arguments. False (and both outputs
// cleared) when the line holds no program.
bool kaSplitCommand(const QString& commandLine, QString* program, QStringList* arguments);

// Starts the command as a child process tracked by a QProcess that is a child
// of parent and deletes itself when the command ends (or fails). Returns that
// object, or nullptr when the command could not be started; errorText then
// says why. The object must not be kept beyond its finished() signal.
QProcess* kaStartCommand(const QString& commandLine, QObject* parent, QString* errorText = nullptr);

// Starts the command detached: it outlives this program and is not tracked.
// True when it started (pid set when given); false with errorText otherwise.
bool kaStartCommandDetached(const QString& commandLine, QString* errorText = nullptr, qint64* pid = nullptr);

#endif // KACOMMAND_H
