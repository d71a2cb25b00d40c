/*
 * Tests the viewer's RMS protocol client against a simulated server dialogue supplied by the
 * fixture. Each test drives start, authenticate and the client-info announcement, then checks
 * three things: the exact record bytes the server received, the values left in the defaults store,
 * and the log lines. Expected records are built with Bytes, which writes little-endian integers
 * and texts at fixed offsets into a zero-filled buffer. Failure tests share FailureCase: prepare
 * sets the server's answers before the step under test, and expectLink afterwards checks whether
 * the link closed or still serves another start. Later tests steer the server through control
 * lines and feed session messages into the viewer's session store.
 */
#include "viewer/connections/RMSProtocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ViewerLinkFixture.h"
#include "control/SimControl.h"
#include "server_link/RmsRecords.h"

namespace velkor::test {
namespace {

using namespace server_link;
using sim::ViewerDialogue;
using viewer::RMSProtocol;

using ViewerRMSProtocolTest = ViewerLinkFixture;

// Expected record bytes, written field by field at their offsets.
struct Bytes {
    // The buffer starts zero-filled, so every byte no setter writes must arrive as NUL for the
    // comparison to pass.
    explicit Bytes(std::size_t size) : data(size, '\0') {}
    // Writes the low byte first, so 300 (0x012C) becomes 2C at `at` and 01 at `at + 1`. `at + 1`
    // must lie inside the buffer.
    Bytes& u16(std::size_t at, std::uint16_t v) {
        data[at] = static_cast<char>(v & 0xFF);
        data[at + 1] = static_cast<char>(v >> 8);
        return *this;
    }
    // Writes four bytes, low byte first, so u32(2, 7) puts 07 00 00 00 at offsets 2 to 5.
    Bytes& u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return *this;
    }
    // Overwrites exactly t.size() bytes and adds no terminator; the NUL after a short text comes
    // from the zero fill. When the text fits, the buffer keeps its length.
    Bytes& text(std::size_t at, const std::string& t) {
        data.replace(at, t.size(), t);
        return *this;
    }
    std::string data;
};

std::string received(const ViewerDialogue& dialogue, std::uint16_t command) {
    const auto r = dialogue.waitForRecord(command, std::chrono::seconds(3));
    return r ? std::string(r->bytes.begin(), r->bytes.end()) : std::string("<none>");
}

TEST_F(ViewerRMSProtocolTest, RelayedDialogueGivesTheEndpointAndKeepsTheLinkOpen) {
    // The relay triple is address, port and relay number; the port and the number 7 reappear in
    // the endpoint, the defaults and the relay join records.
    dialogue.setRelay({"127.0.0.1", 6123, 7});
    // Marks where the viewer log stands, so the check further down sees only lines written during
    // this dialogue.
    const qsizetype logBefore = viewerLogLines().size();
    RMSProtocol& p = connect();
    ASSERT_EQ(p.start(), 0);
    ASSERT_EQ(p.authenticate("SESSION-KEY-1"), 0);
    // Both numbers come from the fixture's default answers; serverNum is taken from the key reply,
    // which here carries the relay number 7.
    EXPECT_EQ(p.serverNum(), 7);
    EXPECT_EQ(p.n2nServerNum(), 2);

    // announce yields an optional endpoint; its dictionary carries every value as text.
    const auto endpoint = announce(p);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->dictionary(), QVariantMap({{"rfbServerAddress", "127.0.0.1"},
                                                   {"rfbServerPort", "6123"},
                                                   {"rfbServerNum", "7"}}));
    // The same endpoint is also stored in the defaults, with the port and number as integers
    // rather than text.
    EXPECT_EQ(defaultsValue(viewer::kRfbServerAddressKey), QVariant("127.0.0.1"));
    EXPECT_EQ(defaultsValue(viewer::kRfbServerPortKey), QVariant(6123));
    EXPECT_EQ(defaultsValue(viewer::kRfbServerNumKey), QVariant(7));
    EXPECT_EQ(defaultsValue(viewer::kRemotePublicIpKey), QVariant("198.51.100.7"));
    EXPECT_EQ(defaultsValue(viewer::kRemotePrivateIpKey), QVariant("192.0.2.7"));
    // No string table is installed here, so the text is its key.
    EXPECT_EQ(defaultsValue(viewer::kRemoteConnectionModeKey), QVariant("REMOTE_CONNECTION_MODE"));

