// Uploads on a disk that fails or holds its writes, against the relay on loopback: a target is
// replaced only by a copy whose writes, flush and close all succeeded, a failure leaves the old
// file byte for byte and no temporary file, and a stop is never held by the disk nor followed by
// a late replacement.

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "FailingDiskTest.h"
#include "FileServiceFixture.h"

namespace velkor::test {
namespace {

using Transfer = sim::RelayFileService::Transfer;

// Far beyond the writer's queue, so a held write holds the whole upload.
constexpr std::size_t kLarge = 8 * 1024 * 1024;
// The longest a stop may take whatever the disk does.
constexpr auto kStopBound = std::chrono::seconds(5);

class FailingDiskTest : public DataChannelFixture {
protected:
    static constexpr char kOld[] = "the technician's own content";
};

TEST_F(FailingDiskTest, FailedStepLeavesTheOldFileAndNoTemporaryFile) {
    enum class Step { Write, Flush, Close };
    const struct {
        const char* what;
        Step step;
        bool existing;
        std::size_t size;
    } cases[] = {
        {"a write fails, small file replaced", Step::Write, true, 5},
        {"a write fails, large file replaced", Step::Write, true, kLarge},
        {"a write fails, new file", Step::Write, false, kLarge},
        {"the flush fails, small file replaced", Step::Flush, true, 5},
        {"the flush fails, large file replaced", Step::Flush, true, kLarge},
        {"the close fails, small file replaced", Step::Close, true, 5},
        {"the close fails, large file replaced", Step::Close, true, kLarge},
        {"the close fails, new file", Step::Close, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = home.path("docs/target.bin");
        ::unlink(target.c_str());
        if (c.existing) {
            writeFile(target, kOld);
        }
        {
            FailingDisk disk;
            (c.step == Step::Write ? disk.writeError
                                   : (c.step == Step::Flush ? disk.flushError : disk.closeError)) =
                c.step == Step::Write ? ENOSPC : EIO;
            ASSERT_TRUE(customer.openDataChannel());
            const Transfer up = customer.upload("/docs/target.bin", patterned(c.size));
            EXPECT_EQ(up.status, 0);
            EXPECT_FALSE(up.completed);
        }
        if (c.existing) {
            EXPECT_EQ(readFile(target), std::optional<Bytes>(kOld));
        } else {
            EXPECT_FALSE(exists(target));
        }
        EXPECT_EQ(entries(home.path("docs")),
                  c.existing ? std::vector<std::string>{"target.bin"} : std::vector<std::string>{});
    }
}

TEST_F(FailingDiskTest, AReplacedFileIsFlushedBeforeItTakesTheTargetsPlace) {
    writeFile(home.path("docs/target.bin"), kOld);
    FailingDisk disk;
    // At the flush and at the close the target still holds its old content.
    std::optional<Bytes> atClose;
    disk.beforeClose = [&] { atClose = readFile(home.path("docs/target.bin")); };
    const Bytes content = patterned(kLarge);
    EXPECT_TRUE(customer.upload("/docs/target.bin", content).completed);
    EXPECT_EQ(disk.flushes(), 1);
    EXPECT_EQ(atClose, std::optional<Bytes>(kOld));
    EXPECT_EQ(readFile(home.path("docs/target.bin")), std::optional<Bytes>(content));
}

TEST_F(FailingDiskTest, StopIsNotHeldByASlowDiskAndNeverFollowedByTheReplacement) {
    writeFile(home.path("docs/target.bin"), kOld);
    FailingDisk disk;
    disk.holdWrites();
    auto upload = std::async(
        std::launch::async, [&] { return customer.upload("/docs/target.bin", patterned(kLarge)); });
    ASSERT_TRUE(eventually([&] { return disk.writesStarted() == 1; }));
    // The reader waits for the writer, whose queue is full behind the held write.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto stop = std::async(std::launch::async,
                           [] { viewer::MVFileDataTransfer::getInstance().stopReading(); });
    EXPECT_EQ(stop.wait_for(kStopBound), std::future_status::ready)
        << "the stop waited for the disk";
    EXPECT_TRUE(disk.holdsWrites());
    EXPECT_EQ(entries(home.path("docs")), std::vector<std::string>{"target.bin"})
        << "the temporary file is removed at the stop";
    EXPECT_FALSE(upload.get().completed);

    // The held write ends; nothing queued behind it is written, and the target stays.
    disk.release();
    EXPECT_TRUE(eventually([&] { return disk.writesRunning() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(disk.writesStarted(), 1);
    EXPECT_EQ(readFile(home.path("docs/target.bin")), std::optional<Bytes>(kOld));
    EXPECT_EQ(entries(home.path("docs")), std::vector<std::string>{"target.bin"});
    stop.wait();
}

}  // namespace
}  // namespace velkor::test
