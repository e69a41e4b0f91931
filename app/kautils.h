// Small conversions for the display: frame and matrix values as plot
// rasters, and the text of the "Details" and "Computed" panels. Pure
// functions, callable from any thread; none of them needs a lock.
#ifndef KAUTILS_H
#define KAUTILS_H

#include <QStringList>
#include <QVector>

#include <cstdint>

#include <ny/eigen.h>
#include <ny/frame.h>

class KaPacket;

// The header stores temperatures in hundredths of a kelvin.
double tempCelsius(uint32_t tKelvin);

// The lines of the frame header panel; empty for a frame without an
// RRD0 header (RAW, RRD or no frame at all).
QStringList kaFmtInfo(const NyFrame& fr);

// The lines of the detection result panel: every avalanche instance that is
// on, with the statistic of its last finished alarm, and rain instance 0.
// Empty when the packet has no result.
QStringList kaResultInfo(const KaPacket& packet);

// rows x 1024 values in row-major order; the vector is resized to fit.
void kaConvert(const NyMatrixFloat& m, QVector<double>& v);
void kaConvert(const NyMatrixDouble& m, QVector<double>& v);
void kaConvert(const NyFrame& fr, QVector<double>& v);

// In each of the first height lines of 1024 values (whatever width says),
// exchanges the offset values at the start of the line with the offset
// values after them; 512 swaps the halves. Lines the vector does not hold
// and offsets outside 0 .. 512 are left alone.
void kaShiftColumns(QVector<double>& v, int width, int height, int offset);

#endif // KAUTILS_H
