#pragma once

#include <netinet/in.h>

#include <QString>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "secure_channel/CryptoSocket.h"

namespace velkor::viewer {

// What the two file-service channels share: one TCP connection to the relay with its own
// CryptoSocket, the connect sequence (connect, key exchange, join header, second key exchange),
// framed sends and reads, names on the wire, closing, and the one reading thread that serves the
// remote side's requests. The command channel (MVNetworkManager) and the data channel
// (MVFileDataTransfer) differ in their log texts, a pause and their request loop.
//
// Ownership: the channel owns its CryptoSocket (kept for the life of the channel; a reconnect
// hands it the new descriptor and drops bytes still queued from the old connection), its
// descriptor and its reading thread. The thread is stopped and joined (its socket shut down
// first) before a reconnect, by stopReading() and by the destructor.
//
// Threads: openAndConnect and stopReading may be called from any thread except the channel's own
// reading thread; connects are serialised. writeSock, readSock and getRequestName belong to the
// reading thread (one reader and one writer at most).
class FileServiceChannel {
public:
    virtual ~FileServiceChannel();
    FileServiceChannel(const FileServiceChannel&) = delete;
    FileServiceChannel& operator=(const FileServiceChannel&) = delete;

    // Connects to the relay at address:port, joins the session serverNumber and starts the
    // reading thread. Blocks through the connect (at most 30 s) and both key exchanges (60 s
    // each), unless a stop wakes it. Returns the descriptor (0 or more), or -1 (no socket,
    // unresolvable address, connect failed, or stopping), -3 (first key exchange failed), -4 (join
    // header not sent) or -5 (second key exchange failed). A descriptor of a failed attempt stays
    // recorded until the next connect or close.
    int openAndConnect(const QString& address, int port, int serverNumber);

    // One encrypted frame of len bytes: 1 sent, -1 failed or no connection.
    int writeSock(const char* buf, int len);
    // Frames written between these two calls go out gathered in large writes (the same bytes);
    // endWriteBatch: 1 when every write of the batch succeeded, else -1.
    void beginWriteBatch();
    int endWriteBatch();
    // Exactly len bytes of the frame stream: len, or -1 (also when the channel is closed). Once a
    // read has failed, every later read of the connection fails too: bytes still queued belong
    // to the request that was cut short and must never be taken for a new one.
    int readSock(char* buf, int len);
    // Closes the descriptor (if any) and forgets it.
    virtual void closeConnect();
    // A name: u16 byte length, then UTF-16LE text. nullopt when either read fails.
    std::optional<QString> getRequestName();

    // Numeric address text of a host name, or a null QString.
    static QString getIpAddressUsingDNS(const QString& host);

    // Shuts the socket down, joins the reading thread (which then closes the channel as after
    // any failed read) and closes what is left. A connect in progress is woken and fails (-1 or
    // the failed key exchange's result), so this never waits on the relay.
    void stopReading();
    // stopReading for the end of the program: from now on every connect fails at once, so a
    // thread that was about to connect cannot hold the program's end up.
    void shutDown();
    // While held, a connect of this channel fails: one under way on another thread is woken
    // (its socket shut down) and one that begins meanwhile gives up. A connection already
    // served is left alone. Holds nest; each holdConnects needs one releaseConnects.
    void holdConnects();
    void releaseConnects();

    int fdSocket() const { return fd_socket.load(); }
    bool socketConnected() const { return connected.load(); }
    int rfbMaxClientWait() const { return kClientWaitMs; }
    secure_channel::CryptoSocket& cryptoSocket() { return socket; }

protected:
    // Log texts and small differences of one channel; a null text is not logged.
    struct Form {
        const char* loopName;            // name of the reading loop, for log lines
        const char* nameLengthFailure;   // getRequestName: length not read
        const char* nameTextFailure;     // getRequestName: text not read
        const char* writeSuccess;        // writeSock: "%d" bytes sent
        const char* writeFailure;        // writeSock: send failed
        const char* readFailure;         // readSock: read failed
        const char* closedReadFailure;   // readSock: called without a descriptor ("%s")
        bool convertBackslashes;         // names: "\" becomes "/"
        bool pauseAfterClosingPrevious;  // 10 ms before a reconnect makes its new socket
    };

    explicit FileServiceChannel(const Form& form);

    // Connect step 3: take note of the endpoint and log it.
    virtual void noteEndpoint(const QString& address, int port, int serverNumber) = 0;
    // Called once the join header went out and once before the reading thread starts.
    virtual void joinHeaderSent(int serverNumber);
    virtual void servingStarts();
    // The request loop; runs on the reading thread until the channel fails.
    virtual void serve() = 0;
    // Around the join of the reading thread when it is stopped: a loop that connects another
    // channel from this thread holds that channel's connects, so a stop never waits on them.
    virtual void readerStopBegins();
    virtual void readerStopEnds();
    // A stop or reconnect is about to shut the served connection down, so the remote side will
    // see it end; runs on the stopping thread, before the reading thread is woken.
    virtual void readerWakes();

    // Closes the descriptor under the channel's lock; the descriptor closed, or -1 when none.
    int closeDescriptor();
    // The folder name of a change-folder request, as getRequestName reads a name but with the
    // request's own log lines and no backslash conversion; the failures are logged as
    // lengthFailure and textFailure. nullopt when either read fails.
    std::optional<QString> readChangeDirectoryName(const char* lengthFailure,
                                                   const char* textFailure);
    const Form& form() const { return form_; }
    // Whether a stop or the program's end is under way: long work on the reading thread ends.
    bool isStopping() const;
    // Whether the current connection has been (or is being) shut down by a stop or reconnect;
    // set before readerWakes runs.
    bool isWoken() const { return woken_.load(); }

private:
    static constexpr int kClientWaitMs = 20000;

    // stopReading with connectMutex held.
    void stopReadingLocked();
    // Shuts the current descriptor down, waking every read, write and key exchange on it.
    void wake();
    // connect() bounded in time and given up when a stop begins; the socket stays non-blocking
    // through the key exchanges, so their time-outs hold.
    bool connectBounded(int fd, const sockaddr_in& peer);

    const Form form_;
    secure_channel::CryptoSocket socket;
    std::atomic<int> fd_socket{-1};
    std::atomic<bool> connected{false};
    std::atomic<bool> readFailed{false};
    std::atomic<int> stopsRunning{0};  // stopReading calls under way: connects give up
    std::atomic<bool> ended{false};    // shutDown: no connect any more
    std::atomic<bool> woken_{false};   // the current connection is being shut down
    bool connectUnderWay = false;      // a connect has a socket and has not returned; fdMutex
    std::mutex fdMutex;                // closing and shutting down the descriptor
    std::mutex connectMutex;           // one connect or stop at a time
    std::thread readThread;
};

}  // namespace velkor::viewer
