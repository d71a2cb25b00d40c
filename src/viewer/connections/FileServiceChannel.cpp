/*
 * Runs one relay connection of the file service and the thread that serves it. openAndConnect
 * holds connectMutex throughout and goes in order: it stops the previous reader, then connects a
 * non-blocking socket within a time limit, runs a key exchange, sends the join header and runs a
 * second key exchange. It then makes the socket blocking and starts a reading thread that runs
 * serve(). A stop wakes every blocked step by shutting the descriptor down under fdMutex, and
 * stopsRunning and ended make a connect give up at its checkpoints. connectUnderWay lets
 * holdConnects shut down only a connect still in progress, while readSock latches its first
 * failure so leftover bytes of a cut request are never read as a new one.
 */
#include "FileServiceChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "FileServiceProtocol.h"
#include "MVFileManager.h"
#include "platform/SystemLog.h"
#include "secure_channel/SocketMode.h"
#include "server_link/NetworkController.h"

namespace velkor::viewer {
namespace {

// Slept after closing a previous connection, when the form asks for it, before the new socket is
// made.
constexpr auto kReconnectPause = std::chrono::milliseconds(10);
// The relay's TCP connect; the key exchanges that follow have their own time-outs.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
// Each poll waits at most this long before the stop flags are checked again, so a stop is noticed
// within about one slice.
constexpr auto kConnectPollSlice = std::chrono::milliseconds(100);

}  // namespace

FileServiceChannel::FileServiceChannel(const Form& form) : form_(form) {
    socket.setViewerTrace(true);
}

// Stops and joins the reading thread, then closes what is left, through stopReading.
FileServiceChannel::~FileServiceChannel() {
    stopReading();
}

QString FileServiceChannel::getIpAddressUsingDNS(const QString& host) {
    return server_link::NetworkController::getIpAddressUsingDNS(host);
}

// Swapping in -1 under fdMutex means a concurrent wake() never shuts down a number already closed
// and perhaps reused, and two closers cannot both close the same descriptor.
int FileServiceChannel::closeDescriptor() {
    std::lock_guard lock(fdMutex);
    const int fd = fd_socket.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd;
}

void FileServiceChannel::closeConnect() {
    closeDescriptor();
}

void FileServiceChannel::stopReading() {
    // A connect in progress holds connectMutex through its key exchanges: wake it first, so it
    // gives up at once instead of waiting out its time-outs.
    ++stopsRunning;
    wake();
    {
        std::lock_guard connecting(connectMutex);
        stopReadingLocked();
    }
    // Once no other stop or hold is counted, connects may proceed again.
    --stopsRunning;
}

void FileServiceChannel::shutDown() {
    // Set before the stop, so a connect that begins later, or checks isStopping during its steps,
    // gives up.
    ended = true;
    stopReading();
}

void FileServiceChannel::holdConnects() {
    // Counted before looking at the socket: a connect that records its socket afterwards sees the
    // count in its own fdMutex section and shuts that socket down itself.
    ++stopsRunning;
    std::lock_guard lock(fdMutex);
    const int fd = fd_socket.load();
    // Only a connect still in progress is shut down; once openAndConnect has returned,
    // connectUnderWay is false and a served connection stays up.
    if (connectUnderWay && fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void FileServiceChannel::releaseConnects() {
    --stopsRunning;
}

// Empty here; subclasses override these hooks.
void FileServiceChannel::readerStopBegins() {}

void FileServiceChannel::readerStopEnds() {}

bool FileServiceChannel::isStopping() const {
    // True while any stop or hold is counted, or for good after shutDown; connects check it at
    // their checkpoints.
    return ended.load() || stopsRunning.load() > 0;
}

void FileServiceChannel::readerWakes() {}

void FileServiceChannel::wake() {
    // Set before readerWakes and before the shutdown, so a reader that fails because of this
    // shutdown already finds isWoken() true.
    woken_ = true;
    readerWakes();
    std::lock_guard lock(fdMutex);
    const int fd = fd_socket.load();
    // Shutdown rather than close: the number stays owned by the channel while every blocked read,
    // write or poll on it returns.
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Order matters: wake so the reader's blocking read returns, join it, then close; closing before
// the join could let the number be reused while the reader still holds it.
void FileServiceChannel::stopReadingLocked() {
    wake();
    if (readThread.joinable()) {
        readerStopBegins();
        readThread.join();
        readerStopEnds();
    }
    closeDescriptor();
}

bool FileServiceChannel::connectBounded(int fd, const sockaddr_in& peer) {
    if (!secure_channel::setBlocking(fd, false)) {
        return false;
    }
    // On a non-blocking socket connect normally returns EINPROGRESS; an immediate success (r == 0)
    // or any other error skips the wait.
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (r != 0 && errno == EINPROGRESS) {
        // Sliced, so a stop is seen even where shutting a connecting socket down wakes no poll.
        const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
        // With a 30 s deadline and 100 ms slices, a connect that never completes polls about 300
        // times before failing.
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            const int w = ::poll(&p, 1, static_cast<int>(kConnectPollSlice.count()));
            // Checked after every poll whatever it returned, so a stop wins even over a connect
            // that has just completed.
            if (isStopping()) {
                r = -1;
                break;
            }
            if (w > 0) {
                // Writable only says the attempt ended; SO_ERROR tells whether it succeeded (0) or
                // not.
                int error = 0;
                socklen_t len = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                r = error == 0 ? 0 : -1;
                break;
            }
            // EINTR just polls again; the deadline is checked on every slice, timeouts (w == 0)
            // included.
            if ((w < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                r = -1;
                break;
            }
        }
    }
    return r == 0;
}

int FileServiceChannel::openAndConnect(const QString& address, int port, int serverNumber) {
    // Held for the whole sequence, so connects are serialised and stopReading waits for this to
    // return; stopReading wakes it first through the descriptor.
    std::lock_guard connecting(connectMutex);

    const int previous = fd_socket.load();
    if (previous != -1) {
        platform::systemLogf("already connected socket is existed=%d", previous);
    }
    // The previous reading thread must be gone before a new descriptor (possibly with the same
    // number) exists, so it can neither read from nor close the new connection.
    stopReadingLocked();
    if (previous != -1 && form_.pauseAfterClosingPrevious) {
        std::this_thread::sleep_for(kReconnectPause);
    }

    // Checked after the previous reader is gone and before a socket exists, so a stop or hold
    // already running costs no connect.
    if (isStopping()) {
        platform::systemLog(QStringLiteral("the file service is stopping: no connect"));
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        platform::systemLog(QStringLiteral("socket error"));
        return -1;
    }
    {
        // Recorded under the lock a stop wakes with, so a stop either sees it or is seen here.
        std::lock_guard lock(fdMutex);
        fd_socket = fd;
        woken_ = false;
        connectUnderWay = true;
        // A stop that counted itself before this lock was taken found no descriptor to wake, so
        // the new socket is shut down here instead; one that comes later finds fd_socket set.
        if (isStopping()) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // Cleared on every way out of this connect.
    struct ConnectEnds {
        FileServiceChannel& channel;
        ~ConnectEnds() {
            std::lock_guard lock(channel.fdMutex);
            channel.connectUnderWay = false;
        }
    } connectEnds{*this};
    // The read-failure latch covers one connection only, so each connect clears it.
    readFailed = false;
    noteEndpoint(address, port, serverNumber);
    // The CryptoSocket lives as long as the channel and is handed each new descriptor here.
    socket.setSocket(fd);

    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        platform::systemLog(QStringLiteral("setsockopt(SO_REUSEADDR) failed"));
    }
    // Linger 0: a close resets the connection instead of lingering.
    const linger noLinger{1, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger) != 0) {
        platform::systemLog(QStringLiteral("setsockopt(SO_LINGER)"));
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    // The name is turned into numeric text first; an empty result, or text inet_pton rejects,
    // fails like a refused connect and returns -1.
    const QByteArray numeric = getIpAddressUsingDNS(address).toLatin1();
    if (numeric.isEmpty() || ::inet_pton(AF_INET, numeric.constData(), &peer.sin_addr) != 1 ||
        !connectBounded(fd, peer)) {
        platform::systemLog(QStringLiteral("connect error %1[%2]").arg(address).arg(port));
        return -1;
    }
    platform::systemLog(QStringLiteral("connected IP=%1,port=%2").arg(address).arg(port));
    // Set once the TCP connect succeeded, before either key exchange.
    connected = true;

    // First key exchange; on failure -3 is returned with the descriptor still recorded until the
    // next connect or close.
    if (!socket.CryptInit(secure_channel::BLASTSOCK_CRYPT_RECVAESKEY, nullptr, nullptr)) {
        platform::systemLog(QStringLiteral("CryptInit() with BLASTSOCK_CRYPT_RECVAESKEY error"));
        return -3;
    }
    // Zeroed record with command 700 and the session number at offset 2, sent as one 52-byte
    // record between the two key exchanges.
    RelayJoinHeader header;
    header.command.set(kRelayJoinCommand);
    header.serverNumber.set(static_cast<std::uint32_t>(serverNumber));
    joinHeaderSent(serverNumber);
    if (!socket.SendExact(server_link::recordBytes(header), sizeof header,
                          secure_channel::kRecordFlags)) {
        platform::systemLog(QStringLiteral("SendExact() Error"));
        return -4;
    }
    if (!socket.CryptInit(secure_channel::BLASTSOCK_CRYPT_RECVAESKEY, nullptr, nullptr)) {
        platform::systemLog(
            QStringLiteral("second CryptInit() with BLASTSOCK_CRYPT_RECVAESKEY error"));
        return -5;
    }
    // A stop during the exchanges usually makes them fail through the shutdown; this catches one
    // that arrived after the last of them.
    if (isStopping()) {
        platform::systemLog(QStringLiteral("the file service is stopping: not served"));
        return -1;
    }
    // Non-blocking until now, so the key exchanges' time-outs hold. Serving blocks: a remote side
    // may take its time over the next request, and a stop wakes the reader.
    if (!secure_channel::setBlocking(fd, true)) {
        platform::systemLog(QStringLiteral("the joined socket cannot block: not served"));
        return -1;
    }
    // servingStarts runs before the thread exists; the thread is joined by stopReadingLocked,
    // before any later connect or in the destructor.
    servingStarts();
    readThread = std::thread([this] { serve(); });
    return fd;
}

void FileServiceChannel::joinHeaderSent(int) {}

void FileServiceChannel::servingStarts() {}

// Returns 1 rather than a byte count; a success text, when the form has one, gets len for its %d.
int FileServiceChannel::writeSock(const char* buf, int len) {
    if (fd_socket.load() == -1) {
        platform::systemLogf("[%s]socket is not connected", "writeSock");
        return -1;
    }
    if (!socket.SendExact(buf, static_cast<unsigned int>(len), secure_channel::kFrameFlags)) {
        platform::systemLog(QString::fromLatin1(form_.writeFailure));
        return -1;
    }
    if (form_.writeSuccess != nullptr) {
        platform::systemLogf(form_.writeSuccess, len);
    }
    return 1;
}

void FileServiceChannel::beginWriteBatch() {
    socket.beginFrameBatch();
}

int FileServiceChannel::endWriteBatch() {
    return socket.endFrameBatch() ? 1 : -1;
}

int FileServiceChannel::readSock(char* buf, int len) {
    // A closed channel must not read: its descriptor number may already belong to another
    // socket, and bytes still queued belong to a request that is being abandoned.
    if (fd_socket.load() < 0) {
        if (form_.closedReadFailure != nullptr) {
            platform::systemLogf(form_.closedReadFailure, "readSock");
        }
        return -1;
    }
    // Checked before len, so on a failed connection even a zero-length read fails.
    if (readFailed.load()) {
        return -1;
    }
    // Zero or negative len returns 0 without touching the socket.
    if (len <= 0) {
        return 0;
    }
    if (!socket.RecvExact(buf, static_cast<unsigned int>(len), secure_channel::kFrameFlags, 0)) {
        // Latched until the next connect clears it.
        readFailed = true;
        if (form_.readFailure != nullptr) {
            platform::systemLog(QString::fromLatin1(form_.readFailure));
        }
        return -1;
    }
    return len;
}

std::optional<QString> FileServiceChannel::getRequestName() {
    LeU16 length;
    if (readSock(reinterpret_cast<char*>(length.bytes), sizeof length) < 0) {
        platform::systemLog(QString::fromLatin1(form_.nameLengthFailure));
        return std::nullopt;
    }
    // The u16 length bounds the buffer at 65535 bytes; a length of 10 reads 10 bytes, five
    // UTF-16LE units, and a length of 0 gives an empty vector, a zero-length read and an empty
    // name.
    const int n = length.get();
    platform::systemLogf("fileNameSize=%d", n);
    std::vector<char> bytes(static_cast<std::size_t>(n));
    if (readSock(bytes.data(), n) < 0) {
        platform::systemLog(QString::fromLatin1(form_.nameTextFailure));
        return std::nullopt;
    }
    QString name = MVFileManager::fromUtf16Le(bytes.data(), bytes.size());
    // Backslashes become slashes only when the form asks; readChangeDirectoryName never converts
    // them.
    if (form_.convertBackslashes) {
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    platform::systemLog(QStringLiteral("requestName=%1").arg(name));
    return name;
}

// Same u16-length UTF-16LE layout as getRequestName, with the caller's failure texts.
std::optional<QString> FileServiceChannel::readChangeDirectoryName(const char* lengthFailure,
                                                                   const char* textFailure) {
    platform::systemLog(QStringLiteral("before ReadSocket"));
    LeU16 length;
    if (readSock(reinterpret_cast<char*>(length.bytes), sizeof length) < 0) {
        platform::systemLog(QString::fromLatin1(lengthFailure));
        return std::nullopt;
    }
    platform::systemLogf("fileNameSize=%d", length.get());
    std::vector<char> bytes(length.get());
    if (readSock(bytes.data(), static_cast<int>(bytes.size())) < 0) {
        platform::systemLog(QString::fromLatin1(textFailure));
        return std::nullopt;
    }
    const QString name = MVFileManager::fromUtf16Le(bytes.data(), bytes.size());
    platform::systemLog(QStringLiteral("changeDirectory=%1").arg(name));
    return name;
}

}  // namespace velkor::viewer
