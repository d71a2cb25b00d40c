#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "CustomerSideOf.h"
#include "LoopbackPair.h"
#include "SocketIo.h"
#include "SystemLogRecorder.h"
#include "WaitUntil.h"
#include "orvexcore/connection/DesktopSession.h"

namespace velkor::test {
namespace {

using State = orvexcore::DesktopSession::State;

constexpr int kServerNumber = 4343;
constexpr int kIoBound = int(kWaitBound.count());  // ms; only a failing test waits this long
constexpr char kTyped[] = "secret\n";

// An RFB 3.8 server that offers only VNC password authentication, sends its challenge and
// counts the bytes of any answer until the client goes.
class PasswordOnlyServer {
public:
    PasswordOnlyServer() {
        thread_ = std::thread([this] { serve(); });
    }
    ~PasswordOnlyServer() { finish(); }
    // Waits until the client has gone.
    void finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::uint16_t port() const { return listener_.port(); }
    bool challengeSent() const { return challengeSent_; }
    std::size_t answerBytes() const { return answerBytes_; }

private:
    void serve() {
        pollfd p{listener_.descriptor(), POLLIN, 0};
        if (::poll(&p, 1, kIoBound) <= 0) {
            return;
        }
        const int fd = listener_.acceptOne();
        char version[12];
        const char security[] = {1, 2};  // one type: VNC authentication
        char chosen = 0;
        const std::string challenge(16, '\x5a');
        if (::write(fd, "RFB 003.008\n", 12) == 12 && readExactly(fd, version, sizeof version) &&
            ::write(fd, security, sizeof security) == 2 && readExactly(fd, &chosen, 1) &&
            chosen == 2 && ::write(fd, challenge.data(), challenge.size()) == 16) {
            challengeSent_ = true;
            char answer[64];
            pollfd q{fd, POLLIN, 0};
            while (::poll(&q, 1, kIoBound) > 0) {
                const ssize_t r = ::read(fd, answer, sizeof answer);
                if (r <= 0) {
                    break;
                }
                answerBytes_ += std::size_t(r);
            }
        }
        ::close(fd);
    }

    LoopbackListener listener_;
    std::atomic<bool> challengeSent_{false};
    std::atomic<std::size_t> answerBytes_{0};
    std::thread thread_;
};

// Standard input replaced by a terminal with a line already typed into it, as a technician who
// started the viewer from a shell would have; restored afterwards.
class TypedTerminalOnStdin {
public:
    TypedTerminalOnStdin() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            return;
        }
        const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        savedStdin_ = ::dup(STDIN_FILENO);
        ::dup2(terminal, STDIN_FILENO);
        ::close(terminal);
        ready_ = ::write(master_, kTyped, sizeof kTyped - 1) == ssize_t(sizeof kTyped - 1);
    }
    ~TypedTerminalOnStdin() {
        closeTerminal();
        if (savedStdin_ >= 0) {
            ::dup2(savedStdin_, STDIN_FILENO);
            ::close(savedStdin_);
        }
    }
    bool ready() const { return ready_; }
    // Ends a read of the terminal that still waits for a line, so that a failing test ends.
    void closeTerminal() {
        if (master_ >= 0) {
            [[maybe_unused]] const ssize_t w = ::write(master_, "\n", 1);
            ::close(master_);
            master_ = -1;
        }
    }
    // Bytes typed and not read by anyone.
    int unread() const {
        int n = 0;
        return ::ioctl(STDIN_FILENO, FIONREAD, &n) == 0 ? n : -1;
    }

private:
    int master_ = -1;
    int savedStdin_ = -1;
    bool ready_ = false;
};

TEST(PasswordScreenTest, AScreenThatWantsAPasswordEndsTheSessionWithoutReadingTheTerminal) {
    const int typed = int(sizeof kTyped - 1);
    TypedTerminalOnStdin terminal;
    ASSERT_TRUE(terminal.ready());
    ASSERT_TRUE(pollUntil([&] { return terminal.unread() == typed; }));

    SystemLogRecorder log;
    PasswordOnlyServer server;
    CustomerSideOf customer(server.port());
    ASSERT_NE(customer.relayPort, 0);

    orvexcore::DesktopSession session(nullptr);
    session.start({"127.0.0.1", customer.relayPort, kServerNumber});
    const bool lost = pollUntil([&] { return session.state() == State::Lost; });
    const int unread = terminal.unread();
    terminal.closeTerminal();
    EXPECT_TRUE(lost);
    EXPECT_TRUE(pollUntil([&] { return server.challengeSent(); }));
    EXPECT_EQ(unread, typed);
    EXPECT_TRUE(log.contains(
        QStringLiteral("RFB: the customer's screen asked for a password; the session ends")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("session lost: the customer's screen asked for a password")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    session.stop();
    EXPECT_EQ(session.state(), State::Stopped);
    customer.stop();
    server.finish();
    EXPECT_EQ(server.answerBytes(), 0u);
}

}  // namespace
}  // namespace velkor::test
