/*
 * Tests RMSProtocol::receiveMessages against the simulated RMS server from RmsDialogueFixture.
 * Each test logs in, has the server send records, calls receiveMessages once per record and checks
 * four things: its return value, the SessionInfo singleton's session list, the log and the
 * recorded launch events. Launches go through platform::Task and platform::Workspace handlers that
 * the fixture records as text, so recordedEvents holds "task ..." and "open ..." lines instead of
 * running anything, unless a test installs its own handler. One test writes requests on the main
 * thread while another thread runs the receive loop on the same connection.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "RmsDialogueFixture.h"
#include "WaitUntil.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "server_link/RMSProtocol.h"
#include "server_link/RmsRecords.h"

namespace velkor::test {
namespace {

using namespace server_link;
using sim::RmsServer;

using RMSProtocolReceiveTest = RmsDialogueFixture;

// The recorded launch that ends this user's running viewers.
QString endViewersTask() {
    // Matches the fixture's recorded form: launch path, then the arguments joined by spaces. After
    // the -c script, "/bin/sh" fills $0 and the account name fills $1, so the name reaches killall
    // as a single argument and is never spliced into the script text.
    return "task /bin/sh -c killall -9 -u \"$1\" VelkorViewer /bin/sh " + platform::accountName();
}

// The first "Uid:" value of a process, -1 when it is gone.
int processUid(pid_t pid) {
    // Opening fails once the process has exited and been reaped, which gives -1.
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            // The Uid line lists real, effective, saved and filesystem uids separated by tabs;
            // simplified turns them into single spaces so value(0) is the real uid, e.g.
            // "Uid:\t0\t0\t0\t0" gives 0.
            return line.mid(4).simplified().split(' ').value(0).toInt();
        }
    }
    return -1;
}

// The kernel's command name, which is the executable's file name cut to 15 characters; empty once
// the process is gone.
QString processName(pid_t pid) {
    QFile comm(QString("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

// Only these three fields are set; access code and status default to 0 when not passed.
SessionMessage message(std::uint16_t command, std::int32_t accessCode = 0,
                       std::int16_t status = 0) {
    SessionMessage m;
    m.command.set(command);
    m.accessCode.set(accessCode);
    m.status.set(status);
    return m;
}

TEST_F(RMSProtocolReceiveTest, CommandsThatChangeNothing) {
    struct Case {
        std::uint16_t command;
        int result;
    };
    // Each command goes out with the first listed access code and status 2. Logout returns 4; the
    // commands expecting 0 are read and ignored; those expecting -2 are logged as not scoped. In
    // every case the session list must come out equal to before.
    const Case cases[] = {{TMS_LS_LOGOUT, 4},
                          {730, 0},
                          {747, 0},
                          {760, 0},
                          {TMS_LS_SESSION_DELETED, 0},
                          {TMS_LS_SESSION_CONNECTED, 0},
                          {800, -2},
                          {723, -2},
                          {768, -2}};
    RMSProtocol& p = loggedIn();
    const auto before = SessionInfo::getInstance().sessionArray();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(server.sendSessionMessage(message(c.command, firstAccessCode(), 2)));
        EXPECT_EQ(p.receiveMessages(), c.result);
        EXPECT_EQ(SessionInfo::getInstance().sessionArray(), before);
        // Checked both ways: the not-scoped log line appears for the -2 cases and is absent for
        // the others.
        EXPECT_EQ(logged(QString("receive Message is not scoped=%1").arg(c.command)),
                  c.result == -2);
    }
    EXPECT_TRUE(recordedEvents().empty());
}

TEST_F(RMSProtocolReceiveTest, ConnectSessionMarksAListedSession) {
    RMSProtocol& p = loggedIn();
    const std::int32_t code = firstAccessCode();
    // The code 1000 past the first listed one is not in the list, so the receiver logs that it has
    // no entry and returns 0. The listed code that follows returns 3 and marks its entry
    // connected.
    ASSERT_TRUE(server.sendSessionMessage(message(TMS_LS_CONNECT_SESSION, code + 1000)));
    EXPECT_EQ(p.receiveMessages(), 0);
    EXPECT_TRUE(logged("dictionary is nil"));
    ASSERT_TRUE(server.sendSessionMessage(message(TMS_LS_CONNECT_SESSION, code)));
    EXPECT_EQ(p.receiveMessages(), 3);
    EXPECT_EQ(entry(code).value(kSessionStatus).toString(), kStatusConnected);
}

TEST_F(RMSProtocolReceiveTest, CreatedSessionIsAddedFirstOrReplacedInPlace) {
    RMSProtocol& p = loggedIn();
    const std::int32_t first = firstAccessCode();
    SessionInfo& store = SessionInfo::getInstance();
    // Setting the status to "Online" first lets the later replacement be seen resetting it to
    // offline and adding an OS type.
    store.updateSessionInfo(QString::number(first),
                            [](SessionInfo::Session& s) { s.insert(kSessionStatus, "Online"); });

    // A new code goes in at index 0: the list grows from one entry to two and the existing entry
    // moves to index 1.
    ASSERT_TRUE(server.announceSession(555001));
    EXPECT_EQ(p.receiveMessages(), 1);
    ASSERT_EQ(store.sessionArray().size(), 2);
    EXPECT_EQ(store.sessionArray().at(0).value(kSessionAccessCode).toString(), "555001");

    // An already listed code replaces its entry where it stands, at index 1, and the size stays 2.
    ASSERT_TRUE(server.announceSession(first));
    EXPECT_EQ(p.receiveMessages(), 1);
    ASSERT_EQ(store.sessionArray().size(), 2);
    const auto replaced = store.sessionArray().at(1);
    EXPECT_EQ(replaced.value(kSessionAccessCode).toString(), QString::number(first));
    EXPECT_EQ(replaced.value(kSessionStatus).toString(), kStatusOffline);
    EXPECT_TRUE(replaced.contains(kSessionOsType));
}

TEST_F(RMSProtocolReceiveTest, NewSessionsPastTheStoresBoundBreakTheLink) {
    RMSProtocol& p = loggedIn();
    SessionInfo& store = SessionInfo::getInstance();
    QList<SessionInfo::Session> sessions = store.sessionArray();
    // Filler codes from 700000 upward pad the store until exactly one slot below kMaxSessions is
    // left.
    for (int i = 0; sessions.size() < SessionInfo::kMaxSessions - 1; ++i) {
        sessions.append({{QLatin1String(kSessionAccessCode), QString::number(700000 + i)}});
    }
    store.setSessionArray(sessions);

    struct Case {
        const char* what;
        std::int32_t accessCode;
        int result;
    };
    // The cases run in order on the same store. 555001 takes the last slot and returns 1, reaching
    // the bound. Announcing it again replaces it in place, still 1. 555002 would be one past the
    // bound, so the call returns -3, sets closeNetworkFlag and leaves the list at kMaxSessions
    // without the new code.
    const Case cases[] = {
        {"the last room", 555001, 1},
        {"a listed code at the bound", 555001, 1},
        {"one more", 555002, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.announceSession(c.accessCode));
        EXPECT_EQ(p.receiveMessages(), c.result);
        EXPECT_EQ(store.sessionArray().size(), SessionInfo::kMaxSessions);
        EXPECT_EQ(p.closeNetworkFlag(), c.result < 0);
    }
    EXPECT_TRUE(logged("session list holds 1000 entries, the limit: link taken as broken"));
    EXPECT_TRUE(store.getSessionInfo("555002").isEmpty());
    // The store is a process-wide singleton; clearing it keeps the padded entries out of later
    // tests.
    store.clearAllSession();
}

// Status messages on a listed session: the status text each value gives, and what more happens.
TEST_F(RMSProtocolReceiveTest, StatusMessagesSetTheStatusText) {
    struct Case {
        std::int16_t status;
        std::uint16_t command;
        const char* text;
        const char* log;
    };
    // Each case resets the entry to "Online", then sends one status value. 0 to 5 each map to a
    // status text, some with a log line. 9 and -1 leave "Online" as it was. Every case returns 3.
    const Case cases[] = {
        {0, TMS_LS_SESSION_STATUS, kStatusOffline, nullptr},
        {2, TMS_LS_SESSION_STATUS2, kStatusConnected, "SESSION_STATUS_CONNECTED"},
        {3, TMS_LS_SESSION_STATUS3, kStatusExpired, "SESSION_STATUS_EXPIRED"},
        {4, TMS_LS_SESSION_STATUS4, kStatusRebooting, nullptr},
        {5, TMS_LS_SESSION_STATUS, kStatusForwarded, nullptr},
        {9, TMS_LS_SESSION_STATUS, "Online", nullptr},  // outside 0 to 6: unchanged
        {-1, TMS_LS_SESSION_STATUS, "Online", nullptr},
    };
    RMSProtocol& p = loggedIn();
    const std::int32_t code = firstAccessCode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SessionInfo::getInstance().updateSessionInfo(
            QString::number(code),
            [](SessionInfo::Session& s) { s.insert(kSessionStatus, "Online"); });
        ASSERT_TRUE(server.sendStatus(code, c.status, c.command));
        EXPECT_EQ(p.receiveMessages(), 3);
        EXPECT_EQ(entry(code).value(kSessionStatus).toString(), c.text);
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log));
        }
    }
    // Checked once after all cases: some case stamped an end time and set kSessionExpiredKey to
    // true in the defaults, the offline count is 0 and no status message recorded a launch.
    EXPECT_FALSE(entry(code).value(kSessionEndTime).toString().isEmpty());
    EXPECT_EQ(defaultsValue(kSessionExpiredKey), QVariant(true));
    EXPECT_EQ(SessionInfo::getInstance().getOfflineSessionCount(), 0);
    EXPECT_TRUE(recordedEvents().empty());
}

TEST_F(RMSProtocolReceiveTest, CustomerOnlineLaunchesTheViewerForItsSystem) {
    struct Case {
        std::int32_t osType;
        int remoteOs;
    };
    // The Mac OS type picks the Mac viewer; both the Windows type and the other value, 7, pick the
    // Windows viewer.
    const Case cases[] = {{kOsTypeMac, RMSProtocol::kRemoteOsMac},
                          {7, RMSProtocol::kRemoteOsWindows},
                          {RmsServer::kOsTypeWindows, RMSProtocol::kRemoteOsWindows}};
    RMSProtocol& p = loggedIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osType);
        const std::int32_t code = firstAccessCode();
        SessionInfo::getInstance().updateSessionInfo(
            QString::number(code),
            [](SessionInfo::Session& s) { s.insert(kSessionStatus, "Offline"); });
        RmsServer::OnlineEvent event;
        event.accessCode = code;
        event.osType = c.osType;
        // The key is expected back in both kSessionKey and kSessionKeyCode and is also saved under
        // kTempKeySaveKey.
        event.key = "7F3A9C21";
        event.ip = "198.51.100.23";
        event.customer.startTime = "2024-05-01 10:00:00";
        // Counting events first lets each case check just its own two: ending viewers, then
        // opening the launch URL, in that order.
        const std::size_t before = recordedEvents().size();
        ASSERT_TRUE(server.customerOnline(event));
        EXPECT_EQ(p.receiveMessages(), 3);
        EXPECT_EQ(p.remoteOsType(), c.remoteOs);

        const auto e = entry(code);
        EXPECT_EQ(e.value(kSessionStatus).toString(), kStatusOnline);
        EXPECT_EQ(e.value(kSessionKey).toString(), "7F3A9C21");
        EXPECT_EQ(e.value(kSessionKeyCode).toString(), "7F3A9C21");
        EXPECT_EQ(e.value(kSessionIp).toString(), "198.51.100.23");
        EXPECT_EQ(e.value(kSessionName).toString(), "Minsu Kim");
        EXPECT_EQ(e.value(kSessionEmail).toString(), "minsu.kim@customer.example");
        EXPECT_EQ(e.value(kSessionTel).toString(), "010-1234-5678");
        EXPECT_EQ(e.value(kSessionStartTime).toString(), "2024-05-01 10:00:00");
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kTempKeySaveKey), "7F3A9C21");

        const auto events = recordedEvents();
        ASSERT_EQ(events.size(), before + 2);
        EXPECT_EQ(events[before], endViewersTask());
        EXPECT_EQ(events[before + 1], "open " + launchUrl("7F3A9C21", c.remoteOs));
    }
    // The last task launched is the shell that runs killall.
    EXPECT_EQ(p.task()->launchPath, "/bin/sh");
}

// A customer coming online ends this user's running viewers, every one of them, and no other
// user's, even when the session manager runs as root.
TEST_F(RMSProtocolReceiveTest, CustomerOnlineEndsOnlyThisUsersViewers) {
    // Starting a process under another uid and gid needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a process as another user needs root";
    }
    // Any uid other than the test's own, root, serves here.
    constexpr int kOtherUid = 65534;
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    const QString viewer = programs.filePath("VelkorViewer");
    // A copy of sleep under the viewer's name, so killall matches it by process name.
    ASSERT_TRUE(QFile::copy("/bin/sleep", viewer));
    const auto readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    // Other users must be able to enter the directory and run the copy; only the owner may write
    // the directory.
    ASSERT_TRUE(QFile::setPermissions(programs.path(), readable | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(viewer, readable));

    const std::string errors = home.filePath("viewer-errors").toStdString();
    const std::string uidOption = "--reuid=" + std::to_string(kOtherUid);
    const std::string gidOption = "--regid=" + std::to_string(kOtherUid);
    ChildProcess otherUsers;
    // setpriv runs the copy under the other uid and gid with no supplementary groups; "600" keeps
    // it sleeping well past the test.
    ASSERT_TRUE(otherUsers.start(
        "/usr/bin/setpriv", {uidOption, gidOption, "--clear-groups", viewer.toStdString(), "600"},
        {}, errors));
    ChildProcess own[2];
    for (ChildProcess& p : own) {
        ASSERT_TRUE(p.start(viewer.toStdString(), {"600"}, {}, errors));
    }
    // Polling is needed because setpriv's own name shows until it execs the viewer copy.
    ASSERT_TRUE(pollUntil([&] { return processName(otherUsers.pid()) == "VelkorViewer"; }))
        << "the other user's viewer started";
    ASSERT_EQ(processUid(otherUsers.pid()), kOtherUid);
    for (ChildProcess& p : own) {
        ASSERT_EQ(processName(p.pid()), "VelkorViewer");
    }

    // The command the session manager gives runs for real, and to its end before the receive
    // call returns.
    platform::Task::setLaunchHandler([](const QString& launchPath, const QStringList& args) {
        platform::Task::run(launchPath, args);
        return true;
    });
    RMSProtocol& p = loggedIn();
    ASSERT_NO_FATAL_FAILURE(customerOnlineWithKey(p, "KEY1"));

    // Each of this user's copies must have died by SIGKILL, the -9 that killall sends.
    for (ChildProcess& viewerOfOwn : own) {
        const auto status = viewerOfOwn.waitForExit(kWait);
        ASSERT_TRUE(status.has_value()) << "this user's viewer still runs";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    }
    // A zero wait only checks that the other user's copy is still running.
    EXPECT_FALSE(otherUsers.waitForExit(std::chrono::milliseconds(0)).has_value())
        << "another user's viewer was ended";
}

TEST_F(RMSProtocolReceiveTest, MobileCustomerIsNotServed) {
    RMSProtocol& p = loggedIn();
    const std::int32_t code = firstAccessCode();
    RmsServer::OnlineEvent event;
    event.accessCode = code;
    event.osType = kOsTypeMobile;
    ASSERT_TRUE(server.customerOnline(event));
    // A mobile customer returns 5. The entry is marked expired with an end time, nothing is
    // launched, and a TMS_LS_DELETE_SESSION for the same code reaches the server.
    EXPECT_EQ(p.receiveMessages(), 5);
    EXPECT_EQ(p.remoteOsType(), RMSProtocol::kRemoteOsMobile);
    EXPECT_EQ(entry(code).value(kSessionStatus).toString(), kStatusExpired);
    EXPECT_FALSE(entry(code).value(kSessionEndTime).toString().isEmpty());
    EXPECT_TRUE(recordedEvents().empty());

    const auto deleted = server.waitForRecord(TMS_LS_DELETE_SESSION, kWait);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(recordFrom<SessionMessage>(deleted->bytes.data()).accessCode.get(), code);
}

TEST_F(RMSProtocolReceiveTest, RestoredSessionLaunchesEvenWithoutAutoConnect) {
    RMSProtocol& p = loggedIn();
    const std::int32_t code = firstAccessCode();
    RmsServer::OnlineEvent event;
    event.accessCode = code;
    event.osType = kOsTypeMac;
    event.key = "KEY1";
    ASSERT_TRUE(server.customerOnline(event));
    ASSERT_EQ(p.receiveMessages(), 3);

    // With auto connect off, the second online event stores KEY2 but launches nothing, so only the
    // first launch's two events remain.
    p.setAutoConnectEnable(false);
    event.key = "KEY2";
    ASSERT_TRUE(server.customerOnline(event));
    EXPECT_EQ(p.receiveMessages(), 3);
    EXPECT_EQ(recordedEvents().size(), 2u);  // only the first launch

    // The restore status launches anyway, using the latest key KEY2; that adds the kill and open
    // events for four in all.
    ASSERT_TRUE(server.sendStatus(code, SESSION_STATUS_RESTORE));
    EXPECT_EQ(p.receiveMessages(), 3);
    EXPECT_EQ(entry(code).value(kSessionStatus).toString(), kStatusSessionRestore);
    const auto events = recordedEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3], "open " + launchUrl("KEY2", RMSProtocol::kRemoteOsMac));
}

TEST_F(RMSProtocolReceiveTest, CustomerDetailsThatFillEveryField) {
    RMSProtocol& p = loggedIn();
    const std::int32_t code = firstAccessCode();
    RmsServer::OnlineEvent event;
    event.accessCode = code;
    event.customer = RmsServer::Customer::fillingEveryField();
    // The customer fields come back whole at their full widths of 30, 40, 30 and 20 characters.
    event.key = std::string(39, 'K');  // the longest key its field holds
    event.ip = "255.255.255.255";
    ASSERT_TRUE(server.customerOnline(event));
    EXPECT_EQ(p.receiveMessages(), 3);
    const auto e = entry(code);
    EXPECT_EQ(e.value(kSessionName).toString(), QString(30, 'N'));
    EXPECT_EQ(e.value(kSessionEmail).toString(), QString(40, 'E'));
    EXPECT_EQ(e.value(kSessionTel).toString(), QString(30, '7'));
    EXPECT_EQ(e.value(kSessionStartTime).toString(), QString(20, 'T'));
    EXPECT_EQ(e.value(kSessionKey).toString(), QString(39, 'K'));
    EXPECT_EQ(e.value(kSessionIp).toString(), "255.255.255.255");
}

TEST_F(RMSProtocolReceiveTest, UnlistedCustomerDetailsAreReadAndDropped) {
    RMSProtocol& p = loggedIn();
    const auto before = SessionInfo::getInstance().sessionArray();
    RmsServer::OnlineEvent event;
    // An unlisted code returns 0, but its customer details are still read from the stream, as the
    // logout read next shows.
    event.accessCode = firstAccessCode() + 1000;
    ASSERT_TRUE(server.customerOnline(event));
    EXPECT_EQ(p.receiveMessages(), 0);
    EXPECT_TRUE(logged("dictionary is nil"));
    // The next message is read from its own start.
    ASSERT_TRUE(server.logout());
    // Logout returns 4; a misaligned read would give another result.
    EXPECT_EQ(p.receiveMessages(), 4);
    EXPECT_EQ(SessionInfo::getInstance().sessionArray(), before);
    EXPECT_TRUE(recordedEvents().empty());
}

TEST_F(RMSProtocolReceiveTest, LaunchUrlThatIsNotAUrlIsNotOpened) {
    RMSProtocol& p = loggedIn();
    // A space in the key makes the URL invalid, so only the kill task is recorded and the full URL
    // text is logged.
    ASSERT_NO_FATAL_FAILURE(customerOnlineWithKey(p, "AB CD"));
    const auto events = recordedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], endViewersTask());
    EXPECT_TRUE(logged(QString("launch URL is not valid, not opened: "
                               "VelkorViewer://config?key=AB CD&remoteOS=0&rmsServerAddr=127.0.0."
                               "1&rmsServerPort=%1")
                           .arg(rmsPort)));
}

// The receive queue reads while the main thread writes requests on the same connection.
TEST_F(RMSProtocolReceiveTest, LaunchUrlCarriesAKeyWithPercentSignsAsItIs) {
    // "%2A" is a valid escape, so the URL is opened; the key must not be taken for a placeholder.
    RMSProtocol& p = loggedIn();
    // "%2A" stays as written in the key; the expected text is the form QUrl gives in strict mode.
    ASSERT_NO_FATAL_FAILURE(customerOnlineWithKey(p, "7F%2A9C", kOsTypeMac));
    const auto events = recordedEvents();
    ASSERT_EQ(events.size(), 2u);
    const QString expected = QStringLiteral(
                                 "VelkorViewer://config?key=7F%2A9C&remoteOS=1&"
                                 "rmsServerAddr=127.0.0.1&rmsServerPort=") +
                             QString::number(rmsPort);
    EXPECT_EQ(events[1].toStdString(),
              ("open " + QUrl(expected, QUrl::StrictMode).toString()).toStdString());
}

TEST_F(RMSProtocolReceiveTest, LaunchUrlTextGoesToTheDesktopAsWritten) {
    // A URL object would lower-case the scheme and decode "%41" in the key.
    QStringList texts;
    // The handler captures the exact text handed to the desktop, before any URL object could
    // change it.
    platform::Workspace::setOpenUrlTextHandler([&texts](const QString& text) {
        texts.append(text);
        return true;
    });
    RMSProtocol& p = loggedIn();
    ASSERT_NO_FATAL_FAILURE(customerOnlineWithKey(p, "7F%419C"));
    // Resetting the handler gives later tests the fixture's default recording.
    platform::Workspace::setOpenUrlTextHandler({});
    EXPECT_EQ(texts, QStringList{QStringLiteral("VelkorViewer://config?key=7F%419C&remoteOS=0&"
                                                "rmsServerAddr=127.0.0.1&rmsServerPort=") +
                                 QString::number(rmsPort)});
}

TEST_F(RMSProtocolReceiveTest, RequestsAreWrittenWhileTheLoopReads) {
    RMSProtocol& p = loggedIn();
    std::vector<int> results;
    // The loop stops on a negative result or on logout's 4, keeping every result it saw.
    std::thread receiveQueue([&] {
        for (int r = 0; r >= 0 && r != 4;) {
            r = p.receiveMessages();
            results.push_back(r);
        }
    });
    constexpr int kCreated = 20;
    for (int i = 0; i < kCreated; ++i) {
        // Each request makes the server announce one new session, which the loop reads as a 1.
        EXPECT_EQ(p.createNewShortSession(), 0);
        EXPECT_EQ(p.sendPingMsg(), 0);
    }
    // The server handles a connection's records in order: once the last ping is in, every 743
    // has been written and the logout comes after them.
    const auto pings = [this] {
        const auto received = server.received();
        return std::count_if(received.begin(), received.end(),
                             [](const auto& r) { return r.command == TMS_LS_PING; });
    };
    // Waiting for all pings ensures the logout is queued after every announcement.
    velkor::test::pollUntil([&] { return pings() >= kCreated; });
    ASSERT_TRUE(server.logout());
    receiveQueue.join();

    std::vector<int> expected(kCreated, 1);
    expected.push_back(4);
    EXPECT_EQ(results, expected);
    // The fixture's one starting session plus the twenty created ones.
    EXPECT_EQ(SessionInfo::getInstance().sessionArray().size(), kCreated + 1);
}

TEST_F(RMSProtocolReceiveTest, MessageThatCannotBeReadEndsTheLoop) {
    RMSProtocol& p = loggedIn();
    // With the server gone, the message read fails: the call returns -3 and logs "readSock
    // error4".
    server.stop();
    EXPECT_EQ(p.receiveMessages(), -3);
    EXPECT_TRUE(logged("readSock error4"));
}

TEST_F(RMSProtocolReceiveTest, CustomerDetailsThatCannotBeReadEndTheLoop) {
    RMSProtocol& p = loggedIn();
    // A status-1 message whose customer details never come.
    ASSERT_TRUE(server.sendSessionMessage(
        message(TMS_LS_SESSION_STATUS, firstAccessCode(), SESSION_STATUS_ONLINE)));
    // The status-1 message arrives, but its customer details cannot be read. The call returns -1
    // and logs "readSock error5". The entry shows offline, and nothing is launched.
    server.stop();
    EXPECT_EQ(p.receiveMessages(), -1);
    EXPECT_TRUE(logged("readSock error5"));
    EXPECT_EQ(entry(firstAccessCode()).value(kSessionStatus).toString(), kStatusOffline);
    EXPECT_TRUE(recordedEvents().empty());
}

}  // namespace
}  // namespace velkor::test