    // Every record begins with its two-byte command code; the start record carries nothing else.
    EXPECT_EQ(received(dialogue, TMS_VS_START), Bytes(2).u16(0, 300).data);
    // The key record is 52 bytes: the code, then the key from offset 2, with zeros after it.
    EXPECT_EQ(received(dialogue, TMS_VS_AUTHEN),
              Bytes(52).u16(0, 321).text(2, "SESSION-KEY-1").data);
    // The forced announcement carries the name at offset 2, the address at 22, and a port of -1
    // written as 0xFFFF at 38.
    EXPECT_EQ(
        received(dialogue, TMS_VS_CLIENT_INFO_FORCE),
        Bytes(72).u16(0, 350).text(2, "local").text(22, "198.51.100.20").u16(38, 0xFFFF).data);
    // Both listen ports are zero, so only the code is set; the ports sit at offsets 4 and 8.
    EXPECT_EQ(received(dialogue, TMS_VS_LISTEN_PORTS), Bytes(68).u16(0, 327).data);
    // The two relay join records differ only in their code; each carries the server number as 32
    // bits at offset 2.
    EXPECT_EQ(received(dialogue, TMS_VS_RELAY_JOIN), Bytes(52).u16(0, 620).u32(2, 7).data);
    EXPECT_EQ(received(dialogue, TMS_VS_RELAY_JOIN_2), Bytes(52).u16(0, 621).u32(2, 7).data);

