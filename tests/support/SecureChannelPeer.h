#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackPair.h"
#include "secure_channel/CryptoSocket.h"

namespace velkor::test {

// Two CryptoSockets over a loopback TCP pair: the client runs the connecting role of the key
// exchange while a thread runs the accepting role on the server side, as a management server or
// relay does.
struct SecurePair {
    LoopbackPair pair;
    secure_channel::CryptoSocket client;
    secure_channel::CryptoSocket server;

    // Runs both roles; true when both report success.
    bool exchange();
};

// Captures the secure channel's log lines while alive.
class ChannelLogCapture {
public:
    ChannelLogCapture();
    ~ChannelLogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velkor::test
