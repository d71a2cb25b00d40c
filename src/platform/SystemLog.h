#pragma once

#include <QString>

#include <functional>

namespace velkor::platform {

// The system log: one line "<program>[pid] text" on standard error per call. Thread-safe; lines
// from different threads never interleave.
void systemLog(const QString& text);
void systemLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

using SystemLogSink = std::function<void(const QString&)>;
// Replaces where lines go (tests capture them); an empty function restores standard error.
// Returns the previous sink. The sink is called under the log's lock, so it must not log.
SystemLogSink setSystemLogSink(SystemLogSink sink);

}  // namespace velkor::platform
