#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "platform/ProcessFiles.h"

namespace velkor::test {

// The calling thread's id, for threadIsWaiting.
inline pid_t currentThreadId() {
    return ::gettid();
}

// Whether a thread of this process is asleep in the kernel (blocked on a lock, a condition or a
// socket): a test waits for this instead of sleeping, to know that another thread has reached
// the call it blocks in. The test programs that use it link velkor::platform.
inline bool threadIsWaiting(pid_t tid) {
    using platform::ProcessFiles;
    const std::optional<ProcessFiles::Stat> stat =
        ProcessFiles::readStat(ProcessFiles::threadPath(tid, "stat"));
    return stat && stat->state == 'S';
}

}  // namespace velkor::test
