// The frame store's plot-data extraction: the rasters, sums and live series
// the window's plots show, made from the frames held on pool threads.
#include "kaframestore.h"

#include <QDebug>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "kautils.h"

namespace {

constexpr int kChannels = RRD_NR_SAMPLES;
// Lines of a column raster: bounds the pass over the ring and the raster.
constexpr int kColumnRasterLines = 128;

// x modulo len as a number 0 .. len - 1, for any x and len > 0.
int modulo(int x, int len)
{
    const int r = x % len;
    return r < 0 ? r + len : r;
}

// dst[(k + shift) mod len] = src[k] for k = 0 .. len - 1, as two block
// copies: source 0 .. len - shift - 1 to columns shift .. len - 1, then
// source len - shift .. len - 1 to columns 0 .. shift - 1.
void rotateInto(double* dst, const float* src, int len, int shift)
{
    std::copy(src, src + len - shift, dst + shift);
    std::copy(src + len - shift, src + len, dst);
}

} // namespace

KaPacket KaFrameStore::heldPacket(int frameno) const
{
    return value(frameno, KaPacket());
}

KaPacket KaFrameStore::heldPacketBefore(int frameno) const
{
    return frameno > std::numeric_limits<int>::min() ? value(frameno - 1, KaPacket()) : KaPacket();
}

const KaPacket* KaFrameStore::heldWith(int frameno, KaPacketTypeEnum ptype) const
{
    if (!containsFrame(frameno))
        return nullptr;
    const KaPacket& p = mFrames.slot(frameno);
    return p.contains(ptype) ? &p : nullptr;
}

// The extractions read each packet through the readers that keep nothing:
// a packet holds the frame and its result, and a matrix made for every
// frame of a full ring would cost a matrix per frame. One frame's matrix is
// made for the frame view and dropped again; a row or a column reads only
// its own values.
//
// They hold the frames mutex only to copy the packets they read: the pass
// over a full ring takes milliseconds, tens of them on a busy machine, and
// the store, the alarm task and the window (which looks up results) would
// wait for it. A copy shares the frame and the result, which nobody
// changes in place (a frame is copied on write, a result is read-only once
// made and makes its derived matrices under a lock of its own).

KaFrameStore::RingCopy KaFrameStore::copyRing(int frameno, KaPacketTypeEnum ptype) const
{
    RingCopy copy;
    std::lock_guard<std::mutex> framesLock(mFramesMutex);
    const int tail = mFrames.tail();
    const int head = mFrames.head();
    copy.packets.resize(size_t(std::max(0, head - tail)));
    for (int n = tail; n < head; ++n) {
        if (const KaPacket* p = heldWith(n, ptype))
            copy.packets[size_t(n - tail)] = *p;
    }
    copy.shown = heldPacket(frameno);
    copy.before = heldPacketBefore(frameno);
    copy.ringSize = mFrames.size();
    return copy;
}

void KaFrameStore::extractFrame(int frameno, KaPacketTypeEnum ptype, int peakShift)
{
    // Run on a pool thread: running out of memory for the raster must not
    // end the program; the view then stays as it is.
    try {
        KaPacket p;
        KaPacket before;
        {
            std::lock_guard<std::mutex> framesLock(mFramesMutex);
            const KaPacket* held = heldWith(frameno, ptype);
            if (!held)
                return;
            p = *held;
            before = heldPacketBefore(frameno);
        }
        NyMatrixFloat scratch;
        const NyMatrixFloat& m = p.matrixFor(ptype, scratch);
        const int rows = int(m.rows());
        const int shift = modulo(peakShift, kChannels);

        QVector<double> plotData;
        if (shift == 0) {
            kaConvert(m, plotData);
        } else {
            plotData.resize(rows * kChannels);
            double* out = plotData.data();
            for (int r = 0; r < rows; ++r)
                rotateInto(out + r * kChannels, m.data() + r * kChannels, kChannels, shift);
        }
        emit valueExtracted(RasterResult{plotData, kChannels, kChannels, rows, p, before});
    } catch (const std::bad_alloc&) {
        qWarning() << "str:" << this << "Out of memory in extractFrame for frame" << frameno;
    }
}

void KaFrameStore::extractRow(int row, int frameno, KaPacketTypeEnum ptype, const QSize& szMin, int peakShift)
{
    // Run on a pool thread: running out of memory for the raster must not
    // end the program; the view then stays as it is.
    try {
        RingCopy ring = copyRing(frameno, ptype);
        const std::vector<KaPacket>& packets = ring.packets;
        const int width = std::max(0, szMin.width());
        const int lines = std::max(int(packets.size()), szMin.height());
        const int len = std::min(width, kChannels);
        // A line shorter than a spectrum rotates within itself.
        const int shift = len > 0 ? modulo(modulo(peakShift, kChannels), len) : 0;

        QVector<double> plotData(lines * width, 0.0);
        if (len > 0) {
            double* out = plotData.data();
            alignas(16) float values[kChannels];
            for (size_t k = 0; k < packets.size(); ++k) {
                const KaPacket& p = packets[k];
                const int rows = p.isValid() ? p.matrixRows(ptype) : 0;
                if (rows == 0)
                    continue;
                // A frame with fewer range gates shows its last one.
                const int r = std::max(0, std::min(row, rows - 1));
                p.matrixRow(ptype, r, values);
                rotateInto(out + ptrdiff_t(k) * width, values, len, shift);
            }
        }
        emit valueExtracted(RasterResult{plotData, width, width, ring.ringSize, ring.shown, ring.before});
    } catch (const std::bad_alloc&) {
        qWarning() << "str:" << this << "Out of memory in extractRow for frame" << frameno;
    }
}

