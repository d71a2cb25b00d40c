#include "RfbConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <rfb/rfbclient.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "FrameBuffer.h"
#include "ThreadName.h"
#include "platform/SystemLog.h"
#include "secure_channel/SocketMode.h"

namespace orvexcore {
namespace {

// Tag of the connection in libvncclient's client data.
char clientTag;

constexpr const char* kEncodings = "tight zrle copyrect raw";
constexpr int kJpegQuality = 7;
constexpr int kCompressLevel = 1;
constexpr int kBytesPerPixel = 4;

// libvncclient's chatter stays out of the system log; its errors go in.
void quietLog(const char*, ...) {}

void errorLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    QString text = QString::fromLocal8Bit(line).trimmed();
    velkor::platform::systemLog(QStringLiteral("RFB: ") + text);
}

}  // namespace

struct RfbCallbacks {
    static RfbConnection* of(rfbClient* client) {
        return static_cast<RfbConnection*>(rfbClientGetClientData(client, &clientTag));
    }
    static rfbBool mallocFrameBuffer(rfbClient* client) {
        return of(client)->resizeFrameBuffer(client) ? TRUE : FALSE;
    }
    static void gotUpdate(rfbClient* client, int x, int y, int w, int h) {
        of(client)->decoded(x, y, w, h);
    }
    // There is no password to give: the customer's side is meant to share its screen without
    // one. Answering nothing ends the handshake; libvncclient's default would read the
    // program's terminal on this thread instead.
    static char* password(rfbClient* client) {
        of(client)->passwordAsked_ = true;
        // Logged as it happens, ahead of the session's end, which gives the same reason.
        velkor::platform::systemLog(
            QStringLiteral("RFB: the customer's screen asked for a password; the session ends"));
        return nullptr;
    }
    static void finishedUpdate(rfbClient* client) { of(client)->updateFinished(); }
};

RfbConnection::RfbConnection(int fd, FrameBuffer& frameBuffer, Listener& listener)
    : fd_(fd), frameBuffer_(frameBuffer), listener_(listener) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

RfbConnection::~RfbConnection() {
    stop();
    join();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void RfbConnection::start() {
    thread_ = std::thread([this] { run(); });
}

void RfbConnection::stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) {
        [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof one);
    }
}

void RfbConnection::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RfbConnection::queue(const Input& input) {
    {
        std::lock_guard lock(inputMutex_);
        if (input_.size() >= kMaxQueuedInput) {
            return;
        }
        input_.push_back(input);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakeFd_, &one, sizeof one);
}

void RfbConnection::pointerEvent(int x, int y, int buttonMask) {
    Input in{Input::Kind::Pointer};
    in.x = x;
    in.y = y;
    in.mask = buttonMask;
    queue(in);
}

void RfbConnection::keyEvent(std::uint32_t keysym, bool down) {
    Input in{Input::Kind::Key};
    in.keysym = keysym;
    in.down = down;
    queue(in);
}

void RfbConnection::requestFullUpdate() {
    queue(Input{Input::Kind::FullUpdate});
}

bool RfbConnection::resizeFrameBuffer(rfbClient* client) {
    const int w = client->width;
    const int h = client->height;
    // During the handshake no message is being decoded, so nothing holds the picture yet.
    std::optional<FrameBuffer::Writing> own;
    if (!writing_) {
        own.emplace(frameBuffer_);
    }
    std::uint8_t* pixels = frameBuffer_.reset(writing_ ? *writing_ : *own, w, h);
    if (pixels == nullptr) {
        velkor::platform::systemLogf("RFB: remote screen size %dx%d refused", w, h);
        return false;
    }
    client->frameBuffer = pixels;
    resized_ = true;
    return true;
}

void RfbConnection::decoded(int x, int y, int w, int h) {
    if (writing_) {
        frameBuffer_.opaque(*writing_, QRect(x, y, w, h));
    }
    listener_.rfbUpdated(x, y, w, h);
}

void RfbConnection::updateFinished() {
    if (writing_) {
        frameBuffer_.markComplete(*writing_);
    }
    finished_ = true;
}

bool RfbConnection::handleMessage(rfbClient* client) {
    writing_.emplace(frameBuffer_);
    const bool handled = HandleRFBServerMessage(client);
    writing_.reset();
    reportNews(client);
    return handled;
}

