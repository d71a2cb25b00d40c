#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velkor::platform {

// This machine's network interfaces under the names the product uses: "en0" stands for the
// primary interface, "pdp_ip0" for the cellular one.
class NetworkInterfaces {
public:
    // The interface of the default IPv4 route, else the first interface that is up and not
    // loopback; an empty QString when there is none.
    static QString primaryInterface();
    // The first "wwan*" interface; an empty QString when there is none.
    static QString cellularInterface();
    // The system's name for a product name: "en0" → primaryInterface(), "pdp_ip0" →
    // cellularInterface(), any other name unchanged.
    static QString systemName(const QString& productName);
    // The six bytes of the interface's hardware address; empty when it has none or is unknown.
    static QByteArray hardwareAddress(const QString& interfaceName);

    // One IP address of an interface, as numeric text.
    struct Address {
        QString interfaceName;
        bool ipv6 = false;
        QString text;
    };
    // The IPv4 and IPv6 addresses of the interfaces that are up, interface by interface in the
    // system's order.
    static std::vector<Address> upInterfaceAddresses();

    // Every IPv4 and IPv6 address of this machine's interfaces as numeric text, in the system's
    // order; empty when the list cannot be read. Thread-safe.
    static QStringList localAddresses();
    // Replaces the system's list with the handler's answer (tests); an empty function restores
    // the system's list.
    static void setLocalAddressesHandler(std::function<QStringList()> handler);
};

// The login name of the process's user in the user database; empty when it has none.
QString accountName();
// The login name of the process's user: accountName(), else $USER.
QString userName();

}  // namespace velkor::platform
