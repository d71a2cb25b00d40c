#include "RelayEndpoint.h"

#include <utility>

namespace velkor::viewer {

RelayEndpoint::RelayEndpoint(QString address, std::int16_t port, int serverNum)
    : address_(std::move(address)), port_(port), serverNum_(serverNum) {}

QVariantMap RelayEndpoint::dictionary() const {
    return {{QLatin1String(kRfbServerAddressKey), address_},
            {QLatin1String(kRfbServerPortKey), QString::number(port_)},
            {QLatin1String(kRfbServerNumKey), QString::number(serverNum_)}};
}

}  // namespace velkor::viewer
