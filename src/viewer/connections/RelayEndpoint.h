#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace velkor::viewer {

// Keys of the endpoint's dictionary; the same names are its MVDefaults keys.
inline constexpr char kRfbServerAddressKey[] = "rfbServerAddress";
inline constexpr char kRfbServerPortKey[] = "rfbServerPort";
inline constexpr char kRfbServerNumKey[] = "rfbServerNum";

// Where the remote screen of a session is reached: the relay address and port the management
// server reported and the relay session number. An immutable value; its dictionary form holds
// three texts, the port as the signed 16-bit value the record carries (so 50000 reads -15536).
class RelayEndpoint {
public:
    RelayEndpoint(QString address, std::int16_t port, int serverNum);

    const QString& address() const { return address_; }
    std::int16_t port() const { return port_; }
    int serverNum() const { return serverNum_; }

    // "rfbServerAddress" → the address, "rfbServerPort" → "%d" of the port, "rfbServerNum" →
    // "%d" of the session number.
    QVariantMap dictionary() const;

private:
    QString address_;
    std::int16_t port_;
    int serverNum_;
};

}  // namespace velkor::viewer
