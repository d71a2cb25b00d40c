#include "Workspace.h"

#include <QProcess>

#include <mutex>

#include "SystemLog.h"

namespace velkor::platform {
namespace {

constexpr char kOpener[] = "xdg-open";

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

Workspace::OpenUrlHandler& handler() {
    static Workspace::OpenUrlHandler h;
    return h;
}

}  // namespace

bool Workspace::openURL(const QUrl& url) {
    OpenUrlHandler replaced;
    {
        std::lock_guard lock(handlerMutex());
        replaced = handler();
    }
    if (replaced) {
        return replaced(url);
    }
    if (!url.isValid()) {
        systemLog(QStringLiteral("not a valid URL: %1").arg(url.toString()));
        return false;
    }
    return QProcess::startDetached(QLatin1String(kOpener), {url.toString(QUrl::FullyEncoded)});
}

Workspace::OpenUrlHandler Workspace::setOpenUrlHandler(OpenUrlHandler newHandler) {
    std::lock_guard lock(handlerMutex());
    OpenUrlHandler old = std::move(handler());
    handler() = std::move(newHandler);
    return old;
}

}  // namespace velkor::platform
