/*
 * Serves the file service's command channel: a reading loop takes one opcode byte at a time and
 * dispatches it to a handler. The handler reads the request's fields from the stream, acts through
 * the shared file model and writes a fixed-layout reply. Each serving may also start a background
 * sweep, at most one at a time, that removes abandoned upload temporaries below the home folder,
 * and tells it to give up once the requests end. The endpoint noted at connect time is kept for
 * the data connection request, which hands it to the data transfer singleton. Closing the
 * connection resets the shared current directory to the home folder.
 */
#include "MVNetworkManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "FileServiceProtocol.h"
#include "MVFileDataTransfer.h"
#include "MVFileManager.h"
#include "platform/SystemLog.h"
#include "server_link/MVDefaults.h"

namespace velkor::viewer {
namespace {

// Names the reading loop, both in the base channel's form and in the log of an unknown opcode.
constexpr char kLoopName[] = "readSocketThread";

// Log name of each opcode the loop dispatches; any other value, FT_COMMAND_CLOSE among them, gives
// nullptr, so the loop logs no name for it before its default branch.
const char* opcodeName(std::uint8_t opcode) {
    switch (opcode) {
        case FT_COMMAND_CREATE_DIRECTORY:
            return "FT_COMMAND_CREATE_DIRECTORY";
        case FT_COMMAND_DIRECTORY_RENAME:
            return "FT_COMMAND_DIRECTORY_RENAME";
        case FT_COMMAND_DELETE_DIRECTORY:
            return "FT_COMMAND_DELETE_DIRECTORY";
        case FT_COMMAND_DELETE_FILE:
            return "FT_COMMAND_DELETE_FILE";
        case FT_COMMAND_CHANGE_DIRECTORY:
            return "FT_COMMAND_CHANGE_DIRECTORY";
        case FT_COMMAND_GET_TOTAL_SPACE:
            return "FT_COMMAND_GET_TOTAL_SPACE";
        case FT_COMMAND_GET_REMAIN_SPACE:
            return "FT_COMMAND_GET_REMAIN_SPACE";
        case FT_COMMAND_GET_CURRENT_PATH:
            return "FT_COMMAND_GET_CURRENT_PATH";
        case FT_COMMAND_GET_FILE_LIST:
            return "FT_COMMAND_GET_FILE_LIST";
        case FT_COMMAND_GET_DRIVE_LIST:
            return "FT_COMMAND_GET_DRIVE_LIST";
        case FT_COMMAND_GET_FILE_SIZE:
            return "FT_COMMAND_GET_FILE_SIZE";
        case FT_COMMAND_OPEN_DATA_CONNECTION:
            return "FT_COMMAND_OPEN_DATA_CONNECTION";
        case FT_COMMAND_OPEN_FILE_FOR_WRITE:
            return "FT_COMMAND_OPEN_FILE_FOR_WRITE";
        case FT_COMMAND_OPEN_FILE_FOR_READ:
            return "FT_COMMAND_OPEN_FILE_FOR_READ";
        case FT_COMMAND_FILE_LIST2:
            return "FT_COMMAND_FILE_LIST2";
        case FT_COMMAND_GET_DESKTOP_PATH:
            return "FT_COMMAND_GET_DESKTOP_PATH";
        case FT_COMMAND_GET_DOCUMENT_PATH:
            return "FT_COMMAND_GET_DOCUMENT_PATH";
        default:
            return nullptr;
    }
}

// The record's bytes as a char pointer, sized by sizeof at each call, for writeSock.
template <typename Record>
const char* bytesOf(const Record& r) {
    return server_link::recordBytes(r);
}

}  // namespace

MVNetworkManager& MVNetworkManager::getInstance() {
    // Never destroyed: the reading thread may still be serving when the process ends.
    static MVNetworkManager* instance = new MVNetworkManager;
    return *instance;
}

// files binds to the process-wide file model, so the current directory moved here is the one the
// other file-service channel sees.
MVNetworkManager::MVNetworkManager()
    : FileServiceChannel(Form{
          kLoopName,
          "Disconnected from Server 2",
          "Disconnected from Server 3",
          "writeSock: len=%d",
          "sendExact error",
          nullptr,
          nullptr,
          false,
          true,
      }),
      files(MVFileManager::getInstance()) {}

MVNetworkManager::~MVNetworkManager() {
    // The reading is stopped before the sweep is joined; the join then waits for the sweep to
    // return, however long its walk takes.
    stopReading();
    endSweep();
}

void MVNetworkManager::anyLog(const QString& text) {
    platform::systemLog(QStringLiteral("[%1]").arg(text));
}

void MVNetworkManager::fileTransferStatusInfo(const QString& status, const QString& detail) const {
    platform::systemLog(QStringLiteral("fileTransferStatsuInfo = %1[%2]").arg(status, detail));
}

void MVNetworkManager::closeConnect() {
    // Resetting to "/" makes the next connection start at the home folder, whatever folder this
    // one left.
    closeDescriptor();
    files.setCurrentDirectory(QStringLiteral("/"));
}

void MVNetworkManager::noteEndpoint(const QString& address, int port, int serverNumber) {
    // The address kept for the data connection is the one stored under kAPServerIPKey, not the
    // address argument, which is only logged; port and server number are kept as given.
    apServerAddress_ = server_link::MVDefaults::getInstance()
                           .stringForKey(QLatin1String(kAPServerIPKey))
                           .toString();
    apServerPort_ = port;
    apServerNumber_ = serverNumber;
    platform::systemLog(QStringLiteral("ipAddress=%1, %2").arg(address, apServerAddress_));
}

void MVNetworkManager::joinHeaderSent(int serverNumber) {
    platform::systemLogf("serverNumber=%ld", static_cast<long>(serverNumber));
}

void MVNetworkManager::servingStarts() {
    platform::systemLog(QStringLiteral("call readSocketThread"));
}

void MVNetworkManager::readerStopBegins() {
    // Holds the data channel's connects while the reader stops; readerStopEnds releases them, so
    // the two calls bracket the stop.
    MVFileDataTransfer::getInstance().holdConnects();
}

void MVNetworkManager::readerStopEnds() {
    MVFileDataTransfer::getInstance().releaseConnects();
}

void MVNetworkManager::serve() {
    // The sweep walks the whole home folder: beside the requests, it cannot hold up the first
    // answer. Nor can it hold a stop: a look at a dead network mount may never return, so the
    // serving ends without waiting for it, and it is joined by the next serving that finds it
    // ended (none is started beside one still running) or by the destructor.
    if (sweeping_.joinable() && sweep_->ended.load()) {
        // Joining an ended sweep frees sweeping_, so the check below may start a new one.
        sweeping_.join();
    }
    const QString home = files.getHomeDirectory();
    // sweptHome_ is set only by a sweep that finished without giving up, so a cut-short sweep or a
    // changed home folder is swept again, while an unchanged home already swept is not.
    if (!sweeping_.joinable() && home != sweptHome()) {
        auto sweep = std::make_shared<Sweep>();
        try {
            sweeping_ = std::thread([this, home, sweep] {
                // True once this serving's requests have ended or the channel is stopping; it is
                // the stopping test handed to removeAbandonedTransfers and checked again before
                // sweptHome_ is written.
                const auto givingUp = [this, &sweep] {
                    return sweep->served.load() || isStopping();
                };
                removeAbandonedTransfers(givingUp);
                if (!givingUp()) {
                    std::lock_guard lock(sweptMutex_);
                    sweptHome_ = home;
                }
                // ended is set only after sweptHome_ is written, so the join above never comes
                // before that write.
                sweep->ended = true;
            });
            // The thread holds its own shared copy, so its Sweep stays alive even when a later
            // serving replaces sweep_.
            sweep_ = sweep;
        } catch (const std::system_error&) {
            // Left for a later connection: the requests are served all the same.
            platform::systemLog(QStringLiteral("abandoned transfer sweep not started"));
        }
    }
    readSocketThread();
    // sweep_ stays null until a first sweep starts; otherwise the newest sweep is told its serving
    // is over.
    if (sweep_) {
        sweep_->served = true;
    }
}

void MVNetworkManager::endSweep() {
    if (sweeping_.joinable()) {
        // Blocks until the sweep thread returns.
        sweeping_.join();
    }
}

QString MVNetworkManager::sweptHome() {
    // sweptHome_ is written by the sweep thread, so reads take the same lock.
    std::lock_guard lock(sweptMutex_);
    return sweptHome_;
}

int MVNetworkManager::removeAbandonedTransfers(const std::function<bool()>& stopping) {
    return files.removeAbandonedTransfers(stopping);
}

int MVNetworkManager::replyStatus(bool ok) {
    const char status = static_cast<char>(ok ? kStatusSuccess : kStatusFailure);
    // writeSock reports a full write as 1, whatever the length, as every caller here checks; the
    // single status byte is kStatusSuccess or kStatusFailure.
    return writeSock(&status, 1) == 1 ? 0 : -1;
}

void MVNetworkManager::readSocketThread() {
    platform::systemLog(QStringLiteral("=======IN readSocketThread"));
    for (;;) {
        std::uint8_t opcode = 0;
        // Any read result but 1 ends the serving, after closing the connection and resetting the
        // current directory.
        if (readSock(reinterpret_cast<char*>(&opcode), 1) != 1) {
            platform::systemLog(QStringLiteral("Disconnected from Server 1"));
            closeConnect();
            return;
        }
        if (const char* name = opcodeName(opcode)) {
            platform::systemLog(QString::fromLatin1(name));
        }
        // Handler results are ignored: a failed reply does not end the loop, only a failed opcode
        // read does.
        switch (opcode) {
            case FT_COMMAND_CREATE_DIRECTORY:
                processCreateDirectory();
                break;
            case FT_COMMAND_DIRECTORY_RENAME:
                processDirectoryRename();
                break;
            case FT_COMMAND_DELETE_DIRECTORY:
                processDeleteDirectory();
                break;
            case FT_COMMAND_DELETE_FILE:
                processDeleteFile();
                break;
            case FT_COMMAND_CHANGE_DIRECTORY:
                processChangeDirectory();
                break;
            case FT_COMMAND_GET_TOTAL_SPACE:
                processGetTotalSpace();
                break;
            case FT_COMMAND_GET_REMAIN_SPACE:
                processGetRemainSpace();
                break;
            case FT_COMMAND_GET_CURRENT_PATH:
                processGetCurrentPath();
                break;
            case FT_COMMAND_GET_FILE_LIST:
                processGetFileList();
                break;
            case FT_COMMAND_GET_DRIVE_LIST:
                processGetDriveList();
                break;
            case FT_COMMAND_GET_FILE_SIZE:
                processGetFileSize();
                break;
            case FT_COMMAND_OPEN_DATA_CONNECTION:
                processOpenDataConnection(apServerAddress_, apServerPort_);
                break;
            case FT_COMMAND_OPEN_FILE_FOR_WRITE:
                // These two opcodes are logged twice: once by name above, once bracketed by
                // anyLog.
                anyLog(QString::fromLatin1(opcodeName(opcode)));
                processOpenFileForWrite();
                break;
            case FT_COMMAND_OPEN_FILE_FOR_READ:
                anyLog(QString::fromLatin1(opcodeName(opcode)));
                processOpenFileForRead();
                break;
            case FT_COMMAND_FILE_LIST2:
                processGetFileList2();
                break;
            case FT_COMMAND_GET_DESKTOP_PATH:
                processGetDesktopPath();
                break;
            case FT_COMMAND_GET_DOCUMENT_PATH:
                processGetDocumentPath();
                break;
            default:
                platform::systemLogf("[%s] invalid parameters=%d", kLoopName, opcode);
                // FT_COMMAND_CLOSE closes the connection but the loop goes on; the next opcode
                // read then decides whether serving ends.
                if (opcode == FT_COMMAND_CLOSE) {
                    closeConnect();
                    platform::systemLog(QStringLiteral("close control socket"));
                }
                break;
        }
    }
}

int MVNetworkManager::processCreateDirectory() {
    const std::optional<QString> name = getRequestName();
    // When the name cannot be read, -1 is returned and no status byte is sent.
    if (!name) {
        return -1;
    }
    return replyStatus(files.createDirectory(*name));
}

std::optional<std::pair<QString, QString>> MVNetworkManager::getRenameDirectory() {
    // The request is two 16-bit little-endian byte lengths, old then new, then the two UTF-16LE
    // names in that order: lengths 6 and 8 give a 3-unit old name and a 4-unit new one.
    LeU16 oldLength;
    LeU16 newLength;
    // Only a negative read result fails here, unlike the opcode read, which needs exactly 1.
    if (readSock(reinterpret_cast<char*>(oldLength.bytes), sizeof oldLength) < 0) {
        platform::systemLog(QStringLiteral("Disconnected from Server 4"));
        return std::nullopt;
    }
    if (readSock(reinterpret_cast<char*>(newLength.bytes), sizeof newLength) < 0) {
        platform::systemLog(QStringLiteral("Disconnected from Server 5"));
        return std::nullopt;
    }
    std::vector<char> oldBytes(oldLength.get());
    std::vector<char> newBytes(newLength.get());
    if (readSock(oldBytes.data(), static_cast<int>(oldBytes.size())) < 0) {
        platform::systemLog(QStringLiteral("Disconnected from Server 6"));
        return std::nullopt;
    }
    if (readSock(newBytes.data(), static_cast<int>(newBytes.size())) < 0) {
        platform::systemLog(QStringLiteral("Disconnected from Server 7"));
        return std::nullopt;
    }
    // An odd byte count drops its last byte: 7 bytes give a 3-unit name.
    return std::make_pair(MVFileManager::fromUtf16Le(oldBytes.data(), oldBytes.size()),
                          MVFileManager::fromUtf16Le(newBytes.data(), newBytes.size()));
}

int MVNetworkManager::processDirectoryRename() {
    const auto names = getRenameDirectory();
    if (!names) {
        // A failed read sends no status byte.
        platform::systemLog(QStringLiteral("processDirectoryRename error"));
        return -1;
    }
    return replyStatus(files.changeDirectoryName(names->first, names->second));
}

int MVNetworkManager::processDeleteDirectory() {
    const std::optional<QString> name = getRequestName();
    if (!name) {
        return -1;
    }
    return replyStatus(files.deleteDirectory(*name));
}

int MVNetworkManager::processDeleteFile() {
    const std::optional<QString> name = getRequestName();
    if (!name) {
        return -1;
    }
    return replyStatus(files.deleteFile(*name));
}

int MVNetworkManager::processChangeDirectory() {
    const std::optional<QString> name =
        readChangeDirectoryName("Disconnected from Server 8", "Disconnected from Server 9");
    if (!name) {
        return -1;
    }
    // The command channel answers 0 even when a folder outside the home folder is refused.
    files.setCurrentDirectory(*name);
    return replyStatus(true);
}

int MVNetworkManager::processGetTotalSpace() {
    SpaceReply reply;
    // The 64-bit count goes into a fixed-size reply with no status byte; an unreadable file system
    // answers 0.
    reply.bytes.set(files.getTotalDiskSpace());
    return writeSock(bytesOf(reply), sizeof reply) == 1 ? 0 : -1;
}

int MVNetworkManager::processGetRemainSpace() {
    SpaceReply reply;
    reply.bytes.set(files.getRemainDiskSpace());
    return writeSock(bytesOf(reply), sizeof reply) == 1 ? 0 : -1;
}

int MVNetworkManager::processGetCurrentPath() {
    const QByteArray path = files.getCurrentDirectory();
    platform::systemLog(QStringLiteral("currentData=%1")
                            .arg(MVFileManager::fromUtf16Le(
                                path.constData(), static_cast<std::size_t>(path.size()))));
    CurrentPathReplyHeader header;
    // The reply is the byte length of the UTF-16LE path, then the path itself: "/docs" is 5 units,
    // so the length is 10.
    header.byteLength.set(static_cast<std::uint16_t>(path.size()));
    QByteArray reply(bytesOf(header), sizeof header);
    reply.append(path);
    return writeSock(reply.constData(), static_cast<int>(reply.size())) == 1 ? 0 : -1;
}

int MVNetworkManager::processGetFileList() {
    // The list already ends with its end record, so it goes out in one write.
    const QByteArray list = files.getDirectoryList();
    return writeSock(list.constData(), static_cast<int>(list.size())) == 1 ? 0 : -1;
}

int MVNetworkManager::processGetDriveList() {
    // A fixed drive list, the same on every request, whatever the disk holds.
    return writeSock(reinterpret_cast<const char*>(kDriveList.data()),
                     static_cast<int>(kDriveList.size())) == 1
               ? 0
               : -1;
}

int MVNetworkManager::processGetFileSize() {
    const std::optional<QString> name = getRequestName();
    if (!name) {
        return -1;
    }
    // An unreadable name answers size 0 with no failure status; only a special item is refused.
    const MVFileManager::FileSize item = files.getFileSizeAndKind(*name);
    const std::int64_t size = item.bytes;
    platform::systemLogf("fileSize=%lld", static_cast<long long>(size));
    FileSizeReply reply;
    if (item.special) {
        // A FIFO, socket or device has no content to transfer: refused like a failed open.
        reply.status = kStatusFailure;
        return writeSock(bytesOf(reply), sizeof reply) == 1 ? 0 : -1;
    }
    // The size is split into two 32-bit halves: 5368709120 bytes give sizeHigh 1 and sizeLow
    // 1073741824.
    reply.sizeHigh.set(static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) >> 32));
    reply.sizeLow.set(static_cast<std::uint32_t>(size));
    return writeSock(bytesOf(reply), sizeof reply) == 1 ? 0 : -1;
}

