#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/LoopbackServer.h"
#include "secure_channel/CryptoSocket.h"

namespace velkor::sim {

class SimControl;

// The relay of the file service, with the customer's side of it, on loopback.
//
// The viewer connects each file-service channel here: the relay accepts, runs the accepting key
// exchange, reads the 52-byte join header (one record, no length prefix), runs the second
// accepting key exchange and then holds the joined channel for the customer's side. Joined
// channels wait in arrival order until a test or a Customer claims them (nextChannel). A
// Customer plays the remote side of one session: it sends requests on the command and data
// channels and reads the viewer's replies.
//
// Byte strings (Bytes) hold raw bytes; names are given as UTF-8 and travel as UTF-16LE.
//
// Threads: one accept thread and one thread per connection while its handshake runs, all owned
// (LoopbackServer); stop() (also run by the destructor) shuts every socket down and joins them. A
// joined Channel is used by one caller thread at a time; claiming channels is safe from any thread.
class RelayFileService {
public:
    using Bytes = std::string;

    // A failure the relay plays on the next connections, to exercise the viewer's error paths.
    enum class JoinFailure {
        None,
        CloseBeforeKeyExchange,  // close right after accepting
        CloseAfterJoinHeader,    // close instead of the second key exchange
    };

    // The customer's end of one joined channel.
    class Channel {
    public:
        ~Channel();
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        std::uint32_t serverNumber() const { return serverNumber_; }
        // The decrypted 52 bytes of the join header.
        const Bytes& joinHeader() const { return joinHeader_; }
        // Per key exchange (0, 1): the public key text the viewer sent and the AES key (hex)
        // the relay made for it.
        const std::string& publicKey(int exchange) const { return publicKeys_[exchange]; }
        const std::string& sessionKey(int exchange) const { return sessionKeys_[exchange]; }

        // Sends the bytes as one encrypted frame.
        bool send(const Bytes& bytes);
        bool send(const char* data, std::size_t n);
        // Frames sent in between go out gathered in large writes (the same bytes on the wire);
        // false when a write failed, which also ends the channel.
        void beginBatch();
        bool endBatch();
        // The bytes on the wire of the content sent as frames of at most frameSize bytes
        // (lengths and ciphertext), made ahead of sending. Each frame restarts the cipher from
        // the channel's IV, so they stay valid for this channel for good.
        Bytes seal(const char* data, std::size_t n, std::size_t frameSize);
        // Writes sealed bytes as they stand; false when a write failed, which ends the channel.
        bool sendSealed(const Bytes& wire);
        // The next frame's plaintext (bytes left over by readBytes come first, as one piece).
        // nullopt on time-out or when the viewer closed the channel (see isClosed).
        std::optional<Bytes> readFrame(int timeoutMs);
        // The next frame from the socket into plain (reusing its storage); bytes left over by
        // readBytes are not looked at.
        bool readFrameInto(Bytes& plain, int timeoutMs);
        // Exactly n bytes of the frame stream, across frame boundaries.
        std::optional<Bytes> readBytes(std::size_t n, int timeoutMs);
        // Discards frames until the viewer closes the channel; false on time-out.
        bool waitClosed(int timeoutMs);
        bool isClosed() const { return closed_.load(); }
        // Whether the channel can carry a request: not closed, and not ended by the viewer
        // since it was last read (which then closes it). Does not block.
        bool isOpen();
        // Shuts the connection down from the relay's side.
        void close();
        // Resets the connection from the relay's side, as a relay that drops a link does: the
        // viewer's next send fails.
        void reset();

    private:
        friend class RelayFileService;
        Channel(int fd, std::unique_ptr<secure_channel::CryptoSocket> socket);
        // Exactly n bytes of the encrypted stream, read ahead in chunks: 1, 0 at its end, -1
        // on failure or time-out (errno ETIMEDOUT).
        int readStream(char* out, std::size_t n, int timeoutMs);

