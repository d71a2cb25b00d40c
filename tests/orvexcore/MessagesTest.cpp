#include <QByteArray>
#include <QMouseEvent>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <climits>

#include "DeskFixture.h"
#include "common/SimCp949.h"
#include "control/SimControl.h"
#include "platform/Cp949.h"

namespace velkor::test {
namespace {

namespace p = orvexcore::protocol;
using MessagesTest = DeskFixture;
using Entry = NotificationLog::Entry;

std::vector<std::int32_t> fields(const std::string& body, int count) {
    p::BodyReader r(body);
    std::vector<std::int32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(r.i32());
    }
    return out;
}

TEST_F(MessagesTest, ChatTravelsBothWaysAndCustomerEventsArrive) {
    startSession();
    // As the chat window sends it: code page 949, a line feed, a NUL.
    QByteArray text = platform::Cp949::encode(QStringLiteral("안녕하세요"));
    text.append('\n');
    view->sendChatMessage(text.constData());
    ASSERT_TRUE(waitForRecords(p::kChatText, 1));
    EXPECT_EQ(recordedBodies(p::kChatText)[0], text.toStdString());
    const Entry echo = notifications.waitFor(orvexcore::kReceiveChatMessage);
    EXPECT_EQ(echo.userInfo.value("message").toString(), QStringLiteral("안녕하세요"));

    notifications.clear();
    ASSERT_EQ(desk.sendChat("반가워요 customer"), 1);
    EXPECT_EQ(
        notifications.waitFor(orvexcore::kReceiveChatMessage).userInfo.value("message").toString(),
        QStringLiteral("반가워요 customer"));

    ASSERT_EQ(desk.closeChat(), 1);
    EXPECT_FALSE(notifications.waitFor(orvexcore::kReceiceChatCommand).name.isEmpty());
    ASSERT_EQ(desk.requestThumbnail(), 1);
    const Entry thumbnail = notifications.waitFor(orvexcore::kCaptureThumbnailCommand);
    EXPECT_FALSE(thumbnail.name.isEmpty());
    EXPECT_NE(thumbnail.thread, std::this_thread::get_id());
}

TEST_F(MessagesTest, ProcessListHasOneNotificationPerProcess) {
    startSession();
    const pid_t clock = desktop.clockPid();
    ASSERT_GT(clock, 0);
    view->sendRequestProcessInfo();
    // The programs of the customer's desktop are listed, the clock and the terminal among them.
    for (pid_t wanted : {clock, desktop.terminalPid()}) {
        EXPECT_FALSE(notifications
                         .waitFor(orvexcore::kRemoteSystemProcessViewer,
                                  [&](const Entry& e) {
                                      return e.userInfo.value("param2").toInt() == wanted;
                                  })
                         .name.isEmpty());
    }
    std::set<int> seen;
    for (const Entry& e : notifications.named(orvexcore::kRemoteSystemProcessViewer)) {
        const int pid = e.userInfo.value("param2").toInt();
        EXPECT_TRUE(seen.insert(pid).second) << "pid listed twice: " << pid;
        EXPECT_FALSE(e.userInfo.value("param1").toString().isEmpty());
        if (pid == clock) {
            EXPECT_TRUE(e.userInfo.value("param1").toString().endsWith(QLatin1String("xclock")));
        }
    }
}

TEST_F(MessagesTest, KillEndsOnlyProgramsTheSimStarted) {
    startSession();
    const pid_t clock = desktop.clockPid();
    const pid_t stranger = sim::VncDesktop::spawn({"sleep", "600"}, {});
    ASSERT_GT(stranger, 0);
    struct Case {
        pid_t pid;
        bool ended;
    };
    const std::vector<Case> cases = {
        {clock, true}, {stranger, false}, {::getpid(), false}, {1, false}, {-5, false}};
    for (const Case& c : cases) {
        view->sendKillProcess(c.pid);
    }
    ASSERT_TRUE(waitUntil([&] { return desk.kills().size() == cases.size(); }));
    const auto kills = desk.kills();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].pid);
        EXPECT_EQ(kills[i].pid, cases[i].pid);
        EXPECT_EQ(kills[i].ended, cases[i].ended);
    }
    EXPECT_NE(::kill(clock, 0), 0) << "the clock still runs";
    EXPECT_EQ(::kill(stranger, 0), 0) << "a process the sim did not start was ended";
    sim::VncDesktop::endChild(stranger);
}

TEST_F(MessagesTest, SystemReportHasTheSevenFieldsAndTheComputerName) {
    startSession();
    view->sendRequestSystemInfo();
    const Entry report = notifications.waitFor(orvexcore::kRemoteSystemInfoViewer);
    ASSERT_FALSE(report.name.isEmpty());
    const QString text = report.userInfo.value("param1").toString();
    ASSERT_TRUE(text.endsWith(QLatin1Char('^')));
    const QStringList parts = text.left(text.size() - 1).split(QLatin1Char('^'));
    ASSERT_EQ(parts.size(), 7) << text.toStdString();
    for (const QString& field : parts) {
        EXPECT_FALSE(field.isEmpty());
        EXPECT_LE(field.toUtf8().size(), 511);
    }
    EXPECT_EQ(parts[5].toStdString(), std::string(::getpwuid(::getuid())->pw_name));
    EXPECT_TRUE(parts[6].startsWith(QLatin1String("Xvnc 1024x768"))) << parts[6].toStdString();
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(report.userInfo.value("param2").toString().toStdString(), std::string(host));
}

