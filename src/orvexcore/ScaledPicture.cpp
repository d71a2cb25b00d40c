#include "ScaledPicture.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "connection/FrameBuffer.h"

namespace orvexcore {
namespace {

// Weights are fractions of kOne: a channel weighted by fractions summing to kOne stays below
// 255 * kOne, within 16 bits, and is brought back to 8 bits after each direction. Across, a
// pixel's three channels are summed at once, in the 16-bit lanes of one 64-bit number.
constexpr int kOne = 256;
constexpr int kShift = 8;
// A sliver of a target pixel's area that weighs at most this (of kOne) may go to its neighbour.
constexpr int kNegligible = 2;
constexpr std::uint64_t kLanes = 0x000000FF00FF00FFull;
constexpr std::uint64_t kRound = 0x0000008000800080ull;
constexpr std::uint32_t kOpaque = FrameBuffer::kOpaque;

// Weights in 1/kOne serve while a target pixel reads at most this many source pixels a side
// (factors above about a half, the rows then read at once by the fused pass down): a pixel then
// stays within a few levels of its exact average. One that reads more (smaller factors) is summed
// exactly, with the overlaps themselves as weights: rounded 1/kOne weights of many source pixels
// would drift from the average, and their rounding excess could exceed the largest weight.
constexpr int kMostRoundedTaps = 3;
// The sums of a pixel: blue, green, red and the padding byte, which goes along and is dropped.
constexpr std::size_t kLanesPerPixel = 4;
// Target pixels whose weights lie side by side, for the widest registers summing them together.
constexpr std::size_t kQuad = 4;
// Rows scaled at once before they are painted: a band of a wide view stays within the
// processor's second-level cache.
constexpr int kBandRows = 32;
// Source columns taken at a time along a row, and how many such pieces ahead the memory is asked
// for: a piece's rows and target pixels stay within the processor's first-level cache.
constexpr std::size_t kPieceColumns = 128;
constexpr std::size_t kPiecesAhead = 2;
constexpr std::size_t kCacheLine = 64;
// Target pixels the widest loop across takes at a time.
constexpr int kWideTargets = 8;

// Asks for the cache lines of bytes at from, to be read soon, or written (kForWriting).
template <bool kForWriting>
inline void fetchRange(const void* from, std::size_t bytes) {
    const auto* at = static_cast<const char*>(from);
    for (std::size_t offset = 0; offset < bytes; offset += kCacheLine) {
#if defined(__x86_64__)
        if (kForWriting) {
            // Ownership of the line at once, not a shared copy that the write must then claim
            // (an older processor takes the instruction as no operation).
            asm volatile("prefetchw %0" : : "m"(at[offset]));
            continue;
        }
#endif
        __builtin_prefetch(at + offset, kForWriting ? 1 : 0, 3);
    }
}

inline std::uint32_t pack(std::uint64_t lanes) {
    return kOpaque | std::uint32_t(lanes & 0xFFu) | std::uint32_t((lanes >> 8) & 0xFF00u) |
           std::uint32_t((lanes >> 16) & 0xFF0000u);
}

// One target row summed down from the kTaps source rows in, byte by byte, each sum brought back
// to 8 bits in a 16-bit lane: plain 16-bit arithmetic in one pass, which the compiler vectorises.
template <int kTaps>
void down(const std::uint8_t* const* in, const std::uint16_t* weights, std::size_t bytes,
          std::uint16_t* __restrict out) {
    std::uint16_t w[kTaps];
    const std::uint8_t* __restrict rows[kTaps];
    for (int k = 0; k < kTaps; ++k) {
        w[k] = weights[k];
        rows[k] = in[k];
    }
    for (std::size_t j = 0; j < bytes; ++j) {
        std::uint16_t sum = std::uint16_t(kRound & 0xFFFF);
        for (int k = 0; k < kTaps; ++k) {
            sum = std::uint16_t(sum + w[k] * rows[k][j]);
        }
        out[j] = std::uint16_t(sum >> kShift);
    }
}

#if defined(__x86_64__)
// The same with the 256-bit registers of processors that have them, chosen at run time.
__attribute__((target("avx2"))) void down2Wide(const std::uint8_t* const* in,
                                               const std::uint16_t* weights, std::size_t bytes,
                                               std::uint16_t* out) {
    down<2>(in, weights, bytes, out);
}

__attribute__((target("avx2"))) void down3Wide(const std::uint8_t* const* in,
                                               const std::uint16_t* weights, std::size_t bytes,
                                               std::uint16_t* out) {
    down<3>(in, weights, bytes, out);
}

bool wideRegisters() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}

// The lanes of the source pixels at high into the upper half of a register, those at low into
// the lower half: two neighbouring pixels each, or one each (the upper quarter of each half zero).
__attribute__((target("avx2"))) inline __m256i pixelsWide(const std::uint16_t* high,
                                                          const std::uint16_t* low, bool two) {
    const auto load = [two](const std::uint16_t* at) {
        const auto* bytes = reinterpret_cast<const __m128i*>(at);
        return two ? _mm_loadu_si128(bytes) : _mm_loadl_epi64(bytes);
    };
    return _mm256_set_m128i(load(high), load(low));
}

// Four target pixels from their sums, the first two in the low half's lanes and the other two in
// the high half's (which packing keeps apart), brought back to 8 bits and stored at out.
__attribute__((target("avx2"))) inline void storeFourWide(__m256i sum, __m128i opaque,
                                                          std::uint32_t* out) {
    const __m256i packed =
        _mm256_packus_epi16(_mm256_srli_epi16(sum, kShift), _mm256_setzero_si256());
    const __m128i pixels = _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(pixels, opaque));
}

