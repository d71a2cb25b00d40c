#include <netinet/in.h>
#include <sys/socket.h>

#include "DeskFixture.h"
#include "LoopbackPair.h"
#include "SilentRelay.h"

namespace velkor::test {
namespace {

using LifecycleTest = DeskFixture;
using State = orvexcore::DesktopSession::State;

TEST_F(LifecycleTest, StopIsSafeBeforeASessionAndTwice) {
    orvexcore::OSXDesktopView bare;
    bare.stopRemoteViewer();
    bare.stopRemoteViewer();
    buildView();
    view->stopRemoteViewer();
    view->sendChatMessage("dropped\n");
    view->sendKillProcess(1);
    EXPECT_TRUE(desk.kills().empty());
}

TEST_F(LifecycleTest, StopJoinsEveryThreadTheSessionStarted) {
    startSession();
    // The bridge (two), the RFB client and the messages (two); the connecting thread has ended.
    EXPECT_TRUE(waitUntil([] { return frameworkThreads() == 5; })) << frameworkThreads();
    view->stopRemoteViewer();
    EXPECT_EQ(frameworkThreadsAfterStop(), 0);
    EXPECT_EQ(session().state(), State::Stopped);
    EXPECT_TRUE(
        waitUntil([&] { return desk.openChannels(orvexcore::protocol::kScreenChannelJoin) == 0; }));
    view->stopRemoteViewer();
    EXPECT_EQ(frameworkThreadsAfterStop(), 0);
    // Commands after the end are dropped.
    view->sendRequestProcessInfo();
    view->sendFbUpdateRequest();
}

TEST_F(LifecycleTest, StopFromAHandlerOnTheFrameworksThreadDoesNotWaitForItself) {
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(orvexcore::kRemoteDisplayInfo), nullptr,
        [this](const platform::Notification&) { view->stopRemoteViewer(); });
    buildView();
    view->setCallback(core);
    EXPECT_TRUE(waitUntil([&] { return session().state() == State::Stopped; }));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    view->stopRemoteViewer();
    EXPECT_EQ(frameworkThreadsAfterStop(), 0);
}

TEST_F(LifecycleTest, StopFromAHandlerWhileTheMainThreadStopsToo) {
    std::mutex mutex;
    std::condition_variable changed;
    bool handlerWaiting = false;
    bool mainStopping = false;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(orvexcore::kRemoteDisplayInfo), nullptr,
        [&](const platform::Notification&) {
            std::unique_lock lock(mutex);
            handlerWaiting = true;
            changed.notify_all();
            changed.wait_for(lock, kWait, [&] { return mainStopping; });
            lock.unlock();
            view->stopRemoteViewer();
        });
    buildView();
    view->setCallback(core);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kWait, [&] { return handlerWaiting; }));
        mainStopping = true;
        changed.notify_all();
    }
    view->stopRemoteViewer();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(frameworkThreadsAfterStop(), 0);
}

TEST_F(LifecycleTest, StopWhileConnectingEndsTheConnect) {
    // A relay that accepts and never answers the key exchange.
    SilentRelay silent;
    buildView();
    view->setPort(silent.port());
    view->setCallback(core);
    ASSERT_TRUE(silent.acceptOne()) << "the framework never connected to the relay";
    EXPECT_EQ(frameworkThreads(), 1);  // the connecting thread, waiting in the key exchange
    view->stopRemoteViewer();
    EXPECT_EQ(frameworkThreadsAfterStop(), 0);
}

TEST_F(LifecycleTest, LostVncServerEndsTheSessionAndANewOneCanBeBuilt) {
    SystemLogRecorder log;
    startSession();
    ASSERT_EQ(desk.dropScreens(), 1);
    ASSERT_TRUE(waitUntil([&] { return view->connectionLost(); }));
    EXPECT_TRUE(log.containsStartingWith(QStringLiteral("session lost: ")));
    EXPECT_FALSE(view->captureFullImage().isNull());
    view->stopRemoteViewer();
    EXPECT_EQ(frameworkThreadsAfterStop(), 0);

    view.reset();
    startSession();
    EXPECT_FALSE(view->connectionLost());
    EXPECT_FALSE(view->captureFullImage().isNull());
}

TEST_F(LifecycleTest, UnreachableRelayIsReportedAsLost) {
    SystemLogRecorder log;
    std::uint16_t closedPort = 0;
    {
        LoopbackListener gone;
        closedPort = gone.port();
    }
    buildView();
    view->setPort(closedPort);
    view->setCallback(core);
    ASSERT_TRUE(waitUntil([&] { return view->connectionLost(); }));
    EXPECT_TRUE(
        log.containsStartingWith(QStringLiteral("screen channel: connect error 127.0.0.1[")));
    EXPECT_TRUE(view->captureFullImage().isNull());
}

TEST_F(LifecycleTest, RelayClosingEndsTheSession) {
    startSession();
    desk.closeChannels(orvexcore::protocol::kMessageChannelJoin);
    ASSERT_TRUE(waitUntil([&] { return view->connectionLost(); }));
    // The whole session winds down: the screen channel closes too.
    EXPECT_TRUE(
        waitUntil([&] { return desk.openChannels(orvexcore::protocol::kScreenChannelJoin) == 0; }));
}

}  // namespace
}  // namespace velkor::test
