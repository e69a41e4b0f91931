#include "kaexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPixmap>
#include <QSet>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <mutex>

#include <unistd.h>

#include "kaframestore.h"
#include "kapartname.h"
#include "rrd.h"

// ---- copies of what the store holds ------------------------------------------

QVector<KaPacket> kaSnapshotPackets(const KaFrameStore& store)
{
    QVector<KaPacket> packets;
    std::lock_guard<std::mutex> lock(store.mutex());
    const int b = store.framenoBegin();
    const int e = store.framenoEnd();
    packets.reserve(std::max(0, e - b));
    for (int i = b; i < e; ++i) {
        if (store.containsFrame(i))
            packets.append(store.at(i));
    }
    return packets;
}

QHash<int, qint64> kaSnapshotFrameTimes(const KaFrameStore& store, const QVector<int>& framenos)
{
    QHash<int, qint64> times;
    std::lock_guard<std::mutex> lock(store.mutex());
    for (int f : framenos) {
        if (store.containsFrame(f)) {
            const KaPacket& p = store.at(f);
            if (p.hasFrame())
                times.insert(f, p.frame().timestamp());
        }
    }
    return times;
}

// ---- spreadsheet files --------------------------------------------------------

QString kaExportPrefix(const QStringList& fileNames)
{
    if (fileNames.isEmpty())
        return QString();
    // The base name up to the first dot, as QFileInfo counts it; a stream
    // address has no folder and ends its base name at the first dot too.
    QString base = QFileInfo(fileNames.first()).baseName();
    static const QString unwanted = QStringLiteral("[]<>{}()/:\"'*?");
    QString cleaned;
    cleaned.reserve(base.size());
    for (const QChar c : base) {
        if (!unwanted.contains(c))
            cleaned.append(c);
    }
    return QStringLiteral("%1-").arg(cleaned);
}

namespace {

// The C numeric locale for the calling thread while the scope lasts; the
// process-wide locale and other threads are not touched.
class CNumericScope
{
public:
    explicit CNumericScope(locale_t cNumeric) : mPrevious(cNumeric ? uselocale(cNumeric) : nullptr) {}
    ~CNumericScope()
    {
        if (mPrevious)
            uselocale(mPrevious);
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t mPrevious;
};

// The thread's current locale with its numeric category replaced by "C".
locale_t makeCNumericLocale()
{
    locale_t base = duplocale(uselocale(locale_t(nullptr)));
    if (base) {
        locale_t loc = newlocale(LC_NUMERIC_MASK, "C", base);
        if (loc)
            return loc; // base is now part of loc
        freelocale(base);
    }
    return newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
}

// Width, in characters, of a column of date-time cells: the 23 characters
// of "dd/mm/yyyy hh:mm:ss.000" and a margin.
constexpr double kDateColumnWidth = 24;

QString fromLocal(const char* text)
{
    return QString::fromLocal8Bit(text ? text : "");
}

} // namespace

struct KaXlsxWriter::Private
{
    QString target;
    QString part;    // empty when the target is written as it stands (a device)
    int partFd = -1; // the part file, made here; the workbook writes through it
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* worksheet = nullptr;
    lxw_format* dateFormat = nullptr;
    locale_t cNumeric = nullptr;
    QString error;
    bool closed = false;
    QSet<int> dateColumns; // columns already made wide enough for a date

