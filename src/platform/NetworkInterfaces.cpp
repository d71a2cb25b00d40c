#include "NetworkInterfaces.h"

#include <QNetworkInterface>

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "RouteTable.h"

namespace velkor::platform {
namespace {

constexpr char kPrimaryName[] = "en0";
constexpr char kCellularName[] = "pdp_ip0";
constexpr char kCellularPrefix[] = "wwan";
constexpr int kHardwareAddressBytes = 6;

}  // namespace

QString NetworkInterfaces::primaryInterface() {
    const std::optional<QString> routed = RouteTable::defaultRouteInterface();
    if (routed && !routed->isEmpty()) {
        return *routed;
    }
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack)) {
            return iface.name();
        }
    }
    return {};
}

QString NetworkInterfaces::cellularInterface() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.name().startsWith(QLatin1String(kCellularPrefix))) {
            return iface.name();
        }
    }
    return {};
}

QString NetworkInterfaces::systemName(const QString& productName) {
    if (productName == QLatin1String(kPrimaryName)) {
        return primaryInterface();
    }
    if (productName == QLatin1String(kCellularName)) {
        return cellularInterface();
    }
    return productName;
}

QByteArray NetworkInterfaces::hardwareAddress(const QString& interfaceName) {
    if (interfaceName.isEmpty()) {
        return {};
    }
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(interfaceName);
    // "AA:BB:CC:DD:EE:FF"
    const QByteArray bytes = QByteArray::fromHex(iface.hardwareAddress().toLatin1());
    if (bytes.size() != kHardwareAddressBytes) {
        return {};
    }
    return bytes;
}

QString userName() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return qEnvironmentVariable("USER");
}

}  // namespace velkor::platform