#else
// Other processors sum with the portable loops only.
constexpr auto down2Wide = down<2>;
constexpr auto down3Wide = down<3>;
#endif

// One target row summed down exactly from taps source rows, byte by byte: each weight is an
// overlap in units of 1 / target length of a source pixel, at most 255 times the source length a
// sum, within 32 bits for any side of at most FrameBuffer::kMaxSide pixels.
void downExact(const QImage& source, int firstRow, const std::uint32_t* weights, int taps,
               std::size_t firstColumn, std::size_t bytes, std::uint32_t* __restrict out) {
    std::fill(out, out + bytes, 0u);
    for (int k = 0; k < taps; ++k) {
        const std::uint32_t weight = weights[k];
        if (weight == 0) {
            continue;
        }
        const std::uint8_t* __restrict in =
            source.constScanLine(firstRow + k) + firstColumn * sizeof(std::uint32_t);
        for (std::size_t j = 0; j < bytes; ++j) {
            out[j] += weight * in[j];
        }
    }
}

}  // namespace

QSize ScaledPicture::scaledSize(QSize size, float factor) {
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
                 std::max(1, int(std::lround(size.height() * factor))));
}

void ScaledPicture::Axis::build(int sourceLength, int targetLength, bool sideBySide) {
    // Target pixel t covers [t * n, (t + 1) * n) and source pixel i covers [i * m, (i + 1) * m)
    // in units of 1 / m of a source pixel, so every bound is an integer.
    const std::int64_t n = sourceLength;
    const std::int64_t m = targetLength;
    const int widest = int(std::min<std::int64_t>(n, (n + m - 1) / m + 1));
    length = int(n);
    targets = int(m);
    // The overlaps themselves, and each target pixel's rounded weights at most widest of them
    // from its first source pixel.
    exactTaps = widest;
    exactFirst.assign(std::size_t(m), 0);
    units.assign(std::size_t(m) * std::size_t(widest), 0);
    std::vector<int> from(std::size_t(m), 0);
    std::vector<int> count(std::size_t(m), 0);
    std::vector<std::uint16_t> raw(std::size_t(m) * std::size_t(widest), 0);
    for (std::int64_t t = 0; t < m; ++t) {
        const std::int64_t start = t * n;
        const std::int64_t end = (t + 1) * n;
        const int lo = int(start / m);
        const int hi = int(std::min<std::int64_t>(n - 1, (end - 1) / m));
        // Near the end the window of a fixed number of taps moves back.
        const int back = std::max(0, lo + widest - int(n));
        exactFirst[std::size_t(t)] = lo - back;
        std::uint32_t* u = units.data() + std::size_t(t) * std::size_t(widest) + std::size_t(back);
        std::uint16_t* w = raw.data() + std::size_t(t) * std::size_t(widest);
        for (int i = lo; i <= hi; ++i) {
            const std::int64_t overlap =
                std::min<std::int64_t>((i + 1) * m, end) - std::max<std::int64_t>(i * m, start);
            u[i - lo] = std::uint32_t(overlap);
            w[i - lo] = std::uint16_t((overlap * kOne + n / 2) / n);
        }
        from[std::size_t(t)] = lo;
        count[std::size_t(t)] = hi - lo + 1;
    }
    // Near a factor of 1 a target pixel straddles widest source pixels only by a sliver at one
    // edge. When every such sliver weighs at most kNegligible, it goes to the pixel's largest
    // weight and every pixel reads one source pixel fewer: the filter stays within 1% of the
    // exact average and costs a third less across.
    bool trim = widest > 2;
    for (std::int64_t t = 0; trim && t < m; ++t) {
        const std::uint16_t* w = raw.data() + std::size_t(t) * std::size_t(widest);
        const int c = count[std::size_t(t)];
        trim = c < widest || w[0] <= kNegligible || w[c - 1] <= kNegligible;
    }
    taps = trim ? widest - 1 : widest;
    first.clear();
    weights.clear();
    quads.clear();
    inStep.clear();
    if (taps > kMostRoundedTaps) {
        return;
    }
    first.assign(std::size_t(m), 0);
    weights.assign(std::size_t(m) * std::size_t(taps), 0);
    for (std::int64_t t = 0; t < m; ++t) {
        const std::uint16_t* r = raw.data() + std::size_t(t) * std::size_t(widest);
        int lo = from[std::size_t(t)];
        int c = count[std::size_t(t)];
        int skip = 0;  // the sliver dropped at the start, if any
        if (c > taps) {
            skip = r[0] <= r[c - 1] ? 1 : 0;
            lo += skip;
            --c;
        }
        std::uint16_t* w = weights.data() + std::size_t(t) * std::size_t(taps);
        int sum = 0;
        int largest = 0;
        for (int k = 0; k < c; ++k) {
            w[k] = r[k + skip];
            sum += w[k];
            largest = w[k] > w[largest] ? k : largest;
        }
        // Rounding (and a dropped sliver) must not change the level of a flat colour. With at
        // most kMostRoundedTaps weights the excess is a few units of the largest, which is at
        // least a third of kOne.
        w[largest] = std::uint16_t(w[largest] + kOne - sum);
        // Every target pixel reads taps source pixels (those beyond its area weigh nothing), so
        // the loop across has a fixed length; near the end the window moves back.
        const int shift = std::max(0, lo + taps - int(n));
        if (shift > 0) {
            std::copy_backward(w, w + c, w + c + shift);
            std::fill(w, w + shift, std::uint16_t(0));
        }
        first[std::size_t(t)] = lo - shift;
    }
    if (!sideBySide) {
        return;
    }
    // Tap k of target pixels t to t + 3 side by side: one load for the pixels summed together.
    quads.assign(std::size_t(m) * std::size_t(taps) * kQuad, 0);
    for (std::int64_t t = 0; t < m; ++t) {
        for (int k = 0; k < taps; ++k) {
            const std::size_t at = (std::size_t(t) * std::size_t(taps) + std::size_t(k)) * kQuad;
            for (std::size_t i = 0; i < kQuad && t + std::int64_t(i) < m; ++i) {
                const std::size_t own = (std::size_t(t) + i) * std::size_t(taps) + std::size_t(k);
                quads[at + i] = weights[own];
            }
        }
    }
    inStep.assign(std::size_t(m), 0);
    for (std::size_t t = 0; t + kQuad <= std::size_t(m); ++t) {
        bool step = true;
        for (std::size_t i = 1; i < kQuad; ++i) {
            step = step && first[t + i] == first[t] + int(i);
        }
        inStep[t] = step ? 1 : 0;
    }
}

