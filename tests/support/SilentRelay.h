#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "LoopbackPair.h"
#include "WaitUntil.h"
#include "secure_channel/SecureChannelProtocol.h"

namespace velkor::test {

// A relay that accepts connections and never says a word: a key exchange against it waits the
// channel's whole time-out unless a stop wakes it. The connections stay open until the relay is
// destroyed.
class SilentRelay {
public:
    // A stop or an end that returns within this bound was woken, not timed out: it is generous
    // for a loaded machine and far below the time-out it must not wait for.
    static constexpr std::chrono::seconds kWakeBound{20};
    static_assert(kWakeBound * 2 <= std::chrono::milliseconds(secure_channel::kDefaultTimeoutMs));

    SilentRelay() = default;
    ~SilentRelay();
    SilentRelay(const SilentRelay&) = delete;
    SilentRelay& operator=(const SilentRelay&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // Takes the next connection, waiting for it at most the bound; false when none came.
    bool acceptOne(std::chrono::milliseconds bound = kWaitBound);

private:
    LoopbackListener listener_;
    std::vector<int> accepted_;
};

}  // namespace velkor::test
