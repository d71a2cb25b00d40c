#include "NetworkController.h"

#include <QStringDecoder>
#include <QUrl>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "MVDefaults.h"
#include "RmsRecords.h"
#include "WebHostPaths.h"
#include "platform/Config.h"
#include "platform/HttpClient.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Reachability.h"
#include "platform/SystemLog.h"
#include "platform/TerminationLinks.h"
#include "platform/UserDefaults.h"
#include "secure_channel/SocketMode.h"

namespace velkor::server_link {
namespace {

using platform::systemLog;
using platform::systemLogf;
using secure_channel::kRecordFlags;

constexpr int kHttpTimeoutSeconds = 30;
constexpr int kPort443 = 443;
constexpr int kPort80 = 80;
constexpr int kAuthenKeyLength = 8;
constexpr int kAddressParts = 4;
constexpr int kFourthPartMaxChars = 3;
constexpr std::size_t kNameBufferSize = 256;
constexpr char kLocalSuffix[] = ".local";

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

// Never destroyed: the process's instance lives until the process ends.
std::unique_ptr<NetworkController>& instanceSlot() {
    static auto* slot = new std::unique_ptr<NetworkController>();
    return *slot;
}

// A connect that gives up after the bound instead of the system's minutes of retries towards a
// server that does not answer. The descriptor is blocking again afterwards.
bool connectBlockingWithin(int fd, const sockaddr_in& address, int timeoutMs) {
    const bool connected = secure_channel::setBlocking(fd, false) &&
                           secure_channel::connectWithin(fd, address, timeoutMs);
    return secure_channel::setBlocking(fd, true) && connected;
}

}  // namespace

// ---- Instance --------------------------------------------------------------------------------

NetworkController& NetworkController::getInstance() {
    std::lock_guard lock(instanceMutex());
    if (!instanceSlot()) {
        instanceSlot() = std::make_unique<NetworkController>();
    }
    return *instanceSlot();
}

void NetworkController::setInstance(std::unique_ptr<NetworkController> instance) {
    std::unique_ptr<NetworkController> old;
    {
        std::lock_guard lock(instanceMutex());
        old = std::move(instanceSlot());
        instanceSlot() = std::move(instance);
    }
}

NetworkController::NetworkController()
    : pCryptoSocket(std::make_unique<secure_channel::CryptoSocket>()) {}

NetworkController::~NetworkController() {
    {
        std::lock_guard lock(socketMutex);
        if (_socket > 0) {
            platform::TerminationLinks::remove(_socket);
            ::close(_socket);
        }
    }
    systemLog(QStringLiteral("dealloc before release"));
}

// ---- Connection ------------------------------------------------------------------------------

int NetworkController::connectRMS() {
    updateIPAddresses(localIPAddresses());
    const QString fromService = GetRmsAddressFromWebServer();
    const ServerTarget target{fromService.isNull() ? platform::Config::rmsHost() : fromService,
                              getPort()};
    {
        std::lock_guard lock(socketMutex);
        lastTarget_ = target;
    }
    const QString address = lookupHostIPAddressForURL(target.host);
    // An address that no longer resolves leaves no address in use, not the previous one.
    setRmsIP(address);
    if (!address.isNull()) {
        initConnect();
        if (socketDescriptor() >= 0) {
            return 0;
        }
    }
    systemLog(QStringLiteral("socket not created"));
    // Where the server's name and port came from, so a wrong web host or a missing port setting
    // can be told from the log.
    const QString service = platform::Config::webHost() + QLatin1String(kAddressServicePath);
    systemLog(QStringLiteral("management server %1 port %2 not reachable (%3 %4)")
                  .arg(target.host)
                  .arg(target.port)
                  .arg(fromService.isNull() ? QStringLiteral("no address from")
                                            : QStringLiteral("address from"),
                       service));
    return -1;
}

NetworkController::ServerTarget NetworkController::lastServerTarget() const {
    std::lock_guard lock(socketMutex);
    return lastTarget_;
}

QString NetworkController::GetRmsAddressFromWebServer() {
    const QString url = platform::Config::webHost() + QLatin1String(kAddressServicePath);
    systemLog(QStringLiteral("[qtw] URL : %1").arg(url));
    const platform::HttpResult result = platform::HttpClient::get(url, kHttpTimeoutSeconds);
    if (!result.ok) {
        return {};
    }
    systemLog(QStringLiteral("[QTW 1029]ip : %1").arg(QString::fromUtf8(result.body)));
    return parseAddressServiceBody(result.body);
}

QString NetworkController::parseAddressServiceBody(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return {};
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != kAddressParts) {
        return {};
    }
    // The last part often carries a line end or more: keep its leading digits (its first
    // character is kept whatever it is, so a part that starts with junk fails the check below).
    QString fourth = parts.at(3).left(kFourthPartMaxChars);
    qsizetype end = 1;
    while (end < fourth.size() && fourth.at(end) >= QLatin1Char('0') &&
           fourth.at(end) <= QLatin1Char('9')) {
        ++end;
    }
    fourth.truncate(end);
    const QString address =
        QStringLiteral("%1.%2.%3.%4").arg(parts.at(0), parts.at(1), parts.at(2), fourth);
    // The parser stops quietly at a NUL or white space, so the text must hold neither: what it
    // accepted is then the whole text.
    const bool cut = std::any_of(address.cbegin(), address.cend(),
                                 [](QChar c) { return c.isNull() || c.isSpace(); });
    in_addr parsed{};
    if (cut || inet_aton(address.toUtf8().constData(), &parsed) == 0) {
        return {};
    }
    return address;
}

