#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "SocketIo.h"

namespace velkor::fuzz {

// The far end of a loopback connection played by the fuzzer's bytes: a thread writes them all,
// shuts its sending side down (the reader then meets the end of the stream) and reads whatever
// the reader sends until the reader closes or shuts down its side.
//
// Ownership: owns the descriptor; the destructor waits for the thread and closes it.
class HostilePeer {
public:
    HostilePeer(int descriptor, std::string bytes);
    // As above after a prelude that runs on the peer's thread first (a key exchange, say); the
    // bytes are not sent when it fails.
    HostilePeer(int descriptor, std::function<bool(int)> prelude, std::string bytes);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // Waits until the reader has closed its side: it has read what it wanted and given up.
    void waitForReaderToFinish();

private:
    int fd_;
    std::thread thread_;
};

// The peers write and read with the tests' own bounded socket helpers.
using test::readExactly;
using test::writeAll;

}  // namespace velkor::fuzz
