// The program's command line: options for the batch sizes and the number of
// frames kept, then sources (files, file patterns, directories or one live
// stream address). A pure function of the arguments and the working
// directory, so the window only applies its result.
#ifndef KACOMMANDLINE_H
#define KACOMMANDLINE_H

#include <QDir>
#include <QString>
#include <QStringList>

// Bounds of the sizes the open dialogs offer; values from the command line
// or the settings file are kept inside them.
constexpr int kKaFramesMaxMin = 10;
constexpr int kKaFramesMaxMax = 20000;
constexpr int kKaBatchSizeMin = 1;
constexpr int kKaBatchSizeMax = 5000;

// The value clamped to its range; a debug line names a value that was
// changed and where it came from.
int kaClampFramesMax(int value, const char* origin);
int kaClampBatchSize(int value, const char* origin);

// Whether a source name is a live stream address: the whole text is a host
// (a DNS name of letters, digits, '.', '-' and '_', or a dotted address),
// a colon and a port from 1 to 65535, and no file of that name exists.
bool kaIsStreamAddress(const QString& name);

struct KaCommandLine
{
    QStringList fileNames;    // in argument order
    bool streamInput = false; // a stream address was given: play on
    int framesBatchSizeFiles = 500;
    int framesBatchSizeStream = 1;
    int framesMaxSize = 1000;
};

// The raw-data names a directory is searched for, in this order.
QStringList kaRawDataNameFilters();

// Parses args (without the program name). The sizes start at the values in
// `start` (those read from the settings); "--batch N" sets both batch
// sizes, "--n N" the frames kept; a value that is not a number is consumed
// and changes nothing. A directory lists its raw-data files, a pattern
// with '*' or '?' its matches, both as absolute paths sorted by name
// without regard to case; an existing file is a file; a stream address is
// a stream; anything else is a file name for the loader to try.
KaCommandLine kaParseCommandLine(const QStringList& args, const KaCommandLine& start,
                                 const QDir& workingDir = QDir::current());

#endif