        static constexpr std::size_t kInboxSize = 65536;

        int fd_;
        std::unique_ptr<secure_channel::CryptoSocket> socket_;
        std::uint32_t serverNumber_ = 0;
        Bytes joinHeader_;
        std::string publicKeys_[2];
        std::string sessionKeys_[2];
        Bytes pending_;
        Bytes cipher_;  // reused by frame reads
        Bytes inbox_;   // bytes read from the socket ahead of the frames
        std::size_t inboxStart_ = 0;
        std::atomic<bool> closed_{false};
    };

    // One item of a FileListEntry list.
    struct Item {
        std::uint8_t flag = 0;
        std::uint32_t attributes = 0;
        std::uint64_t size = 0;     // sizeHigh * 2^32 + sizeLow
        std::int64_t fileTime = 0;  // timeHigh * 2^32 + timeLow
        std::string name;           // UTF-8
        Bytes record;               // the record's bytes as listed, flag byte first
    };

    // The outcome of an upload or a download.
    struct Transfer {
        bool completed = false;  // the whole content went across (upload: and was taken)
        int status = -1;         // the viewer's status byte; -1 when none arrived
        std::uint64_t bytes = 0;
        std::uint64_t checksum = 0;       // of the content sent or received
        Bytes content;                    // download: the content, when kept
        std::vector<std::size_t> frames;  // download: the size of each content frame
    };

    // Upload content sealed ahead for one data channel (Customer::seal): sending it costs the
    // sender its writes only, so a benchmark of the viewer's receiving measures the viewer.
    struct Sealed {
        std::shared_ptr<Channel> channel;  // the data channel it is sealed for
        Bytes wire;
        std::uint64_t size = 0;
        std::uint64_t checksum = 0;  // of the content
    };

    struct Paths {
        std::string current;
        std::string desktop;
        std::string document;
    };

    // The remote side of one session (server number): claims the session's command channel on
    // first use and a data channel when it asks the viewer for one. Each request waits at most
    // timeoutMs for its reply; nullopt (or an incomplete Transfer) when none came.
    class Customer {
    public:
        Customer(RelayFileService& relay, std::uint32_t serverNumber, int timeoutMs = 5000);

        std::shared_ptr<Channel> command();
        std::shared_ptr<Channel> data() const { return data_; }
        // FT_COMMAND_OPEN_DATA_CONNECTION, then waits for the new data channel to join.
        bool openDataChannel();

        // One request frame on the command channel and its one reply frame.
        std::optional<Bytes> request(std::uint8_t opcode, const Bytes& fields = {});
        std::optional<std::vector<Item>> list();
        std::optional<std::vector<Item>> list2(const std::string& name);
        std::optional<int> changeFolder(const std::string& name);
        std::optional<std::uint64_t> size(const std::string& name);
        std::optional<std::pair<std::int64_t, std::int64_t>> space();  // total, free
        std::optional<Paths> paths();
        std::optional<int> createFolder(const std::string& name);
        std::optional<int> rename(const std::string& from, const std::string& to);
        std::optional<int> removeFolder(const std::string& name);
        std::optional<int> removeFile(const std::string& name);
        // Sends opcode 0 and waits for the viewer to close the command channel.
        bool closeCommandChannel();

        // Data channel (opened first when there is none).
        std::optional<int> dataCreateFolder(const std::string& name);
        std::optional<int> dataChangeFolder(const std::string& name);
        std::optional<std::vector<Item>> dataList();
        // Sends a file: the counts are the content length and 0 unless given. Waits for the
        // status byte, sends the content in frames of 4096 bytes (or closes the channel after
        // abortAfter bytes), then confirms with a change-folder request of an empty name that
        // the viewer has taken it.
        Transfer upload(
            const std::string& name, const Bytes& content,
            std::optional<std::size_t> abortAfter = std::nullopt,
            std::optional<std::pair<std::uint32_t, std::uint32_t>> counts = std::nullopt);
        // The content in frames of 4096 bytes sealed for the data channel (opened first when
        // there is none); nullopt without one.
        std::optional<Sealed> seal(const Bytes& content);
        // upload() of sealed content: incomplete, with nothing sent, when the data channel is no
        // longer the one it was sealed for.
        Transfer upload(const std::string& name, const Sealed& content);
        // Fetches a file of the given size (the content carries no length of its own).
        Transfer download(const std::string& name, std::uint64_t size, bool keepContent = true);

