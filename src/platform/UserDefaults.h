#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

namespace velkor::platform {

// Persistent preferences of one application: an INI file $XDG_CONFIG_HOME/Velkor/<App>.conf that
// only its owner may read or write (mode 0600). Values are stored as text, so a number or boolean
// reads back through integerForKey / boolForKey; a key never set reads as an invalid QVariant,
// false, 0 or a null QString. Thread-safe: every call takes the store's lock. Changes reach the
// file at synchronize() and when the store is destroyed.
class UserDefaults {
public:
    // The application's store. The file follows the current XDG_CONFIG_HOME: when the folder
    // changes (tests point it elsewhere), the store writes out and moves to the new file.
    static UserDefaults& standard();
    // Names the file of standard(); set once at start ("VelkorAgent"), before the first use.
    static void setApplicationName(const QString& name);

    // A store on the given file (tests).
    explicit UserDefaults(const QString& filePath);
    virtual ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QVariant objectForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    int integerForKey(const QString& key) const;
    // An invalid QVariant removes the key.
    void setObject(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, int value);
    void removeObjectForKey(const QString& key);
    // Writes pending changes; false when the file could not be written.
    bool synchronize();

    QString filePath() const;

private:
    void open(const QString& path);  // caller holds the lock
    bool syncLocked();               // caller holds the lock

    mutable std::mutex mutex;
    std::unique_ptr<QSettings> settings;
};

}  // namespace velkor::platform
