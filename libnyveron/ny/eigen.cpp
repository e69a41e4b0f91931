// Conversions between frames and dense matrices.
//
// A frame's rows lie 1025 words apart (the next block's range-gate word sits
// between two rows), so every conversion walks the frame row by row and runs
// a vectorised loop over the 1024 channels of each row.
#include "ny/eigen.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const int kStride = RRD_DATABLOCK_SIZE / 4; // words from one row to the next
const int kChannels = RRD_NR_SAMPLES;

static_assert(kChannels % 4 == 0, "the vector loops take four channels at a time");

// Gives mx the frame's size; Eigen keeps the storage when the element count
// stays the same, so a reused matrix costs no allocation per frame.
template <typename M>
void shapeLike(const NyFrame& fr, M& mx)
{
    if (mx.rows() != fr.height())
        mx.resize(fr.height(), kChannels);
}

const uint32_t* rowOf(const uint32_t* base, int r)
{
    return base + ptrdiff_t(r) * kStride;
}

uint32_t* rowOf(uint32_t* base, int r)
{
    return base + ptrdiff_t(r) * kStride;
}

// ---- uint32 -> float / double ------------------------------------------------

// Nearest float: the high and low halves convert exactly through the signed
// conversion, and their sum is rounded once. Every variant computes each
// element alone by that formula, so all give the same floats.
#if !defined(__SSE2__)
void rowToFloatScalar(const uint32_t* src, float* dst)
{
    for (int c = 0; c < kChannels; ++c)
        dst[c] = float(int32_t(src[c] >> 16)) * 65536.0f + float(int32_t(src[c] & 0xffffu));
}
#else
void rowToFloatSse2(const uint32_t* src, float* dst)
{
    const __m128i lowMask = _mm_set1_epi32(0xffff);
    const __m128 scale = _mm_set1_ps(65536.0f);
    for (int c = 0; c < kChannels; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
        const __m128 hi = _mm_cvtepi32_ps(_mm_srli_epi32(v, 16));
        const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(v, lowMask));
        _mm_storeu_ps(dst + c, _mm_add_ps(_mm_mul_ps(hi, scale), lo));
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Eight at a time where the processor has AVX2 (no fused multiply-add: the
// product and the sum are rounded apart, as above). The compiler clears the
// upper vector halves on return.
__attribute__((target("avx2"))) void rowToFloatAvx2(const uint32_t* src, float* dst)
{
    const __m256i lowMask = _mm256_set1_epi32(0xffff);
    const __m256 scale = _mm256_set1_ps(65536.0f);
    for (int c = 0; c < kChannels; c += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c));
        const __m256 hi = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16));
        const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(v, lowMask));
        _mm256_storeu_ps(dst + c, _mm256_add_ps(_mm256_mul_ps(hi, scale), lo));
    }
}
#endif

using RowToFloat = void (*)(const uint32_t*, float*);

RowToFloat bestRowToFloat()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        return rowToFloatAvx2;
#endif
#if defined(__SSE2__)
    return rowToFloatSse2;
#else
    return rowToFloatScalar;
#endif
}

void rowToFloat(const uint32_t* src, float* dst)
{
    static const RowToFloat convert = bestRowToFloat();
    convert(src, dst);
}

// Exact: both halves and their sum are representable in a double.
void rowToDouble(const uint32_t* src, double* dst)
{
#if defined(__SSE2__)
    const __m128i lowMask = _mm_set1_epi32(0xffff);
    const __m128d scale = _mm_set1_pd(65536.0);
    for (int c = 0; c < kChannels; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
        const __m128i hi = _mm_srli_epi32(v, 16);
        const __m128i lo = _mm_and_si128(v, lowMask);
        const __m128d hi01 = _mm_cvtepi32_pd(hi);
        const __m128d lo01 = _mm_cvtepi32_pd(lo);
        const __m128d hi23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128d lo23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_pd(dst + c, _mm_add_pd(_mm_mul_pd(hi01, scale), lo01));
        _mm_storeu_pd(dst + c + 2, _mm_add_pd(_mm_mul_pd(hi23, scale), lo23));
    }
#else
    for (int c = 0; c < kChannels; ++c)
        dst[c] = double(src[c]);
#endif
}

// ---- float / double -> uint32 ------------------------------------------------

// Truncation toward zero with saturation: below 0 and NaN give 0, 2^32 and
// above give 4294967295.
template <typename T>
uint32_t saturateU32(T v)
{
    if (!(v > T(0)))
        return 0;
    if (v >= T(4294967296.0))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(v);
}

void rowFromFloat(const float* src, uint32_t* dst)
{
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128 two31 = _mm_set1_ps(2147483648.0f);
    const __m128 two32 = _mm_set1_ps(4294967296.0f);
    const __m128i signBit = _mm_set1_epi32(int(0x80000000u));
    for (int c = 0; c < kChannels; c += 4) {
        // max(v, 0) takes its second operand when v is NaN.
        const __m128 v = _mm_max_ps(_mm_loadu_ps(src + c), zero);
        const __m128 high = _mm_cmpge_ps(v, two31);
        const __m128 over = _mm_cmpge_ps(v, two32);
        // Values of 2^31 and above go through the signed conversion shifted
        // down by 2^31 (exact for floats that large) and get the top bit back.
        const __m128 shifted = _mm_sub_ps(v, _mm_and_ps(high, two31));
        __m128i u = _mm_cvttps_epi32(shifted);
        u = _mm_xor_si128(u, _mm_and_si128(_mm_castps_si128(high), signBit));
        u = _mm_or_si128(u, _mm_castps_si128(over));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), u);
    }
#else
    for (int c = 0; c < kChannels; ++c)
        dst[c] = saturateU32(src[c]);
#endif
}

