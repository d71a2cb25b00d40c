#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/LoopbackServer.h"
#include "common/RecordLog.h"
#include "common/SimScheduler.h"
#include "rms/RmsConnection.h"
#include "server_link/RmsRecords.h"

namespace velkor::sim {

class SimControl;

// The management server on loopback. One listening port serves both dialogues: after the
// accepting key exchange the first record's command chooses the session manager's dialogue (700,
// served here) or the viewer's dialogue (300, handed to the handler set with setViewerDialogue).
//
// The session manager's dialogue answers 700, 748, 721/728, 2200, 2202/2204, 742 and 733 (and
// takes 735, 790, 752/753 with its detail text, answering 753 with 755) as configured below. The
// connection that last logged in successfully is the technician's: events (a customer comes
// online, status changes, logout, any record) go to it.
//
// Threads: one accept thread and one thread per connection, all owned (LoopbackServer), the
// scheduler's thread for delayed events, and a thread of its own for a status flood, so a flood
// holds up no scheduled event. Configuration, events and observations are safe from any thread.
// stop() (also run by the destructor) shuts every socket down, which wakes a flood or an event
// waiting to write to a technician who does not read, and joins every thread.
class RmsServer {
public:
    // Reply code of an accepted login (any code but 722, 726 and 727 accepts).
    static constexpr std::int16_t kLoginAccepted = 723;
    // OStype the sim sends for a Windows customer (anything but 0 and 101 is Windows).
    static constexpr std::int32_t kOsTypeWindows = 100;

    // How a login (721) or forced login (728) is answered.
    struct LoginOutcome {
        std::int16_t code = kLoginAccepted;  // 722 refused, 726/727 duplicate, else accepted
        bool sixSessions = true;             // bit 0x80000 of the flags (accepted and refused)
        // The other login of the id (726/727).
        std::string privateIp;
        std::string publicIp;
        std::string computerName;

        static LoginOutcome accepted(bool six);
        static LoginOutcome refused();
        static LoginOutcome duplicate(std::int16_t code, std::string privateIp,
                                      std::string publicIp, std::string computerName);
    };

    struct Trouble {
        std::string text;  // code page 949 bytes as sent
        std::int32_t number = 0;
        static Trouble fromUtf8(const std::string& utf8, std::int32_t number);
    };

    // Customer details record; texts as sent (UTF-8).
    struct Customer {
        std::string name = "Minsu Kim";
        std::string email = "minsu.kim@customer.example";
        std::string tel = "010-1234-5678";
        std::string startTime;  // empty = the current local time
        // Texts that fill every field of the record to its last byte (no NUL).
        static Customer fillingEveryField();
    };

    struct OnlineEvent {
        std::optional<std::int32_t> accessCode;  // none = the first waiting session
        std::int32_t osType = kOsTypeWindows;
        std::string key;  // empty = a fresh random key
        std::string ip = "127.0.0.1";
        Customer customer;
        std::uint16_t command = server_link::TMS_LS_SESSION_STATUS;
    };

    struct Session {
        std::int32_t accessCode = 0;
        std::string couponCode;
        std::string imageNum;
        std::string time;
        std::string key;
        int status = server_link::SESSION_STATUS_OFFLINE;
    };

    using ReceivedRecord = sim::ReceivedRecord;

    // Runs the viewer's dialogue on a connection whose first record was 300; called on that
    // connection's thread, which closes the connection when the handler returns.
    using ViewerDialogue =
        std::function<void(RmsConnection& connection, const std::vector<char>& firstRecord)>;

    RmsServer();
    ~RmsServer();
    RmsServer(const RmsServer&) = delete;
    RmsServer& operator=(const RmsServer&) = delete;

    // Listens on 127.0.0.1 (0 = ephemeral); returns the bound port, 0 when it cannot be bound.
    std::uint16_t start(std::uint16_t port);
    void stop();
    void registerCommands(SimControl& control);
    void setViewerDialogue(ViewerDialogue dialogue);

    // ---- Configuration of the answers ----
    void setLoginOutcome(LoginOutcome outcome);
    void setForceLoginOutcome(LoginOutcome outcome);
    void setSiteUrl(std::string url);
    void setTroubles(std::vector<Trouble> troubles);
    // Announces this count instead of the list's size; when it is larger, the connection is
    // closed after the listed records have been sent.
    void setTroubleCountOverride(std::optional<std::int32_t> count);
    // Replaces the command code of the answers to a request: 700 (start reply 701), 2200 (2201),
    // 2202 (count 2203), 2204 (each trouble record), 742 (created session 743).
    void setReplyCommand(std::uint16_t request, std::uint16_t replyCode);
    // Closes the connection without answering when this request arrives.
    void setHangUpOn(std::optional<std::uint16_t> request);
    // Each newly created session gets a customer this long after its creation (none = off).
    void setAutoOnline(std::optional<std::chrono::milliseconds> delay);

