#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkor::viewer {

// Writes a file's content on a thread of its own, so a transfer's next piece is read and
// decrypted while the previous ones go to disk. Content is gathered into large blocks; at most
// a few blocks wait, so a slow disk holds the reader back rather than filling memory. Writes go
// through DiskCalls.
//
// Threads: space, commit, finish and abandon belong to one thread (the transfer's); cancel may
// be called from any thread. The writer thread, started with the first full block, is owned and
// joined here, but for abandon's one case below. The descriptor is the caller's and must stay
// open until finish returns, abandon says it may be closed, or the object is destroyed.
class WriteBehind {
public:
    explicit WriteBehind(int fd);
    // Drops what has not been written yet and waits for a write under way.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Room for the next n bytes of content (n at most kMaxPiece), to be filled by the caller and
    // then handed over with commit(n). Null once a write has failed or the writer was cancelled
    // (errno tells why, ECANCELED for the latter); nothing more is written then.
    char* space(std::size_t n);
    bool commit(std::size_t n);
    // Writes everything handed over and ends the writer thread: true when every write
    // succeeded, else false with errno of the failed write (also when the writer thread could
    // not be started). A cancel makes it return false (ECANCELED) at once, without waiting for
    // a write under way; abandon then ends the writer.
    bool finish();

    // Nothing more is written: blocks still queued are dropped, a wait for the writer in
    // space, commit or finish ends with ECANCELED. A write under way runs to its end.
    void cancel();
    // Cancels and waits at most kAbandonWait for a write under way. True when the writer has
    // ended and the descriptor is the caller's again; false when a write still runs: the
    // writer thread is then left to end by itself when that write returns (it writes nothing
    // more) and closes the descriptor itself, which the caller must no longer use or close.
    bool abandon();

    static constexpr std::size_t kMaxPiece = 256 * 1024;
    static constexpr auto kAbandonWait = std::chrono::seconds(1);

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    // What the writer thread shares with this object; the thread keeps it alive, so an
    // abandoned writer outlives the object safely.
    struct Shared {
        explicit Shared(int descriptor) : fd(descriptor) {}
        const int fd;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Block> full;   // oldest first
        std::vector<Block> spare;  // written blocks kept for reuse
        bool closing = false;      // finish: write what is queued, then end
        bool cancelled = false;
        bool failed = false;
        int error = 0;          // errno of the failed write
        bool ended = false;     // the writer thread has nothing more to do
        bool closesFd = false;  // abandoned: the writer closes the descriptor at its end
    };

    // Queues the block being filled; waits while the writer is that far behind.
    bool handOver();
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    Block filling_;
    std::thread thread_;
};

}  // namespace velkor::viewer
