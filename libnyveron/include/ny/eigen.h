// Frames as dense matrices: range gates as rows, 1024 channels as columns.
#ifndef NY_EIGEN_H
#define NY_EIGEN_H

#include <Eigen/Core>

#include <cstdint>

#include "ny/frame.h"

template <typename T>
struct NyEigen
{
    typedef Eigen::Matrix<T, Eigen::Dynamic, RRD_NR_SAMPLES, Eigen::RowMajor> matrix_type;
};

typedef NyEigen<float>::matrix_type NyMatrixFloat;
typedef NyEigen<double>::matrix_type NyMatrixDouble;
typedef NyEigen<uint32_t>::matrix_type NyMatrixU32;

// Copy-free view of a frame's values: consecutive rows lie 1025 words apart
// because each block's range-gate word sits between two rows.
typedef Eigen::OuterStride<RRD_DATABLOCK_SIZE / 4> NyFrameStride;
typedef Eigen::Map<NyMatrixU32, Eigen::Unaligned, NyFrameStride> NyMapU32;
typedef Eigen::Map<const NyMatrixU32, Eigen::Unaligned, NyFrameStride> NyMapU32Const;

NyMapU32 nyCreateNyMapU32(NyFrame& fr); // detaches fr
NyMapU32Const nyCreateNyMapU32(const NyFrame& fr);

// Frame -> matrix: the matrix takes the frame's size, keeping its storage
// when the size is unchanged.
void nyConvert(const NyFrame& fr, NyMatrixFloat& mx);
void nyConvert(const NyFrame& fr, NyMatrixDouble& mx);
// One row (range gate r, 1024 values into out) or one value of the float
// conversion, equal to the matrix nyConvert makes; r and c must lie inside.
void nyConvertRow(const NyFrame& fr, int r, float* out);
float nyConvertValue(const NyFrame& fr, int r, int c);
// Rows 0 .. height-1 of mx into the frame (detaching it); values below 0 and
// NaN give 0, values of 2^32 and above 4294967295. Throws
// std::invalid_argument when mx has fewer rows than the frame.
void nyConvert(const NyMatrixFloat& mx, NyFrame& fr);
void nyConvert(const NyMatrixDouble& mx, NyFrame& fr);

void nyCopy(const NyFrame& fr, NyMatrixU32& mx);
// Rows 0 .. height-1 of the source into the frame (detaching it). Throws
// std::invalid_argument when the source has fewer rows than the frame.
void nyCopy(const NyMatrixU32& mx, NyFrame& fr);
void nyCopy(const NyMapU32& map, NyFrame& fr);
void nyCopy(const NyMapU32Const& map, NyFrame& fr);

#endif // NY_EIGEN_H