void ScaledPicture::Axis::targetsOf(int from, int to, int& firstTarget, int& lastTarget) const {
    const std::int64_t m = targets;
    const std::int64_t n = length;
    firstTarget = int(std::int64_t(from) * m / n);
    lastTarget = int(std::min<std::int64_t>(m - 1, ((std::int64_t(to) + 1) * m - 1) / n));
}

template <int kTaps>
void ScaledPicture::across(const Axis& axis, const std::uint16_t* row, int firstColumn, int from,
                           int to, std::uint32_t* out) {
    const int taps = kTaps > 0 ? kTaps : axis.taps;
    const auto pixel = [&](int column) {
        return row + std::size_t(column - firstColumn) * kLanesPerPixel;
    };
    int tx = from;
#if defined(__x86_64__)
    if (wideRegisters()) {
        tx = acrossWide<kTaps>(axis, row, firstColumn, from, to, out);
    }
#endif
#if defined(__SSE2__)
    // Two target pixels at a time, their channels in the eight 16-bit lanes of one register; the
    // weights of both lie side by side.
    const __m128i round = _mm_set1_epi16(std::int16_t(kRound & 0xFFFF));
    const __m128i opaque = _mm_set1_epi32(std::int32_t(kOpaque));
    for (; tx < to; tx += 2) {
        const std::uint16_t* a = pixel(axis.first[std::size_t(tx)]);
        const std::uint16_t* b = pixel(axis.first[std::size_t(tx) + 1]);
        const std::uint16_t* w =
            axis.quads.data() + std::size_t(tx) * std::size_t(axis.taps) * kQuad;
        __m128i sum = round;
        for (int k = 0; k < taps; ++k) {
            const __m128i pixels = _mm_unpacklo_epi64(
                _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(a + std::size_t(k) * kLanesPerPixel)),
                _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(b + std::size_t(k) * kLanesPerPixel)));
            // The two weights spread over the four lanes of their pixels.
            std::int32_t two;
            std::memcpy(&two, w + std::size_t(k) * kQuad, sizeof two);
            __m128i weights = _mm_cvtsi32_si128(two);
            weights = _mm_unpacklo_epi16(weights, weights);
            weights = _mm_unpacklo_epi32(weights, weights);
            sum = _mm_add_epi16(sum, _mm_mullo_epi16(pixels, weights));
        }
        const __m128i pixels = _mm_packus_epi16(_mm_srli_epi16(sum, kShift), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (tx - from)),
                         _mm_or_si128(pixels, opaque));
    }
