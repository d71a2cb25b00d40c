#include "WriteBehind.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "DiskCalls.h"

namespace velkor::viewer {
namespace {

// Large enough that a write costs the file system little per byte, small enough to start
// writing soon after a transfer starts.
constexpr std::size_t kBlockSize = WriteBehind::kMaxPiece;
// Blocks waiting to be written before the reader waits for the writer.
constexpr std::size_t kQueuedBlocks = 4;

// 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, std::size_t n) {
    const DiskCalls& disk = DiskCalls::current();
    while (n > 0) {
        const ssize_t w = disk.write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

}  // namespace

WriteBehind::WriteBehind(int fd) : shared_(std::make_shared<Shared>(fd)) {
    filling_.bytes = std::make_unique_for_overwrite<char[]>(kBlockSize);
}

WriteBehind::~WriteBehind() {
    if (thread_.joinable()) {
        cancel();
        thread_.join();
    }
}

char* WriteBehind::space(std::size_t n) {
    if (n > kBlockSize - filling_.size && !handOver()) {
        return nullptr;
    }
    return filling_.bytes.get() + filling_.size;
}

bool WriteBehind::commit(std::size_t n) {
    filling_.size += n;
    return filling_.size < kBlockSize || handOver();
}

bool WriteBehind::handOver() {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.failed || s.cancelled || s.full.size() < kQueuedBlocks; });
    if (s.failed || s.cancelled) {
        filling_.size = 0;
        errno = s.failed ? s.error : ECANCELED;
        return false;
    }
    // The writer starts with the first full block: content that fits in one block is written
    // by finish() itself, so a small file costs no thread.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([shared = shared_] { run(shared); });
        } catch (const std::system_error& error) {
            // No thread to write with: the content ends as a failed write.
            s.failed = true;
            s.error = error.code().value();
            filling_.size = 0;
            errno = s.error;
            return false;
        }
    }
    s.full.push_back(std::move(filling_));
    if (s.spare.empty()) {
        filling_ = Block{std::make_unique_for_overwrite<char[]>(kBlockSize), 0};
    } else {
        filling_ = std::move(s.spare.back());
        s.spare.pop_back();
    }
    s.changed.notify_all();
    return true;
}

bool WriteBehind::finish() {
    Shared& s = *shared_;
    if (!thread_.joinable()) {
        {
            std::lock_guard lock(s.mutex);
            if (s.failed || s.cancelled) {
                filling_.size = 0;
                errno = s.failed ? s.error : ECANCELED;
                return false;
            }
        }
        const int error = writeAll(s.fd, filling_.bytes.get(), filling_.size);
        filling_.size = 0;
        errno = error;
        return error == 0;
    }
    if (filling_.size > 0 && !handOver()) {
        return false;
    }
    std::unique_lock lock(s.mutex);
    s.closing = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.ended || s.cancelled; });
    if (!s.ended) {
        errno = ECANCELED;
        return false;
    }
    lock.unlock();
    thread_.join();
    lock.lock();
    if (s.failed) {
        errno = s.error;
        return false;
    }
    return true;
}

void WriteBehind::cancel() {
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    s.cancelled = true;
    s.full.clear();
    s.changed.notify_all();
}

bool WriteBehind::abandon() {
    cancel();
    if (!thread_.joinable()) {
        return true;
    }
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (!s.changed.wait_for(lock, kAbandonWait, [&] { return s.ended; })) {
        // Seen by the writer under this lock before it ends.
        s.closesFd = true;
        lock.unlock();
        thread_.detach();
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

void WriteBehind::run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return !s.full.empty() || s.closing || s.cancelled; });
        if (s.full.empty() || s.cancelled) {
            break;
        }
        Block block = std::move(s.full.front());
        s.full.erase(s.full.begin());
        const bool skip = s.failed;
        lock.unlock();
        const int error = skip ? 0 : writeAll(s.fd, block.bytes.get(), block.size);
        block.size = 0;
        lock.lock();
        if (error != 0) {
            s.failed = true;
            s.error = error;
        }
        s.spare.push_back(std::move(block));
        s.changed.notify_all();
    }
    s.ended = true;
    const bool closesFd = s.closesFd;
    s.changed.notify_all();
    lock.unlock();
    if (closesFd) {
        ::close(s.fd);
    }
}

}  // namespace velkor::viewer
