#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "ConfinedPath.h"

namespace velkor::viewer {

// The file service's view of the local disk: one tree, the user's home folder ($HOME, read on
// every call), browsed from a current directory that both file-service channels share.
//
// currentDirectory is a home-relative path beginning with "/" ("/" is the home folder itself).
// Paths are joined as text: a name in the current directory is home + currentDirectory + "/" +
// name, a full name is home + name. Every joined path is resolved before use and refused when it
// would lead outside the home folder, through ".." or through a symbolic link; a refused request
// fails like any other (false, size 0) and logs "path outside the home folder refused=<path>".
// The item is then reached from the home folder without following links (ConfinedPath::hold),
// so a folder swapped for a link after the check makes the request fail, never act elsewhere.
// A name or path holding U+0000 is refused the same way (logged as "path holding U+0000
// refused=<path>"): the text that is checked is the very text the system calls get.
//
// Threads: any thread may call any operation. The current directory is guarded by the model's
// lock; the disk operations take no lock.
class MVFileManager {
public:
    // The process-wide model, made thread-safely on first use with currentDirectory "/".
    static MVFileManager& getInstance();

    MVFileManager();
    virtual ~MVFileManager();
    MVFileManager(const MVFileManager&) = delete;
    MVFileManager& operator=(const MVFileManager&) = delete;

    QString getHomeDirectory() const;
    // currentDirectory as UTF-16LE bytes.
    QByteArray getCurrentDirectory() const;
    // home + currentDirectory.
    QString getCurrentDirectoryString() const;

    // Moves the current directory: ".." one folder up (never above "/"), a name beginning with
    // "/" replaces it, any other name is appended. The folder need not exist. 0 when moved (or
    // when the name is empty, which leaves it unchanged); 1 when the new folder would lie
    // outside the home folder, would hold U+0000 or would make home + folder reach the
    // platform's path limit (PATH_MAX bytes), which also leaves it unchanged. Logs
    // "currentDirectory=%@".
    int setCurrentDirectory(const QString& name);

    // The FileListEntry list of the current directory: a record of ".." below the top, one
    // record per item (hidden ones included, in the file system's order, but for the uploads'
    // temporary files), the end record. When
    // the current directory now leads outside the home folder (a link changed under it), it is
    // reset to "/" and the top is listed.
    QByteArray getDirectoryList();
    // Appends the ".." record's fields (without its flag byte).
    void addPrevDirectory(QByteArray& list) const;

    // FILETIME of t seconds since 1970-01-01 UTC, from the full 64-bit count; a time beyond
    // what a signed 64-bit FILETIME holds gives the nearest one it holds.
    static std::int64_t getFileTime(std::int64_t t);

    // What one look at the name in the current directory tells a size request: the size of what
    // a download of it sends (a final link followed, unlike the listing, which gives the link's
    // own size), 0 when it cannot be read, and whether it is a FIFO, a socket or a device,
    // something no transfer opens.
    struct FileSize {
        std::int64_t bytes = 0;
        bool special = false;
    };
    FileSize getFileSizeAndKind(const QString& name) const;
    // The size alone.
    std::int64_t getFileSize(const QString& name) const;
    // Total and free bytes of the file system holding the home folder; 0 when unreadable.
    std::int64_t getTotalDiskSpace() const;
    std::int64_t getRemainDiskSpace() const;

    // Makes one folder (the parent must exist; an existing item fails): the name in the current
    // directory, or home + path. Like a rename, refuses a name kept for the uploads' temporary
    // files (kTransferPrefix and 16 hex digits): the sweep would remove it.
    bool createDirectory(const QString& name);
    bool createDirectoryWithFullName(const QString& path);
    // Moves an item of the current directory to a new name there; fails when the new name
    // exists.
    bool changeDirectoryName(const QString& oldName, const QString& newName);
    // Remove the name in the current directory, a folder with everything in it; symbolic links
    // inside are removed, never followed. The home folder itself (its resolved path, or the same
    // file) is never removed or renamed. A folder nested deeper than
    // ConfinedPath::kMaxRemoveDepth below the name is not entered: the removal fails there
    // ("folders nested deeper than 256 levels are not removed").
    bool deleteDirectory(const QString& name);
    bool deleteFile(const QString& name);
    // Whether the path exists, links followed.
    bool isExistFile(const QString& path) const;

    // Uploads write into a hidden temporary file beside their target, named kTransferPrefix and
    // 16 lower-case hex digits, and hold an exclusive flock on it while they run.
    static constexpr char kTransferPrefix[] = ".velkor-transfer-";
    static constexpr std::size_t kTransferSuffixDigits = 16;
    // Whether a file name is such a temporary file's. Listings never show them.
    static bool isTransferTemporary(const char* name);
    // Removes, below the home folder (links not followed, one file system), every transfer
    // temporary file that no running upload holds: those a killed upload left. Gives up when
    // stopping() becomes true. The count removed.
    int removeAbandonedTransfers(const std::function<bool()>& stopping) const;

    // Both "/" (the home folder itself) in UTF-16LE.
    QByteArray getDocumentPath() const;
    QByteArray getDeskopPath() const;

    // Logs "fileTransferStatsuInfo = %@[%@]" and posts FILE_TRANSFER_STATUS (no object) with the
    // two values, on the calling thread.
    void fileTransferStatusInfo(const QVariant& status, const QVariant& detail) const;
    // The name in Unicode normalisation form C.
    static QString precomposeFilename(const QString& name);

    // The local path that home + name leads to (Last::Follow for what is read, Last::Keep for
    // what is replaced), or nullopt after logging the refusal when it lies outside the home
    // folder. Used by the data channel's transfers.
    std::optional<std::string> resolveFullName(const QString& name, ConfinedPath::Last last) const;
    // The local path an upload to home + name replaces (Last::Keep), refused like a path outside
    // the home folder when its name is one kept for the uploads' temporary files.
    std::optional<std::string> resolveUploadTarget(const QString& name) const;
    // The item a resolved path names, reached without following links (ConfinedPath::hold), or
    // nullopt with errno set.
    std::optional<ConfinedPath::Held> hold(const std::string& resolved) const;

    // UTF-16LE bytes of a text, and the text of UTF-16LE bytes (an odd last byte is ignored).
    static QByteArray toUtf16Le(const QString& text);
    static QString fromUtf16Le(const char* bytes, std::size_t length);

private:
    std::optional<std::string> resolve(const QString& joined, ConfinedPath::Last last) const;
    // resolve with Last::Keep for a name that is made or moved to: also refused (and logged as
    // "name reserved for transfer files refused=<path>") when the name is a transfer temporary
    // file's.
    std::optional<std::string> resolveNew(const QString& joined) const;
    std::optional<std::string> resolveInCurrent(const QString& name, ConfinedPath::Last last) const;
    bool removeItem(const QString& name, const char* failureText);
    QString current() const;

    mutable std::mutex mutex;
    QString currentDirectory;
};

}  // namespace velkor::viewer