#endif
    for (; tx <= to; ++tx) {
        const std::uint16_t* w = axis.weights.data() + std::size_t(tx) * std::size_t(axis.taps);
        const std::uint16_t* in = pixel(axis.first[std::size_t(tx)]);
        std::uint64_t lanes = kRound;
        for (int k = 0; k < taps; ++k) {
            std::uint64_t channels;
            std::memcpy(&channels, in + std::size_t(k) * kLanesPerPixel, sizeof channels);
            lanes += w[k] * channels;
        }
        out[tx - from] = pack((lanes >> kShift) & kLanes);
    }
}

#if defined(__x86_64__)
namespace {

// The tables of one axis that the wide loop reads, held apart from the vectors so that the
// compiler need not load them again after each store.
struct WideTables {
    const int* first;
    const std::uint16_t* quads;
    const std::uint8_t* inStep;
    int taps;
};

// The sums of the four target pixels from tx, rounded but not yet brought back to 8 bits: pixels
// 0 and 1 in the low half's lanes, 2 and 3 in the high half's.
template <int kTaps>
__attribute__((target("avx2"))) inline __m256i fourSums(const WideTables& axis,
                                                        const std::uint16_t* row, int firstColumn,
                                                        int tx) {
    const int taps = kTaps > 0 ? kTaps : axis.taps;
    const __m256i round = _mm256_set1_epi16(std::int16_t(kRound & 0xFFFF));
    const std::uint16_t* w = axis.quads + std::size_t(tx) * std::size_t(taps) * kQuad;
    if (axis.inStep[tx] != 0) {
        // Near a factor of 1 most fours read one run of source pixels: tap k of all four is
        // one load, their weights (in every half) spread over the lanes of their pixels.
        const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 4,
                                                5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
        const std::uint16_t* run = row + std::size_t(axis.first[tx] - firstColumn) * kLanesPerPixel;
        __m256i sum = round;
        for (int k = 0; k < taps; ++k) {
            long long four;
            std::memcpy(&four, w + std::size_t(k) * kQuad, sizeof four);
            const __m256i weights = _mm256_shuffle_epi8(_mm256_set1_epi64x(four), spread);
            const __m256i pixels = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(run + std::size_t(k) * kLanesPerPixel));
            sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(pixels, weights));
        }
        return sum;
    }
    // Elsewhere a pixel's taps are still neighbouring source pixels, so one 16-byte load brings
    // two of them: pixels 0 and 2 share one register, 1 and 3 the other, and each half of a
    // register ends as the sum of its taps. Taps k and k + 1 of the four pixels lie side by side
    // in sixteen bytes of weights: spread a pixel's weight of tap k over its four lanes, then its
    // weight of tap k + 1.
    const __m256i spreadEven =
        _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 4, 5, 4, 5, 4, 5, 4, 5, 12,
                         13, 12, 13, 12, 13, 12, 13);
    const __m256i spreadOdd =
        _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11, 10, 11, 10, 11, 6, 7, 6, 7, 6, 7,
                         6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const std::uint16_t* p[kQuad];
    for (std::size_t i = 0; i < kQuad; ++i) {
        p[i] = row + std::size_t(axis.first[std::size_t(tx) + i] - firstColumn) * kLanesPerPixel;
    }
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    for (int k = 0; k < taps; k += 2) {
        // An odd last tap comes alone: the upper half of each pixel's lanes stays zero.
        const bool two = k + 1 < taps;
        const std::size_t at = std::size_t(k) * kLanesPerPixel;
        const auto* tapWeights = reinterpret_cast<const __m128i*>(w + std::size_t(k) * kQuad);
        const __m256i weights = _mm256_broadcastsi128_si256(two ? _mm_loadu_si128(tapWeights)
                                                                : _mm_loadl_epi64(tapWeights));
        even = _mm256_add_epi16(even, _mm256_mullo_epi16(pixelsWide(p[2] + at, p[0] + at, two),
                                                         _mm256_shuffle_epi8(weights, spreadEven)));
        odd = _mm256_add_epi16(odd, _mm256_mullo_epi16(pixelsWide(p[3] + at, p[1] + at, two),
                                                       _mm256_shuffle_epi8(weights, spreadOdd)));
    }
    // The two halves of each pixel summed: pixels 0 and 1 in the low half, 2 and 3 in the high.
    return _mm256_add_epi16(round, _mm256_add_epi16(_mm256_unpacklo_epi64(even, odd),
                                                    _mm256_unpackhi_epi64(even, odd)));
}

}  // namespace

