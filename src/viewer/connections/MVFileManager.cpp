/*
 * Turns names sent by the remote side into paths held inside the home folder, and serves the file
 * service's folder work on them: the current folder, listings, sizes, disk space, making, renaming
 * and removing items, and sweeping leftover upload files. The current folder is the one piece of
 * shared state; it is kept home-relative ("/" for home itself) and read or changed only under the
 * mutex. Every request path is joined to the home path, checked for NUL bytes and confined by
 * ConfinedPath, then held through its folder's descriptor before any call touches it. Listings are
 * built as wire records: a flag byte, fixed fields, a UTF-16LE name, and a closing end record.
 */
#include "MVFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "FileServiceProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

namespace velkor::viewer {
namespace {

static_assert(std::endian::native == std::endian::little,
              "QString's UTF-16 code units are copied to the wire as they are");

const QString kTop = QStringLiteral("/");
const QString kParent = QStringLiteral("..");

// Qt's local file-name encoding gives the bytes the system calls receive.
std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Whole seconds of a time stamp, truncated toward zero.
std::int64_t wholeSeconds(const timespec& ts) {
    // Example: tv_sec -2 with tv_nsec 500000000 stands for -1.5 s; adding one gives -1, which is
    // the value truncated toward zero, not the floor.
    std::int64_t t = ts.tv_sec;
    if (t < 0 && ts.tv_nsec > 0) {
        ++t;
    }
    return t;
}

// Copies the record from its second byte on, past its flag byte; each entry's flag byte is
// appended by the caller, so one record per entry is formed across both appends.
void putFields(QByteArray& list, std::uint32_t attributes, std::uint64_t size,
               std::int64_t fileTime, const QByteArray& name) {
    FileListEntry e;
    e.attributes.set(attributes);
    // Example: a 5 GiB size, 0x140000000, goes out as high 1 and low 0x40000000.
    e.sizeHigh.set(static_cast<std::uint32_t>(size >> 32));
    e.sizeLow.set(static_cast<std::uint32_t>(size));
    // A negative tick count keeps its two's complement bits when cast, so it splits into halves
    // like any other value.
    const auto ft = static_cast<std::uint64_t>(fileTime);
    e.timeLow.set(static_cast<std::uint32_t>(ft));
    e.timeHigh.set(static_cast<std::uint32_t>(ft >> 32));
    // Byte length of the UTF-16LE name, twice its code-unit count.
    e.nameLength.set(static_cast<std::uint16_t>(name.size()));
    list.append(server_link::recordBytes(e) + 1, static_cast<qsizetype>(kFileListFieldsSize));
    list.append(name);
}

void logRefusal(const QString& path) {
    platform::systemLog(QStringLiteral("path outside the home folder refused=%1").arg(path));
}

void logNulRefusal(const QString& path) {
    // The NUL is shown as the two characters "\0" so that the log line shows where it was.
    QString shown = path;
    shown.replace(QChar(u'\0'), QStringLiteral("\\0"));
    platform::systemLog(QStringLiteral("path holding U+0000 refused=%1").arg(shown));
}

// Whether path names the home folder itself: the same text once resolved, or the same file.
bool isHomeItself(const std::string& path, const std::string& home) {
    // Equal text proves it at once; otherwise the device and inode are compared, with lstat on the
    // item so that a link pointing at home is its own file and does not count as home.
    if (path == home) {
        return true;
    }
    struct stat item {};
    struct stat top {};
    return ::lstat(path.c_str(), &item) == 0 && ::stat(home.c_str(), &top) == 0 &&
           item.st_dev == top.st_dev && item.st_ino == top.st_ino;
}

// Whether the user may remove the item from its folder, by the system's own check of
// the folder for this user (write and search). A sticky folder is left to the removal itself.
bool mayRemoveFrom(const ConfinedPath::Held& item) {
    // "." of the held folder descriptor is the folder the item sits in; both write and search on
    // it are needed to remove an entry.
    return ::faccessat(item.folder(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

MVFileManager& MVFileManager::getInstance() {
    // A function-local static: made on first use, shared by both channels.
    static MVFileManager instance;
    return instance;
}

MVFileManager::MVFileManager() : currentDirectory(kTop) {}

MVFileManager::~MVFileManager() = default;

// Two bytes per code unit, no terminator: ".." gives 4 bytes.
QByteArray MVFileManager::toUtf16Le(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QString MVFileManager::fromUtf16Le(const char* bytes, std::size_t length) {
    // An odd trailing byte is dropped: 5 bytes give 2 code units.
    const auto units = static_cast<qsizetype>(length / 2);
    if (units == 0) {
        // An empty name may come with no buffer at all.
        return QString(QLatin1String(""));
    }
    QString text(units, Qt::Uninitialized);
    // An empty name may come with no bytes at all (a null pointer), which memcpy must not get.
    if (units > 0) {
        std::memcpy(text.data(), bytes, static_cast<std::size_t>(units) * 2);
    }
    return text;
}

QString MVFileManager::getHomeDirectory() const {
    return QDir::homePath();
}

QString MVFileManager::current() const {
    // Returns a copy made under the mutex, so a caller never sees a folder another thread is
    // changing.
    std::lock_guard lock(mutex);
    return currentDirectory;
}

QByteArray MVFileManager::getCurrentDirectory() const {
    return toUtf16Le(current());
}

QString MVFileManager::getCurrentDirectoryString() const {
    return getHomeDirectory() + current();
}

std::optional<std::string> MVFileManager::resolve(const QString& joined,
                                                  ConfinedPath::Last last) const {
    // C calls stop at a NUL, so a path holding one would name something other than what was
    // checked; it is refused before resolving.
    const std::string path = local(joined);
    if (ConfinedPath::holdsNul(path)) {
        logNulRefusal(joined);
        return std::nullopt;
    }
    std::optional<std::string> resolved =
        ConfinedPath::resolve(local(getHomeDirectory()), path, last);
    if (!resolved) {
        logRefusal(joined);
    }
    return resolved;
}

std::optional<std::string> MVFileManager::resolveNew(const QString& joined) const {
    // Last::Keep leaves a final link as it is, so the name itself is what gets made or renamed.
    // When the path holds no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is
    // checked.
    std::optional<std::string> resolved = resolve(joined, ConfinedPath::Last::Keep);
    if (resolved && isTransferTemporary(resolved->c_str() + resolved->rfind('/') + 1)) {
        // The sweep would remove such a file and listings would never show it.
        platform::systemLog(
            QStringLiteral("name reserved for transfer files refused=%1").arg(joined));
        return std::nullopt;
    }
    return resolved;
}

std::optional<std::string> MVFileManager::resolveInCurrent(const QString& name,
                                                           ConfinedPath::Last last) const {
    // Example: home "/home/u", current "/docs", name "a.txt" join to "/home/u/docs/a.txt" before
    // confinement.
    return resolve(getHomeDirectory() + current() + QLatin1Char('/') + name, last);
}

std::optional<ConfinedPath::Held> MVFileManager::hold(const std::string& resolved) const {
    return ConfinedPath::hold(local(getHomeDirectory()), resolved);
}

std::optional<std::string> MVFileManager::resolveFullName(const QString& name,
                                                          ConfinedPath::Last last) const {
    return resolve(getHomeDirectory() + name, last);
}

std::optional<std::string> MVFileManager::resolveUploadTarget(const QString& name) const {
    return resolveNew(getHomeDirectory() + name);
}

int MVFileManager::setCurrentDirectory(const QString& name) {
    // The mutex is held through resolution, so two changes never interleave and a refused change
    // leaves the old folder.
    std::lock_guard lock(mutex);
    if (name.isEmpty()) {
        platform::systemLog(QStringLiteral("currentDirectory=%1").arg(currentDirectory));
        return 0;
    }
    QString next;
    if (name == kParent) {
        // Drops the last component: "/docs/sub" becomes "/docs", and "/docs" becomes "", which is
        // then taken as top.
        next = currentDirectory.left(currentDirectory.lastIndexOf(QLatin1Char('/')));
        if (next.isEmpty()) {
            next = kTop;
        }
    } else if (name.startsWith(QLatin1Char('/'))) {
        next = name;
    } else if (currentDirectory == kTop) {
        next = kTop + name;
    } else {
        next = currentDirectory + QLatin1Char('/') + name;
    }
    const QString joined = getHomeDirectory() + next;
    // Kept within the platform's path limit, the folder always fits the 16-bit lengths of the
    // path replies.
    if (local(joined).size() >= PATH_MAX) {
        platform::systemLogf("currentDirectory longer than %d bytes refused", PATH_MAX - 1);
        return 1;
    }
    // A folder that does not resolve inside home gives 1 and keeps the current one.
    if (!resolve(joined, ConfinedPath::Last::Follow)) {
        return 1;
    }
    currentDirectory = next;
    platform::systemLog(QStringLiteral("currentDirectory=%1").arg(currentDirectory));
    return 0;
}

// Unix seconds to file-time ticks: the epoch offset plus seconds times ticks per second, so 0
// gives kFileTimeUnixEpoch. Clamping keeps the product and the sum inside 64 bits.
std::int64_t MVFileManager::getFileTime(std::int64_t t) {
    // Some file systems keep any 64-bit time; beyond these bounds the count would overflow.
    constexpr std::int64_t kLatest =
        (std::numeric_limits<std::int64_t>::max() - kFileTimeUnixEpoch) / kFileTimeTicksPerSecond;
    constexpr std::int64_t kEarliest =
        -(std::numeric_limits<std::int64_t>::max() / kFileTimeTicksPerSecond);
    return kFileTimeUnixEpoch + std::clamp(t, kEarliest, kLatest) * kFileTimeTicksPerSecond;
}

// The ".." entry carries the home folder's modification time and a fixed size, not those of the
// folder above the listed one.
void MVFileManager::addPrevDirectory(QByteArray& list) const {
    const QByteArray name = toUtf16Le(kParent);
    platform::systemLog(
        QStringLiteral("dirName=%1, length=%2").arg(kParent).arg(static_cast<int>(name.size())));
    struct stat st {};
    std::int64_t t = 0;
    if (::stat(local(getHomeDirectory()).c_str(), &st) == 0) {
        t = wholeSeconds(st.st_mtim);
    }
    putFields(list, kAttributeDirectory, kParentEntrySizeLow, getFileTime(t), name);
}

// A current folder that no longer resolves (removed, or become a link out of home) is listed as
// top instead.
QByteArray MVFileManager::getDirectoryList() {
    QString listed = current();
    std::optional<std::string> folder =
        resolve(getHomeDirectory() + listed, ConfinedPath::Last::Follow);
    if (!folder) {
        {
            std::lock_guard lock(mutex);
            // Reset only if no other thread changed the folder since it was read, so a newer
            // change is never overwritten.
            if (currentDirectory == listed) {
                currentDirectory = kTop;
            }
        }
        listed = kTop;
        folder = ConfinedPath::canonicalRoot(local(getHomeDirectory()));
    }
    platform::systemLog(QStringLiteral("==currentDirectory=%1").arg(listed));

    // The list opens with the first record's flag byte; putFields adds the rest.
    QByteArray list(1, static_cast<char>(kFileListFlagRecord));
    if (listed != kTop) {
        addPrevDirectory(list);
    }
    const std::optional<ConfinedPath::Held> held = hold(*folder);
    // O_NOFOLLOW and O_DIRECTORY make the open fail unless the held name is itself a folder.
    const int opened = held ? ::openat(held->folder(), held->name(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1;
    DIR* dir = opened >= 0 ? ::fdopendir(opened) : nullptr;
    // On failure fdopendir leaves the descriptor to the caller; on success closedir closes it
    // later.
    if (dir == nullptr && opened >= 0) {
        ::close(opened);
    }
    if (dir != nullptr) {
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const char* item = entry->d_name;
            // Temporary upload files are hidden, so a listing never shows a transfer still under
            // way.
            if (std::strcmp(item, ".") == 0 || std::strcmp(item, "..") == 0 ||
                isTransferTemporary(item)) {
                continue;
            }
            struct stat target {};
            // This call follows links, so a link to a folder is listed as a folder, while size and
            // time below are the link's own.
            const bool isDirectory =
                ::fstatat(fd, item, &target, 0) == 0 && S_ISDIR(target.st_mode);
            struct stat own {};
            std::uint64_t size = 0;
            std::int64_t t = 0;
            if (::fstatat(fd, item, &own, AT_SYMLINK_NOFOLLOW) == 0) {
                size = static_cast<std::uint64_t>(own.st_size);
                t = wholeSeconds(own.st_mtim);
            }
            // Anything beyond the opening flag byte means a record is already written, so this
            // entry needs a flag byte of its own.
            if (list.size() >= 3) {
                list.append(static_cast<char>(kFileListFlagRecord));
            }
            putFields(list, isDirectory ? kAttributeDirectory : kAttributeNormal, size,
                      getFileTime(t), toUtf16Le(QFile::decodeName(item)));
        }
        ::closedir(dir);
    }
    // The closing record is appended whole, flag included.
    FileListEntry end;
    end.flag = kFileListFlagEnd;
    list.append(server_link::recordBytes(end), static_cast<qsizetype>(sizeof end));
    return list;
}

MVFileManager::FileSize MVFileManager::getFileSizeAndKind(const QString& name) const {
    // The file a download of the name opens: a final link is followed, so the size told is the
    // size that is sent.
    const std::optional<std::string> path = resolveInCurrent(name, ConfinedPath::Last::Follow);
    const std::optional<ConfinedPath::Held> item = path ? hold(*path) : std::nullopt;
    struct stat st {};
    if (!item || ::fstatat(item->folder(), item->name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // An empty FileSize when the name does not resolve, cannot be held or cannot be read.
        return {};
    }
    // The second value marks FIFOs, sockets and devices, whose size says nothing about what
    // reading them yields.
    return {st.st_size, S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) ||
                            S_ISBLK(st.st_mode)};
}

std::int64_t MVFileManager::getFileSize(const QString& name) const {
    return getFileSizeAndKind(name).bytes;
}

std::int64_t MVFileManager::getTotalDiskSpace() const {
    struct statvfs fs {};
    if (::statvfs(local(getHomeDirectory()).c_str(), &fs) != 0) {
        return 0;
    }
    // Total blocks times fragment size; 0 when the home folder cannot be queried.
    return static_cast<std::int64_t>(fs.f_blocks) * static_cast<std::int64_t>(fs.f_frsize);
}

std::int64_t MVFileManager::getRemainDiskSpace() const {
    struct statvfs fs {};
    if (::statvfs(local(getHomeDirectory()).c_str(), &fs) != 0) {
        return 0;
    }
    // f_bavail counts only the blocks an unprivileged user may still use, which can be fewer than
    // the free blocks.
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

namespace {

// Makes the folder path (resolved below root), logging it as shown.
bool makeFolder(const QString& shown, const std::optional<std::string>& path,
                const std::string& root) {
    platform::systemLog(QStringLiteral("dir=%1").arg(shown));
    // A refused path was logged when it was resolved; here it only yields false.
    if (!path) {
        return false;
    }
    const std::optional<ConfinedPath::Held> item = ConfinedPath::hold(root, *path);
    // Mode 0777 is narrowed by the process umask; an existing name fails with EEXIST.
    if (!item || ::mkdirat(item->folder(), item->name(), 0777) != 0) {
        platform::systemLog(QStringLiteral("new Directory Create error=%1")
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

}  // namespace

bool MVFileManager::createDirectory(const QString& name) {
    const QString joined = getHomeDirectory() + current() + QLatin1Char('/') + name;
    // The name is relative to the current folder, whereas createDirectoryWithFullName takes it
    // relative to home.
    return makeFolder(joined, resolveNew(joined), local(getHomeDirectory()));
}

bool MVFileManager::createDirectoryWithFullName(const QString& path) {
    const QString joined = getHomeDirectory() + path;
    return makeFolder(joined, resolveNew(joined), local(getHomeDirectory()));
}

bool MVFileManager::changeDirectoryName(const QString& oldName, const QString& newName) {
    const QString folder = getHomeDirectory() + current() + QLatin1Char('/');
    platform::systemLog(
        QStringLiteral("oldDir=%1, rewDir=%2").arg(folder + oldName, folder + newName));
    const std::string top = ConfinedPath::canonicalRoot(local(getHomeDirectory()));
    // Both ends go through resolveNew: a final link is renamed itself, never its target, and
    // reserved upload names are refused on either side.
    const std::optional<std::string> from = resolveNew(folder + oldName);
    const std::optional<std::string> to = resolveNew(folder + newName);
    std::optional<ConfinedPath::Held> source;
    std::optional<ConfinedPath::Held> destination;
    // Home itself is never moved nor written over; the holds stay empty otherwise and the rename
    // fails.
    if (from && to && !isHomeItself(*from, top) && !isHomeItself(*to, top)) {
        source = hold(*from);
        destination = hold(*to);
    }
    const auto move = [&](unsigned int flags) {
        return ::renameat2(source->folder(), source->name(), destination->folder(),
                           destination->name(), flags) == 0;
    };
    // RENAME_NOREPLACE makes an existing destination fail the move instead of losing it.
    bool ok = source && destination && move(RENAME_NOREPLACE);
    if (!ok && source && destination && errno == EINVAL) {
        // A file system without the no-replace flag: check, then move.
        struct stat st {};
        ok = ::fstatat(destination->folder(), destination->name(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
             errno == ENOENT && move(0);
    }
    if (!ok) {
        platform::systemLog(QStringLiteral("changeDirectory error"));
    }
    return ok;
}

bool MVFileManager::removeItem(const QString& name, const char* failureText) {
    // Last::Keep removes a final link itself and leaves what it points to.
    const std::optional<std::string> path = resolveInCurrent(name, ConfinedPath::Last::Keep);
    const std::optional<ConfinedPath::Held> item = path ? hold(*path) : std::nullopt;
    bool ok = false;
    if (path && isHomeItself(*path, ConfinedPath::canonicalRoot(local(getHomeDirectory())))) {
        platform::systemLog(QStringLiteral("the home folder itself is not removed"));
    } else if (item && !mayRemoveFrom(*item)) {
        // Removing a folder empties it first: without this check a folder whose parent keeps it
        // would lose its content and stay.
        platform::systemLog(QStringLiteral("the folder holding it may not be changed"));
    } else if (item) {
        ok = ConfinedPath::removeTree(*item);
        // ENAMETOOLONG is the signal removeTree gives for nesting beyond kMaxRemoveDepth.
        if (!ok && errno == ENAMETOOLONG) {
            platform::systemLog(
                QStringLiteral("folders nested deeper than %1 levels are not removed")
                    .arg(ConfinedPath::kMaxRemoveDepth));
        }
    }
    if (!ok) {
        platform::systemLog(QString::fromLatin1(failureText));
    }
    return ok;
}

bool MVFileManager::deleteDirectory(const QString& name) {
    return removeItem(name, "deleteDirectory error");
}

bool MVFileManager::deleteFile(const QString& name) {
    return removeItem(name, "deleteFile error");
}

bool MVFileManager::isExistFile(const QString& path) const {
    const std::string bytes = local(path);
    struct stat st {};
    // Unlike the checks above, this follows links and is not confined to home.
    return !ConfinedPath::holdsNul(bytes) && ::stat(bytes.c_str(), &st) == 0;
}

// True only for the prefix followed by exactly kTransferSuffixDigits lowercase hex digits, the
// form uploads give their temporary files; an uppercase digit or any other length fails.
bool MVFileManager::isTransferTemporary(const char* name) {
    const std::size_t prefix = sizeof kTransferPrefix - 1;
    if (std::strncmp(name, kTransferPrefix, prefix) != 0 ||
        std::strlen(name) != prefix + kTransferSuffixDigits) {
        return false;
    }
    for (const char* c = name + prefix; *c != '\0'; ++c) {
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) {
            return false;
        }
    }
    return true;
}

namespace {

// nftw takes a plain function: the walk's state lives here, one walk per thread at a time.
struct AbandonedTransferWalk {
    // Asked before each visited item; a true answer makes the walk return 1, which ends nftw
    // early.
    const std::function<bool()>* stopping = nullptr;
    int removed = 0;
};
// nftw passes no user argument to its callback, so the walk reaches its state through this
// pointer.
thread_local AbandonedTransferWalk* abandonedWalk = nullptr;

int removeIfAbandoned(const char* path, const struct stat* seen, int type, FTW* where) {
    if ((*abandonedWalk->stopping)()) {
        return 1;
    }
    // Only regular files with a reserved base name are candidates; folders and links are passed
    // over.
    if (type != FTW_F || !S_ISREG(seen->st_mode) ||
        !MVFileManager::isTransferTemporary(path + where->base)) {
        return 0;
    }
    // Opened without following links and without waiting, then compared by device and inode, so
    // the file removed is the one the walk saw.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    struct stat opened {};
    // A running upload holds its lock: only files nobody holds are left over.
    if (::fstat(fd, &opened) == 0 && opened.st_dev == seen->st_dev &&
        opened.st_ino == seen->st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(path) == 0) {
        ++abandonedWalk->removed;
        platform::systemLog(
            QStringLiteral("abandoned transfer file removed=%1").arg(QFile::decodeName(path)));
    }
    ::close(fd);
    return 0;
}

}  // namespace

// FTW_PHYS never follows links and FTW_MOUNT stays on the home folder's file system; at most 16
// folders are open at once. Returns how many files were removed.
int MVFileManager::removeAbandonedTransfers(const std::function<bool()>& stopping) const {
    constexpr int kOpenFolders = 16;
    AbandonedTransferWalk walk;
    walk.stopping = &stopping;
    abandonedWalk = &walk;
    ::nftw(ConfinedPath::canonicalRoot(local(getHomeDirectory())).c_str(), removeIfAbandoned,
           kOpenFolders, FTW_PHYS | FTW_MOUNT);
    abandonedWalk = nullptr;
    return walk.removed;
}

QByteArray MVFileManager::getDocumentPath() const {
    // Both the document and desktop paths are given as home itself.
    return toUtf16Le(kTop);
}

QByteArray MVFileManager::getDeskopPath() const {
    return toUtf16Le(kTop);
}

void MVFileManager::fileTransferStatusInfo(const QVariant& status, const QVariant& detail) const {
    platform::systemLog(QStringLiteral("fileTransferStatsuInfo = %1[%2]")
                            .arg(status.toString(), detail.toString()));
    // Posted with no sender object, status and detail under their keys, on the calling thread.
    platform::NotificationCenter::defaultCenter().post(
        QLatin1String(kFileTransferStatusNotification), nullptr,
        {{QLatin1String(kFileTransferStatusInfoKey), status},
         {QLatin1String(kFileTransferDetailInfoKey), detail}});
}

QString MVFileManager::precomposeFilename(const QString& name) {
    // NFC joins decomposed characters: "e" followed by a combining acute becomes one "é".
    return name.normalized(QString::NormalizationForm_C);
}

}  // namespace velkor::viewer
