#pragma once

#include <chrono>
#include <cstdint>

namespace velkor::test {

// A connected TCP pair over 127.0.0.1; both descriptors are blocking and closed on destruction
// unless released.
class LoopbackPair {
public:
    LoopbackPair();
    ~LoopbackPair();
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    int client() const { return client_; }
    int server() const { return server_; }
    // Closes one side now (the peer then sees end of stream).
    void closeClient();
    void closeServer();

private:
    int client_ = -1;
    int server_ = -1;
};

// A listening TCP socket on 127.0.0.1 with a kernel-chosen port.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    int descriptor() const { return fd_; }
    // Blocks until a client connects; returns the accepted descriptor (caller closes it).
    int acceptOne() const;
    // The same, waiting at most the bound: -1 when no client came in time.
    int acceptOne(std::chrono::milliseconds bound) const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace velkor::test