template <int kTaps>
__attribute__((target("avx2"))) int ScaledPicture::acrossWide(const Axis& axis,
                                                              const std::uint16_t* row,
                                                              int firstColumn, int from, int to,
                                                              std::uint32_t* out) {
    const WideTables tables{axis.first.data(), axis.quads.data(), axis.inStep.data(), axis.taps};
    int tx = from;
    // Eight target pixels a store: two fours, brought back to 8 bits together.
    const __m256i opaque = _mm256_set1_epi32(std::int32_t(kOpaque));
    for (; tx + kWideTargets - 1 <= to; tx += kWideTargets) {
        const __m256i low = fourSums<kTaps>(tables, row, firstColumn, tx);
        const __m256i high = fourSums<kTaps>(tables, row, firstColumn, tx + int(kQuad));
        // Per half: pixels 0 and 1, then 4 and 5 (low half); 2 and 3, then 6 and 7 (high half).
        const __m256i packed =
            _mm256_packus_epi16(_mm256_srli_epi16(low, kShift), _mm256_srli_epi16(high, kShift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (tx - from)),
                            _mm256_or_si256(_mm256_permute4x64_epi64(packed, 0xD8), opaque));
    }
    for (; tx + 3 <= to; tx += 4) {
        storeFourWide(fourSums<kTaps>(tables, row, firstColumn, tx), _mm256_castsi256_si128(opaque),
                      out + (tx - from));
    }
    return tx;
}
#endif