void KaFrameStore::extractColumn(int column, int frameno, KaPacketTypeEnum ptype, const QSize& szMin, int peakShift)
{
    // Run on a pool thread: running out of memory for the raster must not
    // end the program; the view then stays as it is.
    try {
        RingCopy ring = copyRing(frameno, ptype);
        const std::vector<KaPacket>& packets = ring.packets;
        const int width = std::max(int(packets.size()), szMin.width());
        const int c = std::max(0, std::min(column, kChannels - 1));
        // The source channel that the frame view shows at displayed column c.
        const int source = modulo(c - modulo(peakShift, kChannels), kChannels);

        int lines = kColumnRasterLines;
        QVector<double> plotData;
        for (size_t k = 0; k < packets.size(); ++k) {
            const KaPacket& p = packets[k];
            if (!p.isValid())
                continue;
            const int rows = p.matrixRows(ptype);
            // The first frame with the kind fixes the number of lines.
            if (plotData.isEmpty()) {
                lines = std::min(kColumnRasterLines, rows);
                plotData = QVector<double>(lines * width, 0.0);
            }
            p.matrixColumn(ptype, source, std::min(lines, rows), plotData.data() + k, width);
        }
        emit valueExtracted(RasterResult{plotData, width, ring.ringSize, lines, ring.shown, ring.before});
    } catch (const std::bad_alloc&) {
        qWarning() << "str:" << this << "Out of memory in extractColumn for frame" << frameno;
    }
}

void KaFrameStore::extractRgSum(int frameno, KaPacketTypeEnum ptype, int chLeft, int chRight, int /*peakShift*/)
{
    // Run on a pool thread: running out of memory for the raster must not
    // end the program; the view then stays as it is.
    try {
        KaPacket p;
        {
            std::lock_guard<std::mutex> framesLock(mFramesMutex);
            const KaPacket* held = heldWith(frameno, ptype);
            if (!held)
                return;
            p = *held;
        }
        const int b = chLeft <= 0 ? 0 : std::min(chLeft, kChannels - 1);
        const int e = chRight <= 0 ? 0 : std::min(chRight, kChannels - 1);
        if (b + e > kChannels - 1)
            return;
        const int n = kChannels - b - e;
        NyMatrixFloat scratch;
        const NyMatrixFloat* m = &p.matrixFor(ptype, scratch);
        const int rows = int(m->rows());

        QVector<QPointF> points;
        points.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            const float sum = m->row(r).segment(b, n).sum();
            points.append(QPointF(double(sum - float(n)), r));
        }
        emit rgSumExtracted(points);
    } catch (const std::bad_alloc&) {
        qWarning() << "str:" << this << "Out of memory in extractRgSum for frame" << frameno;
    }
}

QVector<QPointF> KaFrameStore::liveData(int frameno, KaActivityPlotId plotid, const QVector<QPointF>& defValue) const
{
    if (!containsFrame(frameno))
        return defValue;
    const KaAlarmResultSharedPtr result = mFrames.slot(frameno).result();
    if (!result)
        return defValue;
    const NyLiveData& live = result->liveData();
    const QVector<uint16_t>* series = nullptr;
    double scale = 1.0;
    switch (plotid) {
    case KA_PLOT_CHANNEL0:
        series = &live.mChannel0;
        break;
    case KA_PLOT_ACTIVITY:
        series = &live.mLive;
        break;
    // Velocities are stored in tenths of metres per second.
    case KA_PLOT_MAINVELOCITY:
        series = &live.mMainVelocities;
        scale = 0.1;
        break;
    case KA_PLOT_MAXVELOCITY:
        series = &live.mMaxVelocities;
        scale = 0.1;
        break;
    case KA_PLOT_MEDIANVELOCITY:
        series = &live.mMedianVelocities;
        scale = 0.1;
        break;
    default:
        return defValue;
    }
    QVector<QPointF> points;
    points.reserve(series->size());
    for (int i = 0; i < series->size(); ++i)
        points.append(QPointF(series->at(i) * scale, i));
    return points;
}

void KaFrameStore::extractLive(int frameno, KaActivityPlotId plotid)
{
    // Run on a pool thread: running out of memory for the raster must not
    // end the program; the view then stays as it is.
    try {
        QVector<QPointF> points;
        {
            std::lock_guard<std::mutex> framesLock(mFramesMutex);
            points = liveData(frameno, plotid, QVector<QPointF>());
        }
        emit infoExtracted(plotid, points);
    } catch (const std::bad_alloc&) {
        qWarning() << "str:" << this << "Out of memory in extractLive for frame" << frameno;
    }
}
