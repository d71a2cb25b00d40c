#include "Task.h"

#include <QProcess>

#include <mutex>

#include "SystemLog.h"

namespace velkor::platform {
namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

Task::LaunchHandler& handler() {
    static Task::LaunchHandler h;
    return h;
}

}  // namespace

bool Task::launch(const QString& path, const QStringList& args) {
    LaunchHandler replaced;
    {
        std::lock_guard lock(handlerMutex());
        replaced = handler();
    }
    if (replaced) {
        return replaced(path, args);
    }
    if (!QProcess::startDetached(path, args)) {
        systemLog(QStringLiteral("could not start %1").arg(path));
        return false;
    }
    return true;
}

int Task::run(const QString& path, const QStringList& args) {
    QProcess process;
    process.start(path, args);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) {
        systemLog(QStringLiteral("could not run %1").arg(path));
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

Task::LaunchHandler Task::setLaunchHandler(LaunchHandler newHandler) {
    std::lock_guard lock(handlerMutex());
    LaunchHandler old = std::move(handler());
    handler() = std::move(newHandler);
    return old;
}

}  // namespace velkor::platform
