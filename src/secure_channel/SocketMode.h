#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace velkor::secure_channel {

// Puts a descriptor into blocking or non-blocking mode; false when its flags cannot be changed.
// The channels' time-outs hold on a non-blocking socket only.
inline bool setBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 &&
           ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// Waits for the events on the descriptor at most timeoutMs in all, across interruptions; the
// poll result (0 when the bound passed).
inline int pollWithin(int fd, short events, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (r >= 0 || errno != EINTR) {
            return r;
        }
    }
}

// Connects a non-blocking descriptor, waiting up to timeoutMs for a connect that finishes later;
// whether it connected.
inline bool connectWithin(int fd, const sockaddr_in& to, int timeoutMs) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        return true;
    }
    if ((errno != EINPROGRESS && errno != EINTR) || pollWithin(fd, POLLOUT, timeoutMs) <= 0) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace velkor::secure_channel
