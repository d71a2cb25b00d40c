#include "MVFileDataTransfer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DiskCalls.h"
#include "FileServiceProtocol.h"
#include "MVFileManager.h"
#include "MVNetworkManager.h"
#include "WriteBehind.h"
#include "platform/SystemLog.h"
#include "secure_channel/SocketMode.h"

namespace velkor::viewer {
namespace {

constexpr char kLoopName[] = "processFileTransfer";
constexpr int kTemporaryNameAttempts = 16;

// Logs a line plainly and once more through the command channel's log.
void logTwice(const QString& text) {
    platform::systemLog(text);
    MVNetworkManager::anyLog(text);
}

// Reads one name field (u16 byte length, UTF-16LE) with the given failure texts; backslashes
// become "/".
std::optional<QString> readTransferName(FileServiceChannel& channel, const char* lengthFailure,
                                        const char* textFailure, bool logLengthTwice) {
    LeU16 length;
    if (channel.readSock(reinterpret_cast<char*>(length.bytes), sizeof length) < 0) {
        platform::systemLog(QString::fromLatin1(lengthFailure));
        return std::nullopt;
    }
    const QString lengthText = QStringLiteral("fileNameLen=%1").arg(length.get());
    if (logLengthTwice) {
        logTwice(lengthText);
    } else {
        platform::systemLog(lengthText);
    }
    std::vector<char> bytes(length.get());
    if (channel.readSock(bytes.data(), static_cast<int>(bytes.size())) < 0) {
        if (logLengthTwice) {
            logTwice(QString::fromLatin1(textFailure));
        } else {
            platform::systemLog(QString::fromLatin1(textFailure));
        }
        return std::nullopt;
    }
    QString name = MVFileManager::fromUtf16Le(bytes.data(), bytes.size());
    platform::systemLog(QStringLiteral("fileName=%1").arg(name));
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    platform::systemLog(QStringLiteral("fileName=%1").arg(name));
    return name;
}

// Fills buf up to its size unless the file ends first; the count read, or -1.
ssize_t readPiece(int fd, char* buf, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t r = ::read(fd, buf + filled, size - filled);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return filled > 0 ? static_cast<ssize_t>(filled) : -1;
        }
        if (r == 0) {
            break;
        }
        filled += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(filled);
}
// Whether a new file (nothing at its name before) is flushed before it gets its name. A file that
// replaces another always is: a crash soon after must not leave an empty file where the old
// content was. A new file replaces nothing; a crash can at worst leave it short, as it would
// leave an upload cut off, and flushing it costs every small upload a disk round trip.
constexpr bool kFlushNewFiles = false;

// Logs a line that must be seen: something of ours stays on the technician's disk.
void logLeftBehind(const std::string& path, int error) {
    logTwice(
        QStringLiteral("WARNING: temporary file left behind=%1 (%2)")
            .arg(QFile::decodeName(path.c_str()), QString::fromLocal8Bit(std::strerror(error))));
}

// The file a transfer writes into before it replaces its target: a new, hidden file in the
// target's folder (so the final rename stays on one file system), made with the permission bits
// of the file it replaces (never its set-user-ID or set-group-ID bit) or the usual mode of a new
// file. The target is held (its folder open) for the life of this object, so the content lands
// where the target was checked. The file takes its target's place only after its last write, its
// flush and its close have succeeded and the transfer was not stopped meanwhile; any failure
// removes it and leaves the target as it was.
class TemporaryFile {
public:
    TemporaryFile(const ConfinedPath::Held& target, const std::string& targetPath)
        : folder_(target.folder()), target_(target.name()) {
        // The item at the name itself, never what a final link points to.
        struct stat existing {};
        replacing_ = ::fstatat(folder_, target_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
        const std::string::size_type slash = targetPath.rfind('/');
        std::random_device random;
        for (int attempt = 0; attempt < kTemporaryNameAttempts && fd_ < 0; ++attempt) {
            char suffix[MVFileManager::kTransferSuffixDigits + 1];
            std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
            name_ = std::string(MVFileManager::kTransferPrefix) + suffix;
            path_ = targetPath.substr(0, slash + 1) + name_;
            if (!make() && errno != EEXIST) {
                break;
            }
        }
        if (fd_ >= 0 && replacing_ && S_ISREG(existing.st_mode)) {
            ::fchmod(fd_, existing.st_mode & 07777 & ~(S_ISUID | S_ISGID));
        }
        if (fd_ >= 0) {
            writer_.emplace(fd_);
        }
    }
    ~TemporaryFile() { discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Content goes to disk on a thread of its own, in large pieces, while the channel reads the
    // next ones: the file system's cost then overlaps the cipher's. The channel reads each piece
    // straight into space() and hands it over with commit().
    char* space(std::size_t n) { return writer_->space(n); }
    bool commit(std::size_t n) { return writer_->commit(n); }
    // From any thread, as long as this object lives: nothing more is written, a wait for the
    // disk ends.
    void cancel() { writer_->cancel(); }

    // Puts the complete content in the target's place once commit() agrees, the moment after
    // which a stop no longer undoes the transfer. Empty on success, else the failed step (errno
    // tells why); the temporary file is then removed and the target left as it was.
    std::optional<QString> replaceTarget(const std::function<bool()>& commit) {
        const DiskCalls& disk = DiskCalls::current();
        const auto failed = [this](const char* step) {
            const int saved = errno;
            discard();
            errno = saved;
            return std::optional<QString>(QString::fromLatin1(step));
        };
        if (!writer_->finish()) {
            return failed("write");
        }
        if ((replacing_ || kFlushNewFiles) && disk.fsync(fd_) != 0) {
            return failed("flush");
        }
        const int fd = std::exchange(fd_, -1);
        if (disk.close(fd) != 0) {
            return failed("close");
        }
        if (!commit()) {
            errno = ECANCELED;
            return failed("stopped");
        }
        if (::renameat(folder_, name_.c_str(), folder_, target_.c_str()) != 0) {
            return failed("rename");
        }
        name_.clear();
        ::close(std::exchange(lockFd_, -1));
        return std::nullopt;
    }

private:
    // Makes the file at name_: written through fd_, held through lockFd_ until it is renamed or
    // removed. The sweep of a file service leaves a held file alone; the hold lies on a
    // descriptor of its own, so closing the written one (which reports what the file system
    // could not keep) does not end it. A file a sweep took hold of first (in the moment between
    // making and locking it) is given up for another name, and so is one a sweep already
    // removed and let go of, which the rename would no longer find.
    bool make() {
        fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       0666);
        if (fd_ < 0) {
            return false;
        }
        lockFd_ = ::openat(folder_, name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat written {};
        struct stat held {};
        const bool locked = lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
        if (locked && ::fstat(fd_, &written) == 0 && ::fstat(lockFd_, &held) == 0 &&
            held.st_nlink > 0 && written.st_dev == held.st_dev && written.st_ino == held.st_ino) {
            return true;
        }
        if (lockFd_ >= 0 && !locked) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
        ::close(std::exchange(fd_, -1));
        if (lockFd_ >= 0) {
            ::close(std::exchange(lockFd_, -1));
        }
        name_.clear();
        errno = EEXIST;
        return false;
    }

    // Stops the writer, removes the file and lets go of it. A writer still held by the disk is
    // left to end by itself (it writes nothing more and closes its descriptor then), so a slow
    // disk holds neither the transfer's thread nor a stop.
    void discard() {
        if (writer_) {
            writer_->cancel();
        }
        if (!name_.empty() && ::unlinkat(folder_, name_.c_str(), 0) != 0 && errno != ENOENT) {
            logLeftBehind(path_, errno);
        }
        name_.clear();
        if (writer_ && !writer_->abandon()) {
            logTwice(QStringLiteral("the disk still holds a write of %1: left to end by itself")
                         .arg(QFile::decodeName(path_.c_str())));
            fd_ = -1;
        }
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
        if (lockFd_ >= 0) {
            ::close(std::exchange(lockFd_, -1));
        }
    }

    const int folder_;
    const std::string target_;
    bool replacing_ = false;
    std::string name_;  // empty once renamed, removed or never made
    std::string path_;  // for the log only
    int fd_ = -1;
    int lockFd_ = -1;
    std::optional<WriteBehind> writer_;
};

// Whether an upload may put a file at target, as opening it for writing would allow: nothing
// there yet, or a regular file (or a link to one) the user may write. A folder, a FIFO, a socket
// or a device is never replaced, and neither is a file the user may not write (the check is the
// system's own for this user, so root may replace a read-only file as it may write one).
bool mayReplace(const ConfinedPath::Held& target) {
    struct stat existing {};
    if (::fstatat(target.folder(), target.name(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        return false;
    }
    return ::faccessat(target.folder(), target.name(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

}  // namespace

// Makes the running upload the one a stop cancels, for the life of this object.
class MVFileDataTransfer::CurrentUpload {
public:
    CurrentUpload(MVFileDataTransfer& channel, TemporaryFile& file) : channel_(channel) {
        std::lock_guard lock(channel_.uploadMutex_);
        channel_.cancelUpload_ = [&file] { file.cancel(); };
        channel_.uploadCancelled_ = channel_.isWoken();
        if (channel_.uploadCancelled_) {
            file.cancel();
        }
    }
    ~CurrentUpload() {
        std::lock_guard lock(channel_.uploadMutex_);
        channel_.cancelUpload_ = nullptr;
    }
    CurrentUpload(const CurrentUpload&) = delete;
    CurrentUpload& operator=(const CurrentUpload&) = delete;

private:
    MVFileDataTransfer& channel_;
};

MVFileDataTransfer& MVFileDataTransfer::getInstance() {
    // Never destroyed: the reading thread may still be serving when the process ends.
    static MVFileDataTransfer* instance = new MVFileDataTransfer;
    return *instance;
}

MVFileDataTransfer::MVFileDataTransfer()
    : FileServiceChannel(Form{
          kLoopName,
          "Disconnected from Server 11",
          "Disconnected from Server 12",
          nullptr,
          "SendExact() error",
          "RecvExact() error",
          "[%s] socket error",
          true,
          false,
      }),
      files(MVFileManager::getInstance()) {}

MVFileDataTransfer::~MVFileDataTransfer() {
    stopReading();
}

void MVFileDataTransfer::closeConnect() {
    platform::systemLogf("closeSocket=%d", fdSocket());
    closeDescriptor();
}

void MVFileDataTransfer::noteEndpoint(const QString& address, int port, int serverNumber) {
    platform::systemLog(QStringLiteral("serverAddress=%1[%2], serverNumber=%3")
                            .arg(address)
                            .arg(port)
                            .arg(serverNumber));
}

void MVFileDataTransfer::readerWakes() {
    // The remote side sees the channel end from here on: an upload under way must not take its
    // target's place any more, and its writer must not hold the stop.
    std::lock_guard lock(uploadMutex_);
    if (cancelUpload_) {
        uploadCancelled_ = true;
        cancelUpload_();
    }
}

void MVFileDataTransfer::serve() {
    processFileTransfer();
}

void MVFileDataTransfer::fileTransferStatusInfo(const QVariant& status,
                                                const QVariant& detail) const {
    files.fileTransferStatusInfo(status, detail);
}

int MVFileDataTransfer::replyStatus(bool ok) {
    const char status = static_cast<char>(ok ? kStatusSuccess : kStatusFailure);
    return writeSock(&status, 1) == 1 ? 0 : -1;
}

void MVFileDataTransfer::processFileTransfer() {
    platform::systemLogf("%s", kLoopName);
    if (fdSocket() == -1) {
        platform::systemLog(QStringLiteral("socket is closed"));
        return;
    }
    for (;;) {
        std::uint8_t opcode = 0;
        if (readSock(reinterpret_cast<char*>(&opcode), 1) != 1) {
            platform::systemLog(QStringLiteral("Data:Disconnected from Server 10"));
            closeConnect();
            return;
        }
        switch (opcode) {
            case FT_COMMAND_CREATE_DIRECTORY:
                logTwice(QStringLiteral("Data:FT_COMMAND_CREATE_DIRECTORY"));
                processCreateDirectory();
                break;
            case FT_COMMAND_CHANGE_DIRECTORY:
                logTwice(QStringLiteral("Data:FT_COMMAND_CHANGE_DIRECTORY"));
                processChangeDirectory();
                break;
            case FT_COMMAND_GET_FILE_LIST:
                logTwice(QStringLiteral("Data:FT_COMMAND_GET_FILE_LIST"));
                processGetFileList();
                break;
            case FT_COMMAND_OPEN_FILE_FOR_WRITE:
                logTwice(QStringLiteral("Data:FT_COMMAND_OPEN_FILE_FOR_WRITE"));
                if (processFileWrite() < 0) {
                    logTwice(QStringLiteral("file Write Error"));
                    closeConnect();
                    return;
                }
                break;
            case FT_COMMAND_OPEN_FILE_FOR_READ:
                logTwice(QStringLiteral("Data:FT_COMMAND_OPEN_FILE_FOR_READ"));
                if (processFileRead() < 0) {
                    logTwice(QStringLiteral("file Read Error"));
                    closeConnect();
                    return;
                }
                break;
            default:
                logTwice(QStringLiteral("command is invalid=%1")
                             .arg(static_cast<int>(static_cast<std::int8_t>(opcode))));
                break;
        }
    }
}

int MVFileDataTransfer::processCreateDirectory() {
    const std::optional<QString> name = getRequestName();
    if (!name) {
        return -1;
    }
    return replyStatus(files.createDirectoryWithFullName(*name));
}

int MVFileDataTransfer::processChangeDirectory() {
    const std::optional<QString> name =
        readChangeDirectoryName("Disconnected from Server 1", "Disconnected from Server 2");
    if (!name) {
        return -1;
    }
    // Unlike the command channel, this channel reports a refused folder with status 1.
    return replyStatus(files.setCurrentDirectory(*name) == 0);
}

int MVFileDataTransfer::processGetFileList() {
    const QByteArray list = files.getDirectoryList();
    platform::systemLogf("dataLength=%ld", static_cast<long>(list.size()));
    return writeSock(list.constData(), static_cast<int>(list.size())) == 1 ? 0 : -1;
}

int MVFileDataTransfer::processFileWrite() {
    const std::optional<QString> name =
        readTransferName(*this, "Disconnected from Server 3", "Disconnected from Server 4", true);
    if (!name) {
        return -1;
    }
    const QString fullFileName = files.getHomeDirectory() + *name;
    platform::systemLog(QStringLiteral("fullFileName=%1").arg(fullFileName));

    LeU32 first;
    LeU32 second;
    if (readSock(reinterpret_cast<char*>(first.bytes), sizeof first) < 0) {
        logTwice(QStringLiteral("Disconnected from Server 5"));
        return -1;
    }
    if (readSock(reinterpret_cast<char*>(second.bytes), sizeof second) < 0) {
        logTwice(QStringLiteral("Disconnected from Server 6"));
        return -1;
    }
    const std::uint32_t length = first.get() - second.get();
    platform::systemLogf("fileLength=%lld", static_cast<long long>(length));

    const std::optional<std::string> target = files.resolveUploadTarget(*name);
    const std::optional<ConfinedPath::Held> held = target ? files.hold(*target) : std::nullopt;
    std::optional<TemporaryFile> temporary;
    if (held && mayReplace(*held)) {
        temporary.emplace(*held, *target);
    }
    if (!temporary || !temporary->isOpen()) {
        platform::systemLog(QStringLiteral("fopen for write error"));
        MVNetworkManager::anyLog(QStringLiteral("open for write error"));
        replyStatus(false);
        return -1;
    }
    // The file just opened for the content is the temporary one standing in for the target.
    platform::systemLog(files.isExistFile(QFile::decodeName(temporary->path().c_str()))
                            ? QStringLiteral("FileExist")
                            : QStringLiteral("FileNonExist"));
    // A stop from now on cancels the writer at once; one that began already has.
    const CurrentUpload current(*this, *temporary);
    if (replyStatus(true) < 0) {
        return -1;
    }

    const auto writeFailed = [] {
        logTwice(QStringLiteral("file write error=%1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    };
    std::uint32_t remaining = length;
    while (remaining > 0) {
        const auto piece = std::min<std::uint32_t>(remaining, kTransferChunkSize);
        char* into = temporary->space(piece);
        if (into == nullptr) {
            return writeFailed();
        }
        if (readSock(into, static_cast<int>(piece)) < 0) {
            logTwice(QStringLiteral("Disconnected from Server 7"));
            return -1;
        }
        if (!temporary->commit(piece)) {
            return writeFailed();
        }
        remaining -= piece;
    }
    const std::optional<QString> failedStep = temporary->replaceTarget([this] {
        std::lock_guard lock(uploadMutex_);
        return !uploadCancelled_;
    });
    if (failedStep) {
        logTwice(QStringLiteral("file replace error=%1: %2")
                     .arg(*failedStep, QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    return 0;
}

int MVFileDataTransfer::processFileRead() {
    const std::optional<QString> name =
        readTransferName(*this, "Disconnected from Server 8", "Disconnected from Server 9", false);
    if (!name) {
        return -1;
    }
    const QString fullFileName = files.getHomeDirectory() + *name;
    logTwice(QStringLiteral("fullFileName=%1").arg(fullFileName));

    const std::optional<std::string> source =
        files.resolveFullName(*name, ConfinedPath::Last::Follow);
    const std::optional<ConfinedPath::Held> held = source ? files.hold(*source) : std::nullopt;
    int fd = -1;
    if (held) {
        // The resolved path has no link left in it; O_NOFOLLOW keeps it so if one appears now.
        // O_NONBLOCK: opening a FIFO would otherwise wait for a writer that may never come.
        fd = ::openat(held->folder(), held->name(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        }
        if (fd >= 0) {
            secure_channel::setBlocking(fd, true);
        }
    }
    if (fd < 0) {
        platform::systemLog(QStringLiteral("fopen for read error=%1")
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        replyStatus(false);
        return -1;
    }
    // The size at opening is what the remote side was told: exactly that many bytes go out,
    // whatever the file does meanwhile. A file that shrinks cannot fill them, and a short stream
    // would leave the remote side reading the next reply as content, so the transfer fails.
    struct stat opened {};
    ::fstat(fd, &opened);
    const auto announced = static_cast<std::uint64_t>(opened.st_size);
    bool incomplete = false;
    // A send that gave up may have cut a frame: the remote side would read whatever comes next as
    // the rest of it, so nothing more may be served on this channel.
    bool sendFailed = replyStatus(true) != 0;
    if (!sendFailed) {
        std::array<char, kTransferChunkSize> buf{};
        std::uint64_t remaining = announced;
        beginWriteBatch();
        while (remaining > 0) {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buf.size()));
            const ssize_t n = readPiece(fd, buf.data(), wanted);
            if (n <= 0 || static_cast<std::size_t>(n) < wanted) {
                logTwice(QStringLiteral("readLen is below 0"));
                logTwice(QStringLiteral("file shorter than announced=%1, missing=%2")
                             .arg(announced)
                             .arg(remaining - static_cast<std::uint64_t>(std::max<ssize_t>(n, 0))));
                incomplete = true;
                break;
            }
            if (writeSock(buf.data(), static_cast<int>(n)) != 1) {
                logTwice(QStringLiteral("file data send error"));
                sendFailed = true;
                break;
            }
            remaining -= static_cast<std::uint64_t>(n);
        }
        if (endWriteBatch() != 1 && !sendFailed) {
            logTwice(QStringLiteral("file data send error"));
            sendFailed = true;
        }
    }
    if (sendFailed) {
        logTwice(QStringLiteral("content not sent in full: the data channel ends"));
        incomplete = true;
    }
    logTwice(QStringLiteral("file close"));
    ::close(fd);
    return incomplete ? -1 : 0;
}

}  // namespace velkor::viewer
