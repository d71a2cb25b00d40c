#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "NetworkController.h"
#include "RecordExchange.h"

namespace velkor::server_link {

// Preference keys written by the dialogue (its MVDefaults keys are in MVDefaults.h).
inline constexpr char kUrlInfoKey[] = "vk_UrlInfo";
inline constexpr char kTroublesTableContentsKey[] = "vk_troublesTableContents";
inline constexpr char kTroublesTableIndexKey[] = "vk_troublesTableIndex";
// Most trouble records a list may announce. Real lists hold a few dozen categories, each saved to
// the preferences.
inline constexpr int kMaxTroubles = 1000;
inline constexpr char kTempKeySaveKey[] = "vk_TempKeySave";
inline constexpr char kReportNumKey[] = "vk_reportNum";

struct SessionMessage;
struct DuplicateLoginReply;

// The session manager's dialogue with the management server over the connection that
// NetworkController owns: login and forced login, the site address, the trouble list, creating
// and deleting sessions, the receive loop and the viewer launch.
//
// Results are ints: 0 success (receiveMessages: see there), and
//   -2 the server answered with an unexpected code,
//   -3 the link failed (a write or read did not complete),
//   -4 another login of this id is active (its texts are in MVDefaults),
//   -5 the login was refused (722, or a start reply other than 701) or a trouble record was bad.
// Which failures close the connection is given per operation; after a close only login
// reconnects, and the other operations fail with -3 on their first write.
//
// Threads: every operation blocks the thread that calls it while the link reads or writes. The
// login road runs on the main thread; afterwards receiveMessages runs on the session window's
// serial receive queue while the main thread calls createNewShortSession and deleteSession
// (NetworkController serialises writes; reads happen on the receive queue only). The flags and
// fields below are safe to read from any thread.
class RMSProtocol {
public:
    // remoteOsType values: the customer's computer as the launch URL reports it.
    static constexpr int kRemoteOsWindows = 0;
    static constexpr int kRemoteOsMac = 1;
    static constexpr int kRemoteOsMobile = 2;

    // Results of the operations (see above).
    static constexpr int kResultOk = 0;
    static constexpr int kResultUnexpectedAnswer = -2;
    static constexpr int kResultLinkFailed = -3;
    static constexpr int kResultDuplicateLogin = -4;
    static constexpr int kResultRefused = -5;
    // Results of receiveMessages (see there).
    static constexpr int kMessageNothingChanged = 0;
    static constexpr int kMessageSessionAdded = 1;
    static constexpr int kMessageSessionChanged = 3;
    static constexpr int kMessageLoggedOut = 4;
    static constexpr int kMessageMobileCustomer = 5;
    static constexpr int kMessageDetailsUnreadable = -1;
    static constexpr int kMessageUnknownCommand = -2;
    static constexpr int kMessageUnreadable = -3;

    // The process's dialogue, made on the first call (which connects); never null in this
    // system, since the connection owner always exists. Later calls return the same object.
    static RMSProtocol* getInstance();

    // A dialogue on the given connection owner (tests make their own); connects at once (a
    // failed connection shows later as a write or read error, and in serverReached).
    explicit RMSProtocol(NetworkController& network);
    virtual ~RMSProtocol();
    RMSProtocol(const RMSProtocol&) = delete;
    RMSProtocol& operator=(const RMSProtocol&) = delete;

    // Closes the connection once; a second call does nothing more.
    void closeNetwork();