void ScaledPicture::setGeometry(QSize source, float factor) {
    if (source == source_ && factor == factor_) {
        return;
    }
    Q_ASSERT(source.width() <= FrameBuffer::kMaxSide && source.height() <= FrameBuffer::kMaxSide);
    source_ = source;
    factor_ = factor;
    if (source.isEmpty()) {
        size_ = QSize();
        return;
    }
    size_ = scaledSize(source, factor);
    columns_.build(source.width(), size_.width(), true);
    rows_.build(source.height(), size_.height(), false);
}

QRect ScaledPicture::targetOf(const QRect& changed) const {
    const QRect area = changed.intersected(QRect(QPoint(0, 0), source_));
    if (area.isEmpty() || size_.isEmpty()) {
        return {};
    }
    int tx0 = 0;
    int tx1 = 0;
    int ty0 = 0;
    int ty1 = 0;
    columns_.targetsOf(area.left(), area.right(), tx0, tx1);
    rows_.targetsOf(area.top(), area.bottom(), ty0, ty1);
    return QRect(QPoint(tx0, ty0), QPoint(tx1, ty1));
}

void ScaledPicture::scale(const QImage& source, const QRect& target, QImage& out) {
    const QRect area = target.intersected(QRect(QPoint(0, 0), size_));
    const QImage::Format format = out.format();
    if (area.isEmpty() || source.size() != source_ || out.width() < area.width() ||
        out.height() < area.height() ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied)) {
        return;
    }
    if (columns_.weights.empty() || rows_.weights.empty()) {
        scaleExact(source, area, out);
        return;
    }
    const int tx0 = area.left();
    const int tx1 = area.right();
    const int sx0 = columns_.first[std::size_t(tx0)];
    const int sx1 = columns_.first[std::size_t(tx1)] + columns_.taps - 1;
    const std::size_t span = std::size_t(sx1 - sx0 + 1);
    const std::size_t bytes = span * sizeof(std::uint32_t);
    summed_.resize(bytes);
#if defined(__x86_64__)
    const bool wide = wideRegisters();
#else
    const bool wide = false;
