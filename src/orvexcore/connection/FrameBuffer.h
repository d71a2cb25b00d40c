#pragma once

#include <QImage>
#include <QRect>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>

namespace orvexcore {

// The last picture of the remote screen: the one copy of it. The RFB client decodes straight
// into its pixels (pixels()), and the readers (painting, captures) read it on any thread.
//
// Locking: a reader/writer lock. The RFB client's thread holds it exclusively for the whole of
// one server message (Writing), so a reader never sees a rectangle half decoded nor an update
// half applied: what it reads is always a picture the server sent whole. Readers share it.
// Double-buffering would give the readers a picture without waiting, but at the price of the
// second copy of the screen this class exists to avoid. The writer's hold is short while the
// message flows, but the decoder reads the message as it arrives, so a relay that stalls in the
// middle of one keeps the picture locked. Every reader therefore waits within a bound (kReadWait
// for captures, kPaintWait for painting) and otherwise gets nothing; once the writer has held the
// picture longer than a reader's bound, that reader gets nothing at once, so a stalled server
// costs the main thread one short wait, not one per paint. The pixels are never shared with a
// QImage outside the lock: captures are deep copies, taken under it.
class FrameBuffer {
public:
    // Most pixels a remote screen may have, and most pixels per side: the RFB server's sizes are
    // untrusted.
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = std::int64_t{64} * 1024 * 1024;
    // The padding byte of a 32-bit pixel (0x..RRGGBB) set: an opaque pixel for QImage.
    static constexpr std::uint32_t kOpaque = 0xFF000000u;
    // How long a capture waits for the writer to finish a message.
    static constexpr std::chrono::milliseconds kReadWait{500};
    // How long painting waits: a message being decoded is done well within it.
    static constexpr std::chrono::milliseconds kPaintWait{50};

    // The exclusive hold of the writer; the members below that take one are only for its holder.
    class Writing {
    public:
        explicit Writing(FrameBuffer& buffer) : buffer_(buffer), lock_(buffer.mutex_) {
            buffer_.writingSince_ = Clock::now().time_since_epoch().count();
        }
        ~Writing() { buffer_.writingSince_ = kNotWriting; }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        FrameBuffer& buffer_;
        std::unique_lock<std::shared_timed_mutex> lock_;
    };

    // Starts a new picture of the given size, black; its pixels, or null (nothing changed) when
    // the size is not positive or beyond the bounds. The decoder writes 32-bit pixels
    // (0x..RRGGBB), width * 4 bytes a row, and calls opaque for each rectangle it wrote.
    std::uint8_t* reset(Writing& writing, int width, int height);
    // Sets the padding byte of the pixels of area, which the decoder wrote as the server sent them
    // (usually 0): the picture is painted as it is, and a window with an alpha channel, or a
    // compositor, would show such pixels as transparent. While the picture is read scaled (whose
    // scaler makes every pixel it writes opaque), area is only noted, and set once a reader needs
    // the pixels as they are: a pass over every decoded pixel that no one would see.
    void opaque(Writing& writing, const QRect& area);
    // The first complete update has been applied.
    void markComplete(Writing& writing);

    // Forgets the picture: captures are null again until the next first frame.
    void clear();

    QSize size() const;
    // A copy of the picture; null before the first frame (or when the writer held it too long).
    QImage image() const;
    // The picture scaled to percent of its size (1 to 100); null before the first frame or for
    // another percentage.
    QImage thumbnail(int percent) const;
    // How a reader uses the pixels: as they are (every padding byte opaque), or only through a
    // scaler that ignores the padding byte and writes it opaque itself.
    enum class Use { AsTheyAre, Scaled };
    // Runs reader with the picture under the shared lock (painting without a copy); false, and
    // reader not run, when the writer held the lock longer than wait. The reader must not keep a
    // copy of the image. The last read's use holds for what is decoded after it.
    bool read(const std::function<void(const QImage&)>& reader,
              std::chrono::milliseconds wait = kReadWait, Use use = Use::AsTheyAre) const;

    bool complete() const;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::rep kNotWriting = 0;

    // The shared lock, taken within wait; not owned when the writer held the picture too long.
    std::shared_lock<std::shared_timed_mutex> shared(std::chrono::milliseconds wait) const;
    // Whether the writer has held the picture for wait or longer.
    bool stalled(std::chrono::milliseconds wait) const;
    // Sets the padding byte of the pixels of area of image.
    static void makeOpaque(QImage& image, const QRect& area);

    mutable std::shared_timed_mutex mutex_;
    // When the writer took the picture (steady clock ticks), or kNotWriting.
    std::atomic<Clock::rep> writingSince_{kNotWriting};
    // Mutable for the padding bytes alone, which a reader that needs them sets under the
    // exclusive lock: the picture itself does not change.
    mutable QImage image_;
    bool complete_ = false;
    // Whether the last reader read the picture scaled; what the decoder wrote since is then noted
    // in unsettled_ (a bounding rectangle, under the lock) rather than made opaque.
    mutable std::atomic<bool> scaled_{false};
    mutable QRect unsettled_;
    mutable std::atomic<bool> anyUnsettled_{false};
};

}  // namespace orvexcore