    void fail(const QString& why)
    {
        if (error.isEmpty())
            error = why;
    }
    void check(lxw_error err, int row, int col)
    {
        if (err != LXW_NO_ERROR)
            fail(QStringLiteral("cell %1/%2: %3")
                     .arg(QString::number(row), QString::number(col), fromLocal(lxw_strerror(err))));
    }
};

KaXlsxWriter::KaXlsxWriter(const QString& path) : d(new Private)
{
    const KaWriteTarget target = kaWriteTarget(path);
    d->target = target.path;
    if (target.way == KaWriteTarget::Refused) {
        d->fail(target.error);
        return;
    }
    QString writeTo = d->target;
    if (target.way == KaWriteTarget::PartFile) {
        const KaPartFile part = kaCreatePartBeside(d->target);
        if (part.fd < 0) {
            d->fail(fromLocal(std::strerror(part.error)));
            return;
        }
        d->part = part.path;
        d->partFd = part.fd;
        // The workbook opens a name of its own: the one of this descriptor,
        // so it writes into the file made here and no other.
        const QString byDescriptor = QStringLiteral("/proc/self/fd/%1").arg(part.fd);
        writeTo = QFileInfo::exists(byDescriptor) ? byDescriptor : part.path;
    }
    d->cNumeric = makeCNumericLocale();
    CNumericScope scope(d->cNumeric);
    // Rows are written in order, so they go to disk as they are finished
    // instead of piling up a million cells in memory.
    lxw_workbook_options options;
    std::memset(&options, 0, sizeof(options));
    options.constant_memory = LXW_TRUE;
    d->workbook = workbook_new_opt(QFile::encodeName(writeTo).constData(), &options);
    if (d->workbook)
        d->worksheet = workbook_add_worksheet(d->workbook, nullptr);
    if (d->worksheet) {
        d->dateFormat = workbook_add_format(d->workbook);
        if (d->dateFormat)
            format_set_num_format(d->dateFormat, "dd/mm/yyyy hh:mm:ss.000");
    }
    if (!d->workbook || !d->worksheet || !d->dateFormat)
        d->fail(QStringLiteral("cannot create the workbook"));
}

KaXlsxWriter::~KaXlsxWriter()
{
    if (!d->closed && d->workbook) {
        // Closing is the only way to free the workbook; what it writes is
        // removed again.
        CNumericScope scope(d->cNumeric);
        workbook_close(d->workbook);
        if (!d->part.isEmpty())
            QFile::remove(d->part);
    }
    if (d->partFd >= 0)
        ::close(d->partFd);
    if (d->cNumeric)
        freelocale(d->cNumeric);
}

bool KaXlsxWriter::isOpen() const
{
    return d->worksheet && d->dateFormat && !d->closed;
}

QString KaXlsxWriter::errorString() const
{
    return d->error;
}

QString KaXlsxWriter::path() const
{
    return d->target;
}

void KaXlsxWriter::writeNumber(int row, int col, double value)
{
    if (!isOpen())
        return;
    CNumericScope scope(d->cNumeric);
    d->check(worksheet_write_number(d->worksheet, lxw_row_t(row), lxw_col_t(col), value, nullptr), row, col);
}

void KaXlsxWriter::writeString(int row, int col, const QString& text)
{
    if (!isOpen())
        return;
    CNumericScope scope(d->cNumeric);
    const QByteArray utf8 = text.toUtf8();
    d->check(worksheet_write_string(d->worksheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(), nullptr), row, col);
}

void KaXlsxWriter::writeDateTimeMs(int row, int col, qint64 msSinceEpoch)
{
    if (!isOpen())
        return;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC);
    const QDate date = t.date();
    const QTime time = t.time();
    if (!t.isValid() || date.year() < 1900 || date.year() > 9999)
        return;
    lxw_datetime dt;
    dt.year = date.year();
    dt.month = date.month();
    dt.day = date.day();
    dt.hour = time.hour();
    dt.min = time.minute();
    dt.sec = time.second() + time.msec() / 1000.0;
    CNumericScope scope(d->cNumeric);
    if (!d->dateColumns.contains(col)) {
        // At the default width a spreadsheet program shows "###" in place
        // of a date this long: the column gets room for the whole text.
        d->dateColumns.insert(col);
        d->check(worksheet_set_column(d->worksheet, lxw_col_t(col), lxw_col_t(col), kDateColumnWidth, nullptr), row,
                 col);
    }
    d->check(worksheet_write_datetime(d->worksheet, lxw_row_t(row), lxw_col_t(col), &dt, d->dateFormat), row, col);
}

bool KaXlsxWriter::close()
{
    if (d->closed)
        return d->error.isEmpty();
    d->closed = true;
    if (!d->workbook)
        return false;
    lxw_error err;
    int writeErrno;
    {
        CNumericScope scope(d->cNumeric);
        errno = 0;
        err = workbook_close(d->workbook);
        writeErrno = errno;
    }
    d->workbook = nullptr;
    d->worksheet = nullptr;
    // The system's cause (a full disk) says more than the workbook's text.
    if (err != LXW_NO_ERROR)
        d->fail(fromLocal(writeErrno ? std::strerror(writeErrno) : lxw_strerror(err)));
    if (d->partFd >= 0) {
        if (::close(d->partFd) != 0)
            d->fail(fromLocal(std::strerror(errno)));
        d->partFd = -1;
    }
    if (d->error.isEmpty() && !d->part.isEmpty()) {
        if (const int e = kaReplaceWithPart(d->part, d->target))
            d->fail(fromLocal(std::strerror(e)));
    }
    if (!d->error.isEmpty()) {
        if (!d->part.isEmpty())
            QFile::remove(d->part);
        return false;
    }
    return true;
}

