#include "platform/NetworkInterfaces.h"

#include <gtest/gtest.h>

#include <QNetworkInterface>

#include <pwd.h>
#include <unistd.h>

#include "platform/RouteTable.h"

using velkor::platform::NetworkInterfaces;

namespace {

TEST(NetworkInterfaces, ProductNamesMapToThisMachinesInterfaces) {
    EXPECT_EQ(NetworkInterfaces::systemName("en0"), NetworkInterfaces::primaryInterface());
    EXPECT_EQ(NetworkInterfaces::systemName("pdp_ip0"), NetworkInterfaces::cellularInterface());
    EXPECT_EQ(NetworkInterfaces::systemName("lo"), "lo");

    const QString primary = NetworkInterfaces::primaryInterface();
    const auto routed = velkor::platform::RouteTable::defaultRouteInterface();
    if (routed && !routed->isEmpty()) {
        EXPECT_EQ(primary, *routed);
    } else if (!primary.isEmpty()) {
        const QNetworkInterface iface = QNetworkInterface::interfaceFromName(primary);
        EXPECT_TRUE(iface.flags().testFlag(QNetworkInterface::IsUp));
        EXPECT_FALSE(iface.flags().testFlag(QNetworkInterface::IsLoopBack));
    }
}

TEST(NetworkInterfaces, HardwareAddressIsSixBytesOrNothing) {
    EXPECT_TRUE(NetworkInterfaces::hardwareAddress("no-such-if0").isEmpty());
    EXPECT_TRUE(NetworkInterfaces::hardwareAddress("").isEmpty());
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const QByteArray mac = NetworkInterfaces::hardwareAddress(iface.name());
        EXPECT_TRUE(mac.isEmpty() || mac.size() == 6) << iface.name().toStdString();
        if (mac.size() == 6) {
            EXPECT_EQ(mac.toHex(':').toUpper(), iface.hardwareAddress().toLatin1().toUpper());
        }
    }
}

TEST(NetworkInterfaces, UserNameIsTheProcessOwnersLoginName) {
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(velkor::platform::userName(), QString::fromLocal8Bit(entry->pw_name));
}

}  // namespace
