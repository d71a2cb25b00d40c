#include "RelayEndpoint.h"

#include <utility>

namespace velkor::viewer {

RelayEndpoint::RelayEndpoint(QString address, std::uint16_t port, int serverNum)
    : address_(std::move(address)), port_(port), serverNum_(serverNum) {}

int RelayEndpoint::storedPort() const {
    return static_cast<std::int16_t>(port_);
}

std::uint16_t RelayEndpoint::portOf(const QVariant& stored) {
    // Both readings of the 16 bits, signed and unsigned, give back the same port.
    return static_cast<std::uint16_t>(stored.toInt());
}

QVariantMap RelayEndpoint::dictionary() const {
    return {{QLatin1String(kRfbServerAddressKey), address_},
            {QLatin1String(kRfbServerPortKey), QString::number(storedPort())},
            {QLatin1String(kRfbServerNumKey), QString::number(serverNum_)}};
}

}  // namespace velkor::viewer