#endif

    // The pieces of every row: the source columns up to each piece's end summed down, then the
    // target pixels up to its last (whole eights but for the row's end, for the widest loop).
    pieces_.clear();
    int last = tx0 - 1;
    for (std::size_t end = std::min(kPieceColumns, span);;
         end = std::min(end + kPieceColumns, span)) {
        if (end == span) {
            pieces_.push_back({end, tx1});
            break;
        }
        int next = last;
        while (next < tx1 &&
               columns_.first[std::size_t(next + 1)] + columns_.taps <= sx0 + int(end)) {
            ++next;
        }
        last += (next - last) / int(kWideTargets) * int(kWideTargets);
        pieces_.push_back({end, last});
    }

    for (int ty = area.top(); ty <= area.bottom(); ++ty) {
        const std::uint16_t* wy = rows_.weights.data() + std::size_t(ty) * std::size_t(rows_.taps);
        // Most target rows of a factor near 1 lie on two source rows: a row that weighs
        // nothing is not read.
        const std::uint8_t* in[kMostRoundedTaps] = {};
        std::uint16_t w[kMostRoundedTaps] = {};
        const int firstRow = rows_.first[std::size_t(ty)];
        int read = 0;
        for (int k = 0; k < rows_.taps; ++k) {
            if (wy[k] != 0) {
                in[read] =
                    source.constScanLine(firstRow + k) + std::size_t(sx0) * sizeof(std::uint32_t);
                w[read++] = wy[k];
            }
        }
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(ty - area.top()));
        // A row a piece at a time, down then across: the picture was just decoded on another
        // core and the window last read by the display server, so both wait far from this core,
        // and a row in two whole passes would wait for each in turn. Each piece also asks for the
        // memory of the one kPiecesAhead further on.
        std::size_t begin = 0;
        int done = tx0;
        for (std::size_t p = 0; p < pieces_.size(); ++p) {
            const Piece& piece = pieces_[p];
            if (p + kPiecesAhead < pieces_.size()) {
                const Piece& before = pieces_[p + kPiecesAhead - 1];
                const Piece& ahead = pieces_[p + kPiecesAhead];
                for (int k = 0; k < read; ++k) {
                    fetchRange<false>(in[k] + before.end * sizeof(std::uint32_t),
                                      (ahead.end - before.end) * sizeof(std::uint32_t));
                }
                fetchRange<true>(
                    row + (before.last + 1 - tx0),
                    std::size_t(std::max(0, ahead.last - before.last)) * sizeof(std::uint32_t));
            }
            const std::uint8_t* part[kMostRoundedTaps] = {};
            for (int k = 0; k < read; ++k) {
                part[k] = in[k] + begin * sizeof(std::uint32_t);
            }
            const std::size_t partBytes = (piece.end - begin) * sizeof(std::uint32_t);
            std::uint16_t* summed = summed_.data() + begin * kLanesPerPixel;
            switch (read) {
                case 1:
                    down<1>(part, w, partBytes, summed);
                    break;
                case 2:
                    (wide ? down2Wide : down<2>)(part, w, partBytes, summed);
                    break;
                default:
                    (wide ? down3Wide : down<3>)(part, w, partBytes, summed);
                    break;
            }
            begin = piece.end;
            if (piece.last < done) {
                continue;
            }
            // Then across, the three channels at once in the lanes of one number.
            std::uint32_t* written = row + (done - tx0);
            switch (columns_.taps) {
                case 2:
                    across<2>(columns_, summed_.data(), sx0, done, piece.last, written);
                    break;
                case 3:
                    across<3>(columns_, summed_.data(), sx0, done, piece.last, written);
                    break;
                default:
                    across<0>(columns_, summed_.data(), sx0, done, piece.last, written);
                    break;
            }
            done = piece.last + 1;
        }
    }
}