int MVNetworkManager::processOpenDataConnection(const QString& address, int port) {
    // Uses the port and server number kept by noteEndpoint and the address it read from the
    // defaults; no reply is sent on this channel.
    MVFileDataTransfer::getInstance().openAndConnect(address, port, apServerNumber_);
    return 0;
}

int MVNetworkManager::processOpenFileForWrite() {
    // Both open requests read no further bytes from the stream and send nothing back.
    return 0;
}

int MVNetworkManager::processOpenFileForRead() {
    return 0;
}

int MVNetworkManager::processGetFileList2() {
    LeU16 length;
    if (readSock(reinterpret_cast<char*>(length.bytes), sizeof length) < 0) {
        platform::systemLog(QStringLiteral("readSock error"));
        return -1;
    }
    const std::size_t n = length.get();
    platform::systemLogf("length=%d", static_cast<int>(n));
    // The whole name is read so the stream stays in step, whatever its length.
    std::vector<char> bytes(n + 2, '\0');
    if (readSock(bytes.data(), static_cast<int>(n)) < 0) {
        platform::systemLog(QStringLiteral("readSock error: dirName"));
        return -1;
    }
    // A name longer than kFileList2NameCapacity leaves the current directory unchanged, but a
    // listing is still sent.
    if (n > kFileList2NameCapacity) {
        platform::systemLogf("dirName is longer than %zu bytes=%zu", kFileList2NameCapacity, n);
    } else {
        platform::systemLogf("dirName=%s", bytes.data());
        // A refusal by setCurrentDirectory is not reported; the listing that follows shows
        // whichever folder is current.
        files.setCurrentDirectory(MVFileManager::fromUtf16Le(bytes.data(), n));
    }
    return processGetFileList();
}

int MVNetworkManager::processPath(const QByteArray& path) {
    FileListEntry header;
    // Only nameLength is set in the header, and the path follows in a second write; for "/" in
    // UTF-16LE, nameLength is 2.
    header.nameLength.set(static_cast<std::uint16_t>(path.size()));
    if (writeSock(bytesOf(header), sizeof header) != 1) {
        platform::systemLog(QStringLiteral("dir structure write error"));
        return -1;
    }
    if (writeSock(path.constData(), static_cast<int>(path.size())) != 1) {
        platform::systemLog(QStringLiteral("fileName write error"));
        return -1;
    }
    return 0;
}

int MVNetworkManager::processGetDesktopPath() {
    // Desktop and document requests both answer "/", the home folder itself.
    return processPath(files.getDeskopPath());
}

int MVNetworkManager::processGetDocumentPath() {
    return processPath(files.getDocumentPath());
}

}  // namespace velkor::viewer
