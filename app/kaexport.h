// Getting data out of the main window: spreadsheets of a range-gate row or
// of activity curves, images of the central plot, and the frames in memory
// as one raw-data file. Plain inputs only, so that every piece can be
// checked without a window; the window supplies file names, the copies of
// its data and the progress callbacks.
#ifndef KAEXPORT_H
#define KAEXPORT_H

#include <QDateTime>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

#include "kapacket.h"

class KaFrameStore;
class QPixmap;

// ---- copies of what the store holds ------------------------------------------

// Copies of the packets of every frame held, oldest first, taken under one
// lock of the store's frames mutex. Copies share their data, so this is
// cheap; what is written afterwards no longer depends on frames leaving the
// store or on the store being cleared meanwhile.
QVector<KaPacket> kaSnapshotPackets(const KaFrameStore& store);

// Time stamps (microseconds since the epoch) of those of the frames that
// the store holds, read under one lock of its frames mutex.
QHash<int, qint64> kaSnapshotFrameTimes(const KaFrameStore& store, const QVector<int>& framenos);

// ---- spreadsheet files --------------------------------------------------------

// The prefix of a suggested spreadsheet name: empty without a source,
// otherwise the first source's base name (up to its first dot) without the
// characters that cannot stand in a file name, and a hyphen.
QString kaExportPrefix(const QStringList& fileNames);

// One workbook with one worksheet of the library's default name, written
// beside the target and moved over it when closed without error, so that a
// failed export neither leaves a damaged file nor destroys the one there.
// Everything runs under the C numeric locale on the calling thread only (the
// library formats its numbers with the C runtime); the program's own locale
// is left alone.
class KaXlsxWriter
{
public:
    explicit KaXlsxWriter(const QString& path);
    ~KaXlsxWriter(); // an unclosed workbook is thrown away
    KaXlsxWriter(const KaXlsxWriter&) = delete;
    KaXlsxWriter& operator=(const KaXlsxWriter&) = delete;

    // False when the workbook could not be created; errorString() tells why.
    bool isOpen() const;

    void writeNumber(int row, int col, double value);
    void writeString(int row, int col, const QString& text);
    // A date-time cell in UTC with the number format
    // "dd/mm/yyyy hh:mm:ss.000"; the seconds carry the milliseconds.
    // Times the format cannot hold (before 1900) leave the cell empty.
    void writeDateTimeMs(int row, int col, qint64 msSinceEpoch);

    // Writes the file. False, with errorString() set, when any cell or the
    // file itself could not be written; the target is then unchanged.
    bool close();
    QString errorString() const;
    QString path() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The row export: one sheet row per packet, the frame numbers counted from
// the first packet's. Column 0 the frame number; when the packet holds kind
// `kind`, column 1 its time as a date-time cell and columns 2 to 1025 the
// values of range gate `row` (the last gate when the frame has fewer) of
// that kind's matrix. perFrame(done) runs after each packet (for progress
// and event processing); the packets are the caller's own copies.
void kaWriteRowSheet(KaXlsxWriter& sheet, const QVector<KaPacket>& packets, int row, KaPacketTypeEnum kind,
                     const std::function<void(int done)>& perFrame = {});

// What a plot export writes.
struct KaPlotSheet
{
    QString title;                    // the plot's title, with its blanks
    QString unit;                     // "(m/s)" or "(a.u.)", already translated
    bool header = true;               // the four header rows
    QVector<QVector<QPointF>> series; // x = frame number, y = value; range gate 0 first
    QHash<int, qint64> frameTimesUs;  // the frames' time stamps; a frame missing here gets no date
};

// The plot export. The series are lined up by frame number: one sheet row
// per frame that any series has a point for, in ascending order, a series
// without a point for a frame leaving its cell empty (series of gates that
// appeared later begin later). Column 0 the date, columns 1 to n the
// values, column n + 1 the date as text ("dd.MM.yyyy hh.mm.ss.zzz", UTC).
// Row texts "Date", "Rangegate" and "Date (text)" are given translated.
struct KaPlotSheetTexts
{
    QString date = QStringLiteral("Date");
    QString rangegate = QStringLiteral("Rangegate");
    QString dateText = QStringLiteral("Date (text)");
};
void kaWritePlotSheet(KaXlsxWriter& sheet, const KaPlotSheet& plot, const KaPlotSheetTexts& texts = {});

// ---- snapshot -----------------------------------------------------------------

// The local time of a frame's time stamp as "yyyy-MM-dd-hhmmsszzz".
QString kaSnapshotStamp(qint64 timestampUs);

// Saves the image as PNG in dir under "snap-<stamp>.png", or, when that
// exists, "snap-<stamp>-1.png", "-2", ...: the file is created exclusively,
// so no existing file is ever overwritten. The path written, or an empty
// text with *error set to the path and, where known, the reason; a file
// that could not be written whole is removed again.
QString kaSaveSnapshot(const QPixmap& pixmap, const QString& dir, const QString& stamp, QString* error);

// ---- save frames ----------------------------------------------------------------

struct KaSaveFramesResult
{
    enum Status
    {
        Ok,
        OpenFailed,
        WriteFailed
    };
    Status status = Ok;
    int written = 0; // frames written before the end or the failure
    QString error;   // the library's text of the failure
    QString path;    // the absolute path of the file
};

// Writes the frames of the packets, each unchanged in its own format, to one
// file: a name ending in ".gz" is written gzip-compressed. The name is
// always a file (made absolute, so neither a stream address nor "-" for
// standard output is ever taken from it). The frames go to a part file
// beside the target, which replaces the target only when every frame and
// the file's end were written; after a failure the part is removed and the
// target is as it was. perFrame(done) runs after each frame written.
KaSaveFramesResult kaSaveFrames(const QString& path, const QVector<KaPacket>& packets,
                                const std::function<void(int done)>& perFrame = {});

#endif // KAEXPORT_H