TEST_F(MessagesTest, SystemReportReachesTheViewerAsTheBytesTheCustomerSent) {
    namespace p = orvexcore::protocol;
    startSession();
    // A field that is not UTF-8: the system information window shows it empty only when it
    // still sees the bytes.
    const std::string report = "cpu^\xff\xfe memory^disk^";
    std::string body;
    p::putLe(body, report.size(), 2);
    body += report + "host";
    std::string frame;
    p::putLe(frame, p::kSystemInfo, 2);
    p::putLe(frame, body.size(), 4);
    ASSERT_EQ(desk.sendRawMessage(frame + body), 1);
    const Entry posted = notifications.waitFor(orvexcore::kRemoteSystemInfoViewer);
    ASSERT_FALSE(posted.name.isEmpty());
    EXPECT_EQ(posted.userInfo.value("param1").toByteArray(),
              QByteArray(report.data(), qsizetype(report.size())));
    EXPECT_EQ(posted.userInfo.value("param2").toString(), "host");
}

TEST_F(MessagesTest, FileTransferPauseAndDisplaysComeBack) {
    startSession();
    const Entry displays = notifications.waitFor(orvexcore::kRemoteDisplayInfo);
    EXPECT_EQ(displays.userInfo.value("param1").toInt(), 1);
    EXPECT_EQ(displays.userInfo.value("param2").toInt(), 0);
    EXPECT_EQ(notifications.named(orvexcore::kRemoteDisplayInfo).size(), 1u);

    view->sendRequestFileTransfer(0);
    EXPECT_FALSE(notifications.waitFor(orvexcore::kFileTransferConfirmed).name.isEmpty());
    ASSERT_TRUE(waitForRecords(p::kFileTransferRequest, 1));
    EXPECT_EQ(fields(recordedBodies(p::kFileTransferRequest)[0], 1), std::vector<std::int32_t>{0});

    for (bool paused : {true, false}) {
        notifications.clear();
        ASSERT_EQ(desk.setPaused(paused), 1);
        EXPECT_EQ(notifications.waitFor(orvexcore::kScreenSharePauseMode)
                      .userInfo.value("param1")
                      .toInt(),
                  paused ? 1 : 0);
    }
    ASSERT_EQ(desk.setDisplays(3, 2), 1);
    const Entry changed = notifications.waitFor(orvexcore::kRemoteDisplayInfo);
    EXPECT_EQ(changed.userInfo.value("param1").toInt(), 3);
    EXPECT_EQ(changed.userInfo.value("param2").toInt(), 2);
}

TEST_F(MessagesTest, DrawRequestsAreRecordedWithTheirValues) {
    startSession();
    struct Case {
        int type;
        std::uint16_t width;
        std::uint32_t color;
    };
    // The viewer's whiteboard commands: on, off, dual mode, four colours, three widths, clear.
    const std::vector<Case> cases = {{12, 0, 0},        {11, 0, 0},        {0, 0, 0},
                                     {10, 0, 0x0000FF}, {10, 0, 0x00FFFF}, {10, 0, 0xFF0000},
                                     {10, 0, 0x000000}, {9, 2, 0},         {9, 4, 0},
                                     {9, 8, 0},         {8, 0, 0}};
    for (const Case& c : cases) {
        view->sendDrawRequest(c.type, 0, 0, 0, 0, c.width, c.color);
    }
    ASSERT_TRUE(waitForRecords(p::kDrawRequest, cases.size()));
    const auto bodies = recordedBodies(p::kDrawRequest);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        p::BodyReader r(bodies[i]);
        EXPECT_EQ(r.i32(), cases[i].type);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.i32(), 0);
        }
        EXPECT_EQ(r.u16(), cases[i].width);
        EXPECT_EQ(r.u32(), cases[i].color);
        EXPECT_TRUE(r.atEnd());
    }
}

