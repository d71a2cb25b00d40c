/*
 * Carries on the technician's dialogue with the management server over the NetworkController
 * connection. Each operation fills a fixed-layout record, sends it through RecordExchange, reads
 * the reply record, checks its command and stores the result in the preferences, MVDefaults or the
 * SessionInfo store. Login sends START, waits for its ack, sends CLIENT_INFO and then the login
 * record; a forced login may follow on the same connection. After that, receiveMessages reads one
 * server message per call and hands status messages to sessionStatusMessage, which may launch the
 * viewer through connectToRemote. The networkClosed flag links closeNetwork to the reconnect in
 * login, and remoteOs links status handling to the launch URL.
 */
#include "RMSProtocol.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>

#include "MVDefaults.h"
#include "NetworkController.h"
#include "RmsRecords.h"
#include "SessionInfo.h"
#include "platform/Cp949.h"
#include "platform/NetworkInterfaces.h"
#include "platform/SystemLog.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace velkor::server_link {

using platform::systemLog;
using platform::systemLogf;

namespace {

// Key prefixes in getIPAddresses and chooseIPAddress; getMacAddress reads the hardware address of
// kPrimaryInterface.
constexpr char kPrimaryInterface[] = "en0";
constexpr char kCellularInterface[] = "pdp_ip0";
// What chooseIPAddress returns when none of its four keys is present.
constexpr char kNoAddress[] = "0.0.0.0";
constexpr char kTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
// Used both as the program runCommand starts and as the $0 argument of kEndViewers, so the user
// name lands in $1.
constexpr char kShell[] = "/bin/sh";
// Ends every viewer of the user named by the first argument, and no other user's.
constexpr char kEndViewers[] = "killall -9 -u \"$1\" VelkorViewer";
// Its four placeholders are filled by one arg() call in connectToRemote.
constexpr char kLaunchUrlFormat[] =
    "VelkorViewer://config?key=%1&remoteOS=%2&rmsServerAddr=%3&rmsServerPort=%4";
// Printed as "name[number] error" when a write in sendSaveLog fails; the two numbers only tell the
// two failing writes apart in the log.
constexpr char kSaveLogName[] = "-[RMSProtocol sendSaveLog:troubleNumber:]";
constexpr int kSaveLogRecordLine = 568;
constexpr int kSaveLogDetailLine = 574;
// Length of the default launchPause set in the constructor.
constexpr auto kViewerEndPause = std::chrono::seconds(1);

// Status texts of session status values 0 to 6.
const char* const kStatusTexts[] = {kStatusOffline,       kStatusOnline,    kStatusConnected,
                                    kStatusExpired,       kStatusRebooting, kStatusForwarded,
                                    kStatusSessionRestore};

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// Builds the QString from the string's size rather than stopping at a terminator, so every byte
// the field getter returned is decoded.
QString text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Hands the UTF-8 bytes to the field's set, unlike fillCp949, which uses fill.
template <std::size_t N>
void putText(Text<N>& field, const QString& value) {
    const QByteArray bytes = utf8(value);
    field.set(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Support report texts travel in code page 949 and may fill their field to the last byte.
template <std::size_t N>
void fillCp949(Text<N>& field, const QString& value) {
    const QByteArray bytes = platform::Cp949::encode(value);
    field.fill(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Both duplicate variants are handled alike by sendLoginRequest.
bool isDuplicate(int code) {
    return code == TMS_LS_DUPLICATE_LOGIN || code == TMS_LS_DUPLICATE_LOGIN_OTHER;
}

// Linear search over a fixed command list.
template <std::size_t N>
bool contains(const std::uint16_t (&list)[N], std::uint16_t command) {
    return std::find(std::begin(list), std::end(list), command) != std::end(list);
}

// Whether the session store can take this access code; logs the refusal.
bool hasRoomFor(std::int32_t accessCode) {
    // The store is asked with the decimal text of the code, the same form addSession is later
    // given; on refusal the caller closes the link.
    if (SessionInfo::getInstance().hasRoomFor(QString::number(accessCode))) {
        return true;
    }
    systemLogf("session list holds %lld entries, the limit: link taken as broken",
               static_cast<long long>(SessionInfo::kMaxSessions));
    return false;
}

}  // namespace

// The object is made with new and never deleted, so its destructor does not run at process exit.
RMSProtocol* RMSProtocol::getInstance() {
    // Made once even when threads race to the first call; the first call connects.
    static RMSProtocol* const instance = new RMSProtocol(NetworkController::getInstance());
    return instance;
}

// records gets closeNetwork as its failure action, so the *OrClose helpers close through the same
// once-only path as everything else here.
RMSProtocol::RMSProtocol(NetworkController& networkController)
    : network(networkController),
      records(networkController, [this] { closeNetwork(); }),
      launchPause([] { std::this_thread::sleep_for(kViewerEndPause); }) {
    // connectRMS gives 0 on success; a failure is not reported here but shows later as a failed
    // write and in serverReached.
    connected = network.connectRMS() == 0;
}

RMSProtocol::~RMSProtocol() = default;

void RMSProtocol::closeNetwork() {
    systemLogf("%s", "-[RMSProtocol closeNetwork]");
    // exchange returns the old value, so if two threads close at once only the one that sees false
    // calls closeConnect; login clears the flag again before it reconnects.
    if (!networkClosed.exchange(true)) {
        network.closeConnect();
    }
}

int RMSProtocol::login(const QString& id, const QString& password) {
    // Only a closed link is reopened; connected is refreshed, so serverReached describes this
    // attempt. If connectRMS fails, the START write below fails and gives -3.
    if (networkClosed.load()) {
        systemLog("network disconnected: reconnect to server");
        networkClosed = false;
        connected = network.connectRMS() == 0;
    }

    systemLog("send TMS_LS_START");
    // START carries only its command field.
    CommandRecord start;
    start.command.set(TMS_LS_START);
    if (!records.sendOrClose(start, "write error")) {
        return kResultLinkFailed;
    }
    CommandRecord startReply;
    if (!records.receiveOrClose(startReply, "read error")) {
        return kResultLinkFailed;
    }
    // Any reply other than the start ack counts as a refusal (-5) rather than an unexpected
    // answer.
    if (!records.expectCommand(startReply.command.get(), TMS_LS_START_ACK,
                               "responeMessage error=%d")) {
        return kResultRefused;
    }

    // No reply is read for CLIENT_INFO; the next record read is the login reply in
    // sendLoginRequest.
    ClientInfoMessage info;
    info.command.set(TMS_LS_CLIENT_INFO);
    info.version.set(kClientVersion);
    putText(info.macAddress, getMacAddress());
    if (!records.sendOrClose(info, "write error")) {
        return kResultLinkFailed;
    }

    systemLog("send Login Message");
    return sendLoginRequest(TMS_LS_LOGIN, id, password);
}

NetworkController::ServerTarget RMSProtocol::serverTarget() const {
    return network.lastServerTarget();
}

bool RMSProtocol::serverReached() const {
    return connected.load();
}

// Sends no START or CLIENT_INFO: it relies on the connection that a login ending in -4 left open.
int RMSProtocol::forceLogin(const QString& id, const QString& password) {
    systemLog("send force Login Message");
    return sendLoginRequest(TMS_LS_FORCE_LOGIN, id, password);
}

// The login request and its reply, shared by login (721) and forceLogin (728); they differ in
// when vk_maxSession6 is stored and when a duplicate closes the connection.
int RMSProtocol::sendLoginRequest(std::uint16_t command, const QString& id,
                                  const QString& password) {
    LoginMessage request;
    request.command.set(command);
    putText(request.id, id);
    putText(request.password, password);
    // The login record reports the local address with IPv4 preferred.
    putText(request.ipAddress, getIPAddress(true));
    putText(request.userName, platform::userName());
    if (!records.sendOrClose(request, "write error")) {
        return kResultLinkFailed;
    }

    systemLogf("respLoginMsg size=%ld", static_cast<long>(sizeof(LoginReply)));
    LoginReply reply;
    if (!records.receiveOrClose(reply, "read error")) {
        return kResultLinkFailed;
    }
    const int code = reply.result.get();
    systemLogf("respone=%d", code);
    systemLogf("serverNumber=%d", reply.serverNumber.get());
    systemLogf("ID=%s", reply.id.get().c_str());
    systemLogf("oneUse=%d", reply.oneUse.get());
    systemLogf("freeuser=%d", reply.freeuser.get());

    // Reads one bit of the reply flags and stores it as a boolean; the log line shows the two
    // session limits it selects.
    const auto storeMaxSession = [&reply] {
        const bool six = (reply.flags.get() & kLoginFlagSixSessions) != 0;
        MVDefaults::getInstance().setObject(kMaxSession6Key, six);
        systemLog(six ? "max Session 6" : "max Session 3");
    };
    const bool forced = command == TMS_LS_FORCE_LOGIN;

    // A plain login stores the flag before any result check, so it is stored even when the reply
    // is a duplicate or a refusal.
    if (!forced) {
        storeMaxSession();
    }
    if (isDuplicate(code)) {
        // After a login the connection stays open so that a forced login can follow on it.
        if (forced) {
            closeNetwork();
        }
        // The duplicate's addresses and computer name are taken from the reply already received;
        // no further record is read.
        storeDuplicateLogin(recordFrom<DuplicateLoginReply>(&reply));
        return kResultDuplicateLogin;
    }
    // Every code that is neither a duplicate nor a refusal counts as success. For example, a
    // forced login answered with a duplicate code closes the link, stores the texts and returns -4
    // without storing the flag, while a forced login that succeeds stores it here.
    if (code == TMS_LS_LOGIN_REFUSED) {
        closeNetwork();
        return kResultRefused;
    }
    if (forced) {
        storeMaxSession();
    }
    return kResultOk;
}

// Stores the three texts of the other active login in MVDefaults, where the login dialogue reads
// them after a -4.
void RMSProtocol::storeDuplicateLogin(const DuplicateLoginReply& reply) {
    MVDefaults& defaults = MVDefaults::getInstance();
    defaults.setObject(kDuplicateLoginPrivateIpKey, text(reply.privateIp.get()));
    defaults.setObject(kDuplicateLoginPublicIpKey, text(reply.publicIp.get()));
    defaults.setObject(kDuplicateLoginPcKey, text(reply.computerName.get()));
}

int RMSProtocol::requestUrl() {
    systemLog("Send requestUrl Message");
    CommandRecord request;
    request.command.set(TMS_LS_REQUEST_URL);
    if (!records.sendOrClose(request, "writeSock error")) {
        return kResultLinkFailed;
    }
    UrlMessage reply;
    if (!records.receiveOrClose(reply, "readSock error1")) {
        return kResultLinkFailed;
    }
    if (!records.expectCommand(reply.command.get(), TMS_LS_RESPONSE_URL, "respUrlMsg error=%d")) {
        return kResultUnexpectedAnswer;
    }
    // synchronize flushes the value at once, so other readers of the preferences see the new
    // address list.
    platform::UserDefaults& preferences = platform::UserDefaults::standard();
    preferences.setObject(kUrlInfoKey, text(reply.url.get()));
    preferences.synchronize();
    systemLog("success RequestUrl");
    return kResultOk;
}

// Two round trips: the request is answered by a count record, then the contents request is
// answered by that many trouble records.
int RMSProtocol::requestTroubles() {
    systemLog("send TMS_LS_REQUEST_TROUBLES");
    CommandRecord request;
    request.command.set(TMS_LS_REQUEST_TROUBLES);
    if (!records.sendOrClose(request, "Troubles Messsage send error")) {
        return kResultLinkFailed;
    }
    TroubleCountMessage countReply;
    if (!records.receiveOrClose(countReply, "resp Troubles Message: readSock error")) {
        return kResultLinkFailed;
    }
    if (!records.expectCommand(countReply.command.get(), TMS_LS_TROUBLES_COUNT,
                               "respMessage error=%d")) {
        return kResultUnexpectedAnswer;
    }

    TroubleMessage contentsRequest;
    contentsRequest.command.set(TMS_LS_TROUBLES_CONTENTS);
    if (!records.sendOrClose(contentsRequest, "writeSock error")) {
        return kResultLinkFailed;
    }
    // The count is checked only after the contents request has gone out. A count of zero or below
    // skips the loop and stores two empty lists with result 0.
    const int count = countReply.count.get();
    systemLogf("troubles count=%d", count);
    // Bounds the loop and the preference lists; the records the server has not yet sent are left
    // unread, so the link is closed instead of being used again.
    if (count > kMaxTroubles) {
        systemLogf("troubles count exceeds the limit of %d", kMaxTroubles);
        closeNetwork();
        return kResultLinkFailed;
    }

    QStringList texts;
    QVariantList numbers;
    for (int i = 0; i < count; ++i) {
        TroubleMessage trouble;
        // Uses receive rather than receiveOrClose, so a failed read here leaves the connection
        // open, as the header states.
        if (!records.receive(trouble)) {
            systemLog("readSock error2");
            return kResultLinkFailed;
        }
        // A wrong command stops the loop with -5; the records already read are dropped and the
        // stored lists keep their old values.
        if (trouble.command.get() != TMS_LS_TROUBLES_CONTENTS) {
            systemLogf("respTroblesContents command error =%d", trouble.command.get());
            return kResultRefused;
        }
        const std::string bytes = trouble.text.get();
        const QString decoded =
            platform::Cp949::decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        systemLog(decoded);
        systemLogf("trouble num=%d", trouble.number.get());
        texts.append(decoded);
        numbers.append(trouble.number.get());
    }

    // The two lists are parallel: the text at index i belongs to the trouble number at index i.
    platform::UserDefaults& preferences = platform::UserDefaults::standard();
    preferences.setObject(kTroublesTableContentsKey, texts);
    preferences.setObject(kTroublesTableIndexKey, numbers);
    preferences.synchronize();
    return kResultOk;
}

// The created session enters the store as offline; a later status message moves it on.
int RMSProtocol::createShortSession() {
    SessionMessage request;
    request.command.set(TMS_LS_CREATE_SESSION);
    if (!records.sendOrClose(request, "writeSock error")) {
        return kResultLinkFailed;
    }
    CreatedSessionMessage reply;
    if (!records.receiveOrClose(reply, "readSock error3")) {
        return kResultLinkFailed;
    }
    if (!records.expectCommand(reply.command.get(), TMS_LS_SESSION_CREATED,
                               "resp Message error=%d")) {
        return kResultUnexpectedAnswer;
    }
    systemLogf("accessCode=%d", reply.accessCode.get());
    systemLogf("status=%d", reply.status.get());
    systemLogf("ip=%s", reply.ip.get().c_str());
    systemLogf("time=%s", reply.time.get().c_str());
    systemLogf("couponCode=%s", reply.couponCode.get().c_str());
    systemLogf("imageNum=%s", reply.imageNum.get().c_str());
    // The room check comes after logging and before adding, so a refused session is logged but
    // never stored.
    if (!hasRoomFor(reply.accessCode.get())) {
        closeNetwork();
        return kResultLinkFailed;
    }
    SessionInfo::getInstance().addSession(QString::number(reply.accessCode.get()), kStatusOffline,
                                          text(reply.ip.get()), text(reply.time.get()),
                                          text(reply.couponCode.get()), text(reply.imageNum.get()));
    return kResultOk;
}

// Only the request is sent; the server's TMS_LS_SESSION_CREATED reply is handled by
// receiveMessages on the receive queue.
int RMSProtocol::createNewShortSession() {
    systemLog("createNewShortSession send");
    SessionMessage request;
    request.command.set(TMS_LS_CREATE_SESSION);
    if (!records.sendOrClose(request, "writeSock error")) {
        return kResultLinkFailed;
    }
    return kResultOk;
}

int RMSProtocol::deleteSession(const QString& couponCode) {
    const QString accessCode = SessionInfo::getInstance().getAccessCode(couponCode);
    if (accessCode.isNull()) {
        // Without a listed access code the request would delete session 0 on the server.
        systemLogf("deleteSession:couponCode=%s is not listed", utf8(couponCode).constData());
        return kResultOk;
    }
    SessionMessage request;
    request.command.set(TMS_LS_DELETE_SESSION);
    request.accessCode.set(accessCode.toInt());
    if (!records.sendOrClose(request, "writeSock error")) {
        return kResultLinkFailed;
    }
    systemLogf("deleteSession:couponCode=%s", utf8(couponCode).constData());
    return kResultOk;
}

// Sends the code as given, with no store lookup; the mobile-customer branch of
// sessionStatusMessage uses it.
int RMSProtocol::deleteSessionWithAccessCode(int accessCode) {
    SessionMessage request;
    request.command.set(TMS_LS_DELETE_SESSION);
    request.accessCode.set(accessCode);
    if (!records.sendOrClose(request, "writeSock error")) {
        return kResultLinkFailed;
    }
    return kResultOk;
}

// Resolves the interface's system name and then its hardware address; anything other than exactly
// six bytes gives a null QString. Example: bytes 0a 1b 2c 3d 4e 5f become "0A:1B:2C:3D:4E:5F".
QString RMSProtocol::getMacAddress() {
    const QString name = platform::NetworkInterfaces::systemName(kPrimaryInterface);
    if (name.isEmpty()) {
        systemLog("Error: if_nametoindex failure");
        return {};
    }
    const QByteArray address = platform::NetworkInterfaces::hardwareAddress(name);
    if (address.size() != 6) {
        systemLog("Error: sysctl msgBuffer failure");
        return {};
    }
    const auto* b = reinterpret_cast<const unsigned char*>(address.constData());
    const QString text =
        QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    systemLog("Mac Address: " + text);
    return text;
}

// Renames whichever interfaces the system reports as primary and cellular to the fixed names, so
// the keys in chooseIPAddress match on any machine.
QVariantMap RMSProtocol::getIPAddresses() {
    const QString primary = platform::NetworkInterfaces::primaryInterface();
    const QString cellular = platform::NetworkInterfaces::cellularInterface();
    QVariantMap addresses;
    for (const platform::NetworkInterfaces::Address& address :
         platform::NetworkInterfaces::upInterfaceAddresses()) {
        QString name = address.interfaceName;
        if (!primary.isEmpty() && name == primary) {
            name = kPrimaryInterface;
        } else if (!cellular.isEmpty() && name == cellular) {
            name = kCellularInterface;
        }
        // insert replaces an existing key, so for an interface with two IPv6 addresses only the
        // last one listed is kept.
        addresses.insert(name + (address.ipv6 ? "/ipv6" : "/ipv4"), address.text);
    }
    return addresses;
}

// Only the four listed keys are looked at, and other interfaces are ignored. Example: with
// {en0/ipv6, pdp_ip0/ipv4} and preferIPv4 true, the en0/ipv6 address wins, because en0/ipv6 comes
// before pdp_ip0/ipv4 in kIPv4First.
QString RMSProtocol::chooseIPAddress(const QVariantMap& addresses, bool preferIPv4) {
    static const QStringList kIPv4First = {"en0/ipv4", "en0/ipv6", "pdp_ip0/ipv4", "pdp_ip0/ipv6"};
    static const QStringList kIPv6First = {"en0/ipv6", "en0/ipv4", "pdp_ip0/ipv6", "pdp_ip0/ipv4"};
    for (const QString& key : preferIPv4 ? kIPv4First : kIPv6First) {
        if (addresses.contains(key)) {
            return addresses.value(key).toString();
        }
    }
    return kNoAddress;
}

// Logs every address found before choosing, so the log shows what the choice was made from.
QString RMSProtocol::getIPAddress(bool preferIPv4) {
    const QVariantMap addresses = getIPAddresses();
    QStringList entries;
    for (auto it = addresses.begin(); it != addresses.end(); ++it) {
        entries.append(it.key() + " = " + it.value().toString());
    }
    systemLog("addresses: {" + entries.join("; ") + "}");
    return chooseIPAddress(addresses, preferIPv4);
}

QString RMSProtocol::getCurrentTime() {
    return QDateTime::currentDateTime().toString(kTimeFormat);
}

// Order of dispatch: logout first, then the ignored list, then the status list, then the switch; a
// command in both lists is therefore ignored.
int RMSProtocol::receiveMessages() {
    // A server with nothing to tell is no broken link: only a message that stops half way fails.
    if (!network.waitForRecord(secure_channel::kDefaultTimeoutMs)) {
        return kMessageNothingChanged;
    }
    // Every message is first read as a SessionMessage; the created and ack cases reread the same
    // record as their own type.
    SessionMessage message;
    if (!records.receive(message)) {
        systemLog("readSock error4");
        return kMessageUnreadable;
    }
    const std::uint16_t command = message.command.get();
    systemLogf("===msg.command=%d", command);

    if (command == TMS_LS_LOGOUT) {
        return kMessageLoggedOut;
    }
    if (contains(kIgnoredSessionCommands, command)) {
        return kMessageNothingChanged;
    }
    if (contains(kSessionStatusCommands, command)) {
        return sessionStatusMessage(message);
    }
    switch (command) {
        case TMS_LS_SESSION_DELETED:
            systemLog("TMS_LS_SESSION_DELETED");
            return kMessageNothingChanged;
        case TMS_LS_CONNECT_SESSION: {
            systemLog("TMS_LS_CONNECT_SESSION message received");
            systemLogf("accessCode=%d", message.accessCode.get());
            // One lookup, one "matched" line; the change is made in place on what it found.
            SessionInfo& store = SessionInfo::getInstance();
            const QString code = QString::number(message.accessCode.get());
            // The && means updateSessionInfo runs only for a listed session. An update that
            // reports failure is treated like an unlisted session.
            const bool listed = !store.getSessionInfo(code).isEmpty() &&
                                store.updateSessionInfo(code, [](SessionInfo::Session& s) {
                                    s.insert(kSessionStatus, kStatusConnected);
                                });
            if (!listed) {
                systemLog("dictionary is nil");
                return kMessageNothingChanged;
            }
            return kMessageSessionChanged;
        }
        case TMS_LS_SESSION_CONNECTED:
            systemLog("TMS_LS_SESSION_CONNECTED");
            return kMessageNothingChanged;
        case TMS_LS_SESSION_CREATED: {
            // The same room check as in createShortSession, but the refusal here closes the link
            // and reports -3.
            const auto created = recordFrom<CreatedSessionMessage>(&message);
            if (!hasRoomFor(created.accessCode.get())) {
                closeNetwork();
                return kMessageUnreadable;
            }
            SessionInfo::getInstance().addSession(
                QString::number(created.accessCode.get()), kStatusOffline, text(created.ip.get()),
                text(created.time.get()), text(created.couponCode.get()),
                text(created.imageNum.get()));
            return kMessageSessionAdded;
        }
        case TMS_LS_WRITE_LOG_ACK: {
            const auto ack = recordFrom<WriteLogAckMessage>(&message);
            systemLog("TMS_LS_WRITE_LOG_ACK message received");
            systemLogf("reportnum=%d", ack.reportNum.get());
            // Kept for sendSaveLog, which puts this number in its support report.
            platform::UserDefaults::standard().setObject(kReportNumKey, ack.reportNum.get());
            return kMessageNothingChanged;
        }
        default:
            systemLogf("receive Message is not scoped=%d", command);
            // Unknown commands are logged and reported, but the link stays open.
            return kMessageUnknownCommand;
    }
}

int RMSProtocol::sessionStatusMessage(const SessionMessage& message) {
    const int accessCode = message.accessCode.get();
    const int status = message.status.get();
    const std::string key = message.key.get();
    const std::string ip = message.ip.get();
    systemLogf("MSG=%d", message.command.get());
    systemLogf("Connected ip=%s", ip.c_str());

    SessionInfo& store = SessionInfo::getInstance();
    const QString code = QString::number(accessCode);
    // For an unlisted session nothing is stored, yet a status-1 message still has its details
    // record read and discarded.
    if (store.getSessionInfo(code).isEmpty()) {
        if (status == SESSION_STATUS_ONLINE) {
            // The server sends the details after every status-1 message; reading them keeps the
            // stream in step for the next message.
            CustomerDetails dropped;
            if (!records.receive(dropped)) {
                systemLog("readSock error5");
                return kMessageDetailsUnreadable;
            }
        }
        systemLog("dictionary is nil");
        return kMessageNothingChanged;
    }

    systemLogf("MsgStatus=%d", status);
    // Statuses outside OFFLINE..RESTORE report a change but leave the store alone; the check also
    // keeps the later kStatusTexts[status] lookups inside the array.
    if (status < SESSION_STATUS_OFFLINE || status > SESSION_STATUS_RESTORE) {
        return kMessageSessionChanged;
    }
    // Sets only the status text of this session; used for the statuses that carry no further data.
    const auto setStatus = [&](const char* statusText) {
        store.updateSessionInfo(
            code, [statusText](SessionInfo::Session& s) { s.insert(kSessionStatus, statusText); });
    };

    switch (status) {
        case SESSION_STATUS_ONLINE: {
            // The details record follows the status message on the stream and must be read before
            // the next message.
            CustomerDetails details;
            if (!records.receive(details)) {
                systemLog("readSock error5");
                return kMessageDetailsUnreadable;
            }
            const std::string name = details.name.get();
            const std::string email = details.email.get();
            const std::string tel = details.tel.get();
            const std::string startTime = details.startTime.get();
            store.updateSessionInfo(code, [&](SessionInfo::Session& s) {
                s.insert(kSessionStatus, kStatusOnline);
                s.insert(kSessionKey, text(key));
                s.insert(kSessionIp, text(ip));
                s.insert(kSessionEmail, text(email));
                s.insert(kSessionStartTime, text(startTime));
                s.insert(kSessionTel, text(tel));
                s.insert(kSessionName, text(name));
                // The same key is stored under both kSessionKey and kSessionKeyCode.
                s.insert(kSessionKeyCode, text(key));
                s.insert(kSessionAccessCode, code);
            });
            platform::UserDefaults& preferences = platform::UserDefaults::standard();
            // The key of the latest online customer is also kept in the preferences.
            preferences.setObject(kTempKeySaveKey, text(key));
            preferences.synchronize();
            const int osType = message.osType.get();
            systemLogf("=====OStype=%d", osType);

            // A mobile customer is marked expired with an end time and its session deleted on the
            // server, whatever autoConnect says.
            if (osType == kOsTypeMobile) {
                remoteOs = kRemoteOsMobile;
                systemLog("Host OS: Mobile => Not Support");
                const QString now = getCurrentTime();
                store.updateSessionInfo(code, [&now](SessionInfo::Session& s) {
                    s.insert(kSessionStatus, kStatusExpired);
                    s.insert(kSessionEndTime, now);
                });
                deleteSessionWithAccessCode(accessCode);
                return kMessageMobileCustomer;
            }
            // remoteOs is set before connectToRemote reads it for the URL; any type that is
            // neither mobile nor Mac counts as Windows.
            remoteOs = osType == kOsTypeMac ? kRemoteOsMac : kRemoteOsWindows;
            // Only an online status honours autoConnect; a restore status below reconnects
            // regardless.
            if (autoConnect.load()) {
                connectToRemote(key.c_str(), accessCode);
            }
            systemLogf("key=%s", key.c_str());
            systemLogf("name=%s", name.c_str());
            systemLogf("email=%s", email.c_str());
            systemLogf("tel=%s", tel.c_str());
            systemLogf("time=%s", startTime.c_str());
            return kMessageSessionChanged;
        }
        case SESSION_STATUS_CONNECTED:
            systemLog("SESSION_STATUS_CONNECTED");
            setStatus(kStatusTexts[status]);
            return kMessageSessionChanged;
        // Besides the status and end time, a flag in MVDefaults records that a session has
        // expired.
        case SESSION_STATUS_EXPIRED: {
            systemLog("SESSION_STATUS_EXPIRED");
            const QString now = getCurrentTime();
            store.updateSessionInfo(code, [&now](SessionInfo::Session& s) {
                s.insert(kSessionStatus, kStatusExpired);
                s.insert(kSessionEndTime, now);
            });
            MVDefaults::getInstance().setObject(kSessionExpiredKey, true);
            return kMessageSessionChanged;
        }
        case SESSION_STATUS_RESTORE:
            setStatus(kStatusTexts[status]);
            connectToRemote(key.c_str(), accessCode);
            return kMessageSessionChanged;
        // The remaining in-range statuses take their text from kStatusTexts and change nothing
        // else.
        default:
            setStatus(kStatusTexts[status]);
            return kMessageSessionChanged;
    }
}

// Three steps, in order: end the user's viewers, pause, then open the launch URL.
void RMSProtocol::connectToRemote(const char* key, int /*accessCode*/) {
    // Run as root, the session manager must not end the viewers of the machine's other users.
    const QString user = platform::accountName();
    if (user.isEmpty()) {
        systemLog("running viewers not ended: this process's user has no name");
    } else {
        // With "sh -c script name user", the shell sets $0 to name and $1 to user, so the account
        // name reaches killall as an argument and is never parsed as script text.
        runCommand(kShell, {"-c", kEndViewers, kShell, user});
    }
    // The pause is copied under the lock and called outside it, so the one-second sleep does not
    // block task(), taskTerminated or runCommand's own locking.
    std::function<void()> pause;
    {
        std::lock_guard lock(taskMutex);
        pause = launchPause;
    }
    if (pause) {
        pause();
    }
    // The server address and port come from MVDefaults at launch time, not from the connection.
    MVDefaults& defaults = MVDefaults::getInstance();
    // One substitution pass: a key or address holding "%2" and the like stays as it is.
    const QString launch = QString(kLaunchUrlFormat)
                               .arg(QString::fromUtf8(key), QString::number(remoteOs.load()),
                                    defaults.stringForKey(kRmsServerAddressKey).toString(),
                                    defaults.stringForKey(kRmsServerPortKey).toString());
    // Strict parsing: a text with characters outside the URL character set is no URL. The text
    // itself goes to the desktop, so the viewer reads the key exactly as the server gave it.
    if (!QUrl(launch, QUrl::StrictMode).isValid()) {
        systemLogf("launch URL is not valid, not opened: %s", utf8(launch).constData());
        return;
    }
    // Reached only for a text that passed the strict check.
    platform::Workspace::openURLText(launch);
}

// task_ is written before the launch and overwritten by each call, so only the most recent child
// is kept.
void RMSProtocol::runCommand(const QString& launchPath, const QStringList& args) {
    {
        std::lock_guard lock(taskMutex);
        task_ = ChildTask{launchPath, args};
    }
    platform::Task::launch(launchPath, args);
}

// Clears the record whichever child ended.
void RMSProtocol::taskTerminated() {
    systemLog("task terminated");
    std::lock_guard lock(taskMutex);
    task_.reset();
}

std::optional<RMSProtocol::ChildTask> RMSProtocol::task() const {
    std::lock_guard lock(taskMutex);
    return task_;
}

// An empty function is allowed: connectToRemote then opens the URL without pausing.
void RMSProtocol::setLaunchPause(std::function<void()> pause) {
    std::lock_guard lock(taskMutex);
    launchPause = std::move(pause);
}

void RMSProtocol::setAutoConnectEnable(bool enable) {
    autoConnect = enable;
}

int RMSProtocol::connectSession(int accessCode) {
    SessionMessage request;
    request.command.set(TMS_LS_CONNECT_SESSION);
    request.accessCode.set(accessCode);
    if (!records.sendOrClose(request, "writeSock error")) {
        return kResultLinkFailed;
    }
    return kResultOk;
}

int RMSProtocol::sendPingMsg() {
    systemLog("sendPingMsg");
    SessionMessage request;
    request.command.set(TMS_LS_PING);
    if (!records.sendOrClose(request, "writeSock error")) {
        return kResultLinkFailed;
    }
    return kResultOk;
}

// Three writes in order: an announce record carrying the detail length and access code, the
// fixed-size report, then the raw detail bytes. Example: a 120-byte encoded detail gives length
// 120 in the announce and then 120 bytes after the report. Failures use send, not sendOrClose, so
// the link stays open.
int RMSProtocol::sendSaveLog(const QVariantMap& session, int troubleNumber) {
    const QByteArray detail =
        platform::Cp949::encode(session.value(kSessionDetailedSupport).toString());
    // The access code is stored in the session map as text and converted back to a number here.
    const int accessCode = session.value(kSessionAccessCode).toString().toInt();
    systemLogf("%s: length=%d", kSaveLogName, static_cast<int>(detail.size()));
    SaveLogMessage announce;
    announce.command.set(TMS_LS_SAVE_LOG);
    announce.length.set(static_cast<std::uint32_t>(detail.size()));
    announce.accessCode.set(accessCode);
    if (!records.send(announce)) {
        systemLog("writeSock error");
        return kResultLinkFailed;
    }

    // The number saved from the last TMS_LS_WRITE_LOG_ACK in receiveMessages.
    const int reportNum = platform::UserDefaults::standard().integerForKey(kReportNumKey);
    SupportReportMessage report;
    report.command.set(TMS_LS_SUPPORT_REPORT);
    report.reportNum.set(reportNum);
    report.accessCode.set(accessCode);
    fillCp949(report.name, session.value(kSessionName).toString());
    fillCp949(report.email, session.value(kSessionEmail).toString());
    fillCp949(report.tel, session.value(kSessionTel).toString());
    fillCp949(report.ip, session.value(kSessionIp).toString());
    fillCp949(report.startTime, session.value(kSessionStartTime).toString());
    fillCp949(report.endTime, session.value(kSessionEndTime).toString());
    report.troubleNum.set(troubleNumber);
    report.one.set(1);
    systemLogf("reportNum=%d", reportNum);
    systemLogf("accessCode=%d", accessCode);
    systemLogf("email=%s, name=%s, tel=%s, ip=%s, startTime=%s, endTime=%s",
               report.email.get().c_str(), report.name.get().c_str(), report.tel.get().c_str(),
               report.ip.get().c_str(), report.startTime.get().c_str(),
               report.endTime.get().c_str());
    systemLogf("trbnum=%d", troubleNumber);
    systemLogf("msgSize=%ld", static_cast<long>(sizeof report));

    if (!records.send(report)) {
        systemLogf("%s[%d] error", kSaveLogName, kSaveLogRecordLine);
        return kResultLinkFailed;
    }
    // An empty detail text puts nothing on the wire either way.
    if (!detail.isEmpty() && network.writeSock(detail.constData(), detail.size()) != 1) {
        systemLogf("%s[%d] error", kSaveLogName, kSaveLogDetailLine);
        return kResultLinkFailed;
    }
    return kResultOk;
}

}  // namespace velkor::server_link