    // Debug log lines from every stage: the announcement, the 326 reply, the server information
    // and the mode.
    for (const char* line :
         {"clientInfoForceConnect", "myIPAddress=198.51.100.20", "receiveMessage=326",
          "serverIP=127.0.0.1", "serverName=velkor-relay", "serverIp=127.0.0.1", "serverPort=6123",
          "serverPublicIP=198.51.100.7", "serverPrivateIP=192.0.2.7", "TMS_C_CSTOTMS"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
    // The viewer's file log receives only the local address and the received-message line.
    const QStringList fileLog = viewerLogTextsAfter(logBefore);
    EXPECT_TRUE(fileLog.contains("198.51.100.20"));
    EXPECT_TRUE(fileLog.contains("receivedMessage=326"));

    // Still open: the server's next message reaches the viewer on the same connection.
    SessionMessage logout;
    logout.command.set(TMS_LS_LOGOUT);
    ASSERT_TRUE(dialogue.sendToViewer(&logout, sizeof logout));
    // A logout message is read and yields 0 without closing, and the server still counts a single
    // connection.
    EXPECT_EQ(p.receiveMessages(), 0);
    EXPECT_EQ(server.connectionCount(), 1);
}

// Reaches the protocol through getInstance rather than the fixture. start and authenticate
// together add one connection, so both use the same link, and closeRMS ends it.
TEST_F(ViewerRMSProtocolTest, ProcessDialogueTalksOverOneConnectionWhoeverAsksForIt) {
    const int before = server.connectionCount();
    ASSERT_NE(RMSProtocol::getInstance(), nullptr);
    ASSERT_EQ(RMSProtocol::getInstance()->start(), RMSProtocol::kResultOk);
    ASSERT_EQ(RMSProtocol::getInstance()->authenticate("SESSION-KEY-1"), RMSProtocol::kResultOk);
    EXPECT_EQ(server.connectionCount(), before + 1);
    EXPECT_EQ(RMSProtocol::getInstance()->closeRMS(), RMSProtocol::kResultOk);
    EXPECT_TRUE(server.waitForClosed(lastConnection(), kWait));
}

TEST_F(ViewerRMSProtocolTest, EndpointCarriesTheKeyReplysNumberAndTheSignedRelayPort) {
    const struct {
        std::uint16_t keyReply;
        std::uint16_t relayPort;
        int serverNum;
        QString portText;
        int portNumber;
    } cases[] = {
        {TMS_VS_AUTHEN_SERVER_NUM, 6123, 7, "6123", 6123},
        // 322 carries no numbers: serverNum stays 0. Port bytes 50 C3 read as signed.
        {TMS_VS_AUTHEN_OK, 50000, 0, "-15536", -15536},
    };
    // Each case clears received records and resets relay and answers, so the record waits cannot
    // match a previous case's records.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyReply);
        dialogue.clearReceived();
        dialogue.setRelay({"127.0.0.1", c.relayPort, 7});
        ViewerDialogue::Answers answers;
        answers.keyReply = c.keyReply;
        dialogue.setAnswers(answers);

        RMSProtocol& p = authenticated();
        EXPECT_EQ(p.serverNum(), c.serverNum);
        const auto endpoint = announce(p);
        ASSERT_TRUE(endpoint);
        // port() keeps the unsigned 50000, while the dictionary and defaults hold 50000 - 65536 =
        // -15536.
        EXPECT_EQ(endpoint->port(), c.relayPort);
        EXPECT_EQ(endpoint->dictionary().value("rfbServerPort"), c.portText);
        EXPECT_EQ(endpoint->dictionary().value("rfbServerNum"), QString::number(c.serverNum));
        EXPECT_EQ(defaultsValue(viewer::kRfbServerPortKey), QVariant(c.portNumber));
        EXPECT_EQ(defaultsValue(viewer::kRfbServerNumKey), QVariant(c.serverNum));
        // With key reply 322 the number is 0, so both join records carry four zero bytes at offset
        // 2.
        const auto serverNum = static_cast<std::uint32_t>(c.serverNum);
        EXPECT_EQ(received(dialogue, TMS_VS_RELAY_JOIN),
                  Bytes(52).u16(0, 620).u32(2, serverNum).data);
        EXPECT_EQ(received(dialogue, TMS_VS_RELAY_JOIN_2),
                  Bytes(52).u16(0, 621).u32(2, serverNum).data);
    }
}

TEST_F(ViewerRMSProtocolTest, ModeRecordTextsThatFillTheirFieldsStayInThem) {
    // No NUL ends these texts: each is read to the end of its own field and no further.
    const std::string name(20, 'N');
    const std::string relay = "127.000.000.001:";
    const std::string publicAddress = "198.051.100.007:";
    const std::string privateAddress = "192.000.002.007:";
    dialogue.setRelay({relay, 6123, 7});
    ViewerDialogue::Answers answers;
    // 70 bytes of server address are expected whole in the log, with nothing from the following
    // field added.
    answers.serverAddress = std::string(70, 'S');
    answers.serverName = name;
    answers.publicAddress = publicAddress;
    answers.privateAddress = privateAddress;
    dialogue.setAnswers(answers);

    const auto endpoint = announce(authenticated());
    ASSERT_TRUE(endpoint);
    // The 16-byte relay text must come back unchanged: no bytes of the next field may be appended.
    EXPECT_EQ(endpoint->address().toStdString(), relay);
    EXPECT_EQ(defaultsValue(viewer::kRemotePublicIpKey).toString().toStdString(), publicAddress);
    EXPECT_EQ(defaultsValue(viewer::kRemotePrivateIpKey).toString().toStdString(), privateAddress);
    for (const std::string& line :
         {"serverIP=" + std::string(70, 'S'), "serverName=" + name, "serverIp=" + relay,
          "serverPublicIP=" + publicAddress, "serverPrivateIP=" + privateAddress}) {
        EXPECT_TRUE(logged(QString::fromStdString(line))) << line;
    }
}

// Field widths follow from the offsets: key 2 to 52 is 50 bytes, name 2 to 22 is 20, address 22 to
// 38 is 16, each keeping one byte for the NUL.
TEST_F(ViewerRMSProtocolTest, RecordsCarryTheirFieldsCutToTheirWidths) {
    const std::string longKey(60, 'K');
    const std::string longName(25, 'n');
    const struct {
        bool force;
        int port;
        std::string key;
        std::string name;
        std::string address;
        int listen1;
        int listen2;
        std::string keyRecord;
        std::string announcement;
        std::string listenPorts;
    } cases[] = {
        {true, -1, "SESSION-KEY-1", "local", "198.51.100.20", 0, 0,
         Bytes(52).u16(0, 321).text(2, "SESSION-KEY-1").data,
         Bytes(72).u16(0, 350).text(2, "local").text(22, "198.51.100.20").u16(38, 0xFFFF).data,
         Bytes(68).u16(0, 327).data},
        // Texts keep their NUL: key 49, name 19 and address 15 bytes travel.
        {false, 5500, longKey, longName, "2001:db8::1234:5678", 5901, 70000,
         Bytes(52).u16(0, 321).text(2, std::string(49, 'K')).data,
         Bytes(72)
             .u16(0, 324)
             .text(2, std::string(19, 'n'))
             .text(22, "2001:db8::1234:")
             .u16(38, 5500)
             .data,
         Bytes(68).u16(0, 327).u32(4, 5901).u32(8, 70000).data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.force ? "forced" : "not forced");
        dialogue.clearReceived();
        // A fresh connection per case, so each case's records come from its own start and
        // authenticate.
        RMSProtocol& p = connect();
        ASSERT_EQ(p.start(), 0);
        ASSERT_EQ(p.authenticate(QString::fromStdString(c.key)), 0);
        // The force flag selects the record code: 350 and TMS_VS_CLIENT_INFO_FORCE when set, 324
        // and TMS_VS_CLIENT_INFO otherwise.
        ASSERT_TRUE(p.clientInfoForceConnect(c.force, c.port, QString::fromStdString(c.name),
                                             QString::fromStdString(c.address), c.listen1,
                                             c.listen2));
        EXPECT_EQ(received(dialogue, TMS_VS_AUTHEN), c.keyRecord);
        EXPECT_EQ(received(dialogue, c.force ? TMS_VS_CLIENT_INFO_FORCE : TMS_VS_CLIENT_INFO),
                  c.announcement);
        EXPECT_EQ(received(dialogue, TMS_VS_LISTEN_PORTS), c.listenPorts);
    }
}

// One failure of the dialogue: how the server is set up, where the viewer stops, what it logs
// and whether it closes the link.
struct FailureCase {
    // Label shown by SCOPED_TRACE.
    const char* name;
    // Optional edit of the default answers; when empty, the server keeps its defaults.
    std::function<void(ViewerDialogue::Answers&)> answers;
    // Drops the RMS link before the step, so the step fails on its first write.
    bool disconnectFirst;
    // Debug log line the failure must produce.
    const char* logLine;
    // Whether the failure is expected to close the link.
    bool closes;
};

class ViewerRMSProtocolFailureTest : public ViewerLinkFixture {
protected:
    // A closed link fails the next operation on its write and the server sees its end; an open
    // one still serves the next exchange on the same connection.
    void expectLink(RMSProtocol& p, bool closes) {
        const int connection = lastConnection();
        // Restores default answers first, so the probing start is not disturbed by the case's
        // settings.
        dialogue.setAnswers({});
        if (closes) {
            // On a closed link, start fails with -1, the write failure code, and the server sees
            // the connection end.
            EXPECT_EQ(p.start(), -1);
            EXPECT_TRUE(server.waitForClosed(connection, kWait));
        } else {
            EXPECT_EQ(p.start(), 0);
            // An open link must answer on the same connection, with no new connection opened.
            EXPECT_EQ(lastConnection(), connection);
        }
    }

