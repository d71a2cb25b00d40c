#include "DesktopRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

#include "MimeAppsList.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"

namespace velkor::installer {

using platform::systemLog;

namespace {

constexpr char kEntryGroup[] = "[Desktop Entry]";
constexpr char kMimeTypeKey[] = "MimeType";
// A desktop entry is a few hundred bytes; it is read from a folder the user can write to.
constexpr qint64 kMaxEntryBytes = 64 * 1024;
// The desktop's list of default applications holds a line per type the user ever chose for.
constexpr qint64 kMaxListBytes = 1024 * 1024;

bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        systemLog(QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

bool isGroupHeader(const QString& line) {
    return line.startsWith(QLatin1Char('['));
}

// The whole file: only a regular one (a pipe would keep its reader waiting), no larger than
// maxBytes.
std::optional<QByteArray> readWhole(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        systemLog(QStringLiteral("cannot read %1").arg(path));
        return std::nullopt;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        systemLog(
            QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes)));
        return std::nullopt;
    }
    return bytes;
}

// The whole desktop entry of a bundle.
std::optional<QByteArray> readEntry(const platform::Bundle& installed) {
    return readWhole(installed.desktopEntryPath(), kMaxEntryBytes);
}

// The types of the MimeType= line in the entry's [Desktop Entry] group, in order, empty items
// left out.
QStringList mimeTypes(const QByteArray& entry) {
    bool inEntryGroup = false;
    for (const QString& line : QString::fromUtf8(entry).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (isGroupHeader(trimmed)) {
            inEntryGroup = trimmed == QLatin1String(kEntryGroup);
            continue;
        }
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        if (!inEntryGroup || eq < 0 || trimmed.left(eq).trimmed() != QLatin1String(kMimeTypeKey)) {
            continue;
        }
        QStringList types;
        for (const QString& item : trimmed.mid(eq + 1).split(QLatin1Char(';'))) {
            if (!item.trimmed().isEmpty()) {
                types.append(item.trimmed());
            }
        }
        return types;
    }
    return {};
}

// In mimeapps.list, makes the entry named entryFileName the default for each of mimeTypes. The
// list stays within its bound: one that would grow past it is left as it is.
bool setDefaults(const QString& entryFileName, const QStringList& mimeTypes) {
    const QString path = platform::Paths::mimeAppsList();
    QByteArray list;
    if (QFileInfo::exists(path)) {
        const std::optional<QByteArray> bytes = readWhole(path, kMaxListBytes);
        if (!bytes) {
            return false;
        }
        list = *bytes;
    }
    QList<QByteArray> types;
    for (const QString& type : mimeTypes) {
        types.append(type.toUtf8());
    }
    const QByteArray edited = MimeAppsList::withDefaults(list, entryFileName.toUtf8(), types);
    if (edited.size() > kMaxListBytes) {
        systemLog(QStringLiteral("%1 would grow larger than %2 bytes")
                      .arg(path, QString::number(kMaxListBytes)));
        return false;
    }
    if (QFileInfo::exists(path) && edited == list) {
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).path())) {
        systemLog(QStringLiteral("cannot create %1").arg(QFileInfo(path).path()));
        return false;
    }
    return writeWhole(path, edited);
}

}  // namespace

bool DesktopRegistration::registerEntry(const platform::Bundle& installed) {
    const std::optional<QByteArray> bytes = readEntry(installed);
    if (!bytes) {
        return false;
    }
    const QString folder = platform::Paths::applicationsFolder();
    if (!QDir().mkpath(folder)) {
        systemLog(QStringLiteral("cannot create %1").arg(folder));
        return false;
    }
    return writeWhole(
        folder + QLatin1Char('/') + QFileInfo(installed.desktopEntryPath()).fileName(), *bytes);
}

bool DesktopRegistration::setDefaultHandler(const platform::Bundle& installed) {
    const std::optional<QByteArray> entry = readEntry(installed);
    if (!entry) {
        return false;
    }
    const QStringList types = mimeTypes(*entry);
    if (types.isEmpty()) {
        systemLog(QStringLiteral("no MimeType in %1").arg(installed.desktopEntryPath()));
        return false;
    }
    return setDefaults(QFileInfo(installed.desktopEntryPath()).fileName(), types);
}

}  // namespace velkor::installer
