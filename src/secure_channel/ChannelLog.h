#pragma once

#include <functional>
#include <string>

namespace velkor::secure_channel {

// The secure channel's diagnostics go to the system log: one line "<program>[pid] text" on
// standard error. Tests may install a sink to read them; the sink is process-wide and
// thread-safe to call.
void channelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

using ChannelLogSink = std::function<void(const std::string&)>;
// Replaces the sink; an empty function restores standard error. Returns the previous sink.
ChannelLogSink setChannelLogSink(ChannelLogSink sink);

}  // namespace velkor::secure_channel