QString NetworkController::lookupHostIPAddressForURL(const QString& host) {
    if (host.isEmpty()) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    return ok ? QString::fromLatin1(text) : QString();
}

int NetworkController::getPort() {
    if (const std::optional<int> port = platform::Config::rmsPortOverride()) {
        return *port;
    }
    platform::UserDefaults& prefs = platform::UserDefaults::standard();
    if (prefs.boolForKey(QLatin1String(kConfigPort443Key))) {
        return kPort443;
    }
    if (prefs.boolForKey(QLatin1String(kConfigPort80Key))) {
        return kPort80;
    }
    return kPort443;
}

void NetworkController::initConnect() {
    const int port = getPort();
    const QString address = rmsIP();
    const int fd = reconnect(address, port);
    // Non-blocking, every wait of the key exchange and of each record has the channel's bound,
    // so a server that stops answering cannot hold the login road for ever.
    if (fd > 0) {
        secure_channel::setBlocking(fd, false);
    }
    MVDefaults::getInstance().setObject(QLatin1String(kRmsServerAddressKey), address);
    MVDefaults::getInstance().setObject(QLatin1String(kRmsServerPortKey), QString::number(port));
    if (!pCryptoSocket->CryptInit(secure_channel::BLASTSOCK_CRYPT_RECVAESKEY, nullptr, nullptr)) {
        systemLog(QStringLiteral("cryptInit error"));
    }
    systemLog(QStringLiteral("socket created"));
}

int NetworkController::reconnect(const QString& host, int port) {
    {
        // The previous connection, shut down by closeConnect or still open, ends here.
        std::lock_guard lock(socketMutex);
        if (_socket > 0) {
            ::shutdown(_socket, SHUT_RDWR);
            platform::TerminationLinks::remove(_socket);
            ::close(_socket);
            _socket = 0;
        }
    }
    const int fd = openAndConnect(host, port);
    {
        // A termination shuts the management link down while the program waits on it, until
        // the descriptor is closed above or at destruction (closeConnect keeps it open).
        std::lock_guard lock(socketMutex);
        _socket = fd;
        platform::TerminationLinks::add(fd);
    }
    pCryptoSocket->setSocket(fd);
    return fd;
}

int NetworkController::openAndConnect(const QString& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        systemLog(QStringLiteral("socket error"));
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const QString numeric = getIpAddressUsingDNS(host);
    // Only an IPv4 text can be connected to; anything else would become 255.255.255.255.
    bool connected = !numeric.isNull() &&
                     inet_pton(AF_INET, numeric.toLatin1().constData(), &address.sin_addr) == 1;
    if (connected) {
        // A termination ends the connect's wait as well; the caller registers what it keeps.
        platform::TerminationLinks::add(fd);
        connected = connectBlockingWithin(fd, address, kConnectTimeoutMs);
        platform::TerminationLinks::remove(fd);
    }
    if (!connected) {
        systemLog(QStringLiteral("connect error %1[%2]").arg(host).arg(port));
        ::close(fd);
        return -2;
    }
    systemLog(QStringLiteral("connect to %1[%2]").arg(host).arg(port));
    return fd;
}

