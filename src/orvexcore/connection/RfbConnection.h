#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "FrameBuffer.h"

struct _rfbClient;

namespace orvexcore {

// The RFB 3.8 client of a session: libvncclient on one end of a socket pair, on a thread of its
// own. It asks for Tight and ZRLE (with JPEG where the server offers it), CopyRect and Raw last,
// in 32-bit true colour, and keeps asking for incremental updates. libvncclient decodes straight
// into the FrameBuffer's pixels, holding it for the whole of each server message.
//
// Input (pointer, keys, a full update request) may be queued from any thread; the client's
// thread sends it, so libvncclient is only ever used on that thread.
//
// Ownership: the connection owns its socket (libvncclient closes it at the end) and its thread.
// It ends when its socket fails (the bridge on the other end shut down) or after stop();
// join() is called by the owner from another thread.
class RfbConnection {
public:
    struct Listener {
        virtual ~Listener() = default;
        // The remote screen has (now) this size; the frame buffer was reset to it.
        virtual void rfbResized(int width, int height) = 0;
        // A rectangle of the frame buffer changed. The frame buffer is held by the decoder
        // meanwhile: read it only after rfbUpdateComplete.
        virtual void rfbUpdated(int x, int y, int width, int height) = 0;
        // One whole update message has been applied and the frame buffer released.
        virtual void rfbUpdateComplete() = 0;
        // The connection ended; reason is empty after stop().
        virtual void rfbEnded(const char* reason) = 0;
    };

    // A screen server that accepts and then says nothing ends the handshake after this long:
    // well within the relay channel's own read bound (60 s), so the session is lost as a silent
    // screen server and not, a moment later or sooner, as a relay that went quiet.
    static constexpr unsigned kHandshakeTimeoutS = 30;

    RfbConnection(int fd, FrameBuffer& frameBuffer, Listener& listener);
    ~RfbConnection();
    RfbConnection(const RfbConnection&) = delete;
    RfbConnection& operator=(const RfbConnection&) = delete;

    void start();
    // Asks the thread to end; it ends at once when idle, or when its blocked read fails.
    void stop();
    void join();

    // RFB button mask: 1 left, 2 middle, 4 right, 8 wheel up, 16 wheel down.
    void pointerEvent(int x, int y, int buttonMask);
    void keyEvent(std::uint32_t keysym, bool down);
    // A non-incremental update request of the whole screen.
    void requestFullUpdate();

private:
    struct Input {
        enum class Kind { Pointer, Key, FullUpdate } kind;
        int x = 0;
        int y = 0;
        int mask = 0;
        std::uint32_t keysym = 0;
        bool down = false;
    };
    static constexpr std::size_t kMaxQueuedInput = 4096;

    void run();
    bool serve(_rfbClient* client);
    bool sendQueuedInput(_rfbClient* client);
    void queue(const Input& input);

    // libvncclient's callbacks, on the client's thread.
    friend struct RfbCallbacks;
    bool resizeFrameBuffer(_rfbClient* client);
    void decoded(int x, int y, int w, int h);
    void updateFinished();
    // Handles one server message with the frame buffer held.
    bool handleMessage(_rfbClient* client);
    // Tells the listener of a new size and a finished update (the frame buffer released).
    void reportNews(_rfbClient* client);

    const int fd_;
    FrameBuffer& frameBuffer_;
    Listener& listener_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    bool passwordAsked_ = false;  // client thread only
    std::mutex inputMutex_;
    std::deque<Input> input_;
    // Client thread only: the hold of the frame buffer while a message is decoded, and the news
    // to tell once it is released.
    std::optional<FrameBuffer::Writing> writing_;
    bool resized_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace orvexcore
