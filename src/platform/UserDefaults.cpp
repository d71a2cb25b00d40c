#include "UserDefaults.h"

#include <QDir>
#include <QFile>

#include "Paths.h"
#include "SystemLog.h"

namespace velkor::platform {
namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

std::mutex& nameMutex() {
    static std::mutex m;
    return m;
}

QString& applicationName() {
    static QString name = QStringLiteral("Velkor");
    return name;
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
}

bool UserDefaults::syncLocked() {
    const QString path = settings->fileName();
    // Create the file owner-only before the first write, so it is never readable by others.
    if (!QFile::exists(path) && !settings->allKeys().isEmpty()) {
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
        }
        QFile create(path);
        if (create.open(QIODevice::WriteOnly, kOwnerOnly)) {
            create.close();
        }
    }
    settings->sync();
    QFile::setPermissions(path, kOwnerOnly);
    if (settings->status() != QSettings::NoError) {
        systemLog(QStringLiteral("preferences could not be written to %1").arg(path));
        return false;
    }
    return true;
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    return settings->value(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    const QVariant v = settings->value(key);
    return v.isValid() ? v.toString() : QString();
}

bool UserDefaults::boolForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    return settings->value(key).toBool();
}

int UserDefaults::integerForKey(const QString& key) const {
    std::lock_guard lock(mutex);
    return settings->value(key).toInt();
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex);
    if (!value.isValid()) {
        settings->remove(key);
        return;
    }
    settings->setValue(key, value);
}

void UserDefaults::setBool(const QString& key, bool value) {
    setObject(key, value);
}

void UserDefaults::setInteger(const QString& key, int value) {
    setObject(key, value);
}

void UserDefaults::removeObjectForKey(const QString& key) {
    std::lock_guard lock(mutex);
    settings->remove(key);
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
