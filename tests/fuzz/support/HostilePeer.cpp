#include "HostilePeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::fuzz {
namespace {

void drain(int descriptor) {
    char sink[4096];
    for (;;) {
        const ssize_t r = ::read(descriptor, sink, sizeof sink);
        if (r == 0 || (r < 0 && errno != EINTR)) {
            return;
        }
    }
}

}  // namespace

HostilePeer::HostilePeer(int descriptor, std::string bytes)
    : HostilePeer(
          descriptor, [](int) { return true; }, std::move(bytes)) {}

HostilePeer::HostilePeer(int descriptor, std::function<bool(int)> prelude, std::string bytes)
    : fd_(descriptor) {
    thread_ = std::thread([this, first = std::move(prelude), wire = std::move(bytes)] {
        if (!first(fd_)) {
            ::shutdown(fd_, SHUT_WR);
            drain(fd_);
            return;
        }
        // The reader's replies are drained while the bytes go out, so neither side can stall
        // the other on a full socket buffer.
        std::thread draining([this] { drain(fd_); });
        writeAll(fd_, wire);
        ::shutdown(fd_, SHUT_WR);
        draining.join();
    });
}

HostilePeer::~HostilePeer() {
    waitForReaderToFinish();
    ::close(fd_);
}

void HostilePeer::waitForReaderToFinish() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace velkor::fuzz
