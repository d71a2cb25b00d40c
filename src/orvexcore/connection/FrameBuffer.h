#pragma once

#include <QImage>
#include <QRect>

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
// second copy of the screen this class exists to avoid; the writer's hold is short (one message
// that is already arriving), and every reader waits for it within a bound (kReadWait) and
// otherwise gets nothing, so no reader can hang on a stalled server. The pixels are never shared
// with a QImage outside the lock: captures are deep copies, taken under it.
class FrameBuffer {
public:
    // Most pixels a remote screen may have, and most pixels per side: the RFB server's sizes are
    // untrusted.
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = std::int64_t{64} * 1024 * 1024;
    // The padding byte of a 32-bit pixel (0x..RRGGBB) set: an opaque pixel for QImage.
    static constexpr std::uint32_t kOpaque = 0xFF000000u;
    // How long a reader waits for the writer to finish a message.
    static constexpr std::chrono::milliseconds kReadWait{500};

    // The exclusive hold of the writer; the members below that take one are only for its holder.
    class Writing {
    public:
        explicit Writing(FrameBuffer& buffer) : lock_(buffer.mutex_) {}

    private:
        std::unique_lock<std::shared_timed_mutex> lock_;
    };

    // Starts a new picture of the given size, black; its pixels, or null (nothing changed) when
    // the size is not positive or beyond the bounds. The decoder writes 32-bit pixels
    // (0x..RRGGBB), width * 4 bytes a row.
    std::uint8_t* reset(Writing& writing, int width, int height);
    // The decoder wrote this rectangle: the padding byte of its pixels, whatever the server sent,
    // becomes opaque for the image.
    void updated(Writing& writing, const QRect& rect);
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
    // Runs reader with the picture under the shared lock (painting without a copy); false, and
    // reader not run, when the writer held the lock longer than kReadWait. The reader must not
    // keep a copy of the image.
    bool read(const std::function<void(const QImage&)>& reader) const;

    bool complete() const;

private:
    mutable std::shared_timed_mutex mutex_;
    QImage image_;
    bool complete_ = false;
};

}  // namespace orvexcore
