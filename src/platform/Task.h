#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velkor::platform {

// Child processes.
class Task {
public:
    using LaunchHandler = std::function<bool(const QString& path, const QStringList& args)>;

    // Starts the program and returns at once without waiting for it; the child is not tied to
    // this process. False when it could not be started (also logged).
    static bool launch(const QString& path, const QStringList& args);
    // Runs the program and waits for it to end; its exit code, or -1 when it could not be started
    // or crashed. Blocks the calling thread.
    static int run(const QString& path, const QStringList& args);
    // Replaces what launch does (tests record the call instead of starting a program); an empty
    // function restores the real launch. Returns the previous handler. Thread-safe.
    static LaunchHandler setLaunchHandler(LaunchHandler handler);
};

}  // namespace velkor::platform
