#pragma once

#include <cstdint>

#include "customer/CustomerDesk.h"
#include "relay/RelayFileService.h"

namespace velkor::test {

// The customer's side on loopback in front of an RFB server of the test's own: the sim's relay
// and its customer desk, which joins the screen channel to that server. Stopped when it goes.
class CustomerSideOf {
public:
    explicit CustomerSideOf(std::uint16_t rfbPort) : relayPort(relay.start(0)) {
        desk.attach(relay);
        desk.setVncServer("127.0.0.1", rfbPort);
    }
    ~CustomerSideOf() { stop(); }
    CustomerSideOf(const CustomerSideOf&) = delete;
    CustomerSideOf& operator=(const CustomerSideOf&) = delete;

    void stop() {
        desk.stop();
        relay.stop();
    }

    sim::RelayFileService relay;
    sim::CustomerDesk desk;
    // 0 when the relay could not listen.
    const std::uint16_t relayPort;
};

}  // namespace velkor::test