void ScaledPicture::scaleExact(const QImage& source, const QRect& area, QImage& out) {
    const int tx0 = area.left();
    const int tx1 = area.right();
    const int sx0 = columns_.exactFirst[std::size_t(tx0)];
    const int sx1 = columns_.exactFirst[std::size_t(tx1)] + columns_.exactTaps - 1;
    const std::size_t bytes = std::size_t(sx1 - sx0 + 1) * sizeof(std::uint32_t);
    exactSummed_.resize(bytes);
    // A target pixel's weights sum to the product of the source sides, at most kMaxSide squared:
    // a sum and this area are exact doubles, and their quotient, correctly rounded, is within far
    // less than 1 / area of the exact average, so it is rounded to the nearest level as the exact
    // fraction would be.
    const double whole = double(columns_.length) * double(rows_.length);
    const auto level = [whole](std::uint64_t sum) {
        return std::uint32_t(double(sum) / whole + 0.5);
    };
    for (int ty = area.top(); ty <= area.bottom(); ++ty) {
        downExact(source, rows_.exactFirst[std::size_t(ty)],
                  rows_.units.data() + std::size_t(ty) * std::size_t(rows_.exactTaps),
                  rows_.exactTaps, std::size_t(sx0), bytes, exactSummed_.data());
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(ty - area.top()));
        for (int tx = tx0; tx <= tx1; ++tx) {
            const std::uint32_t* w =
                columns_.units.data() + std::size_t(tx) * std::size_t(columns_.exactTaps);
            const std::uint32_t* in =
                exactSummed_.data() +
                std::size_t(columns_.exactFirst[std::size_t(tx)] - sx0) * kLanesPerPixel;
            std::uint64_t blue = 0;
            std::uint64_t green = 0;
            std::uint64_t red = 0;
            for (int k = 0; k < columns_.exactTaps; ++k) {
                const std::uint64_t weight = w[k];
                blue += weight * in[0];
                green += weight * in[1];
                red += weight * in[2];
                in += kLanesPerPixel;
            }
            row[tx - tx0] = kOpaque | level(red) << 16 | level(green) << 8 | level(blue);
        }
    }
}

QImage* ScaledPicture::canvasOf(QPainter& painter, QPoint& offset) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) {
        return nullptr;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* canvas = static_cast<QImage*>(device);
    const QImage::Format format = canvas->format();
    const QTransform transform = painter.deviceTransform();
    const QPainter::CompositionMode mode = painter.compositionMode();
    // An opaque pixel is stored the same in each of these formats; other formats, a scaled or
    // turned painter, one that blends or clips more than its device, and an image shared with
    // another (whose pixels a write would detach from the painter's) are painted through the band.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::trunc(transform.dx()) ||
        transform.dy() != std::trunc(transform.dy()) || canvas->devicePixelRatio() != 1.0 ||
        painter.hasClipping() || painter.opacity() < 1.0 ||
        (mode != QPainter::CompositionMode_SourceOver &&
         mode != QPainter::CompositionMode_Source) ||
        !canvas->isDetached()) {
        return nullptr;
    }
    offset = QPoint(int(transform.dx()), int(transform.dy()));
    return canvas;
}

void ScaledPicture::paint(QPainter& painter, const QImage& source, const QRect& target) {
    const QRect area = target.intersected(QRect(QPoint(0, 0), size_));
    if (area.isEmpty() || source.size() != source_) {
        return;
    }
    QPoint offset;
    if (QImage* canvas = canvasOf(painter, offset)) {
        // Scaled straight into the image the painter paints (a window's backing store), within
        // what the painter may paint there: no band, and no second copy of every pixel.
        QRegion allowed = QRegion(area.translated(offset)).intersected(canvas->rect());
        const QRegion clip = painter.paintEngine()->systemClip();
        if (!clip.isEmpty()) {
            allowed = allowed.intersected(clip);
        }
        for (const QRect& part : allowed) {
            QImage window(canvas->scanLine(part.top()) + std::size_t(part.left()) * sizeof(QRgb),
                          part.width(), part.height(), canvas->bytesPerLine(), canvas->format());
            scale(source, part.translated(-offset), window);
        }
        return;
    }
    if (band_.width() < area.width()) {
        band_ = QImage(area.width(), kBandRows, QImage::Format_RGB32);
    }
    for (int y = area.top(); y <= area.bottom(); y += kBandRows) {
        const QRect part(area.left(), y, area.width(), std::min(kBandRows, area.bottom() + 1 - y));
        scale(source, part, band_);
        painter.drawImage(part.topLeft(), band_, QRect(QPoint(0, 0), part.size()));
    }
}

}  // namespace orvexcore
