#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

#include "secure_channel/CryptoSocket.h"

namespace velkor::server_link {

// Preferences that choose the management-server port (read by getPort, written by the settings).
inline constexpr char kConfigPort443Key[] = "vk_configPort443";
inline constexpr char kConfigPort80Key[] = "vk_configPort80";

// The process-wide owner of the one encrypted connection to the management server: finds the
// server's address, connects, runs the connecting key exchange and reads and writes the link's
// fixed-size records. The relay handshake runs over this link (RelayHandshake).
//
// Threads: connectRMS blocks its caller (up to 30 s on the address service, then the connect
// and the key exchange, each wait bounded; so is every wait of a record on the session
// manager's link). Afterwards one thread may read records while others write them; writes
// are serialised here. closeConnect may be called from any thread: it shuts the socket down, so
// a read blocked on it returns -1. A termination signal does the same (the descriptor is one of
// the TerminationLinks from its connect until it is closed).
//
// Result codes: readSock / writeSock 1 done, -1 failed (time-out, end of stream, any error; the
// connection is left open); connectRMS 0 connected, -1 no connection.
class NetworkController {
public:
    // How long a connect may wait for the server's answer.
    static constexpr int kConnectTimeoutMs = 30000;

    // The process's instance, made thread-safely on first use unless one was installed.
    static NetworkController& getInstance();
    // Installs the process's instance (the viewer's variant), before anyone holds the old one;
    // an earlier instance is destroyed.
    static void setInstance(std::unique_ptr<NetworkController> instance);

    NetworkController();
    virtual ~NetworkController();
    NetworkController(const NetworkController&) = delete;
    NetworkController& operator=(const NetworkController&) = delete;

    // Finds the server (address service, else Config::rmsHost()), resolves it, connects and runs
    // the key exchange. 0 when a TCP connection stands (also after a failed key exchange, which
    // is logged: the first record exchange then fails), -1 otherwise.
    virtual int connectRMS();
    // The address service "/ipchk.php" of Config::webHost(): a dotted IPv4 text, or a null
    // QString when it cannot be reached or answers something else.
    virtual QString GetRmsAddressFromWebServer();
    // The port to connect to: Config::rmsPortOverride() when set; else 443 when the preference
    // vk_configPort443 is set, else 80 when vk_configPort80 is set, else 443.
    virtual int getPort();
    // Connects to RMSIP at getPort(), records the address and port in MVDefaults and runs the key
    // exchange on the process's CryptoSocket.
    virtual void initConnect();

    // The dotted IPv4 text of the first address of the host, or a null QString.
    static QString lookupHostIPAddressForURL(const QString& host);
    // A TCP connect to the host (resolved by getIpAddressUsingDNS) that gives up after
    // kConnectTimeoutMs; the descriptor is blocking. The descriptor, -1 when no socket could be
    // made, -2 when the connect failed or timed out.
    int openAndConnect(const QString& host, int port);
    // The numeric text of the last address the resolver gives for the host, or a null QString.
    static QString getIpAddressUsingDNS(const QString& host);

    // Waits until a record starts to arrive, the link ends or the bound passes: false only when
    // the bound passed with nothing to read. A reader that may wait long for the server's next
    // message calls it first, so that only a record that stops half way fails its read.
    bool waitForRecord(int timeoutMs);
    int readSock(char* buf, int len);
    int writeSock(const char* buf, int len);
    // As above; the descriptor is not used, the records go over the management link.
    int readSock(int fd, char* buf, int len);
    int writeSock(int fd, const char* buf, int len);
    // Shuts down and closes the management connection when one is open. A later connectRMS makes
    // a new connection and key exchange on the same CryptoSocket.
    void closeConnect();

    // hostIP = the first address that neither begins with "127.0.0.1" nor contains "::";
    // unchanged when there is none.
    void updateIPAddresses(const QStringList& addresses);
    // True when a default route is up; false (logged) when that cannot be told.
    bool connectedToNetwork();
    // The 8-character key the web host's "run.php?accesscode=" gives for an access code, or a
    // null QString. Blocks up to 30 s.
    QString GetRmsAuthenKey(const QString& code);

    secure_channel::CryptoSocket& cryptoSocket() { return *pCryptoSocket; }
    QString rmsIP() const;
    // The management server the last connectRMS tried, as it was named (the address service's
    // answer, else Config::rmsHost()), and the port; empty before the first.
    struct ServerTarget {
        QString host;
        int port = 0;
    };
    ServerTarget lastServerTarget() const;
    // The address service's body read as an address: the text when its four dot-separated
    // parts form one (the fourth cut after three characters and at its first non-digit after the
    // first), else a null QString.
    static QString parseAddressServiceBody(const QByteArray& body);

    // The address used for this machine: set by updateIPAddresses.
    QString hostIP() const;

protected:
    // For subclasses: the current management descriptor (negative after a failed connect).
    int socketDescriptor() const;
    void setRmsIP(const QString& address);
    // Ends the previous management connection, connects to the host and port and hands the
    // result to the CryptoSocket (no key exchange yet). The descriptor, or openAndConnect's
    // negative result. Shared by the applications' forms of initConnect.
    int reconnect(const QString& host, int port);
    // The address GetRmsAuthenKey asks for the code's key: "run.php?accesscode=" and the code
    // on the maker's web host.
    virtual QString authenKeyUrl(const QString& code) const;

private:
    std::unique_ptr<secure_channel::CryptoSocket> pCryptoSocket;

    mutable std::mutex socketMutex;  // _socket, RMSIP, hostIP_ and lastTarget_
    int _socket = 0;
    QString RMSIP;
    QString hostIP_;
    ServerTarget lastTarget_;
    std::mutex writeMutex;
};

// This machine's interface addresses, IPv4 and IPv6, as numeric texts in the system's order;
// empty when the interfaces cannot be listed.
QStringList localIPAddresses();

// This machine's host name without a trailing ".local".
QString hostNameString();

}  // namespace velkor::server_link
