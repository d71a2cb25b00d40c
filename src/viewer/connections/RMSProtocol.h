#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

#include "RelayEndpoint.h"
#include "server_link/RecordExchange.h"

namespace velkor::viewer {

// MVDefaults keys written by the dialogue besides the endpoint's own (RelayEndpoint.h).
inline constexpr char kRemotePublicIpKey[] = "remotePublicIp";
inline constexpr char kRemotePrivateIpKey[] = "remotePrivateIp";
inline constexpr char kRemoteConnectionModeKey[] = "remoteConnectionMode";
// String-table key of the text stored under remoteConnectionMode (the same for every mode).
inline constexpr char kRemoteConnectionModeText[] = "REMOTE_CONNECTION_MODE";

class NetworkController;

// The viewer's dialogue with the management server over the viewer's management link: it opens
// the dialogue (300), presents the session key (321), announces the viewer (350 or 324 and the
// listen ports 327) and receives the server's information (330), the connection mode and the
// relay endpoint; for the relayed mode it joins the relay session (620, 621).
//
// Results: start and authenticate give 0 success, -1 a write failed, -2 a read failed, -3 the
// server answered an unexpected code. clientInfoForceConnect gives the endpoint or nothing for
// every refusal and failure (the system log tells them apart). A failed write or read, an
// unexpected start reply, a bad server information or mode record, and every mode but the
// relayed one close the link (later operations then fail on their first write); an unexpected
// key reply and a refused or unexpected announcement reply leave it open.
//
// Threads: one operation after the other on the thread that calls them (the viewer's main
// thread); each blocks while the link reads or writes, each wait at most the secure channel's
// time-out (a read that times out fails as any failed read). Not safe for concurrent use.
class RMSProtocol {
public:
    // Results of start and authenticate (see above).
    static constexpr int kResultOk = 0;
    static constexpr int kResultWriteFailed = -1;
    static constexpr int kResultReadFailed = -2;
    static constexpr int kResultUnexpectedAnswer = -3;
    // Results of receiveMessages (see there).
    static constexpr int kMessageIgnored = 0;
    static constexpr int kMessageSessionAdded = 1;
    static constexpr int kMessageStatusHandled = 3;
    static constexpr int kMessageUnreadable = -1;
    static constexpr int kMessageUnknownCommand = -2;
    static constexpr int kMessageSessionNotListed = -3;

    // The process's dialogue, made on the first call on the process's viewer connection owner
    // (which it connects); later calls return the same object. Null ("NetworkController is
    // nil" in the system log) when there is no viewer connection owner.
    static RMSProtocol* getInstance();

    // A dialogue on the given connection owner (tests make their own); connects at once (the
    // result is not looked at: a failed connection shows as a failed write).
    explicit RMSProtocol(NetworkController& network);
    RMSProtocol(const RMSProtocol&) = delete;
    RMSProtocol& operator=(const RMSProtocol&) = delete;

    // Closes the management link ("close RMS" in the system log). Always 0.
    int closeRMS();
    // Opens the management link anew, ending the old one: a dialogue after a failed one starts
    // on a fresh link. 0, or -1 when no connection was made (a failed key exchange shows as a
    // failed write or read later).
    int reconnectRMS();
    // The opening exchange: 300, answered by 301. 0, -1, -2 or -3; every failure closes.
    int start();
    // Presents the session key (at most 49 bytes of it travel). 322 and 323 accept (323 also
    // sets serverNum and n2nServerNum); 0, -1, -2 (both close) or -3 (the link stays open).
    int authenticate(const QString& key);
    // Announces the viewer (350 when force, else 324) with its name, address (cut to 19 and 15
    // bytes) and the low 16 bits of serverPort, then sends the listen ports and reads the
    // server's information and the connection mode. For the relayed mode it joins the relay
    // session, stores the endpoint's keys and remotePublicIp, remotePrivateIp and
    // remoteConnectionMode in MVDefaults and returns the endpoint; the link stays open.
    std::optional<RelayEndpoint> clientInfoForceConnect(bool force, int serverPort,
                                                        const QString& serverName,
                                                        const QString& serverAddress,
                                                        int listenReadyPort1, int listenReadyPort2);

    // The session manager's local-address helpers.
    QString getIPAddress(bool preferIPv4);
    QVariantMap getIPAddresses();
    QString getMacAddress();

    // Reads one 68-byte session message and applies it to the viewer's session store. 0 an
    // ignored message (also when no message began within the link's time-out); 1 a session was
    // added (743); 3 a status message was handled; -1 the message or its customer details could not
    // be read, or a new session would take the store past SessionInfo::kMaxSessions (the link is
    // then closed); -2 an unknown command; -3 a status message for a session that is not listed
    // (its customer details, if any, are read so the next message stays in step).
    int receiveMessages();

    // Relay session number of the last 323 reply, 0 until one arrives.
    int serverNum() const { return serverNum_; }
    // Second number of the last 323 reply (kept, not used further).
    int n2nServerNum() const { return n2nServerNum_; }

private:
    std::optional<RelayEndpoint> relayedEndpoint(const QString& address, std::uint16_t port);

    NetworkController& network;
    server_link::RecordExchange records;  // over network
    int serverNum_ = 0;
    int n2nServerNum_ = 0;
};

}  // namespace velkor::viewer
