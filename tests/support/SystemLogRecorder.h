#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

#include "platform/SystemLog.h"

namespace velkor::test {

// Records the system log's lines for its lifetime, in place of the sink set before it, which its
// destruction puts back. Lines may arrive on any thread. Header-only: the test programs that use
// it link velkor::platform.
class SystemLogRecorder {
public:
    SystemLogRecorder() {
        previous_ = platform::setSystemLogSink([this](const QString& line) {
            std::lock_guard lock(mutex_);
            lines_.append(line);
        });
    }
    ~SystemLogRecorder() { platform::setSystemLogSink(previous_); }
    SystemLogRecorder(const SystemLogRecorder&) = delete;
    SystemLogRecorder& operator=(const SystemLogRecorder&) = delete;

    // True when a line equal to this one was logged.
    bool contains(const QString& line) const {
        std::lock_guard lock(mutex_);
        return lines_.contains(line);
    }
    // True when a logged line starts with this text.
    bool containsStartingWith(const QString& prefix) const {
        std::lock_guard lock(mutex_);
        for (const QString& line : lines_) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }
    // The lines logged so far, oldest first.
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    platform::SystemLogSink previous_;
};

}  // namespace velkor::test
