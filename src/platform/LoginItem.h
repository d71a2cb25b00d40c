#pragma once

#include <QString>

namespace velkor::platform {

// The application's login item: an XDG autostart entry "<identifier>.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), which the desktop session starts at
// login. Runs on the calling thread; file I/O only.
class LoginItem {
public:
    // Enabling writes (or rewrites) the entry that starts program; disabling removes the entry.
    // identifier is a reverse-DNS name: letters, digits, '.', '-' and '_' only, so it can never
    // name a path outside the autostart folder. program empty: this process's own program.
    // False when the identifier is refused or the file cannot be written or removed; removing an
    // absent entry succeeds.
    static bool setEnabled(const QString& identifier, bool enabled, const QString& program = {});
    // True when the entry exists and is not hidden.
    static bool isEnabled(const QString& identifier);
    // Where the entry of identifier lives; empty for a refused identifier.
    static QString entryPath(const QString& identifier);
    static bool isValidIdentifier(const QString& identifier);
};

}  // namespace velkor::platform