    private:
        std::optional<int> statusRequest(const std::shared_ptr<Channel>& channel,
                                         std::uint8_t opcode, const Bytes& fields);
        std::shared_ptr<Channel> dataChannel();
        // The write request with its counts and the viewer's status byte (in result.status):
        // true when the viewer is ready for the content.
        bool openForWrite(const std::shared_ptr<Channel>& channel, const std::string& name,
                          std::pair<std::uint32_t, std::uint32_t> counts, Transfer& result);
        // Whether the viewer has taken the content: it answers the next request.
        bool contentTaken(const std::shared_ptr<Channel>& channel);

        RelayFileService& relay_;
        std::uint32_t serverNumber_;
        int timeoutMs_;
        std::shared_ptr<Channel> command_;
        std::shared_ptr<Channel> data_;
    };

    RelayFileService();
    ~RelayFileService();
    RelayFileService(const RelayFileService&) = delete;
    RelayFileService& operator=(const RelayFileService&) = delete;

    // Listens on 127.0.0.1 (0 = ephemeral); the bound port, 0 when it cannot be bound.
    std::uint16_t start(std::uint16_t port);
    void stop();
    // fs-* commands: a customer per server number browses, changes, uploads and downloads.
    void registerCommands(SimControl& control);

    void setJoinFailure(JoinFailure failure);
    // Channels that join with this command (not the file service's) go to the handler right after
    // the join record, with one key exchange only, on the handshake's thread; the handler owns
    // them from then on (the relay neither queues nor closes them). An empty handler refuses the
    // channels of the command.
    using JoinHandler = std::function<void(std::shared_ptr<Channel>)>;
    void setJoinHandler(std::uint16_t command, JoinHandler handler);
    // The next joined channel of the session, in arrival order; null on time-out.
    std::shared_ptr<Channel> nextChannel(std::uint32_t serverNumber, int timeoutMs);
    // Connections accepted so far (joined or not).
    int acceptedCount() const;

    // u16 byte length and the UTF-16LE bytes of a UTF-8 text.
    static Bytes nameField(const std::string& utf8);
    static Bytes toUtf16Le(const std::string& utf8);
    static std::string fromUtf16Le(const Bytes& bytes);
    // The items of a FileListEntry list (the end record not included); nullopt when malformed.
    static std::optional<std::vector<Item>> parseList(const Bytes& list);
    // A 64-bit checksum of the bytes, continuing from seed. Chained over pieces whose sizes are
    // multiples of 8 (but the last), it equals the checksum of the whole.
    static std::uint64_t checksum(const char* data, std::size_t n,
                                  std::uint64_t seed = 0xcbf29ce484222325ULL);

private:
    static constexpr int kListenBacklog = 16;

    class Handshake;
    void handshake(Handshake& entry);
    Customer& customer(std::uint32_t serverNumber);

    mutable std::mutex mutex_;
    std::condition_variable joined_;
    std::deque<std::shared_ptr<Channel>> waiting_;
    std::vector<std::shared_ptr<Channel>> claimed_;
    std::map<std::uint32_t, std::unique_ptr<Customer>> customers_;
    std::map<std::uint16_t, JoinHandler> joinHandlers_;
    JoinFailure failure_ = JoinFailure::None;
    int accepted_ = 0;
    bool listening_ = false;
    bool stopping_ = false;

    LoopbackServer listener_{kListenBacklog};
};

}  // namespace velkor::sim
