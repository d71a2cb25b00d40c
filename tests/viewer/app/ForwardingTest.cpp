/*
 * Checks that commands posted to the notification center reach the recording framework double with
 * exact arguments, that tool windows open once through a segue and are then activated or fed
 * through the bus, and that commands are dropped while no session runs. Each test starts from a
 * running session whose set-up traffic has been cleared from RecordingDesktopView, the bus and the
 * log. Framework-side reports are posted from a separate thread, so results that land on the main
 * queue are awaited with waitUntil or spinEventLoop before they are checked.
 */
#include <QCursor>

#include <thread>

#include "ViewerAppFixture.h"
#include "platform/Cp949.h"
#include "viewer/app/NotifyScreenSharePauseViewController.h"
#include "viewer/app/ToolWindowSegues.h"

namespace velkor::test {
namespace {

// A session built on the recording framework double; its set-up calls are forgotten.
class Forwarding : public ViewerAppFixture {
protected:
    void SetUp() override {
        ViewerAppFixture::SetUp();
        openMainWindow();
        ASSERT_TRUE(startSession());
        // Runs set-up work still queued on the event loop before the records are cleared, so none
        // of it can land in a test's expectations afterwards.
        spinEventLoop();
        RecordingDesktopView::reset();
        bus->clear();
        log->clear();
    }