QString NetworkController::getIpAddressUsingDNS(const QString& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (host.isEmpty() || getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0) {
        return {};
    }
    QString last;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST] = {};
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0) {
            last = QString::fromLatin1(text);
        }
    }
    freeaddrinfo(found);
    return last;
}

bool NetworkController::waitForRecord(int timeoutMs) {
    const int fd = socketDescriptor();
    // Without a connection there is nothing to wait for: the read fails at once.
    return fd < 1 || secure_channel::pollWithin(fd, POLLIN, timeoutMs) != 0;
}

int NetworkController::readSock(char* buf, int len) {
    if (len < 0) {
        return -1;
    }
    return pCryptoSocket->RecvExact(buf, static_cast<unsigned>(len), kRecordFlags, 0) ? 1 : -1;
}

int NetworkController::writeSock(const char* buf, int len) {
    if (len < 0) {
        return -1;
    }
    // Records from the main thread and the keep-alive loop must not interleave on the link.
    std::lock_guard lock(writeMutex);
    return pCryptoSocket->SendExact(buf, static_cast<unsigned>(len), kRecordFlags) ? 1 : -1;
}

int NetworkController::readSock(int /*fd*/, char* buf, int len) {
    return readSock(buf, len);
}

int NetworkController::writeSock(int /*fd*/, const char* buf, int len) {
    return writeSock(buf, len);
}

void NetworkController::closeConnect() {
    // Shutting down ends the connection and wakes a reader blocked on it; the descriptor itself
    // stays open until the next connect (or destruction), so its number cannot be handed to
    // another file while the CryptoSocket still refers to it.
    std::lock_guard lock(socketMutex);
    if (_socket >= 1) {
        ::shutdown(_socket, SHUT_RDWR);
    }
}

void NetworkController::updateIPAddresses(const QStringList& addresses) {
    for (const QString& address : addresses) {
        if (!address.startsWith(QLatin1String("127.0.0.1")) &&
            !address.contains(QLatin1String("::"))) {
            std::lock_guard lock(socketMutex);
            hostIP_ = address;
            return;
        }
    }
}

bool NetworkController::connectedToNetwork() {
    const std::optional<bool> reachable = platform::Reachability::check();
    if (!reachable) {
        systemLog(QStringLiteral("Error. Could not recover network reachability flags"));
        return false;
    }
    return *reachable;
}

QString NetworkController::GetRmsAuthenKey(const QString& code) {
    systemLog(QStringLiteral("code1 : %1").arg(code));
    if (code.isNull()) {
        return {};
    }
    const QString url = authenKeyUrl(code);
    systemLog(QStringLiteral("get Authen ip=%1").arg(url));
    const platform::HttpResult result = platform::HttpClient::get(url, kHttpTimeoutSeconds);
    if (!result.ok) {
        systemLog(QStringLiteral("urlData error!"));
        return {};
    }
    const QString text = QString::fromUtf8(result.body);
    const QString trimmed = text.trimmed();
    if (text == QLatin1String("null") || text.size() < kAuthenKeyLength ||
        trimmed.size() < kAuthenKeyLength) {
        systemLog(QStringLiteral("you are in this key error!"));
        return {};
    }
    const QString key = trimmed.left(kAuthenKeyLength);
    systemLog(QStringLiteral("key1 : %1").arg(key));
    return key;
}

QString NetworkController::authenKeyUrl(const QString& code) const {
    return platform::Config::webHost() + QLatin1Char('/') + QLatin1String(kAuthenKeyPath) +
           QString::fromLatin1(QUrl::toPercentEncoding(code));
}

QString NetworkController::rmsIP() const {
    std::lock_guard lock(socketMutex);
    return RMSIP;
}

void NetworkController::setRmsIP(const QString& address) {
    std::lock_guard lock(socketMutex);
    RMSIP = address;
}

int NetworkController::socketDescriptor() const {
    std::lock_guard lock(socketMutex);
    return _socket;
}

QString NetworkController::hostIP() const {
    std::lock_guard lock(socketMutex);
    return hostIP_;
}

// ---- Local addresses and host name -----------------------------------------------------------

QStringList localIPAddresses() {
    return platform::NetworkInterfaces::localAddresses();
}

QString hostNameString() {
    char name[kNameBufferSize] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    QString host = QString::fromUtf8(name);
    if (host.endsWith(QLatin1String(kLocalSuffix))) {
        host.chop(static_cast<qsizetype>(sizeof kLocalSuffix - 1));
    }
    return host;
}

}  // namespace velkor::server_link
