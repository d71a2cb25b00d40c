#include "viewer/connections/WriteBehind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FailingDiskTest.h"
#include "WaitUntil.h"

namespace velkor::viewer {
namespace {

std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    }
    return s;
}

class WriteBehindTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/velkor-write-behind-XXXXXX";
        fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        path = name;
    }
    void TearDown() override {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::string content() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Hands the bytes over in pieces of the given size; false when a piece was refused.
    static bool put(WriteBehind& writer, const std::string& bytes, std::size_t piece) {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t n = std::min(piece, bytes.size() - at);
            char* into = writer.space(n);
            if (into == nullptr) {
                return false;
            }
            std::memcpy(into, bytes.data() + at, n);
            if (!writer.commit(n)) {
                return false;
            }
        }
        return true;
    }

    int fd = -1;
    std::string path;
};

// The file holds exactly the bytes handed over, in order, whatever the pieces and however many
// blocks the writer thread had to catch up with.
TEST_F(WriteBehindTest, FileHoldsEveryPieceInOrder) {
    const struct {
        std::size_t size;
        std::size_t piece;
    } cases[] = {
        {0, 4096},
        {1, 4096},
        {WriteBehind::kMaxPiece, 4096},
        {WriteBehind::kMaxPiece + 1, 4096},
        {3 * WriteBehind::kMaxPiece + 17, 4093},
        {12 * WriteBehind::kMaxPiece + 5, 4096},
        {2 * WriteBehind::kMaxPiece, WriteBehind::kMaxPiece},
        {WriteBehind::kMaxPiece + 3, WriteBehind::kMaxPiece - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes in pieces of " << c.piece);
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        const std::string bytes = patterned(c.size);
        WriteBehind writer(fd);
        ASSERT_TRUE(put(writer, bytes, c.piece));
        ASSERT_TRUE(writer.finish());
        EXPECT_TRUE(content() == bytes) << "the file holds " << content().size() << " bytes";
    }
}

// A write that fails is reported with its errno, at the latest by finish; once the writer has
// fallen behind by its queue, the content still arriving is refused instead of being gathered.
TEST_F(WriteBehindTest, FailedWriteIsReportedAndStopsTheContent) {
    const int readOnly = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    {
        WriteBehind writer(readOnly);
        ASSERT_TRUE(put(writer, "short", 5));
        errno = 0;
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(errno, EBADF);
    }
    {
        WriteBehind writer(readOnly);
        errno = 0;
        EXPECT_FALSE(put(writer, patterned(64 * WriteBehind::kMaxPiece), 4096));
        EXPECT_EQ(errno, EBADF);
        EXPECT_FALSE(writer.finish());
    }
    ::close(readOnly);
    EXPECT_EQ(content(), "");
}

// With no thread to write with, every byte handed over is dropped: finish must say so.
TEST_F(WriteBehindTest, WriterThreadThatCannotStartFailsTheContent) {
    pthread_attr_t saved;
    ASSERT_EQ(::pthread_getattr_default_np(&saved), 0);
    pthread_attr_t impossible;
    ::pthread_attr_init(&impossible);
    // A stack larger than the address space: no thread can be made.
    ASSERT_EQ(::pthread_attr_setstacksize(&impossible, std::size_t{1} << 62), 0);
    ASSERT_EQ(::pthread_setattr_default_np(&impossible), 0);
    bool handedOver = true;
    bool finished = true;
    {
        WriteBehind writer(fd);
        handedOver = put(writer, patterned(3 * WriteBehind::kMaxPiece), 4096);
        finished = writer.finish();
    }
    ::pthread_setattr_default_np(&saved);
    ::pthread_attr_destroy(&impossible);
    ::pthread_attr_destroy(&saved);
    EXPECT_FALSE(handedOver);
    EXPECT_FALSE(finished);
}

// A writer held by the disk is not waited for: abandon gives the descriptor to it, it writes
// nothing queued behind the held write and closes the descriptor when that write returns.
TEST_F(WriteBehindTest, AbandonedWriterHeldByTheDiskEndsByItself) {
    test::FailingDisk disk;
    disk.holdWrites();
    const int own = ::dup(fd);
    ASSERT_GE(own, 0);
    {
        WriteBehind writer(own);
        std::thread filling([&] { put(writer, patterned(8 * WriteBehind::kMaxPiece), 4096); });
        ASSERT_TRUE(test::pollUntil([&] { return disk.writesStarted() == 1; }));
        writer.cancel();
        filling.join();
        EXPECT_FALSE(writer.finish());
        EXPECT_FALSE(writer.abandon()) << "the held write was waited for";
    }
    EXPECT_NE(::fcntl(own, F_GETFD), -1) << "closed while the writer still writes to it";
    disk.release();
    EXPECT_TRUE(test::pollUntil([&] { return ::fcntl(own, F_GETFD) == -1 && errno == EBADF; }));
    EXPECT_EQ(disk.writesStarted(), 1);
    EXPECT_EQ(content().size(), WriteBehind::kMaxPiece);
}

}  // namespace
}  // namespace velkor::viewer
