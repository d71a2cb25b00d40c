#pragma once

#include <QString>
#include <QStringList>

#include "platform/Bundle.h"

namespace velkor::installer {

// Makes installed applications known to the user's desktop, as the XDG desktop-entry and
// default-applications conventions have it: a copy of a bundle's desktop entry in the user's
// applications folder, and the entry as the default handler of URL schemes in mimeapps.list.
// Values only; main thread (it writes files).
class DesktopRegistration {
public:
    // Copies the installed bundle's desktop entry into the applications folder (made when
    // missing), replacing an older one of that name. False (logged) when it cannot be written.
    static bool registerEntry(const platform::Bundle& installed);

    // In mimeapps.list, makes the installed bundle's desktop entry the default for each type its
    // MimeType= line names (such as "x-scheme-handler/velkorviewer"), keeping every other byte
    // of the file (see MimeAppsList). False (logged) when the entry cannot be read or names no
    // type, or when the file cannot be read, would grow past its bound or cannot be written.
    static bool setDefaultHandler(const platform::Bundle& installed);
};

}  // namespace velkor::installer
