#pragma once

// A disk that fails or holds writes, put in the place of the system calls an upload's content
// goes through (DiskCalls): network and user-space file systems report a write error at the
// flush or only at the close, and a slow one holds each write for as long as it likes.

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "viewer/connections/DiskCalls.h"

namespace velkor::test {

class FailingDisk {
public:
    FailingDisk() {
        instance_ = this;
        previous_ = &viewer::DiskCalls::replace(calls_);
    }
    ~FailingDisk() {
        release();
        viewer::DiskCalls::replace(*previous_);
        // An abandoned writer may still be in a held write: it ends now that writes go on.
        pollUntilIdle();
        instance_ = nullptr;
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // Each call fails with the errno given (0: it succeeds); a failing close still closes.
    std::atomic<int> writeError{0};
    std::atomic<int> flushError{0};
    std::atomic<int> closeError{0};
    // Runs before the real close, on the uploading thread.
    std::function<void()> beforeClose;

    // From now on every write waits until release() (at most a minute).
    void holdWrites() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    bool holdsWrites() {
        std::lock_guard lock(mutex_);
        return held_;
    }

    int writesStarted() const { return writesStarted_.load(); }
    int writesRunning() const { return writesRunning_.load(); }
    int flushes() const { return flushes_.load(); }

private:
    static ssize_t write(int fd, const void* data, std::size_t n) {
        FailingDisk& disk = *instance_;
        ++disk.writesStarted_;
        ++disk.writesRunning_;
        {
            std::unique_lock lock(disk.mutex_);
            disk.changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !disk.held_; });
        }
        ssize_t result = -1;
        if (const int error = disk.writeError.load()) {
            errno = error;
        } else {
            result = ::write(fd, data, n);
        }
        --disk.writesRunning_;
        return result;
    }
    static int fsync(int fd) {
        FailingDisk& disk = *instance_;
        ++disk.flushes_;
        if (const int error = disk.flushError.load()) {
            errno = error;
            return -1;
        }
        return ::fsync(fd);
    }
    static int close(int fd) {
        FailingDisk& disk = *instance_;
        if (disk.beforeClose) {
            disk.beforeClose();
        }
        const int result = ::close(fd);
        if (const int error = disk.closeError.load()) {
            errno = error;
            return -1;
        }
        return result;
    }
    void pollUntilIdle() const {
        for (int i = 0; i < 5000 && writesRunning_.load() > 0; ++i) {
            ::usleep(1000);
        }
    }

    static inline FailingDisk* instance_ = nullptr;
    const viewer::DiskCalls calls_{&FailingDisk::write, &FailingDisk::fsync, &FailingDisk::close};
    const viewer::DiskCalls* previous_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::atomic<int> writesStarted_{0};
    std::atomic<int> writesRunning_{0};
    std::atomic<int> flushes_{0};
};

}  // namespace velkor::test