    void prepare(const FailureCase& c) {
        ViewerDialogue::Answers answers;
        if (c.answers) {
            // The answers are set before any disconnect, so the server side is ready whichever way
            // the case fails.
            c.answers(answers);
        }
        dialogue.setAnswers(answers);
        if (c.disconnectFirst) {
            network->disconnetRMS();
        }
    }
};

// Start returns -1 on a write failure, -2 on a read failure and -3 on a wrong reply. In every case
// it logs "close RMS" and closes.
TEST_F(ViewerRMSProtocolFailureTest, StartFailuresCloseTheLink) {
    const struct {
        FailureCase failure;
        int result;
    } cases[] = {
        {{"write fails", nullptr, true, "writeSock error", true}, -1},
        {{"server hangs up", [](auto& a) { a.hangUpOn = TMS_VS_START; }, false, "readSock error",
          true},
         -2},
        {{"unexpected reply", [](auto& a) { a.startReply = 302; }, false, "respMsg error=302",
          true},
         -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.name);
        clearLog();
        RMSProtocol& p = connect();
        prepare(c.failure);
        EXPECT_EQ(p.start(), c.result);
        EXPECT_TRUE(logged(c.failure.logLine));
        EXPECT_TRUE(logged("close RMS"));
        expectLink(p, c.failure.closes);
    }
}

// A wrong key reply returns -3 but leaves the link open, while write or read failures close it.
// serverNum stays 0 in all cases.
TEST_F(ViewerRMSProtocolFailureTest, AuthenticateClosesOnLinkFailuresOnly) {
    const struct {
        FailureCase failure;
        int result;
    } cases[] = {
        {{"write fails", nullptr, true, "writeSock error", true}, -1},
        {{"server hangs up", [](auto& a) { a.hangUpOn = TMS_VS_AUTHEN; }, false, "readSock error",
          true},
         -2},
        {{"unexpected reply", [](auto& a) { a.keyReply = 324; }, false, "invalid response=324",
          false},
         -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.name);
        clearLog();
        RMSProtocol& p = connect();
        ASSERT_EQ(p.start(), 0);
        prepare(c.failure);
        EXPECT_EQ(p.authenticate("SESSION-KEY-1"), c.result);
        EXPECT_EQ(p.serverNum(), 0);
        EXPECT_TRUE(logged(c.failure.logLine));
        expectLink(p, c.failure.closes);
    }
}

TEST_F(ViewerRMSProtocolFailureTest, AnnouncementFailuresGiveNoEndpoint) {
    // These helpers build answer setters that capture the code, so one table line states a refusal
    // reply or a mode.
    const auto reply = [](std::uint16_t code) {
        return [code](ViewerDialogue::Answers& a) { a.announcementReply = code; };
    };
    const auto mode = [](std::uint16_t code) {
        return [code](ViewerDialogue::Answers& a) { a.mode = code; };
    };
    const FailureCase cases[] = {
        {"write fails", nullptr, true, "writeSock error", true},
        {"hang up on the announcement", [](auto& a) { a.hangUpOn = TMS_VS_CLIENT_INFO_FORCE; },
         false, "readSock error", true},
        {"refused 325", reply(325), false, "receiveMessage=325", false},
        {"refused 328", reply(328), false, "receiveMessage=328", false},
        {"refused 329", reply(329), false, "receiveMessage=329", false},
        {"unexpected reply", reply(331), false, "resp msg error=331", false},
        {"hang up on the listen ports", [](auto& a) { a.hangUpOn = TMS_VS_LISTEN_PORTS; }, false,
         "readSock error", true},
        {"bad server information", [](auto& a) { a.serverInfoCode = 331; }, false,
         "respMsg2.command error=331", true},
        {"not a mode: 345", mode(345), false, "responeMessage error=345", true},
        {"not a mode: 340", mode(340), false, "responeMessage error=340", true},
        {"not a mode: 349", mode(349), false, "responeMessage error=349", true},
        {"unserved mode 341", mode(TMS_C_CTOS), false, "TMS_C_CTOS", true},
        {"unserved mode 342", mode(TMS_C_STOC), false, "TMS_C_STOC", true},
        {"unserved mode 344", mode(TMS_C_SELF), false, "TMS_C_SELF", true},
        {"unserved mode 346", mode(TMS_C_CTOS_NFTD), false, "TMS_C_CTOS_NFTD", true},
        {"unserved mode 347", mode(TMS_C_STOC_NFTD), false, "TMS_C_STOC_NFTD", true},
        {"unserved mode 348", mode(TMS_C_CSTOTMS_NFTD), false, "TMS_C_CSTOTMS_NFTD", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        dialogue.clearReceived();
        // Removes the stored keys first, so their validity afterwards shows only what this case
        // wrote.
        for (const char* key : {viewer::kRemotePublicIpKey, viewer::kRfbServerAddressKey}) {
            server_link::MVDefaults::getInstance().removeObjectForKey(QLatin1String(key));
        }
        RMSProtocol& p = authenticated();
        prepare(c);
        EXPECT_FALSE(announce(p));
        EXPECT_TRUE(logged(c.logLine));
        EXPECT_FALSE(defaultsValue(viewer::kRfbServerAddressKey).isValid());
        // A zero wait checks that no relay join was sent at all.
        EXPECT_FALSE(dialogue.waitForRecord(TMS_VS_RELAY_JOIN, 0ms));
        // A valid but unserved mode still leaves the customer's addresses.
        const bool validMode = std::string(c.logLine).rfind("TMS_C_", 0) == 0;
        EXPECT_EQ(defaultsValue(viewer::kRemotePublicIpKey).isValid(), validMode);
        expectLink(p, c.closes);
    }
}

// The file log gets the local address, then one line naming the failure, spelled differently from
// the debug log line.
TEST_F(ViewerRMSProtocolFailureTest, AnnouncementLinkFailuresReachTheViewerLog) {
    const struct {
        FailureCase failure;
        const char* fileLine;
    } cases[] = {
        {{"write fails", nullptr, true, "writeSock error", true}, "writeSock Error"},
        {{"server hangs up", [](auto& a) { a.hangUpOn = TMS_VS_CLIENT_INFO_FORCE; }, false,
          "readSock error", true},
         "readSock Error"},
        {{"refused", [](auto& a) { a.announcementReply = 325; }, false, "receiveMessage=325",
          false},
         "receivedMessage=325"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.name);
        clearLog();
        RMSProtocol& p = authenticated();
        prepare(c.failure);
        const qsizetype logBefore = viewerLogLines().size();
        EXPECT_FALSE(announce(p));
        // Exactly these two lines, in order, must be the file log's new entries.
        EXPECT_EQ(viewerLogTextsAfter(logBefore), QStringList({"198.51.100.20", c.fileLine}));
    }
}

// Each setup line is checked only by the start of its answer. A port of 70000 and the mode
// TMS_C_NONE are refused, as is a reply to 301.
TEST_F(ViewerRMSProtocolTest, ControlLinesSteerTheServersAnswers) {
    sim::SimControl control;
    dialogue.registerCommands(control);
    const struct {
        std::string line;
        std::string answer;
    } setup[] = {
        {"viewer-relay 127.0.0.1 50000 9", "ok"},
        {"viewer-relay 127.0.0.1 70000 9", "error usage"},
        {"viewer-mode 999", "ok"},
        {"viewer-mode TMS_C_SELF", "ok"},
        {"viewer-mode TMS_C_NONE", "error usage"},
        {"viewer-reply 301 5", "error no answer to 301"},
        {"viewer-hangup-on x", "error usage"},
    };
    for (const auto& step : setup) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(control.execute(step.line).rfind(step.answer, 0), 0u);
    }
    // The last accepted settings stay in force: relay number 9 and mode TMS_C_SELF, which the
    // announcement refuses.
    RMSProtocol& self = authenticated();
    EXPECT_EQ(self.serverNum(), 9);
    EXPECT_FALSE(announce(self));
    EXPECT_TRUE(logged("TMS_C_SELF"));

    EXPECT_EQ(control.execute("viewer-mode TMS_C_CSTOTMS"), "ok");
    // The relay port 50000 from the first setup line still applies, read signed as -15536.
    EXPECT_EQ(announce(authenticated())->dictionary().value("rfbServerPort"), "-15536");

    const struct {
        std::string line;
        std::function<int(RMSProtocol&)> step;
        int result;
    } failures[] = {
        {"viewer-reply 300 302", [](RMSProtocol& p) { return p.start(); }, -3},
        {"viewer-hangup-on 321",
         [](RMSProtocol& p) {
             p.start();
             return p.authenticate("K");
         },
         -2},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.line);
        // Resetting before each line keeps one failure's setting out of the next step.
        EXPECT_EQ(control.execute("viewer-reset"), "ok");
        EXPECT_EQ(control.execute(f.line), "ok");
        EXPECT_EQ(f.step(connect()), f.result);
    }
    EXPECT_EQ(control.execute("viewer-reset"), "ok");
    EXPECT_EQ(connect().start(), 0);
    // Only the list's start is checked: start, key, announcement and listen ports, then the next
    // dialogue's start and key.
    EXPECT_EQ(control.execute("viewer-records").rfind("ok 300 321 350 327 300 321", 0), 0u);
}