void kaWriteRowSheet(KaXlsxWriter& sheet, const QVector<KaPacket>& packets, int row, KaPacketTypeEnum kind,
                     const std::function<void(int done)>& perFrame)
{
    if (packets.isEmpty())
        return;
    const int first = packets.first().frameno();
    int done = 0;
    for (const KaPacket& p : packets) {
        const int r = p.frameno() - first;
        sheet.writeNumber(r, 0, p.frameno());
        // Only the row is read: a matrix made for every frame exported
        // would be kept by the packets until the end.
        const int rows = p.matrixRows(kind);
        if (rows > 0) {
            sheet.writeDateTimeMs(r, 1, p.frame().timestamp() / 1000);
            const int gate = std::min(std::max(row, 0), rows - 1);
            float values[RRD_NR_SAMPLES];
            p.matrixRow(kind, gate, values);
            for (int c = 0; c < RRD_NR_SAMPLES; ++c)
                sheet.writeNumber(r, 2 + c, double(values[c]));
        }
        ++done;
        if (perFrame)
            perFrame(done);
    }
}

void kaWritePlotSheet(KaXlsxWriter& sheet, const KaPlotSheet& plot, const KaPlotSheetTexts& texts)
{
    const int n = plot.series.size();
    int h = 0;
    if (plot.header) {
        sheet.writeString(0, 0, plot.title);
        sheet.writeString(1, 0, plot.unit);
        sheet.writeString(2, 0, texts.date);
        for (int s = 0; s < n; ++s)
            sheet.writeString(2, 1 + s, texts.rangegate);
        sheet.writeString(2, n + 1, texts.dateText);
        for (int s = 0; s < n; ++s)
            sheet.writeNumber(3, 1 + s, s);
        h = 4;
    }

    // Each series by frame number (frame numbers are whole numbers kept as
    // x); a frame met twice in one series keeps its last value.
    QVector<QHash<int, double>> byFrame(n);
    QSet<int> frameSet;
    for (int s = 0; s < n; ++s) {
        for (const QPointF& pt : plot.series[s]) {
            const int f = int(pt.x());
            byFrame[s].insert(f, pt.y());
            frameSet.insert(f);
        }
    }
    QVector<int> frames(frameSet.begin(), frameSet.end());
    std::sort(frames.begin(), frames.end());

    int r = h;
    for (int f : frames) {
        const auto t = plot.frameTimesUs.constFind(f);
        const bool hasTime = t != plot.frameTimesUs.constEnd();
        const qint64 ms = hasTime ? *t / 1000 : 0;
        if (hasTime)
            sheet.writeDateTimeMs(r, 0, ms);
        for (int s = 0; s < n; ++s) {
            const auto v = byFrame[s].constFind(f);
            if (v != byFrame[s].constEnd())
                sheet.writeNumber(r, 1 + s, *v);
        }
        if (hasTime) {
            sheet.writeString(r, n + 1,
                              QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),
                                                    QStringLiteral("dd.MM.yyyy hh.mm.ss.zzz")));
        }
        ++r;
    }
}

// ---- snapshot -----------------------------------------------------------------

QString kaSnapshotStamp(qint64 timestampUs)
{
    // The C locale: the digits of a file name never depend on the user's locale.
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(timestampUs / 1000, Qt::LocalTime),
                                 QStringLiteral("yyyy-MM-dd-hhmmsszzz"));
}