    // ---- Events to the logged-in technician; false when none is logged in or the write fails
    bool customerOnlineAfter(std::chrono::milliseconds delay, OnlineEvent event);
    // The access code used, none when there is no technician or no such waiting session.
    std::optional<std::int32_t> customerOnline(OnlineEvent event);
    // A status message with any status; status 1 is followed by a customer details record.
    bool sendStatus(std::int32_t accessCode, std::int16_t status,
                    std::uint16_t command = server_link::TMS_LS_SESSION_STATUS);
    bool logout();
    // 743 for the access code (a listed code is announced again).
    bool announceSession(std::int32_t accessCode);
    bool sendSessionMessage(const server_link::SessionMessage& message);
    bool sendToTechnician(const void* record, std::size_t size);
    // Status messages about the waiting sessions, as fast as the technician's link takes them,
    // until the time is up, the link fails or the sim stops: each session in turn, its status
    // cycling through Connected, Rebooting, Forwarded and Offline (none of them starts a viewer
    // or replaces a session). Answers how many were sent.
    std::uint64_t floodStatus(std::chrono::milliseconds duration);
    // The same on the flood's own thread, returning at once; a flood still running is ended
    // first. False when the sim is not running.
    bool startStatusFlood(std::chrono::milliseconds duration);
    // Messages the current (or last) flood has sent so far.
    std::uint64_t floodSent() const { return floodSent_.load(); }

    // ---- Observations ----
    std::vector<Session> sessions() const;
    std::vector<ReceivedRecord> received() const;
    void clearReceived();
    // The first received record with this command, waiting up to the time-out for it.
    std::optional<ReceivedRecord> waitForRecord(std::uint16_t command,
                                                std::chrono::milliseconds timeout) const;
    // The id of the technician's connection, 0 when none is logged in.
    int technicianConnection() const;
    bool waitForTechnician(std::chrono::milliseconds timeout) const;
    // True once the connection's reader has seen it end.
    bool waitForClosed(int connection, std::chrono::milliseconds timeout) const;
    // Number of connections accepted so far (connection ids run from 1).
    int connectionCount() const;

private:
    static constexpr int kListenBacklog = 16;

    class Link;
    void serve(const std::shared_ptr<Link>& link);
    void technicianDialogue(const std::shared_ptr<Link>& link);
    // Acts on a request and records it; false ends the connection.
    bool answer(const std::shared_ptr<Link>& link, const std::vector<char>& request);
    bool act(const std::shared_ptr<Link>& link, const std::vector<char>& request);
    bool answerLogin(const std::shared_ptr<Link>& link, const std::vector<char>& request);
    bool answerTroubles(const std::shared_ptr<Link>& link);
    bool answerCreate(const std::shared_ptr<Link>& link);
    bool answerSupportReport(const std::shared_ptr<Link>& link, const std::vector<char>& request);
    std::uint16_t replyCode(std::uint16_t request, std::uint16_t normal) const;
    std::shared_ptr<Link> technician() const;
    static server_link::CustomerDetails customerDetails(const Customer& customer);
    void setSessionStatus(std::int32_t accessCode, int status);
    // Ends the flood started last and joins its thread; the caller holds floodMutex_.
    void endFlood();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;

    // Configuration.
    LoginOutcome loginOutcome_;
    LoginOutcome forceLoginOutcome_;
    std::string siteUrl_;
    std::vector<Trouble> troubles_;
    std::optional<std::int32_t> troubleCountOverride_;
    std::map<std::uint16_t, std::uint16_t> replyCodes_;
    std::optional<std::uint16_t> hangUpOn_;
    std::optional<std::chrono::milliseconds> autoOnline_;
    ViewerDialogue viewerDialogue_;

    // State.
    std::vector<Session> sessions_;  // oldest first
    std::int32_t nextAccessCode_ = 100001;
    std::int32_t nextReportNum_ = 1;
    std::weak_ptr<Link> technician_;
    RecordLog received_;
    std::vector<int> closed_;
    int connectionCount_ = 0;

    std::atomic<std::uint64_t> floodSent_{0};
    std::atomic<bool> floodEnding_{false};
    std::atomic<bool> stopping_{true};  // also before the first start

    std::mutex floodMutex_;  // starting and ending the flood's thread
    std::thread flood_;

    LoopbackServer listener_{kListenBacklog};
    std::unique_ptr<SimScheduler> scheduler_;
};

}  // namespace velkor::sim
