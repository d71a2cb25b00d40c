#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkor::platform {

// The kernel's IPv4 routing table (/proc/net/route).
class RouteTable {
public:
    // Interface of the first default route that is up; an empty QString when there is none;
    // nullopt when the table cannot be read.
    static std::optional<QString> defaultRouteInterface();
    // The same for a table's text (header line, then one route per line).
    static QString defaultRouteInterface(const QByteArray& table);
};

}  // namespace velkor::platform