    // Posts from another thread, as the framework does, and waits until the post returned.
    static void postFromFrameworkThread(const char* name, const QVariantMap& userInfo) {
        // Name and userInfo are captured by value because the lambda runs on another thread.
        std::thread poster([name, userInfo]() {
            platform::NotificationCenter::defaultCenter().post(QLatin1String(name), nullptr,
                                                               userInfo);
        });
        // Joining makes the helper return only after post has returned on the poster thread.
        poster.join();
    }
};

// Each case resets the recorded calls, so it is compared only with what its own post produced.
// Unknown values such as "Green", "Huge" and "Five" produce no call. setDrawMode 9 falls back to
// the same mode as 0 (setWhiteBoardMode 1), and "Other" is sent like "DrawOff" (11).
TEST_F(Forwarding, CommandsReachTheFrameworkWithExactArguments) {
    struct Case {
        const char* name;
        QVariantMap userInfo;
        QStringList calls;
    };
    // Colours are packed with red in the lowest byte: Red gives 0x0000ff and Blue gives 0xff0000.
    // Line thickness maps Thin, Medium and Thick to 2, 4 and 8.
    const Case cases[] = {
        {"setRemoteControlMode", {{"param1", 1}}, {"setRemoteControlMode int 1"}},
        {"setRemoteControlMode", {{"param1", 0}}, {"setRemoteControlMode int 0"}},
        {"sendFbUpdateRequest", {}, {"sendFbUpdateRequest"}},
        {"languageTransitMenu", {}, {"sendLanguageTransit"}},
        {"getRemoteSystemInfo", {}, {"sendRequestSystemInfo"}},
        {"getRemoteProcessInfo", {}, {"sendRequestProcessInfo"}},
        {"killRemoteProcess", {{"param1", 4242}}, {"sendKillProcess 4242"}},
        {"sendUrl",
         {{"param1", QStringLiteral("https://example.com/한")}},
         {"sendUrl https://example.com/한"}},
        {"sendStopChat", {}, {"sendStopChat"}},
        {"whiteBoardCommand", {{"param1", "DrawOn"}}, {"sendDrawRequest 12 0 0 0 0 0 0x000000"}},
        {"whiteBoardCommand", {{"param1", "DrawOff"}}, {"sendDrawRequest 11 0 0 0 0 0 0x000000"}},
        {"whiteBoardCommand", {{"param1", "Other"}}, {"sendDrawRequest 11 0 0 0 0 0 0x000000"}},
        {"dualModeWhiteBoard", {}, {"sendDrawRequest 0 0 0 0 0 0 0x000000"}},
        {"setDrawColor", {{"param1", "Red"}}, {"sendDrawRequest 10 0 0 0 0 0 0x0000ff"}},
        {"setDrawColor", {{"param1", "Yellow"}}, {"sendDrawRequest 10 0 0 0 0 0 0x00ffff"}},
        {"setDrawColor", {{"param1", "Blue"}}, {"sendDrawRequest 10 0 0 0 0 0 0xff0000"}},
        {"setDrawColor", {{"param1", "Black"}}, {"sendDrawRequest 10 0 0 0 0 0 0x000000"}},
        {"setDrawColor", {{"param1", "Green"}}, {}},
        {"setDrawLineThickness", {{"param1", "Thin"}}, {"sendDrawRequest 9 0 0 0 0 2 0x000000"}},
        {"setDrawLineThickness", {{"param1", "Medium"}}, {"sendDrawRequest 9 0 0 0 0 4 0x000000"}},
        {"setDrawLineThickness", {{"param1", "Thick"}}, {"sendDrawRequest 9 0 0 0 0 8 0x000000"}},
        {"setDrawLineThickness", {{"param1", "Huge"}}, {}},
        {"clearDrawImage", {}, {"sendDrawRequest 8 0 0 0 0 0 0x000000"}},
        {"setDrawMode", {{"param1", 0}}, {"setWhiteBoardMode 1"}},
        {"setDrawMode", {{"param1", 1}}, {"setWhiteBoardMode 3"}},
        {"setDrawMode", {{"param1", 2}}, {"setWhiteBoardMode 5"}},
        {"setDrawMode", {{"param1", 3}}, {"setWhiteBoardMode 6"}},
        {"setDrawMode", {{"param1", 9}}, {"setWhiteBoardMode 1"}},
        {"displayMonitorSelect", {{"param1", "All"}}, {"sendRequestShareChange 0 0 0 0 0"}},
        {"displayMonitorSelect", {{"param1", "One"}}, {"sendRequestShareChange 3 0 0 0 0"}},
        {"displayMonitorSelect", {{"param1", "Two"}}, {"sendRequestShareChange 3 0 1 0 0"}},
        {"displayMonitorSelect", {{"param1", "Three"}}, {"sendRequestShareChange 3 0 2 0 0"}},
        {"displayMonitorSelect", {{"param1", "Four"}}, {"sendRequestShareChange 3 0 3 0 0"}},
        {"displayMonitorSelect", {{"param1", "Five"}}, {}},
        {"laserPointerModeOff", {}, {"setLaserPointerMode 0"}},
        {"fileTransferMenu", {}, {"sendRequestFileTransfer 0"}},
        {"zoomMenuCommand", {{"param1", 0}}, {"scale 1"}},
        {"stopRemoteViewer", {}, {"stopRemoteViewer"}},
    };
    for (const Case& c : cases) {
        RecordingDesktopView::reset();
        post(c.name, c.userInfo);
        // The failure message names the command and its param1, so a failing row of the table can
        // be found.
        EXPECT_EQ(RecordingDesktopView::calls(), c.calls)
            << c.name << " " << c.userInfo.value("param1").toString().toStdString();
    }
}

TEST_F(Forwarding, LaserPointerOnSwitchesTheFrameworkOnTheMainQueue) {
    post("laserPointerModeOn");
    // The switch is queued, not sent during the post, so nothing is recorded right after post
    // returns.
    EXPECT_TRUE(RecordingDesktopView::calls().isEmpty());
    ASSERT_TRUE(waitUntil([]() { return !RecordingDesktopView::calls().isEmpty(); }));
    EXPECT_EQ(RecordingDesktopView::calls(), QStringList{"setLaserPointerMode 1"});
    post("laserPointerModeOff");
    // Turning the pointer off restores the arrow cursor on the desktop view.
    EXPECT_EQ(controller->desktopView()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Forwarding, WhiteboardOnOpensThePalette) {
    post("whiteBoardCommand", {{"param1", "DrawOn"}});
    ASSERT_TRUE(waitUntil([this]() { return performedSegues().contains("DrawViewController"); }));
    post("whiteBoardCommand", {{"param1", "DrawOff"}});
    spinEventLoop();
    // DrawOff sends its request without performing the palette segue again, so the count stays at
    // one.
    EXPECT_EQ(performedSegues().count("DrawViewController"), 1);
}

TEST_F(Forwarding, ChatOpensOnceAndThenActivates) {
    post("chattingViewController");
    ASSERT_TRUE(
        waitUntil([this]() { return performedSegues().contains("ChattingViewController"); }));
    // The first chat request both opens the window and tells the framework to start chatting.
    EXPECT_EQ(RecordingDesktopView::calls(), QStringList{"sendStartChat"});
    setDefault(viewer::kChattingServicingKey, "ON");
    post("chattingViewController");
    spinEventLoop();
    // With the servicing flag "ON", the request is only logged and turned into one
    // chattingActivate, with no second segue.
    EXPECT_TRUE(log->contains("chatting is already serviced"));
    EXPECT_EQ(bus->count("chattingActivate"), 1);
    EXPECT_EQ(performedSegues().count("ChattingViewController"), 1);
}

// Two requests before the first one's window opens (two display reports close together with
// "open chat automatically" on) open one chat window and then bring it forward.
TEST_F(Forwarding, ChatRequestsCloseTogetherOpenOneWindow) {
    // The chat window marks itself open as it loads, as the real one does.
    platform::Storyboard::main().registerSegue(
        QLatin1String(viewer::kChattingViewControllerSegue),
        recordingSegue(viewer::kChattingViewControllerSegue, []() {
            // The segue sets the servicing flag itself and presents no window. The second request
            // therefore finds the flag set and activates the window instead of opening another.
            setDefault(viewer::kChattingServicingKey, "ON");
            return static_cast<platform::Window*>(nullptr);
        }));
    post("chattingViewController");
    post("chattingViewController");
    ASSERT_TRUE(waitUntil([this]() { return bus->count("chattingActivate") == 1; }));
    spinEventLoop();
    EXPECT_EQ(performedSegues().count("ChattingViewController"), 1);
    // sendStartChat is sent once even though two requests were posted.
    EXPECT_EQ(RecordingDesktopView::calls(), QStringList{"sendStartChat"});
}

TEST_F(Forwarding, UrlWindowOpensOnceAndThenActivates) {
    post("sendUrlMenu");
    ASSERT_TRUE(
        waitUntil([this]() { return performedSegues().contains("UrlSendViewController"); }));
    setDefault(viewer::kKeySendUrlKey, "ON");
    post("sendUrlMenu");
    spinEventLoop();
    // Once the URL window's key is "ON", a repeat request only posts keySendUrlActive.
    EXPECT_EQ(bus->count("keySendUrlActive"), 1);
    EXPECT_EQ(performedSegues().count("UrlSendViewController"), 1);
}

TEST_F(Forwarding, ProcessListOpensTheWindowOnceAndFeedsTheRest) {
    // Ten processes of one list, from the framework's thread.
    for (int pid = 1; pid <= 10; ++pid) {
        postFromFrameworkThread(
            "remoteSystemProcessViewer",
            {{"param1", QStringLiteral("C:\\bin\\p%1.exe").arg(pid)}, {"param2", pid}});
    }
    // The first process opens the window through the defaults, so only the remaining nine of the
    // ten arrive as bus updates.
    ASSERT_TRUE(waitUntil([this]() { return bus->count("updateRemoteProcessInfo") == 9; }));
    spinEventLoop();
    EXPECT_EQ(performedSegues().count("RemoteProcessInfoViewController"), 1);
    EXPECT_EQ(bus->count("updateRemoteProcessInfo"), 9);
    // The opening entry, p1 with pid 1, is stored in the defaults for the new window to read, and
    // the viewer-on key is set.
    EXPECT_EQ(defaultsValue(viewer::kRemoteProcessInfoKey).toString(), "C:\\bin\\p1.exe");
    EXPECT_EQ(defaultsValue(viewer::kRemoteProcessPidKey).toInt(), 1);
    EXPECT_EQ(defaultsValue(viewer::kRemoteProcessInfoViewerOnKey).toString(), "ON");
    // Updates keep their order: the last one carries pid 10.
    EXPECT_EQ(bus->last("updateRemoteProcessInfo")->userInfo.value("param2").toInt(), 10);

    // A refresh request clears the window through one refreshRemoteProcessInfo and asks the
    // framework again.
    post("getRemoteProcessInfo");
    EXPECT_EQ(bus->names({"refreshRemoteProcessInfo"}).size(), 1);
    EXPECT_EQ(RecordingDesktopView::calls().last(), "sendRequestProcessInfo");
}

TEST_F(Forwarding, SystemInformationOpensTheWindowOrUpdatesIt) {
    const QVariantMap info{{"param1", "OS: Test"}, {"param2", "customer-pc"}};
    postFromFrameworkThread("remoteSystemInfoViewer", info);
    ASSERT_TRUE(waitUntil(
        [this]() { return performedSegues().contains("RemoteSystemInfoViewController"); }));
    EXPECT_EQ(defaultsValue(viewer::kRemoteSystemInfoKey).toString(), "OS: Test");
    EXPECT_EQ(defaultsValue(viewer::kRemoteSystemNameKey).toString(), "customer-pc");
    setDefault(viewer::kRemoteSystemInfoViewerOnKey, "ON");
    postFromFrameworkThread("remoteSystemInfoViewer", info);
    // With the viewer-on key set, a second report is forwarded unchanged as an update instead of
    // performing the segue again.
    ASSERT_TRUE(waitUntil([this]() { return bus->count("updateRemteSystemInfo") == 1; }));
    EXPECT_EQ(bus->last("updateRemteSystemInfo")->userInfo, info);
    spinEventLoop();
    EXPECT_EQ(performedSegues().count("RemoteSystemInfoViewController"), 1);
}

TEST_F(Forwarding, ScreenSharePauseShowsOrClosesTheNotice) {
    struct Case {
        int mode;
        bool shows;
    };
    // Mode 1 shows the pause notice; every other mode shown, 0 or 2, closes it.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        bus->clear();
        {
            // The recorded segues are shared with the recording segues, so they are cleared under
            // the same mutex.
            std::lock_guard lock(seguesMutex);
            segues.clear();
        }
        postFromFrameworkThread("screenSharePauseMode", {{"param1", c.mode}});
        spinEventLoop();
        if (c.shows) {
            ASSERT_TRUE(waitUntil(
                [this]() { return performedSegues().contains("NotifyScreenSharePauseSegue"); }));
            EXPECT_EQ(bus->count("screenShareWindowClose"), 0);
        } else {
            ASSERT_TRUE(waitUntil([this]() { return bus->count("screenShareWindowClose") == 1; }))
                << c.mode;
            EXPECT_TRUE(performedSegues().isEmpty()) << c.mode;
        }
        // Every report is logged with its mode, whichever branch it takes.
        EXPECT_TRUE(viewerLogTexts().contains(QStringLiteral("notifyScreenPuase=%1").arg(c.mode)));
    }
}

// However often the customer's side reports a pause, one notice is shown; once sharing resumes
// and the notice has closed, the next pause shows one again.
TEST_F(Forwarding, RepeatedPauseReportsShowOneNotice) {
    // This segue presents a real notice window, so open notices can be counted among the
    // application's windows.
    platform::Storyboard::main().registerSegue(
        QLatin1String(viewer::kNotifyScreenSharePauseSegue),
        recordingSegue(viewer::kNotifyScreenSharePauseSegue, []() {
            return platform::Storyboard::present(new viewer::NotifyScreenSharePauseViewController,
                                                 platform::Storyboard::Presentation::Window);
        }));
    // Counts the open windows whose content is a pause notice.
    const auto notices = []() {
        int shown = 0;
        for (platform::Window* open : platform::Application::shared().openWindows()) {
            shown += qobject_cast<viewer::NotifyScreenSharePauseViewController*>(
                         open->contentViewController()) != nullptr;
        }
        return shown;
    };
    for (int report = 0; report < 3; ++report) {
        postFromFrameworkThread("screenSharePauseMode", {{"param1", 1}});
    }
    // Three pause reports in a row must leave exactly one notice and one segue.
    ASSERT_TRUE(waitUntil([&notices]() { return notices() == 1; }));
    spinEventLoop();
    EXPECT_EQ(notices(), 1);
    EXPECT_EQ(performedSegues().count("NotifyScreenSharePauseSegue"), 1);

    postFromFrameworkThread("screenSharePauseMode", {{"param1", 0}});
    ASSERT_TRUE(waitUntil([&notices]() { return notices() == 0; }));
    postFromFrameworkThread("screenSharePauseMode", {{"param1", 1}});
    ASSERT_TRUE(waitUntil([&notices]() { return notices() == 1; }));
    // After a resume has closed the notice, a new pause performs the segue a second time.
    EXPECT_EQ(performedSegues().count("NotifyScreenSharePauseSegue"), 2);
}

TEST_F(Forwarding, CommandsBeforeASessionAreDropped) {
    // Closing and reopening the main window leaves it with no session, so every command below is
    // dropped before it reaches the framework.
    closeMainWindow();
    openMainWindow();
    RecordingDesktopView::reset();
    for (const char* name : {"sendFbUpdateRequest", "clearDrawImage", "getRemoteSystemInfo",
                             "fileTransferMenu", "stopRemoteViewer"}) {
        post(name);
    }
    post("sendChatMessage", {{"message", "hi"}});
    post("displayMonitorSelect", {{"param1", "One"}});
    spinEventLoop();
    EXPECT_TRUE(RecordingDesktopView::calls().isEmpty());
}

struct ChatCase {
    const char* name;
    QString text;
    // The framework receives these bytes, then "\n" and a NUL.
    QByteArray expected;  // the bytes before the line feed
};

// Text is encoded in code page 949 and cut to at most 2046 bytes, so with "\n" and NUL the message
// fits 2048. Characters outside the code page become "?", and a NUL ends the text early ("ab").
TEST_F(Forwarding, ChatTextReachesTheFrameworkInCodePage949) {
    const QString korean = QStringLiteral("안녕하세요");
    const QByteArray koreanBytes = platform::Cp949::encode(korean);
    // Five syllables in ten bytes confirm two bytes per character, which the length cases below
    // depend on.
    ASSERT_EQ(koreanBytes.size(), 10);
    // 1023 two-byte characters fill 2046 bytes exactly. "x" plus 1022 characters is 2045 bytes,
    // and one more would make 2047, so the cut falls before that character instead of splitting
    // it.
    const ChatCase cases[] = {
        {"one character", "a", "a"},
        {"Korean", korean, koreanBytes},
        {"not in the code page", QStringLiteral("a😀b"), "a?b"},
        {"NUL inside", QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd"), "ab"},
        {"longest ASCII", QString(2046, u'x'), QByteArray(2046, 'x')},
        {"too long ASCII", QString(3000, u'y'), QByteArray(2046, 'y')},
        // 1023 Korean characters fill 2046 bytes; one more does not fit.
        {"longest Korean", QString(1023, QChar(0xD55C)),
         platform::Cp949::encode(QString(1023, QChar(0xD55C)))},
        {"Korean cut at a character", QStringLiteral("x") + QString(1100, QChar(0xD55C)),
         "x" + platform::Cp949::encode(QString(1022, QChar(0xD55C)))},
    };
    for (const ChatCase& c : cases) {
        RecordingDesktopView::reset();
        post("sendChatMessage", {{"message", c.text}});
        ASSERT_EQ(RecordingDesktopView::calls(), QStringList{"sendChatMessage"}) << c.name;
        const QByteArray sent = RecordingDesktopView::lastChat();
        EXPECT_EQ(sent, c.expected + "\n" + QByteArray(1, '\0')) << c.name;
        // The cases above keep every sent message within 2048 bytes.
        EXPECT_LE(sent.size(), 2048) << c.name;
        // The buffer is 2048 bytes for every case, even for the single "a".
        const QByteArray buffer = viewer::DesktopViewController::chatMessageBuffer(c.text);
        EXPECT_EQ(buffer.size(), 2048) << c.name;
    }
}

}  // namespace
}  // namespace velkor::test