TEST_F(ViewerRMSProtocolTest, SessionMessagesUpdateTheViewersStore) {
    RMSProtocol& p = authenticated();
    ASSERT_TRUE(announce(p));

    CreatedSessionMessage created;
    created.command.set(TMS_LS_SESSION_CREATED);
    created.accessCode.set(100001);
    created.ip.set("127.0.0.1");
    created.time.set("2026-12-12 10:00:00");
    created.couponCode.set("C0001");
    created.imageNum.set("3");

    // Builds a status message for an access code; the status value selects the stored text.
    const auto status = [](std::uint16_t command, std::int32_t accessCode, std::int16_t value) {
        SessionMessage m;
        m.command.set(command);
        m.accessCode.set(accessCode);
        m.status.set(value);
        return m;
    };
    CustomerDetails details;
    details.name.set("Minsu Kim");
    details.email.set("minsu.kim@customer.example");
    details.tel.set("010-1234-5678");
    details.startTime.set("2026-12-12 10:05:00");

    const struct {
        const char* name;
        SessionMessage message;
        bool withDetails;
        int result;
        QString statusAfter;
        const char* logLine;
    } steps[] = {
        {"created", recordFrom<SessionMessage>(&created), false, 1, "Offline",
         "receive Message=743"},
        {"online", status(TMS_LS_SESSION_STATUS, 100001, 1), true, 3, "Online", "name=Minsu Kim"},
        {"connected", status(TMS_LS_SESSION_STATUS2, 100001, 2), false, 3, "Connected", "MSG=765"},
        {"status out of range", status(TMS_LS_SESSION_STATUS4, 100001, 9), false, 3, "Connected",
         "MSG=767"},
        // Its details are read, so the next message is read from its start.
        {"not listed", status(TMS_LS_SESSION_STATUS, 999999, 1), true, -3, "Connected",
         "dictionary is nil"},
        {"ignored", status(TMS_LS_LOGOUT, 0, 0), false, 0, "Connected", "receive Message=724"},
        {"unknown", status(9999, 0, 0), false, -2, "Connected",
         "receive Message is not scoped=9999"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(dialogue.sendToViewer(&s.message, sizeof s.message));
        if (s.withDetails) {
            ASSERT_TRUE(dialogue.sendToViewer(&details, sizeof details));
        }
        EXPECT_EQ(p.receiveMessages(), s.result);
        EXPECT_TRUE(logged(s.logLine));
        // Every step checks the same entry, so only messages for 100001 can change it.
        const auto entry = viewer::SessionInfo::getInstance().getSessionInfo("100001");
        EXPECT_EQ(entry.value("status").toString(), s.statusAfter);
    }
    const auto entry = viewer::SessionInfo::getInstance().getSessionInfo("100001");
    EXPECT_EQ(entry.value("ip").toString(), "127.0.0.1");
    EXPECT_EQ(entry.value("time").toString(), "2026-12-12 10:00:00");
    EXPECT_EQ(entry.value("couponCode").toString(), "C0001");
    EXPECT_EQ(entry.value("imageNum").toString(), "3");
    // One entry only: the unlisted code added nothing.
    EXPECT_EQ(viewer::SessionInfo::getInstance().sessionInfo().size(), 1);

    // With the server stopped, the next read fails and receiveMessages returns -1.
    server.stop();
    EXPECT_EQ(p.receiveMessages(), -1);
    EXPECT_TRUE(logged("readSock error"));
}

TEST_F(ViewerRMSProtocolTest, NewSessionsPastTheStoresBoundBreakTheLink) {
    RMSProtocol& p = authenticated();
    ASSERT_TRUE(announce(p));
    viewer::SessionInfo& store = viewer::SessionInfo::getInstance();
    QList<viewer::SessionInfo::Session> sessions;
    // Fills the store to one below kMaxSessions with codes 700000 upward, so one new session
    // reaches the bound.
    for (int i = 0; sessions.size() < viewer::SessionInfo::kMaxSessions - 1; ++i) {
        sessions.append({{QStringLiteral("accessCode"), QString::number(700000 + i)}});
    }
    store.setSessionArray(sessions);

    const auto created = [](std::int32_t accessCode) {
        CreatedSessionMessage m;
        m.command.set(TMS_LS_SESSION_CREATED);
        m.accessCode.set(accessCode);
        return m;
    };
    const struct {
        const char* what;
        std::int32_t accessCode;
        int result;
    } cases[] = {{"the last room", 100001, 1},
                 {"a listed code at the bound", 100001, 1},
                 {"one more", 100002, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CreatedSessionMessage m = created(c.accessCode);
        ASSERT_TRUE(dialogue.sendToViewer(&m, sizeof m));
        EXPECT_EQ(p.receiveMessages(), c.result);
        // The size stays at the bound after every case: a refused session is not stored.
        EXPECT_EQ(store.sessionArray().size(), viewer::SessionInfo::kMaxSessions);
    }
    EXPECT_TRUE(logged("session list holds 1000 entries, the limit: link taken as broken"));
    EXPECT_TRUE(logged("close RMS"));
    EXPECT_TRUE(store.getSessionInfo("100002").isEmpty());
    // The store is a shared instance, so it is emptied to keep these entries out of later tests.
    store.clearAllSession();
}

}  // namespace
}  // namespace velkor::test
