#pragma once

// Every record of the management link, shared by the applications and velkor-sim.
//
// Record convention: each kind of record has one fixed size; fields are packed with no padding,
// so integers often stand at odd offsets; offset 0 holds the u16 command code; integers are
// little-endian; texts stand in fixed-width fields, NUL-terminated when shorter than the field,
// the rest of the field zero; every byte a writer does not set is zero. A record is written with
// one write and read with one read of exactly its size, because each write is encrypted as a
// unit from the stored key and IV.
//
// The field types below have alignment 1 and start zeroed, so a default-constructed record is
// all zero bytes and its address may be handed to a socket read or write as it is. Integers are
// read and written through LeInt, texts through Text; neither ever writes past its field.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace velkor::server_link {

// ===== Record convention ======================================================================

// An unaligned little-endian integer of sizeof(T) bytes.
template <typename T>
struct LeInt {
    static_assert(std::is_integral_v<T>);
    unsigned char bytes[sizeof(T)] = {};

    void set(T value) {
        auto u = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes[i] = static_cast<unsigned char>(u >> (8 * i));
        }
    }
    T get() const {
        std::make_unsigned_t<T> u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            u = static_cast<std::make_unsigned_t<T>>(
                u | (std::make_unsigned_t<T>{bytes[i]} << (8 * i)));
        }
        return static_cast<T>(u);
    }
};

using LeU16 = LeInt<std::uint16_t>;
using LeI16 = LeInt<std::int16_t>;
using LeU32 = LeInt<std::uint32_t>;
using LeI32 = LeInt<std::int32_t>;

// A fixed-width text field of N bytes.
template <std::size_t N>
struct Text {
    static_assert(N > 0);
    static constexpr std::size_t width = N;
    char bytes[N] = {};

    // Copies at most N - 1 bytes and zero-fills the rest, so the field always holds its NUL; a
    // longer text is cut to fit.
    void set(std::string_view text) { copy(text, N - 1); }
    // Copies at most N bytes and zero-fills the rest: a text that fills the field has no NUL.
    void fill(std::string_view text) { copy(text, N); }
    // The bytes up to the first NUL or the end of the field, whichever comes first.
    std::string get() const { return std::string(bytes, ::strnlen(bytes, N)); }

private:
    void copy(std::string_view text, std::size_t limit) {
        const std::size_t n = text.size() < limit ? text.size() : limit;
        std::memcpy(bytes, text.data(), n);
        std::memset(bytes + n, 0, N - n);
    }
};

// Bytes a writer leaves unset.
template <std::size_t N>
struct Zero {
    unsigned char bytes[N] = {};
};