void RfbConnection::reportNews(rfbClient* client) {
    // Told only once the picture is released, so a listener may read it at once.
    if (std::exchange(resized_, false)) {
        listener_.rfbResized(client->width, client->height);
    }
    if (std::exchange(finished_, false)) {
        listener_.rfbUpdateComplete();
    }
}

bool RfbConnection::sendQueuedInput(rfbClient* client) {
    std::deque<Input> pending;
    {
        std::lock_guard lock(inputMutex_);
        pending.swap(input_);
    }
    for (const Input& in : pending) {
        bool sent = true;
        switch (in.kind) {
            case Input::Kind::Pointer:
                sent = SendPointerEvent(client, in.x, in.y, in.mask);
                break;
            case Input::Kind::Key:
                sent = SendKeyEvent(client, in.keysym, in.down ? TRUE : FALSE);
                break;
            case Input::Kind::FullUpdate:
                sent = SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height,
                                                    FALSE);
                break;
        }
        if (!sent) {
            return false;
        }
    }
    return true;
}

bool RfbConnection::serve(rfbClient* client) {
    while (!stopping_) {
        if (!sendQueuedInput(client)) {
            return false;
        }
        if (client->buffered == 0) {
            pollfd p[2] = {{client->sock, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                continue;
            }
            if (p[1].revents != 0) {
                std::uint64_t count;
                [[maybe_unused]] const ssize_t r = ::read(wakeFd_, &count, sizeof count);
            }
            if (p[0].revents == 0) {
                continue;
            }
        }
        if (!handleMessage(client)) {
            return false;
        }
    }
    return true;
}

void RfbConnection::run() {
    nameThisThread("orvex-rfb");
    // A write to a closed socket pair must fail with EPIPE, not end the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    static std::once_flag logging;
    std::call_once(logging, [] {
        rfbClientLog = quietLog;
        rfbClientErr = errorLog;
    });
    // libvncclient closes the socket it is given, on a failed handshake inside rfbInitClient. It
    // gets a duplicate, and this end is closed only once the reason has been reported: the bridge,
    // which sees the socket close, would otherwise report the session lost first, as "RFB client
    // ended", and the handshake's own reason would be dropped.
    const int clientFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    const auto end = [this](const char* reason) {
        listener_.rfbEnded(reason);
        ::close(fd_);
    };
    if (clientFd < 0) {
        end("no descriptor for the RFB client");
        return;
    }
    rfbClient* client = rfbGetClient(8, 3, kBytesPerPixel);
    if (client == nullptr) {
        ::close(clientFd);
        end("no memory for the RFB client");
        return;
    }
    client->format.redShift = 16;
    client->format.greenShift = 8;
    client->format.blueShift = 0;
    client->appData.encodingsString = kEncodings;
    client->appData.enableJPEG = TRUE;
    client->appData.qualityLevel = kJpegQuality;
    client->appData.compressLevel = kCompressLevel;
    client->appData.shareDesktop = TRUE;
    client->appData.useRemoteCursor = FALSE;
    client->canHandleNewFBSize = TRUE;
    client->MallocFrameBuffer = RfbCallbacks::mallocFrameBuffer;
    client->GotFrameBufferUpdate = RfbCallbacks::gotUpdate;
    client->FinishedFrameBufferUpdate = RfbCallbacks::finishedUpdate;
    client->GetPassword = RfbCallbacks::password;
    rfbClientSetClientData(client, &clientTag, this);
    client->sock = clientFd;
    client->listenSpecified = TRUE;

    // libvncclient bounds its reads only on a non-blocking socket: the handshake is bounded, a
    // server that accepts and never speaks fails it. From the first update on, a quiet server is
    // an unchanged screen, and a message stalled half way is waited out.
    velkor::secure_channel::setBlocking(clientFd, false);
    client->readTimeout = kHandshakeTimeoutS;
    // On failure rfbInitClient releases the client and closes the socket itself.
    if (!rfbInitClient(client, nullptr, nullptr)) {
        const char* reason = "RFB handshake failed";
        if (stopping_) {
            reason = "";
        } else if (passwordAsked_) {
            reason = "the customer's screen asked for a password";
        }
        end(reason);
        return;
    }
    client->readTimeout = 0;
    velkor::secure_channel::setBlocking(clientFd, true);
    reportNews(client);
    const bool stopped = serve(client);
    client->frameBuffer = nullptr;
    rfbClientCleanup(client);
    end(stopped || stopping_ ? "" : "RFB connection ended");
}

}  // namespace orvexcore
