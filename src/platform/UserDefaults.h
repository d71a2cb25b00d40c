#pragma once

#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

namespace velkor::platform {

// Persistent preferences of one application: an INI file $XDG_CONFIG_HOME/Velkor/<App>.conf that
// only its owner may read or write (mode 0600). Values are stored as text, so a number or boolean
// reads back through integerForKey / boolForKey, which read any text as the platform does (a flag
// is yes when the text begins with Y, T or a digit 1 to 9; a number is the text's leading
// integer), hand-edited ones included; a key never set reads as an invalid QVariant,
// false, 0 or a null QString. Thread-safe: every call takes the store's lock. Changes reach the
// file at synchronize() and when the store is destroyed; until then they are held here.
//
// The file is the user's: a file its owner may not write (made read-only on purpose) is never
// rewritten or loosened (changes last for this run, and the log says so once); a looser file is
// tightened to owner-only before it is written. A file that did not read back cleanly (lines
// that do not parse, bytes that are not UTF-8) is copied owner-only to <file>.bak before its
// first rewrite, and the log names the copy.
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
    // Caller holds the lock.
    void open(const QString& path);
    bool syncLocked();
    // False (logged) when the folder the file goes in cannot hold it, or when it is missing and
    // so is the home two levels above it.
    bool prepareFolder(const QString& path);
    // Copies the file as it is now to a free <file>.bak name, owner-only; false when no copy
    // could be made.
    bool backUp(const QString& path);
    QVariant valueLocked(const QString& key) const;
    // Logs why a save failed, unless that was the last thing logged.
    void logFailure(const QString& line);

    mutable std::mutex mutex;
    std::unique_ptr<QSettings> settings;
    // Changes not yet written: key to value, an invalid value for a removed key.
    QMap<QString, QVariant> pending;
    bool readBackCleanly = true;
    bool backedUp = false;
    // The last reason a save failed, as logged; empty after a save that worked.
    QString lastFailure;
};

}  // namespace velkor::platform
