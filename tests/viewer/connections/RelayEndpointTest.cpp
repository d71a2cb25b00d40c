// The relay endpoint's port: the record's unsigned number, kept signed in its stored forms and
// read back whole from either of them.

#include <gtest/gtest.h>

#include <cstdint>

#include "QtValuePrinters.h"
#include "viewer/connections/RelayEndpoint.h"

namespace velkor::test {
namespace {

using viewer::RelayEndpoint;

TEST(RelayEndpoint, PortIsReadBackWholeFromItsSignedStoredForms) {
    const struct {
        std::uint16_t port;
        int stored;
    } cases[] = {{0, 0},          {1, 1},          {5500, 5500}, {32767, 32767},
                 {32768, -32768}, {50000, -15536}, {65535, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const RelayEndpoint endpoint(QStringLiteral("127.0.0.1"), c.port, 7);
        EXPECT_EQ(endpoint.port(), c.port);
        EXPECT_EQ(endpoint.storedPort(), c.stored);
        const QVariant text = endpoint.dictionary().value(QLatin1String(viewer::kRfbServerPortKey));
        EXPECT_EQ(text, QVariant(QString::number(c.stored)));
        EXPECT_EQ(RelayEndpoint::portOf(text), c.port);
        EXPECT_EQ(RelayEndpoint::portOf(QVariant(c.stored)), c.port);
    }
    EXPECT_EQ(RelayEndpoint::portOf(QVariant()), 0);
    EXPECT_EQ(RelayEndpoint::portOf(QVariant(QStringLiteral("port"))), 0);
}

}  // namespace
}  // namespace velkor::test
