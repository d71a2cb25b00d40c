#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

class QPainter;

namespace orvexcore {

// The remote picture scaled down to the view's size, scaled where the view paints. Every pixel of
// the scaled picture is the average of the area of the remote picture it covers, so one-pixel
// lines and the strokes of text stay visible: at factors above about a half, where a pixel covers
// at most three source pixels a side, within a few levels (near a factor of 1, a sliver of under
// 1% of that area may be counted to its neighbour); below, exactly, rounded to the nearest level.
// No scaled copy of the screen is kept: the view repaints only what changed (targetOf), and a paint
// scales its rectangles straight into the window's backing store (or, where it cannot, a band of
// rows at a time through a small buffer that stays in the processor's cache).
//
// Used on the view's (the main) thread only; the source picture is read under its owner's lock
// by the caller.
class ScaledPicture {
public:
    // The size of a picture of size scaled by factor, at least one pixel a side.
    static QSize scaledSize(QSize size, float factor);

    // Sets the source size (at most FrameBuffer::kMaxSide a side, as every remote picture is) and
    // the factor (0 < factor < 1).
    void setGeometry(QSize source, float factor);
    QSize sourceSize() const { return source_; }
    // The size of the scaled picture; empty before setGeometry.
    QSize size() const { return size_; }

    // The rectangle of the scaled picture whose pixels read some pixel of changed (a rectangle of
    // the source); empty when they do not meet.
    QRect targetOf(const QRect& changed) const;

    // Scales the rectangle target of the scaled picture from source (of sourceSize()) into out,
    // whose pixel (0, 0) becomes target's top left; out is Format_RGB32 (or ARGB32, premultiplied
    // or not: the pixels are opaque) and at least target's size.
    void scale(const QImage& source, const QRect& target, QImage& out);
    // Paints the rectangle target of the scaled picture of source at its place: straight into the
    // painter's image where it paints one as it is (a window's backing store, unscaled), else a
    // band of rows at a time through a small buffer.
    void paint(QPainter& painter, const QImage& source, const QRect& target);

private:
    // For each target pixel along one axis: the first of the taps source pixels it reads and
    // their weights (fractions of kOne, summing to kOne; those beyond its area weigh nothing),
    // while a pixel reads few enough for such weights (else first and weights are empty); and
    // the same exactly: the first of the exactTaps source pixels it reads and its overlap with
    // each, in units of 1 / targets of a source pixel (summing to length).
    struct Axis {
        std::vector<int> first;
        std::vector<std::uint16_t> weights;
        // Tap k of target pixels t to t + 3 at [(t * taps + k) * 4]: the weights of neighbouring
        // pixels summed together come in one small load.
        std::vector<std::uint16_t> quads;
        // Whether target pixels t to t + 3 read neighbouring windows (each first one further
        // than the last), so that each tap of the four is one load of four source pixels.
        std::vector<std::uint8_t> inStep;
        int taps = 0;
        std::vector<int> exactFirst;
        std::vector<std::uint32_t> units;
        int exactTaps = 0;
        int length = 0;   // source pixels
        int targets = 0;  // target pixels

        // sideBySide: also lay the weights out for summing four target pixels at once.
        void build(int sourceLength, int targetLength, bool sideBySide);
        // The target pixels whose area meets the source pixels [from, to].
        void targetsOf(int from, int to, int& firstTarget, int& lastTarget) const;
    };

    // The image painter paints, when its pixels may be written directly, and where the painter's
    // origin lies on it; else null.
    static QImage* canvasOf(QPainter& painter, QPoint& offset);
    // scale() with the exact weights, for the part area of the scaled picture.
    void scaleExact(const QImage& source, const QRect& area, QImage& out);
    // One target row across, from a row summed down, four 16-bit lanes a pixel (kTaps 0:
    // axis.taps, not fixed), into out, which holds the target pixels from to to.
    template <int kTaps>
    static void across(const Axis& axis, const std::uint16_t* row, int firstColumn, int from,
                       int to, std::uint32_t* out);
    // The same eight (then four) pixels at a time with 256-bit registers, as far as whole fours
    // reach; returns the first target pixel left.
    template <int kTaps>
    static int acrossWide(const Axis& axis, const std::uint16_t* row, int firstColumn, int from,
                          int to, std::uint32_t* out);

    // A piece of a row: the source columns before end (from the area's first) summed down, then
    // the target pixels up to last written.
    struct Piece {
        std::size_t end;
        int last;
    };

    QSize source_;
    QSize size_;
    float factor_ = 1.0f;
    Axis columns_;
    Axis rows_;
    std::vector<std::uint16_t> summed_;       // one target row summed down, 8 bits in 16 a byte
    std::vector<std::uint32_t> exactSummed_;  // the same exactly, unrounded
    QImage band_;                             // the rows being painted
    std::vector<Piece> pieces_;               // of each row of the area being scaled
};

}  // namespace orvexcore