QString kaSaveSnapshot(const QPixmap& pixmap, const QString& dir, const QString& stamp, QString* error)
{
    const QDir folder(dir);
    constexpr int kMaxCounter = 10000;
    for (int i = 0; i < kMaxCounter; ++i) {
        const QString name = i == 0 ? QStringLiteral("snap-%1.png").arg(stamp)
                                    : QStringLiteral("snap-%1-%2.png").arg(stamp, QString::number(i));
        const QString path = folder.absoluteFilePath(name);
        QFile file(path);
        // Created exclusively: an existing file is never replaced, also not
        // one made between a test and the write.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            if (error)
                *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return QString();
        }
        const bool saved = pixmap.save(&file, "PNG");
        const bool flushed = file.flush();
        // The first failure of the file says why (a full disk); the image
        // writer itself tells none.
        const QString why = file.error() != QFileDevice::NoError ? file.errorString() : QString();
        file.close();
        if (!saved || !flushed || file.error() != QFileDevice::NoError) {
            const QString reason = why.isEmpty() && file.error() != QFileDevice::NoError ? file.errorString() : why;
            file.remove();
            if (error)
                *error = reason.isEmpty() ? path : QStringLiteral("%1: %2").arg(path, reason);
            return QString();
        }
        return path;
    }
    if (error)
        *error = folder.absoluteFilePath(QStringLiteral("snap-%1.png").arg(stamp));
    return QString();
}

// ---- save frames ----------------------------------------------------------------

KaSaveFramesResult kaSaveFrames(const QString& path, const QVector<KaPacket>& packets,
                                const std::function<void(int done)>& perFrame)
{
    KaSaveFramesResult result;
    // The raw-data library itself is asked for a file: the frame file class
    // would take a name holding "host:port" for a stream address, and "-"
    // means standard output to the library.
    const KaWriteTarget target = kaWriteTarget(path);
    result.path = target.path;
    if (target.way == KaWriteTarget::Refused) {
        result.status = KaSaveFramesResult::OpenFailed;
        result.error = target.error;
        return result;
    }
    // Written beside the target and moved over it once complete: a full
    // disk or a failed frame leaves neither a truncated file under the
    // chosen name nor a damaged one in place of the file that was there.
    // The part keeps the ".gz" ending, by which the library compresses. A
    // device or a pipe is written as it stands.
    const bool viaPart = target.way == KaWriteTarget::PartFile;
    const bool gz = target.path.endsWith(QLatin1String(".gz"));
    QString part = target.path;
    RRD_FILE* f = nullptr;
    if (viaPart) {
        // Made here, exclusively, and written through its descriptor.
        const KaPartFile made = kaCreatePartBeside(target.path, gz ? QStringLiteral(".gz") : QString());
        if (made.fd < 0) {
            result.status = KaSaveFramesResult::OpenFailed;
            result.error = fromLocal(std::strerror(made.error));
            return result;
        }
        part = made.path;
        f = rrd_dopen_write(made.fd, gz ? 1 : 0);
    } else {
        f = rrd_open(QFile::encodeName(part).constData(), 'w');
    }
    if (!f || !rrd_is_open(f) || !rrd_is_ok(f)) {
        result.status = KaSaveFramesResult::OpenFailed;
        result.error = f ? fromLocal(rrd_strerror(f)) : QStringLiteral("out of memory");
        if (f)
            rrd_close(f);
        if (viaPart)
            QFile::remove(part);
        return result;
    }
    for (const KaPacket& p : packets) {
        if (!p.hasFrame())
            continue;
        if (rrd_write_frame(f, p.frame().get_rrdall(), nullptr) < 0) {
            result.status = KaSaveFramesResult::WriteFailed;
            result.error = fromLocal(rrd_strerror(f));
            break;
        }
        ++result.written;
        if (perFrame)
            perFrame(result.written);
    }
    errno = 0;
    const int closed = rrd_close(f);
    const int closeErrno = errno;
    if (closed != 0 && result.status == KaSaveFramesResult::Ok) {
        result.status = KaSaveFramesResult::WriteFailed;
        result.error =
            closeErrno ? fromLocal(std::strerror(closeErrno)) : QStringLiteral("the file could not be closed");
    }
    if (!viaPart)
        return result;
    if (result.status == KaSaveFramesResult::Ok) {
        if (const int e = kaReplaceWithPart(part, target.path)) {
            result.status = KaSaveFramesResult::WriteFailed;
            result.error = fromLocal(std::strerror(e));
        }
    }
    if (result.status != KaSaveFramesResult::Ok)
        QFile::remove(part);
    return result;
}
