#pragma once

#include <sys/types.h>

#include <cstddef>

namespace velkor::viewer {

// The system calls by which an upload's content reaches the disk: its writes, the flush before
// it takes its target's place, and the close whose result says whether the file system kept it
// (network and user-space file systems report a write error only there). Uploads make these
// calls through current(); a test puts a failing or slow disk in their place.
//
// Threads: current() from any thread. replace() while no upload runs.
struct DiskCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t n);
    int (*fsync)(int fd);
    int (*close)(int fd);

    // The system's own calls.
    static const DiskCalls& system();
    static const DiskCalls& current();
    // Makes calls current until the next replace; the object must outlive its use. The
    // previous calls.
    static const DiskCalls& replace(const DiskCalls& calls);
};

}  // namespace velkor::viewer
