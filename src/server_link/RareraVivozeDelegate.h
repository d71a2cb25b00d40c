#pragma once

namespace velkor::server_link {

// Told by RareraVivoze when a waiting listener accepted a connection. Called on the listener's
// own thread.
class RareraVivozeDelegate {
public:
    virtual ~RareraVivozeDelegate() = default;
    virtual void incomingAccepted() = 0;
};

}  // namespace velkor::server_link