TEST_F(MessagesTest, StrokesAndLaserMarksGoToTheCustomer) {
    startSession();
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    };
    view->sendDrawRequest(12, 0, 0, 0, 0, 0, 0);
    view->sendDrawRequest(10, 0, 0, 0, 0, 0, 0xFF0000);
    view->sendDrawRequest(9, 0, 0, 0, 0, 8, 0);
    view->setWhiteBoardMode(3);
    mouse(QEvent::MouseButtonPress, QPoint(10, 20), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(15, 25), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(30, 40), Qt::NoButton);
    view->setWhiteBoardMode(1);
    mouse(QEvent::MouseButtonPress, QPoint(1, 2), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(3, 4), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(5, 6), Qt::NoButton);
    view->sendDrawRequest(11, 0, 0, 0, 0, 0, 0);

    view->setLaserPointerMode(1);
    mouse(QEvent::MouseMove, QPoint(50, 60), Qt::NoButton);
    view->setLaserPointerMode(0);

    ASSERT_TRUE(waitForRecords(p::kDrawStroke, 2));
    const auto strokes = recordedBodies(p::kDrawStroke);
    const auto line = p::parseStroke(strokes[0]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->shape, 3);
    EXPECT_EQ(line->width, 8);
    EXPECT_EQ(line->color, 0xFF0000u);
    EXPECT_EQ(fields(line->points, 4), (std::vector<std::int32_t>{10, 20, 30, 40}));
    const auto free = p::parseStroke(strokes[1]);
    ASSERT_TRUE(free);
    EXPECT_EQ(free->shape, 1);
    EXPECT_EQ(fields(free->points, 6), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));

    ASSERT_TRUE(waitForRecords(p::kLaserPointerMode, 2));
    const auto modes = recordedBodies(p::kLaserPointerMode);
    EXPECT_EQ(fields(modes[0], 1)[0], 1);
    EXPECT_EQ(fields(modes[1], 1)[0], 0);
    ASSERT_TRUE(waitForRecords(p::kLaserPosition, 1));
    EXPECT_EQ(fields(recordedBodies(p::kLaserPosition)[0], 2), (std::vector<std::int32_t>{50, 60}));
    const auto whiteBoard = recordedBodies(p::kWhiteBoardMode);
    ASSERT_EQ(whiteBoard.size(), 2u);
    EXPECT_EQ(fields(whiteBoard[0], 1)[0], 3);
}

TEST_F(MessagesTest, OtherCommandsAreRecordedAsSent) {
    startSession();
    notifications.clear();
    view->sendUrl("https://example.com/상담?x=1");
    view->sendRequestShareChange(3, 0, 1, 0, 0);
    view->sendStartChat();
    view->sendStopChat();
    view->sendLanguageTransit();
    view->setRemoteControlMode(QVariant(0));

    ASSERT_TRUE(waitForRecords(p::kRemoteControlMode, 1));
    EXPECT_EQ(recordedBodies(p::kUrl), std::vector<std::string>{"https://example.com/상담?x=1"});
    EXPECT_EQ(fields(recordedBodies(p::kShareChange).at(0), 5),
              (std::vector<std::int32_t>{3, 0, 1, 0, 0}));
    EXPECT_EQ(recordedBodies(p::kStartChat).size(), 1u);
    EXPECT_EQ(recordedBodies(p::kStopChat).size(), 1u);
    EXPECT_EQ(recordedBodies(p::kLanguageTransit).size(), 1u);
    EXPECT_EQ(fields(recordedBodies(p::kRemoteControlMode)[0], 1)[0], 0);
    // The customer answers a share change with the size of what it now shares.
    const Entry size = notifications.waitFor(orvexcore::kRemoteResolutionChanged);
    EXPECT_EQ(size.userInfo.value("param1").toInt(), kWidth);
}

}  // namespace
}  // namespace velkor::test

namespace velkor::test {
namespace {

using ControlLinesTest = DeskFixture;

TEST_F(ControlLinesTest, CustomerEventsComeFromControlLines) {
    sim::SimControl control;
    desk.registerCommands(control);
    EXPECT_EQ(control.execute("pause"), "error no session of the customer is open");
    startSession();
    struct Case {
        const char* line;
        const char* answer;
        const char* notification;
        QVariant param1;
    };
    const Case cases[] = {
        {"chat 고객입니다", "ok 1", orvexcore::kReceiveChatMessage, QVariant()},
        {"chat-close", "ok 1", orvexcore::kReceiceChatCommand, QVariant()},
        {"thumbnail", "ok 1", orvexcore::kCaptureThumbnailCommand, QVariant()},
        {"pause", "ok 1", orvexcore::kScreenSharePauseMode, QVariant(1)},
        {"resume", "ok 1", orvexcore::kScreenSharePauseMode, QVariant(0)},
        {"displays 2 1", "ok 1", orvexcore::kRemoteDisplayInfo, QVariant(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        notifications.clear();
        EXPECT_EQ(control.execute(c.line), c.answer);
        const auto entry = notifications.waitFor(c.notification);
        ASSERT_FALSE(entry.name.isEmpty());
        if (c.param1.isValid()) {
            EXPECT_EQ(entry.userInfo.value("param1").toInt(), c.param1.toInt());
        }
    }
    for (const char* bad : {"displays", "displays 0 0", "displays 2 2", "displays x 1"}) {
        EXPECT_EQ(control.execute(bad).rfind("error usage: displays", 0), 0u) << bad;
    }
    view->sendKillProcess(1);
    ASSERT_TRUE(waitForRecords(orvexcore::protocol::kKillProcess, 1));
    EXPECT_EQ(control.execute("desk-records"), "ok 7:01000000");
}

}  // namespace
}  // namespace velkor::test
