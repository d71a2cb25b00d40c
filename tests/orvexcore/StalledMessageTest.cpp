#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "CustomerSideOf.h"
#include "DeskFixture.h"
#include "LoopbackPair.h"
#include "SilentRelay.h"
#include "SocketIo.h"
#include "SystemLogRecorder.h"
#include "orvexcore/OSXDesktopView.h"
#include "orvexcore/OSXViewerCore.h"
#include "orvexcore/connection/DesktopSession.h"
#include "orvexcore/connection/RfbConnection.h"

namespace velkor::test {
namespace {

constexpr int kServerNumber = 4545;
constexpr int kIoBound = int(kWaitBound.count());  // ms; only a failing test waits this long
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Pixels as the viewer asks for them: 32 bits, little-endian 0x00RRGGBB.
constexpr std::uint32_t kBlue = 0x000000FF;
constexpr std::uint32_t kRed = 0x00FF0000;

std::string u16(int v) {
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}

std::string u32(std::uint32_t v) {
    return u16(int(v >> 16)) + u16(int(v & 0xFFFF));
}

// A framebuffer update message of one raw rectangle covering the screen in one colour.
std::string wholeScreenUpdate(std::uint32_t pixel) {
    std::string message =
        std::string{0, 0} + u16(1) + u16(0) + u16(0) + u16(kWidth) + u16(kHeight) + u32(0);
    const std::array<char, 4> bytes{char(pixel & 0xFF), char((pixel >> 8) & 0xFF),
                                    char((pixel >> 16) & 0xFF), 0};
    for (int i = 0; i < kWidth * kHeight; ++i) {
        message.append(bytes.data(), bytes.size());
    }
    return message;
}

// An RFB 3.8 server without authentication that sends a blue screen, then, when told, the first
// half of a message that turns it red, and, when told again, the rest.
class StallingServer {
public:
    StallingServer() {
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer() {
        step(Step::End);
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    std::uint16_t port() const { return listener_.port(); }
    void sendHalf() { step(Step::Half); }
    void sendRest() { step(Step::Rest); }

private:
    enum class Step { Blue, Half, Rest, End };

    void step(Step next) {
        std::lock_guard lock(mutex_);
        if (step_ < next) {
            step_ = next;
        }
        changed_.notify_all();
    }
    bool waitFor(Step wanted) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return step_ >= wanted; });
        return step_ == wanted;
    }

    void serve() {
        pollfd p{listener_.descriptor(), POLLIN, 0};
        if (::poll(&p, 1, kIoBound) <= 0) {
            return;
        }
        fd_ = listener_.acceptOne();
        char version[12];
        char chosen = 0;
        char shared = 0;
        const std::string pixelFormat = std::string{32, 24, 0, 1} + u16(255) + u16(255) + u16(255) +
                                        std::string{16, 8, 0, 0, 0, 0};
        if (!writeAll(fd_, "RFB 003.008\n") || !readExactly(fd_, version, sizeof version) ||
            !writeAll(fd_, std::string{1, 1}) || !readExactly(fd_, &chosen, 1) ||
            !writeAll(fd_, u32(0)) || !readExactly(fd_, &shared, 1) ||
            !writeAll(fd_, u16(kWidth) + u16(kHeight) + pixelFormat + u32(5) + "stall")) {
            return;
        }
        // What the viewer sends (pixel format, encodings, update requests) is read and dropped.
        std::thread drain([fd = fd_] {
            char sink[256];
            pollfd q{fd, POLLIN, 0};
            while (::poll(&q, 1, kIoBound) > 0 && ::read(fd, sink, sizeof sink) > 0) {
            }
        });
        const std::string red = wholeScreenUpdate(kRed);
        const std::size_t half = red.size() / 2;
        if (writeAll(fd_, wholeScreenUpdate(kBlue)) && waitFor(Step::Half) &&
            writeAll(fd_, red.substr(0, half)) && waitFor(Step::Rest)) {
            writeAll(fd_, red.substr(half));
        }
        waitFor(Step::End);
        ::shutdown(fd_, SHUT_RDWR);
        drain.join();
    }

    LoopbackListener listener_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    Step step_ = Step::Blue;
    std::thread thread_;
};

// The colour the window shows in its middle, as its backing store holds it.
QRgb shownInTheMiddle(QWidget& view) {
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(view.winId()).toImage();
    return shown.isNull() ? 0 : shown.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF;
}

// Starts the view's session with the relay on relayPort; the view owns the core it returns.
orvexcore::OSXViewerCore* startSession(orvexcore::OSXDesktopView& view, std::uint16_t relayPort) {
    view.setHost(QStringLiteral("127.0.0.1"));
    view.setPort(relayPort);
    view.setServerNum(kServerNumber);
    auto* core = new orvexcore::OSXViewerCore(&view, &view);
    view.setCallback(core);
    return core;
}

TEST(StalledMessageTest, AMessageStalledHalfwayLeavesTheLastPictureShownUntilItIsWhole) {
    application();
    StallingServer server;
    CustomerSideOf customer(server.port());
    ASSERT_NE(customer.relayPort, 0);

    orvexcore::OSXDesktopView view;
    orvexcore::OSXViewerCore* core = startSession(view, customer.relayPort);
    ASSERT_TRUE(core->session().waitForFirstFrame(kWait));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.size() == QSize(kWidth, kHeight); }));
    ASSERT_TRUE(waitUntil([&] { return shownInTheMiddle(view) == kBlue; }));

    // Half of the next message arrives: the picture stays locked while the decoder waits for the
    // rest, and captures get nothing.
    server.sendHalf();
    ASSERT_TRUE(pollUntil([&] { return view.captureFullImage().isNull(); }));
    // The first paint waits its bound for the picture; the second finds the decoder already
    // past it and gives up at once. Neither may change what the window shows.
    view.repaint();
    view.repaint();
    EXPECT_EQ(shownInTheMiddle(view), kBlue) << "the view showed something else than the last "
                                                "whole picture while a message was stalled";

    server.sendRest();
    EXPECT_TRUE(waitUntil([&] { return shownInTheMiddle(view) == kRed; }));
    view.stopRemoteViewer();
}

TEST(StalledMessageTest, AScreenServerSilentFromTheStartLosesTheSessionAfterTheHandshakeTimeOut) {
    application();
    SystemLogRecorder log;
    // In the screen server's place: it accepts the customer desk's connection and never speaks.
    SilentRelay silentServer;
    CustomerSideOf customer(silentServer.port());
    ASSERT_NE(customer.relayPort, 0);

    orvexcore::OSXDesktopView view;
    orvexcore::OSXViewerCore* core = startSession(view, customer.relayPort);
    // Only a failing test waits this long: the time-out, and as much again for a loaded machine.
    const auto bound = 2 * std::chrono::seconds(orvexcore::RfbConnection::kHandshakeTimeoutS);
    EXPECT_TRUE(pollUntil(
        [&] { return core->session().state() == orvexcore::DesktopSession::State::Lost; }, bound))
        << "the RFB handshake waited past its time-out";
    EXPECT_TRUE(log.contains(QStringLiteral("session lost: RFB handshake failed")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    view.stopRemoteViewer();
}

}  // namespace
}  // namespace velkor::test
