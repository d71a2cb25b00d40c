#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "SilentRelay.h"
#include "ThreadState.h"
#include "ViewerAppFixture.h"
#include "relay/RelayFileService.h"
#include "viewer/connections/MVFileDataTransfer.h"
#include "viewer/connections/MVFileManager.h"
#include "viewer/connections/MVNetworkManager.h"

namespace velkor::test {
namespace {

// The file service of a session, opened when the framework confirms a transfer, serving the
// customer's side of the sim's file-service relay.
class FileService : public ViewerAppFixture {
protected:
    static constexpr std::uint32_t kServer = 7;

    void SetUp() override {
        ViewerAppFixture::SetUp();
        relayPort = relay.start(0);
        ASSERT_NE(relayPort, 0);
        viewer::MVFileManager::getInstance().setCurrentDirectory(QStringLiteral("/"));
        openMainWindow();
    }

    void TearDown() override {
        viewer::MVNetworkManager::getInstance().stopReading();
        viewer::MVFileDataTransfer::getInstance().stopReading();
        relay.stop();
        ViewerAppFixture::TearDown();
    }

    sim::RelayFileService relay;
    std::uint16_t relayPort = 0;
    sim::RelayFileService::Customer customer{relay, kServer, kWaitMs};
};

TEST_F(FileService, OpensOnTransferConfirmationAndServesTheCustomer) {
    QFile file(home.path() + "/report.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("twelve bytes");
    file.close();
    // The endpoint as the management dialogue left it: the port as a signed 16-bit number.
    setDefault(viewer::kRfbServerAddressKey, QStringLiteral("127.0.0.1"));
    setDefault(viewer::kRfbServerPortKey, static_cast<int>(static_cast<std::int16_t>(relayPort)));
    setDefault(viewer::kRfbServerNumKey, static_cast<int>(kServer));

    std::thread framework([]() {
        platform::NotificationCenter::defaultCenter().post(
            QLatin1String(orvexcore::kFileTransferConfirmed));
    });
    framework.join();
    EXPECT_EQ(defaultsValue(viewer::kAPServerIPKey).toString(), "127.0.0.1");
    EXPECT_TRUE(viewer::MVNetworkManager::getInstance().socketConnected());
    EXPECT_EQ(viewer::MVNetworkManager::getInstance().apServerPort(), relayPort);

    const auto size = customer.size("report.txt");
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, 12u);
    const auto items = customer.list();
    ASSERT_TRUE(items);
    bool listed = false;
    for (const auto& item : *items) {
        listed = listed || item.name == "report.txt";
    }
    EXPECT_TRUE(listed);
}

TEST_F(FileService, MenuAsksTheFrameworkForATransfer) {
    ASSERT_TRUE(startSession());
    RecordingDesktopView::reset();
    post(viewer::kFileTransferMenu);
    EXPECT_EQ(RecordingDesktopView::calls(), QStringList{"sendRequestFileTransfer 0"});
    EXPECT_TRUE(log->contains("sendFileTransfer"));
}

TEST_F(FileService, TheEndOfTheViewerJoinsTheServiceThreads) {
    setDefault(viewer::kRfbServerAddressKey, QStringLiteral("127.0.0.1"));
    setDefault(viewer::kRfbServerPortKey, static_cast<int>(static_cast<std::int16_t>(relayPort)));
    setDefault(viewer::kRfbServerNumKey, static_cast<int>(kServer));
    post(orvexcore::kFileTransferConfirmed);
    ASSERT_TRUE(customer.paths());
    ASSERT_TRUE(customer.openDataChannel());
    const auto command = customer.command();
    const auto data = customer.data();
    delegate.applicationWillTerminate();
    EXPECT_LT(viewer::MVNetworkManager::getInstance().fdSocket(), 0);
    EXPECT_LT(viewer::MVFileDataTransfer::getInstance().fdSocket(), 0);
    EXPECT_TRUE(command->waitClosed(kWaitMs));
    EXPECT_TRUE(data->waitClosed(kWaitMs));
}

TEST_F(FileService, TheEndOfTheViewerNeverWaitsOnASilentRelay) {
    // Joined after the relay is gone, whose closed connections end a key exchange left waiting.
    std::jthread confirmation;
    // The relay accepts the file service's connection and never answers its key exchange.
    SilentRelay silent;
    setDefault(viewer::kRfbServerAddressKey, QStringLiteral("127.0.0.1"));
    setDefault(viewer::kRfbServerPortKey,
               static_cast<int>(static_cast<std::int16_t>(silent.port())));
    setDefault(viewer::kRfbServerNumKey, static_cast<int>(kServer));
    std::atomic<pid_t> framework{0};
    confirmation = std::jthread([&framework]() {
        framework = currentThreadId();
        platform::NotificationCenter::defaultCenter().post(
            QLatin1String(orvexcore::kFileTransferConfirmed));
    });
    ASSERT_TRUE(silent.acceptOne()) << "the file service never connected to the relay";
    ASSERT_TRUE(pollUntil([&framework] { return framework != 0 && threadIsWaiting(framework); }));

    // Nothing on the end's road touches a window here, so a helper thread may take it and the
    // test sees it end.
    std::future<void> ended =
        std::async(std::launch::async, [this] { delegate.applicationWillTerminate(); });
    EXPECT_EQ(ended.wait_for(SilentRelay::kWakeBound), std::future_status::ready);
    ended.wait();
    confirmation.join();
    EXPECT_LT(viewer::MVNetworkManager::getInstance().fdSocket(), 0);
    // The framework's message thread cannot start a new connect once the viewer ends.
    EXPECT_LT(viewer::MVNetworkManager::getInstance().openAndConnect(QStringLiteral("127.0.0.1"),
                                                                     silent.port(), kServer),
              0);
}

}  // namespace
}  // namespace velkor::test
