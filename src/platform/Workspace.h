#pragma once

#include <QUrl>

#include <functional>

namespace velkor::platform {

// The desktop's URL opener.
class Workspace {
public:
    using OpenUrlHandler = std::function<bool(const QUrl&)>;

    // Hands the URL to the desktop (xdg-open) without waiting; false when the URL is not valid
    // or the opener could not be started.
    static bool openURL(const QUrl& url);
    // Replaces what openURL does (tests record the URL); an empty function restores the desktop
    // opener. Returns the previous handler. Thread-safe.
    static OpenUrlHandler setOpenUrlHandler(OpenUrlHandler handler);
};

}  // namespace velkor::platform