void rowFromDouble(const double* src, uint32_t* dst)
{
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    const __m128d two31 = _mm_set1_pd(2147483648.0);
    const __m128d two32 = _mm_set1_pd(4294967296.0);
    const __m128i signBit = _mm_set1_epi32(int(0x80000000u));
    for (int c = 0; c < kChannels; c += 4) {
        const __m128d v01 = _mm_max_pd(_mm_loadu_pd(src + c), zero);
        const __m128d v23 = _mm_max_pd(_mm_loadu_pd(src + c + 2), zero);
        const __m128d high01 = _mm_cmpge_pd(v01, two31);
        const __m128d high23 = _mm_cmpge_pd(v23, two31);
        const __m128d over01 = _mm_cmpge_pd(v01, two32);
        const __m128d over23 = _mm_cmpge_pd(v23, two32);
        // The shifted values lie below 2^31 for every value below 2^32, so
        // the signed truncation is exact for them.
        const __m128i t01 = _mm_cvttpd_epi32(_mm_sub_pd(v01, _mm_and_pd(high01, two31)));
        const __m128i t23 = _mm_cvttpd_epi32(_mm_sub_pd(v23, _mm_and_pd(high23, two31)));
        __m128i u = _mm_unpacklo_epi64(t01, t23);
        // Each 64-bit compare mask is two equal 32-bit halves: one of each
        // gives the mask of the four results.
        const __m128i high =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(high01), _mm_castpd_ps(high23), _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i over =
            _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(over01), _mm_castpd_ps(over23), _MM_SHUFFLE(2, 0, 2, 0)));
        u = _mm_xor_si128(u, _mm_and_si128(high, signBit));
        u = _mm_or_si128(u, over);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), u);
    }
#else
    for (int c = 0; c < kChannels; ++c)
        dst[c] = saturateU32(src[c]);
#endif
}

template <typename M, typename RowFn>
void frameToMatrix(const NyFrame& fr, M& mx, RowFn rowFn)
{
    shapeLike(fr, mx);
    const int rows = fr.height();
    if (rows == 0)
        return;
    const uint32_t* base = fr.data(0);
    for (int r = 0; r < rows; ++r)
        rowFn(rowOf(base, r), mx.data() + ptrdiff_t(r) * kChannels);
}

// Rows of a row-major source whose consecutive rows lie `stride` elements
// apart are written into the frame (detached first).
template <typename T, typename RowFn>
void rowsToFrame(const T* src, Eigen::Index stride, NyFrame& fr, RowFn rowFn)
{
    const int rows = fr.height();
    if (rows == 0)
        return;
    uint32_t* base = fr.data(0);
    for (int r = 0; r < rows; ++r)
        rowFn(src + r * stride, rowOf(base, r));
}

// memmove: a view may be laid over the very frame it is copied into.
void copyRow(const uint32_t* src, uint32_t* dst)
{
    std::memmove(dst, src, kChannels * sizeof(uint32_t));
}

// Rows 0 .. height-1 of a row-major source (a matrix, or a view with the
// frame's stride) into the frame, refused when the source is too short.
template <typename Source, typename RowFn>
void sourceToFrame(const Source& src, NyFrame& fr, RowFn rowFn, const char* tooShort)
{
    if (src.rows() < fr.height())
        throw std::invalid_argument(tooShort);
    rowsToFrame(src.data(), src.outerStride(), fr, rowFn);
}

const char* const kMatrixTooShort = "nyConvert: the matrix has fewer rows than the frame";
const char* const kU32TooShort = "nyCopy: the matrix has fewer rows than the frame";
const char* const kViewTooShort = "nyCopy: the view has fewer rows than the frame";

} // namespace

NyMapU32 nyCreateNyMapU32(NyFrame& fr)
{
    const int rows = fr.height();
    return NyMapU32(rows > 0 ? fr.data(0) : nullptr, rows, kChannels, NyFrameStride());
}

NyMapU32Const nyCreateNyMapU32(const NyFrame& fr)
{
    const int rows = fr.height();
    return NyMapU32Const(rows > 0 ? fr.data(0) : nullptr, rows, kChannels, NyFrameStride());
}

void nyConvert(const NyFrame& fr, NyMatrixFloat& mx)
{
    frameToMatrix(fr, mx, rowToFloat);
}

void nyConvert(const NyFrame& fr, NyMatrixDouble& mx)
{
    frameToMatrix(fr, mx, rowToDouble);
}

void nyConvertRow(const NyFrame& fr, int r, float* out)
{
    rowToFloat(fr.data(r), out);
}

// The vector conversion's two exact halves and one rounding of their sum.
float nyConvertValue(const NyFrame& fr, int r, int c)
{
    const uint32_t v = fr.data(r)[c];
    return float(int32_t(v >> 16)) * 65536.0f + float(int32_t(v & 0xffffu));
}

void nyConvert(const NyMatrixFloat& mx, NyFrame& fr)
{
    sourceToFrame(mx, fr, rowFromFloat, kMatrixTooShort);
}

void nyConvert(const NyMatrixDouble& mx, NyFrame& fr)
{
    sourceToFrame(mx, fr, rowFromDouble, kMatrixTooShort);
}

void nyCopy(const NyFrame& fr, NyMatrixU32& mx)
{
    frameToMatrix(fr, mx, copyRow);
}

void nyCopy(const NyMatrixU32& mx, NyFrame& fr)
{
    sourceToFrame(mx, fr, copyRow, kU32TooShort);
}

void nyCopy(const NyMapU32& map, NyFrame& fr)
{
    sourceToFrame(map, fr, copyRow, kViewTooShort);
}

void nyCopy(const NyMapU32Const& map, NyFrame& fr)
{
    sourceToFrame(map, fr, copyRow, kViewTooShort);
}