// The command code of a record held in a raw buffer of at least two bytes.
inline std::uint16_t recordCommand(const void* record) {
    const auto* b = static_cast<const unsigned char*>(record);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// A record's bytes for the link's record read and write.
template <typename Record>
char* recordBytes(Record& record) {
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
    return reinterpret_cast<char*>(&record);
}
template <typename Record>
const char* recordBytes(const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
    return reinterpret_cast<const char*>(&record);
}

// A record of the given layout copied out of a raw buffer of at least sizeof(Record) bytes
// (replies whose layout depends on their code are read raw first).
template <typename Record>
Record recordFrom(const void* raw) {
    static_assert(std::is_trivially_copyable_v<Record>);
    Record r;
    std::memcpy(&r, raw, sizeof r);
    return r;
}

// ===== Session manager's dialogue: login, site address, trouble list, sessions ================

inline constexpr std::uint16_t TMS_LS_START = 700;
inline constexpr std::uint16_t TMS_LS_START_ACK = 701;
inline constexpr std::uint16_t TMS_LS_LOGIN = 721;
inline constexpr std::uint16_t TMS_LS_LOGIN_REFUSED = 722;
inline constexpr std::uint16_t TMS_LS_LOGOUT = 724;
inline constexpr std::uint16_t TMS_LS_DUPLICATE_LOGIN = 726;
inline constexpr std::uint16_t TMS_LS_DUPLICATE_LOGIN_OTHER = 727;
inline constexpr std::uint16_t TMS_LS_FORCE_LOGIN = 728;
inline constexpr std::uint16_t TMS_LS_DELETE_SESSION = 733;
inline constexpr std::uint16_t TMS_LS_SESSION_DELETED = 734;
inline constexpr std::uint16_t TMS_LS_CONNECT_SESSION = 735;
inline constexpr std::uint16_t TMS_LS_SESSION_CONNECTED = 736;
inline constexpr std::uint16_t TMS_LS_CREATE_SESSION = 742;
inline constexpr std::uint16_t TMS_LS_SESSION_CREATED = 743;
inline constexpr std::uint16_t TMS_LS_CLIENT_INFO = 748;
inline constexpr std::uint16_t TMS_LS_SESSION_STATUS = 751;
inline constexpr std::uint16_t TMS_LS_SAVE_LOG = 752;
inline constexpr std::uint16_t TMS_LS_SUPPORT_REPORT = 753;
inline constexpr std::uint16_t TMS_LS_WRITE_LOG_ACK = 755;
inline constexpr std::uint16_t TMS_LS_SESSION_STATUS2 = 765;
inline constexpr std::uint16_t TMS_LS_SESSION_STATUS3 = 766;
inline constexpr std::uint16_t TMS_LS_SESSION_STATUS4 = 767;
inline constexpr std::uint16_t TMS_LS_PING = 790;
inline constexpr std::uint16_t TMS_LS_REQUEST_URL = 2200;
inline constexpr std::uint16_t TMS_LS_RESPONSE_URL = 2201;
inline constexpr std::uint16_t TMS_LS_REQUEST_TROUBLES = 2202;
inline constexpr std::uint16_t TMS_LS_TROUBLES_COUNT = 2203;
inline constexpr std::uint16_t TMS_LS_TROUBLES_CONTENTS = 2204;

// Session messages the session manager receives and deliberately ignores.
inline constexpr std::uint16_t kIgnoredSessionCommands[] = {730, 739, 740, 741, 744,
                                                            747, 756, 759, 760};
// Session messages that carry a session status at offset 6.
inline constexpr std::uint16_t kSessionStatusCommands[] = {
    TMS_LS_SESSION_STATUS, TMS_LS_SESSION_STATUS2, TMS_LS_SESSION_STATUS3, TMS_LS_SESSION_STATUS4};

// Session status values (offset 6 of the status messages).
inline constexpr int SESSION_STATUS_OFFLINE = 0;
inline constexpr int SESSION_STATUS_ONLINE = 1;
inline constexpr int SESSION_STATUS_CONNECTED = 2;
inline constexpr int SESSION_STATUS_EXPIRED = 3;
inline constexpr int SESSION_STATUS_REBOOTING = 4;
inline constexpr int SESSION_STATUS_FORWARDED = 5;
inline constexpr int SESSION_STATUS_RESTORE = 6;

// OStype of a customer's computer (offset 48 of a session message); any other value is Windows.
inline constexpr std::int32_t kOsTypeMobile = 0;
inline constexpr std::int32_t kOsTypeMac = 101;

// Login reply flags: set = six waiting sessions allowed, clear = three.
inline constexpr std::uint32_t kLoginFlagSixSessions = 0x80000;

// Version text of the client information message.
inline constexpr std::string_view kClientVersion = "1.0.0.3";

inline constexpr std::size_t kCommandRecordSize = 2;
inline constexpr std::size_t kTroubleCountRecordSize = 6;
inline constexpr std::size_t kUrlRecordSize = 52;
inline constexpr std::size_t kTroubleRecordSize = 56;
inline constexpr std::size_t kSessionRecordSize = 68;
inline constexpr std::size_t kLoginRecordSize = 88;
inline constexpr std::size_t kCustomerDetailsRecordSize = 120;
inline constexpr std::size_t kSupportReportRecordSize = 172;

// A record that is only its command: 700, 701, 2200, 2202.
struct CommandRecord {
    LeU16 command;
};
static_assert(sizeof(CommandRecord) == kCommandRecordSize);

// 748, no reply.
struct ClientInfoMessage {
    LeU16 command;
    Text<15> version;
    Text<20> macAddress;  // "%02X:%02X:%02X:%02X:%02X:%02X" of en0, empty when unavailable
    Zero<51> reserved;
};
static_assert(sizeof(ClientInfoMessage) == kLoginRecordSize);
static_assert(offsetof(ClientInfoMessage, macAddress) == 17);

// 721 login, 728 forced login.
struct LoginMessage {
    LeU16 command;
    Text<13> id;
    Text<13> password;
    Text<16> ipAddress;
    Text<20> userName;
    Zero<24> reserved;
};
static_assert(sizeof(LoginMessage) == kLoginRecordSize);
static_assert(offsetof(LoginMessage, password) == 15);
static_assert(offsetof(LoginMessage, ipAddress) == 28);
static_assert(offsetof(LoginMessage, userName) == 44);

// Login reply of every code but 726 and 727.
struct LoginReply {
    LeI16 result;
    Text<13> id;
    LeI32 serverNumber;
    LeI16 oneUse;
    LeI16 freeuser;
    LeU32 flags;
    Zero<61> reserved;
};
static_assert(sizeof(LoginReply) == kLoginRecordSize);
static_assert(offsetof(LoginReply, serverNumber) == 15);
static_assert(offsetof(LoginReply, flags) == 23);

// Login reply 726 / 727: the other login of this id. The flags of LoginReply overlap the public
// address; the session manager still reads them.
struct DuplicateLoginReply {
    LeI16 result;
    Zero<13> reserved;
    Text<16> privateIp;
    Text<16> publicIp;
    Text<41> computerName;  // to the end of the record
};
static_assert(sizeof(DuplicateLoginReply) == kLoginRecordSize);
static_assert(offsetof(DuplicateLoginReply, privateIp) == 15);
static_assert(offsetof(DuplicateLoginReply, publicIp) == 31);
static_assert(offsetof(DuplicateLoginReply, computerName) == 47);

// 2201: the customer-site address list.
struct UrlMessage {
    LeU16 command;
    Text<50> url;
};
static_assert(sizeof(UrlMessage) == kUrlRecordSize);

// 2203: how many trouble records follow the contents request.
struct TroubleCountMessage {
    LeU16 command;
    LeI32 count;
};
static_assert(sizeof(TroubleCountMessage) == kTroubleCountRecordSize);

// 2204: the contents request (all zero after the code) and each trouble record.
struct TroubleMessage {
    LeU16 command;
    Text<50> text;  // code page 949
    LeI32 number;
};
static_assert(sizeof(TroubleMessage) == kTroubleRecordSize);
static_assert(offsetof(TroubleMessage, number) == 52);

// Session message: requests 742, 733, 735, 790 and the server's session messages.
struct SessionMessage {
    LeU16 command;
    LeI32 accessCode;
    LeI16 status;
    Text<40> key;
    LeI32 osType;
    Text<16> ip;
};
static_assert(sizeof(SessionMessage) == kSessionRecordSize);
static_assert(offsetof(SessionMessage, key) == 8);
static_assert(offsetof(SessionMessage, osType) == 48);
static_assert(offsetof(SessionMessage, ip) == 52);

// 743: a session was created.
struct CreatedSessionMessage {
    LeU16 command;
    LeI32 accessCode;
    LeI16 status;
    Text<16> ip;
    Text<20> time;
    Text<11> couponCode;
    Text<13> imageNum;
};
static_assert(sizeof(CreatedSessionMessage) == kSessionRecordSize);
static_assert(offsetof(CreatedSessionMessage, time) == 24);
static_assert(offsetof(CreatedSessionMessage, couponCode) == 44);
static_assert(offsetof(CreatedSessionMessage, imageNum) == 55);

// 755: the support report was stored under this number.
struct WriteLogAckMessage {
    LeU16 command;
    LeI32 reportNum;
    Zero<62> reserved;
};
static_assert(sizeof(WriteLogAckMessage) == kSessionRecordSize);

// 752: announces a support report and the byte length of its detail text.
struct SaveLogMessage {
    LeU16 command;
    LeU32 length;
    LeI32 accessCode;
    Zero<58> reserved;
};
static_assert(sizeof(SaveLogMessage) == kSessionRecordSize);

// Read right after a status message with status 1.
struct CustomerDetails {
    Text<30> name;
    Text<40> email;
    Text<30> tel;
    Text<20> startTime;
};
static_assert(sizeof(CustomerDetails) == kCustomerDetailsRecordSize);
static_assert(offsetof(CustomerDetails, tel) == 70);

// 753: a finished session's report. Texts in code page 949, written with Text::fill (a text that
// fills its field has no NUL).
struct SupportReportMessage {
    LeU16 command;
    LeI32 reportNum;
    LeI32 accessCode;
    Text<30> name;
    Text<40> email;
    Text<30> tel;
    Text<16> ip;
    Text<20> startTime;
    Text<20> endTime;
    LeI32 troubleNum;
    LeU16 one;  // always 1
};
static_assert(sizeof(SupportReportMessage) == kSupportReportRecordSize);
static_assert(offsetof(SupportReportMessage, name) == 10);
static_assert(offsetof(SupportReportMessage, ip) == 110);
static_assert(offsetof(SupportReportMessage, troubleNum) == 166);

// ===== End of the session manager's dialogue ==================================================

// ===== Relay handshake and keep-alive ==========================================================

inline constexpr std::uint16_t TMS_WEB_START = 800;
inline constexpr std::uint16_t TMS_WEB_START_ACK = 801;
inline constexpr std::uint16_t TMS_WEB_AUTHEN = 821;
inline constexpr std::uint16_t TMS_WEB_AUTHEN_REFUSED = 822;
inline constexpr std::uint16_t TMS_WEB_AUTHEN_OK = 823;
inline constexpr std::uint16_t TMS_WEB_SERVER = 824;
inline constexpr std::uint16_t TMS_WEB_SERVER_PUBLIC = 825;
inline constexpr std::uint16_t TMS_WEB_SERVER_NAT = 826;
inline constexpr std::uint16_t TMS_WEB_LISTEN_TEST = 827;
inline constexpr std::uint16_t TMS_WEB_LISTEN_TEST_OK = 828;
inline constexpr std::uint16_t TMS_WEB_LISTEN_TEST_FAIL = 829;
inline constexpr std::uint16_t TMS_WEB_CONNINFO = 832;
inline constexpr std::uint16_t TMS_WEB_SERVER_COUNT = 835;
inline constexpr std::uint16_t TMS_WEB_SERVER_ENTRY = 841;
inline constexpr std::uint16_t TMS_WEB_N2N = 842;
inline constexpr std::uint16_t TMS_WEB_N2N_OK = 851;
inline constexpr std::uint16_t TMS_AP2P_PING = 611;
inline constexpr std::uint16_t TMS_AP2P_PING_STEP1 = 612;
inline constexpr std::uint16_t TMS_AP2P_PING_STEP2 = 613;
inline constexpr std::uint16_t TMS_CS_TCP_JOIN = 421;
inline constexpr std::uint16_t TMS_CS_TCP_VIEWER_CONNECT = 431;
inline constexpr std::uint16_t TMS_CS_TCP_LISTEN_PORTS = 432;
inline constexpr std::uint16_t TMS_CS_TCP_CTOS = 441;
inline constexpr std::uint16_t TMS_CS_TCP_STOC = 442;
inline constexpr std::uint16_t TMS_CS_TCP_CSTOTMS = 443;
inline constexpr std::uint16_t TMS_CS_TCP_NONE = 444;
// As TMS_CS_TCP_VIEWER_CONNECT, without a port scan.
inline constexpr std::uint16_t TMS_CS_TCP_VIEWER_CONNECT_NOSCAN = 470;
inline constexpr std::uint16_t TMS_CS_TCP_SESSION_DELETED = 472;

// portMode of the listen-port records 827 and 432.
inline constexpr std::int16_t kPortModeNone = 0;
inline constexpr std::int16_t kPortModeOne = 1;
inline constexpr std::int16_t kPortModeTwo = 3;
inline constexpr std::int16_t kPortModeNoScan = -1;  // 432 answering a 470

// The fixed value at offset 38 of the 824 record.
inline constexpr std::uint16_t kRelayHostKind = 101;
// The relay port used when the server reports 0.
inline constexpr int kDefaultRelayPort = 5081;

inline constexpr std::size_t kRelayShortRecordSize = 52;
inline constexpr std::size_t kRelayProbeReplySize = 6;
inline constexpr std::size_t kRelayPortsRecordSize = 68;
inline constexpr std::size_t kRelayServerRecordSize = 72;
inline constexpr std::size_t kRelayConnInfoRecordSize = 147;

// 800, 801, 825, 826: CommandRecord.

// 821 with the session key; the replies 822 / 823 have the same size and only their code is read.
struct RelayKeyMessage {
    LeU16 command;
    Text<50> key;  // written with Text::fill: at most 50 bytes
};
static_assert(sizeof(RelayKeyMessage) == kRelayShortRecordSize);

// 824: this machine's address and name.
struct RelayHostMessage {
    LeU16 command;
    Text<16> hostIP;    // Text::fill
    Text<20> hostName;  // Text::fill
    LeU16 kind;         // kRelayHostKind
    Zero<12> reserved;
};
static_assert(sizeof(RelayHostMessage) == kRelayShortRecordSize);
static_assert(offsetof(RelayHostMessage, hostName) == 18);
static_assert(offsetof(RelayHostMessage, kind) == 38);

// 827 listener test and 432 viewer-connect answer; the replies 828 / 829 have the same size.
struct RelayListenPortsMessage {
    LeU16 command;
    LeI16 portMode;
    LeI32 port1;
    LeI32 port2;
    Zero<56> reserved;
};
static_assert(sizeof(RelayListenPortsMessage) == kRelayPortsRecordSize);
static_assert(offsetof(RelayListenPortsMessage, port2) == 8);

// 832: connection information.
struct RelayConnInfoMessage {
    LeU16 command;
    Text<30> company;
    Text<30> personnel;
    Text<15> phone;
    Text<20> time;
    Text<50> email;
};
static_assert(sizeof(RelayConnInfoMessage) == kRelayConnInfoRecordSize);
static_assert(offsetof(RelayConnInfoMessage, personnel) == 32);
static_assert(offsetof(RelayConnInfoMessage, phone) == 62);
static_assert(offsetof(RelayConnInfoMessage, time) == 77);
static_assert(offsetof(RelayConnInfoMessage, email) == 97);

// 835: the relay server number and how many 841 records follow.
struct RelayServerCountMessage {
    LeU16 command;
    LeI32 serverNumber;
    LeI16 serverCount;
    Zero<44> reserved;
};
static_assert(sizeof(RelayServerCountMessage) == kRelayShortRecordSize);

// 841 relay entry, 842 chosen relay, 431 / 470 / 472 server notices, 441 / 442 / 443 / 444
// answers to 432.
struct RelayServerMessage {
    LeU16 command;
    Zero<20> reserved;
    Text<16> ip;  // Text::fill when written
    LeI16 port;
    Zero<32> reserved2;
};
static_assert(sizeof(RelayServerMessage) == kRelayServerRecordSize);
static_assert(offsetof(RelayServerMessage, ip) == 22);
static_assert(offsetof(RelayServerMessage, port) == 38);

// 611: relay probe. The join answer 851 has the same size and only its code is read.
struct RelayProbeMessage {
    LeU16 command;
    LeI32 serverNumber;
    Zero<46> reserved;
};
static_assert(sizeof(RelayProbeMessage) == kRelayShortRecordSize);

// 612 / 613: the relay's probe answers.
struct RelayProbeReply {
    LeU16 command;
    LeU32 timestamp;
};
static_assert(sizeof(RelayProbeReply) == kRelayProbeReplySize);

// 421: join the chosen relay.
struct RelayJoinMessage {
    LeU16 command;
    LeU32 serverNumber;
    Zero<26> reserved;
    Text<16> hostIP;    // Text::fill
    Text<20> hostName;  // Text::fill
};
static_assert(sizeof(RelayJoinMessage) == kRelayPortsRecordSize);
static_assert(offsetof(RelayJoinMessage, hostIP) == 32);
static_assert(offsetof(RelayJoinMessage, hostName) == 48);

// ===== End of the relay handshake ============================================================

// ===== Viewer's dialogue: start, session key, announcement, connection mode ====================

inline constexpr std::uint16_t TMS_VS_START = 300;
inline constexpr std::uint16_t TMS_VS_START_ACK = 301;
inline constexpr std::uint16_t TMS_VS_AUTHEN = 321;
inline constexpr std::uint16_t TMS_VS_AUTHEN_OK = 322;          // accepted, no server numbers
inline constexpr std::uint16_t TMS_VS_AUTHEN_SERVER_NUM = 323;  // accepted, with server numbers
inline constexpr std::uint16_t TMS_VS_CLIENT_INFO = 324;
inline constexpr std::uint16_t TMS_VS_CLIENT_INFO_FORCE = 350;  // forced connect
inline constexpr std::uint16_t TMS_VS_CLIENT_REFUSED = 325;
inline constexpr std::uint16_t TMS_VS_CLIENT_ACCEPTED = 326;
inline constexpr std::uint16_t TMS_VS_LISTEN_PORTS = 327;
inline constexpr std::uint16_t TMS_VS_CLIENT_REFUSED_2 = 328;
inline constexpr std::uint16_t TMS_VS_CLIENT_REFUSED_3 = 329;
inline constexpr std::uint16_t TMS_VS_SERVER_INFO = 330;
inline constexpr std::uint16_t TMS_VS_RELAY_JOIN = 620;
inline constexpr std::uint16_t TMS_VS_RELAY_JOIN_2 = 621;

// Announcement replies that refuse the viewer and leave the link open.
inline constexpr std::uint16_t kViewerAnnouncementRefusals[] = {
    TMS_VS_CLIENT_REFUSED, TMS_VS_CLIENT_REFUSED_2, TMS_VS_CLIENT_REFUSED_3};

// Connection modes: the code of the mode record. 345 is not a mode.
inline constexpr std::uint16_t TMS_C_CTOS = 341;
inline constexpr std::uint16_t TMS_C_STOC = 342;
inline constexpr std::uint16_t TMS_C_CSTOTMS =
    343;  // relay through the server: the only one served
inline constexpr std::uint16_t TMS_C_SELF = 344;
inline constexpr std::uint16_t TMS_C_CTOS_NFTD = 346;
inline constexpr std::uint16_t TMS_C_STOC_NFTD = 347;
inline constexpr std::uint16_t TMS_C_CSTOTMS_NFTD = 348;

// The name of a connection mode (also its log text); nullptr for a code that is not a mode.
constexpr const char* connectionModeName(std::uint16_t mode) {
    switch (mode) {
        case TMS_C_CTOS:
            return "TMS_C_CTOS";
        case TMS_C_STOC:
            return "TMS_C_STOC";
        case TMS_C_CSTOTMS:
            return "TMS_C_CSTOTMS";
        case TMS_C_SELF:
            return "TMS_C_SELF";
        case TMS_C_CTOS_NFTD:
            return "TMS_C_CTOS_NFTD";
        case TMS_C_STOC_NFTD:
            return "TMS_C_STOC_NFTD";
        case TMS_C_CSTOTMS_NFTD:
            return "TMS_C_CSTOTMS_NFTD";
        default:
            return nullptr;
    }
}

inline constexpr std::size_t kTmsShortMessageSize = 52;
inline constexpr std::size_t kTmsListenPortsMessageSize = 68;
inline constexpr std::size_t kTmsServerInfoMessageSize = 72;

// 300, 301 and the 2-byte announcement replies: CommandRecord.

// 321: the session key (Text::set: at most 49 bytes and its NUL). The reply 322 has the same
// size and only its code is read.
struct TmsShortMessage {
    LeU16 command;
    Text<50> key;
};
static_assert(sizeof(TmsShortMessage) == kTmsShortMessageSize);

// 323: the key reply with the relay session numbers (a TmsShortMessage read by its code).
struct TmsServerNumberMessage {
    LeU16 command;
    LeI32 serverNumber;
    LeI16 n2nserverNumber;
    Zero<44> reserved;
};
static_assert(sizeof(TmsServerNumberMessage) == kTmsShortMessageSize);
static_assert(offsetof(TmsServerNumberMessage, n2nserverNumber) == 6);

// 620 and 621: the viewer joins the relay session (no replies).
struct TmsRelayJoinMessage {
    LeU16 command;
    LeU32 serverNum;
    Zero<46> reserved;
};
static_assert(sizeof(TmsRelayJoinMessage) == kTmsShortMessageSize);

// 350 / 324: the viewer's announcement (name and address with Text::set; port = the low 16
// bits of the given port, so -1 is FF FF; the rest zero). The mode record (341 to 348) has the
// same layout with every field: the relay's name, address and port (read as signed 16 bits)
// and the customer's public and private addresses.
struct TmsServerInfoMessage {
    LeU16 command;
    Text<20> name;
    Text<16> address;
    LeU16 port;
    Text<16> publicAddress;
    Text<16> privateAddress;
};
static_assert(sizeof(TmsServerInfoMessage) == kTmsServerInfoMessageSize);
static_assert(offsetof(TmsServerInfoMessage, address) == 22);
static_assert(offsetof(TmsServerInfoMessage, port) == 38);
static_assert(offsetof(TmsServerInfoMessage, publicAddress) == 40);
static_assert(offsetof(TmsServerInfoMessage, privateAddress) == 56);

// 330: the server's information; only the text at offset 2 (the server's address) is read.
struct TmsServerAddressMessage {
    LeU16 command;
    Text<70> serverIP;
};
static_assert(sizeof(TmsServerAddressMessage) == kTmsServerInfoMessageSize);

// 327: the viewer's listen ports; only ten bytes carry fields.
struct TmsListenPortsMessage {
    LeU16 command;
    Zero<2> reserved;
    LeU32 listenReadyPort1;
    LeU32 listenReadyPort2;
    Zero<56> reserved2;
};
static_assert(sizeof(TmsListenPortsMessage) == kTmsListenPortsMessageSize);
static_assert(offsetof(TmsListenPortsMessage, listenReadyPort1) == 4);
static_assert(offsetof(TmsListenPortsMessage, listenReadyPort2) == 8);

// ===== End of the viewer's dialogue ===========================================================

}  // namespace velkor::server_link
