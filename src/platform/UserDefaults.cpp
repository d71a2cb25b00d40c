#include "UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "Paths.h"
#include "SystemLog.h"

namespace velkor::platform {
namespace {

constexpr char kBackupSuffix[] = ".bak";
// Copies kept beside a damaged file at most: <file>.bak, <file>.bak.1 ... <file>.bak.9.
constexpr int kMaxBackupNumber = 9;
constexpr std::size_t kCopyChunk = 64 * 1024;

bool copyAll(int source, int target) {
    char buffer[kCopyChunk];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote =
                ::write(target, buffer + done, static_cast<std::size_t>(got - done));
            if (wrote < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += wrote;
        }
    }
}

std::mutex& nameMutex() {
    static std::mutex m;
    return m;
}

QString& applicationName() {
    static QString name = QStringLiteral("Velkor");
    return name;
}

// Where a stored text's number starts: after blanks and one optional sign.
qsizetype numberStart(const QString& text, bool* negative) {
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace()) {
        ++at;
    }
    *negative = at < text.size() && text.at(at) == QLatin1Char('-');
    if (at < text.size() && (text.at(at) == QLatin1Char('-') || text.at(at) == QLatin1Char('+'))) {
        ++at;
    }
    return at;
}

// A stored text read as a flag: yes when, after blanks, a sign and leading zeros, it begins with
// Y, T or a digit 1 to 9, so a hand-edited "NO" or "off" reads as no and "YES" or "true" as yes.
bool flagOfText(const QString& text) {
    bool negative = false;
    qsizetype at = numberStart(text, &negative);
    while (at < text.size() && text.at(at) == QLatin1Char('0')) {
        ++at;
    }
    if (at >= text.size()) {
        return false;
    }
    const QChar c = text.at(at);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
           c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

// A stored text read as a number: its leading decimal integer ("12 sessions" is 12, "x" is 0),
// held at the ends of int's range.
int integerOfText(const QString& text) {
    bool negative = false;
    qsizetype at = numberStart(text, &negative);
    long long value = 0;
    for (; at < text.size() && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9');
         ++at) {
        value = std::min<long long>(value * 10 + (text.at(at).unicode() - '0'),
                                    static_cast<long long>(std::numeric_limits<int>::max()) + 1);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

QString standardPath() {
    std::lock_guard lock(nameMutex());
    return Paths::configFolder() + QLatin1Char('/') + applicationName() + QStringLiteral(".conf");
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(standardPath());
    const QString path = standardPath();
    std::lock_guard lock(instance.mutex);
    if (instance.settings->fileName() != path) {
        instance.syncLocked();
        instance.open(path);
    }
    return instance;
}

void UserDefaults::setApplicationName(const QString& name) {
    std::lock_guard lock(nameMutex());
    applicationName() = name;
}

UserDefaults::UserDefaults(const QString& path) {
    std::lock_guard lock(mutex);
    open(path);
}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(mutex);
    syncLocked();
}

void UserDefaults::open(const QString& path) {
    settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    pending.clear();
    backedUp = false;
    lastFailure.clear();
    readBackCleanly = true;
    if (!QFileInfo::exists(path)) {
        return;
    }
    // The file is read on first use; its status is known after that.
    [[maybe_unused]] const QStringList keys = settings->allKeys();
    if (settings->status() != QSettings::NoError) {
        readBackCleanly = false;
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        readBackCleanly = false;
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8.decode(file.readAll());
    readBackCleanly = !utf8.hasError();
}

void UserDefaults::logFailure(const QString& line) {
    // Said once, however often the program saves meanwhile, until something else happens.
    if (line != lastFailure) {
        lastFailure = line;
        systemLog(line);
    }
}

bool UserDefaults::prepareFolder(const QString& path) {
    const QString folder = QFileInfo(path).path();
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        logFailure(
            QStringLiteral("preferences folder %1 is not a folder: preferences are not saved")
                .arg(folder));
        return false;
    }
    if (info.exists()) {
        return true;
    }
    // The folder and the configuration folder above it are made when missing, never the home
    // they go in: a home that is gone (removed, or not mounted) is not made again from nothing.
    const QString home = QFileInfo(QFileInfo(folder).path()).path();
    if (!QFileInfo(home).isDir() || !QDir().mkpath(folder)) {
        logFailure(QStringLiteral("preferences folder %1 could not be made").arg(folder));
        return false;
    }
    return true;
}

bool UserDefaults::backUp(const QString& path) {
    const int source = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    bool copied = false;
    QString backup;
    for (int n = 0; n <= kMaxBackupNumber && !copied; ++n) {
        backup = path + QLatin1String(kBackupSuffix) +
                 (n == 0 ? QString() : QStringLiteral(".%1").arg(n));
        // A new file only, never through a link: an existing copy is never overwritten.
        const int target =
            ::open(QFile::encodeName(backup).constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (target < 0) {
            if (errno == EEXIST) {
                continue;
            }
            break;
        }
        copied = copyAll(source, target);
        copied = ::close(target) == 0 && copied;
        if (!copied) {
            ::unlink(QFile::encodeName(backup).constData());
            break;
        }
    }
    ::close(source);
    if (copied) {
        systemLog(QStringLiteral("preferences file %1 did not read back cleanly: the original is "
                                 "kept as %2")
                      .arg(path, backup));
    }
    return copied;
}

bool UserDefaults::syncLocked() {
    const QString path = settings->fileName();
    if (pending.isEmpty()) {
        settings->sync();
        return settings->status() == QSettings::NoError;
    }
    if (!prepareFolder(path)) {
        return false;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat st {};
    if (::stat(nativePath.constData(), &st) == 0) {
        if ((st.st_mode & S_IWUSR) == 0) {
            // Read-only on purpose: the file stays as it is, byte for byte and mode for mode.
            logFailure(QStringLiteral("preferences file %1 is read-only: it is left unchanged and "
                                      "changes last for this run only")
                           .arg(path));
            return false;
        }
        const mode_t others = st.st_mode & (S_IRWXG | S_IRWXO);
        if (others != 0) {
            ::chmod(nativePath.constData(), st.st_mode & S_IRWXU);
        }
        if (!readBackCleanly && !backedUp) {
            if (!backUp(path)) {
                logFailure(QStringLiteral("preferences file %1 did not read back cleanly and no "
                                          "copy could be kept: it is left unchanged")
                               .arg(path));
                return false;
            }
            backedUp = true;
        }
    } else {
        // Created owner-only before the first write, so it is never readable by others.
        const int created = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                   S_IRUSR | S_IWUSR);
        if (created >= 0) {
            ::close(created);
        }
    }
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it.value().isValid()) {
            settings->setValue(it.key(), it.value());
        } else {
            settings->remove(it.key());
        }
    }
    pending.clear();
    settings->sync();
    if (settings->status() == QSettings::FormatError) {
        // The store keeps the error of its first read; the file read afresh tells whether the
        // rewrite replaced the damaged one.
        settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    if (settings->status() != QSettings::NoError) {
        logFailure(QStringLiteral("preferences could not be written to %1").arg(path));
        return false;
    }
    lastFailure.clear();
    readBackCleanly = true;
    return true;
}

QVariant UserDefaults::valueLocked(const QString& key) const {
    const auto found = pending.constFind(key);
    return found != pending.cend() ? found.value() : settings->value(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    return valueLocked(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    const QVariant v = valueLocked(key);
    return v.isValid() ? v.toString() : QString();
}

bool UserDefaults::boolForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    const QVariant v = valueLocked(key);
    return v.typeId() == QMetaType::QString ? flagOfText(v.toString()) : v.toBool();
}

int UserDefaults::integerForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    const QVariant v = valueLocked(key);
    return v.typeId() == QMetaType::QString ? integerOfText(v.toString()) : v.toInt();
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex);
    pending.insert(key, value);
}

void UserDefaults::setBool(const QString& key, bool value) {
    setObject(key, value);
}

void UserDefaults::setInteger(const QString& key, int value) {
    setObject(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key) {
    std::lock_guard lock(mutex);
    pending.insert(key, QVariant());
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex);
    return syncLocked();
}

QString UserDefaults::filePath() const {
    std::lock_guard lock(mutex);
    return settings->fileName();
}

}  // namespace velkor::platform