    // 0, -3, -4 or -5. Reconnects first when the connection was closed. A -4 leaves the
    // connection open for forceLogin.
    int login(const QString& id, const QString& password);
    // The management server the last connection attempt tried, as named, and its port.
    NetworkController::ServerTarget serverTarget() const;
    // Whether the last connection attempt reached the server: a -3 of login without it means
    // the server could not be reached at serverTarget.
    bool serverReached() const;
    // Takes over another login of the id on the open connection. 0, -3, -4 or -5.
    int forceLogin(const QString& id, const QString& password);
    // Stores the site address list under vk_UrlInfo in the preferences. 0, -2 or -3.
    int requestUrl();
    // Stores the trouble texts and numbers under vk_troublesTableContents and
    // vk_troublesTableIndex in the preferences. 0, -2, -3 or -5 (a failed or bad trouble
    // record does not close the connection). A count above kMaxTroubles is taken as a broken
    // link: logged, closed, -3.
    int requestTroubles();
    // The first session after login, answered at once. 0, -2 or -3 (also, closed, when the
    // session list holds SessionInfo::kMaxSessions other entries).
    int createShortSession();
    // Asks for one more session; the answer comes through receiveMessages. 0 or -3.
    int createNewShortSession();
    // Deletes the listed session with this coupon code; a code that is not listed sends
    // nothing and gives 0. The caller removes the entry from the store. 0 or -3.
    int deleteSession(const QString& couponCode);
    int deleteSessionWithAccessCode(int accessCode);

    // The local-address helpers depend on no dialogue state (the viewer's dialogue uses them too).
    // Upper-case "XX:XX:XX:XX:XX:XX" of en0, or a null QString.
    static QString getMacAddress();
    // The preferred address of en0 or pdp_ip0 ("0.0.0.0" when none).
    static QString getIPAddress(bool preferIPv4);
    // "<interface>/ipv4" and "<interface>/ipv6" → numeric address, of every interface that is
    // up; empty when there is none. The primary interface is named "en0", the cellular one
    // "pdp_ip0".
    static QVariantMap getIPAddresses();
    // The address getIPAddress gives for these addresses: the first key present in the order
    // of the preference, else "0.0.0.0".
    static QString chooseIPAddress(const QVariantMap& addresses, bool preferIPv4);
    // Local time "yyyy-MM-dd HH:mm:ss".
    QString getCurrentTime();

    // Blocks until the server sends one session message and applies it to the session store.
    // 1 a session was added; 3 a listed session changed; 4 the server logged the technician
    // out; 5 the customer's computer is a mobile device (its session was deleted); 0 nothing
    // changed (also when no message began within the link's time-out); -1 the customer details
    // could not be read; -2 an unknown command; -3 the message could not be read, or a new session
    // would take the store past SessionInfo::kMaxSessions (the link is then closed). Runs on the
    // receive queue only.
    int receiveMessages();
    // Ends every running viewer, waits (one second), then hands the launch URL's text itself to
    // the desktop (Workspace::openURLText). A text that is no valid URL is logged and not
    // opened. The access code is not used.
    void connectToRemote(const char* key, int accessCode);
    // Starts a child process without waiting and keeps it in task().
    void runCommand(const QString& launchPath, const QStringList& args);
    void setAutoConnectEnable(bool enable);
    // Requests with no sender in the session manager. 0 or -3.
    int connectSession(int accessCode);
    int sendPingMsg();
    int sendSaveLog(const QVariantMap& session, int troubleNumber);
    // The last child process ended: clears task().
    void taskTerminated();

    // The pause of connectToRemote between ending the viewers and opening the URL (one second);
    // tests replace it. Set before the receive loop runs.
    void setLaunchPause(std::function<void()> pause);

    struct ChildTask {
        QString launchPath;
        QStringList arguments;
    };
    std::optional<ChildTask> task() const;
    bool autoConnectFlag() const { return autoConnect.load(); }
    bool closeNetworkFlag() const { return networkClosed.load(); }
    int remoteOsType() const { return remoteOs.load(); }

private:
    int sendLoginRequest(std::uint16_t command, const QString& id, const QString& password);
    int sessionStatusMessage(const SessionMessage& message);
    void storeDuplicateLogin(const DuplicateLoginReply& reply);

    NetworkController& network;
    server_link::RecordExchange records;  // over network
    std::atomic<bool> autoConnect{true};
    std::atomic<bool> networkClosed{false};
    std::atomic<bool> connected{false};  // the last connection attempt made a connection
    std::atomic<int> remoteOs{kRemoteOsWindows};
    mutable std::mutex taskMutex;
    std::optional<ChildTask> task_;
    std::function<void()> launchPause;
};

}  // namespace velkor::server_link
