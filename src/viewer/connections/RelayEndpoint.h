#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

namespace velkor::viewer {

// Keys of the endpoint's dictionary; the same names are its MVDefaults keys.
inline constexpr char kRfbServerAddressKey[] = "rfbServerAddress";
inline constexpr char kRfbServerPortKey[] = "rfbServerPort";
inline constexpr char kRfbServerNumKey[] = "rfbServerNum";

// Where the remote screen of a session is reached: the relay address and port the management
// server reported and the relay session number. An immutable value.
//
// The port is the record's unsigned 16-bit number. Its stored forms, the dictionary's text and
// the MVDefaults number, hold it read as a signed 16-bit value (so 50000 is kept as -15536);
// portOf turns a stored form back into the port, so readers never see the sign.
class RelayEndpoint {
public:
    RelayEndpoint(QString address, std::uint16_t port, int serverNum);

    const QString& address() const { return address_; }
    std::uint16_t port() const { return port_; }
    int serverNum() const { return serverNum_; }

    // The port as the stored forms carry it.
    int storedPort() const;
    // The port of a stored form (the text or the number); 0 when it holds no number.
    static std::uint16_t portOf(const QVariant& stored);

    // "rfbServerAddress" → the address, "rfbServerPort" → "%d" of storedPort, "rfbServerNum" →
    // "%d" of the session number.
    QVariantMap dictionary() const;

private:
    QString address_;
    std::uint16_t port_;
    int serverNum_;
};

}  // namespace velkor::viewer
