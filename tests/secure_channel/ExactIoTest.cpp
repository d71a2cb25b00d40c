/*
 * Exercises CryptoSocket's exact send and receive paths: framed writes (a 4-byte little-endian
 * length, then AES ciphertext) and records (ciphertext only), the read-ahead and queue that serve
 * later reads, peeking, timeouts, the viewer trace on standard error and the options set on taken
 * descriptors. Small helpers build deterministic payloads, read or write the peer descriptor
 * directly and encode lengths, so tests can compare what goes on the wire with what CryptoSocket
 * returns. Most tests use a SecurePair whose key exchange must succeed before any traffic. Large
 * transfers put the writer on its own thread so neither end blocks on a full socket buffer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "SecureChannelPeer.h"
#include "WaitUntil.h"
#include "secure_channel/CryptoSocket.h"
#include "secure_channel/Cryptopp.h"

using namespace velkor::secure_channel;
using velkor::test::ChannelLogCapture;
using velkor::test::LoopbackPair;
using velkor::test::SecurePair;

namespace {

// Deterministic bytes that differ per seed. Seed shifts every byte by 7, and the i / 251 term
// breaks the 256-byte period that i * 31 alone would have, so misplaced chunks of long payloads do
// not compare equal. For example, pattern(3) is 0, 31, 62.
std::string pattern(size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    }
    return s;
}

// Loops because a stream read may return fewer bytes than asked. End of stream or an error stops
// early, and the result is shortened to what arrived, so a short wire shows up as a length
// mismatch.
std::string rawRead(int fd, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out.data() + got, n - got);
        if (r <= 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
}

// The "<failed>" marker lets one EXPECT_EQ cover both failure and wrong bytes. peek is passed
// straight through as RecvExact's last argument.
std::string recvFramed(CryptoSocket& s, size_t n, int peek = 0) {
    std::string out(n, '\0');
    if (!s.RecvExact(out.data(), static_cast<unsigned>(n), kFrameFlags, peek)) {
        return "<failed>";
    }
    return out;
}

// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. The ASSERT only leaves
// this helper, not the calling test.
void rawWrite(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Least significant byte first, as the frame header expects: 10 becomes "\x0A\x00\x00\x00".
std::string u32le(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>(v >> (8 * i));
    }
    return s;
}

// Each test starts with both ends holding an agreed key. A failed exchange stops the test before
// its body runs.
class ExactIo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.exchange()); }
    SecurePair s;
};

}  // namespace

// Reads 4 + 10 bytes raw from the peer descriptor to see the frame exactly as sent. The expected
// ciphertext comes from the client's own crypto, and the same 10 ciphertext bytes must appear
// again for the record, so each send encrypts from the same starting state.
TEST_F(ExactIo, FrameAndRecordBytesOnTheWire) {
    const std::string payload = "0123456789";
    ASSERT_TRUE(s.client.SendExact(payload.data(), 10, kFrameFlags));
    const std::string frame = rawRead(s.pair.server(), 14);
    EXPECT_EQ(frame.substr(0, 4), std::string("\x0A\x00\x00\x00", 4));
    char expected[10];
    s.client.getCrypto()->AESEncryptString(expected, payload.data(), 10);
    EXPECT_EQ(frame.substr(4), std::string(expected, 10));

    ASSERT_TRUE(s.client.SendExact(payload.data(), 10, kRecordFlags));
    EXPECT_EQ(rawRead(s.pair.server(), 10), std::string(expected, 10));
}

// Two 5-byte records read as one 10-byte record decrypt from the IV only once, so the second half
// comes out wrong. Reading with the same sizes that were sent returns both records intact.
TEST_F(ExactIo, EachRecordRestartsFromTheIv) {
    ASSERT_TRUE(s.client.SendExact("abcde", 5, kRecordFlags));
    ASSERT_TRUE(s.client.SendExact("fghij", 5, kRecordFlags));
    char ten[10];
    ASSERT_TRUE(s.server.RecvExact(ten, 10, kRecordFlags, 0));
    EXPECT_NE(std::string(ten, 10), "abcdefghij");

    ASSERT_TRUE(s.client.SendExact("abcde", 5, kRecordFlags));
    ASSERT_TRUE(s.client.SendExact("fghij", 5, kRecordFlags));
    char five[5];
    ASSERT_TRUE(s.server.RecvExact(five, 5, kRecordFlags, 0));
    EXPECT_EQ(std::string(five, 5), "abcde");
    ASSERT_TRUE(s.server.RecvExact(five, 5, kRecordFlags, 0));
    EXPECT_EQ(std::string(five, 5), "fghij");
}

// Sizes sit at and around 8192 bytes, plus one well above it. Each size sends a record and then a
// frame, and they are read back in that order.
TEST_F(ExactIo, RecordsAndFramesAcrossTheStagingSize) {
    for (size_t n : {1u, 8191u, 8192u, 8193u, 9000u, 70000u}) {
        const std::string data = pattern(n, static_cast<int>(n));
        auto writer = std::async(std::launch::async, [&] {
            return s.client.SendExact(data.data(), static_cast<unsigned>(n), kRecordFlags) &&
                   s.client.SendExact(data.data(), static_cast<unsigned>(n), kFrameFlags);
        });
        std::string record(n, '\0');
        ASSERT_TRUE(s.server.RecvExact(record.data(), static_cast<unsigned>(n), kRecordFlags, 0));
        EXPECT_EQ(record, data) << "record " << n;
        EXPECT_EQ(recvFramed(s.server, n), data) << "frame " << n;
        ASSERT_TRUE(writer.get());
    }
}

// The whole 14-byte frame is taken off the socket on the first read. The second read must come
// from what was kept, and the third finds only the closed stream.
TEST_F(ExactIo, SplitReadOfOneFrameDoesNotTouchTheSocketAgain) {
    ASSERT_TRUE(s.client.SendExact("0123456789", 10, kFrameFlags));
    s.pair.closeClient();  // a second socket read would see end of stream
    EXPECT_EQ(recvFramed(s.server, 3), "012");
    EXPECT_EQ(recvFramed(s.server, 7), "3456789");
    EXPECT_EQ(recvFramed(s.server, 1), "<failed>");
}

// The zero-length frame contributes nothing. The first read takes "abc" plus "de" from the next
// frame, and the second read finishes that frame and the one after it.
TEST_F(ExactIo, ReadsSpanFramesAndSkipEmptyOnes) {
    ASSERT_TRUE(s.client.SendExact("abc", 3, kFrameFlags));
    ASSERT_TRUE(s.client.SendExact("", 0, kFrameFlags));
    ASSERT_TRUE(s.client.SendExact("defg", 4, kFrameFlags));
    ASSERT_TRUE(s.client.SendExact("hijkl", 5, kFrameFlags));
    EXPECT_EQ(recvFramed(s.server, 5), "abcde");
    EXPECT_EQ(recvFramed(s.server, 7), "fghijkl");
}

// A peek of 4 returns the bytes but leaves them queued, so the next normal read returns the same
// four.
TEST_F(ExactIo, PeekLeavesTheBytesQueued) {
    ASSERT_TRUE(s.client.SendExact("peekaboo", 8, kFrameFlags));
    EXPECT_EQ(recvFramed(s.server, 4, 1), "peek");
    EXPECT_EQ(recvFramed(s.server, 4, 0), "peek");
    EXPECT_EQ(recvFramed(s.server, 4, 0), "aboo");
}

// Twelve 8000-byte frames total 96000 bytes, which the single read below must receive in order.
TEST_F(ExactIo, QueueGrowsAndKeepsOrder) {
    std::string all;
    auto writer = std::async(std::launch::async, [&] {
        bool ok = true;
        for (int i = 0; i < 12; ++i) {
            const std::string chunk = pattern(8000, i);
            ok = ok && s.client.SendExact(chunk.data(), 8000, kFrameFlags);
        }
        return ok;
    });
    for (int i = 0; i < 12; ++i) {
        all += pattern(8000, i);
    }
    // One read of more than the initial capacity forces growth with nothing dequeued yet.
    ChannelLogCapture log;
    EXPECT_EQ(recvFramed(s.server, 96000), all);
    ASSERT_TRUE(writer.get());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>(
                  {"!m_pCryptqueue->Enqueue(m_lpRecvCryptBuf2, iTotalBufferBytesRecv)"}))
        << "one refusal, from 80000 to 160000 bytes";
}

// However the stream of frames is cut into pieces on its way and however it is read, the reader
// gets the sender's bytes in order, each frame decrypted from the IV.
TEST(ExactIoChunking, AnyCuttingOfTheStreamGivesTheSameBytes) {
    // First a transfer's run of frames, which large reads ahead cut at every 64 KiB.
    std::vector<std::size_t> frameSizes(40, 4096);
    // Forty 4096-byte frames, then a mix that includes a 1-byte frame, an empty frame, sizes
    // around 8192 and a 70000-byte frame.
    frameSizes.insert(frameSizes.end(), {4096, 1, 0, 17, 4096, 8192, 9000, 70000, 4096, 5});
    struct Case {
        const char* what;
        std::size_t piece;  // bytes per write on the wire
        std::size_t read;   // bytes per framed read
    };
    // piece 0 stands for writing the whole stream at once (see below). Reads of 13 or 1 bytes
    // never line up with frame boundaries.
    const Case cases[] = {
        {"byte by byte", 1, 4096},
        {"frame-sized pieces", 4 + 4096, 4096},
        {"odd pieces, odd reads", 7, 13},
        {"odd large pieces", 65537, 4096},
        {"one piece, single-byte reads", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecurePair p;
        ASSERT_TRUE(p.exchange());
        std::string plain;
        std::string wire;
        // Builds the wire by hand, each frame encrypted separately with the client's crypto, so
        // the server alone parses the stream and the pieces can be cut anywhere.
        for (std::size_t i = 0; i < frameSizes.size(); ++i) {
            const std::string payload = pattern(frameSizes[i], static_cast<int>(i));
            std::string cipher(payload.size(), '\0');
            p.client.getCrypto()->AESEncryptString(cipher.data(), payload.data(),
                                                   static_cast<unsigned>(payload.size()));
            wire += u32le(static_cast<std::uint32_t>(payload.size())) + cipher;
            plain += payload;
        }
        // The reader runs on its own thread while the main thread writes the pieces. The last read
        // is shortened to the bytes still due, so the total read equals plain.size().
        auto reader = std::async(std::launch::async, [&] {
            std::string got;
            std::vector<char> buf(c.read);
            while (got.size() < plain.size()) {
                const std::size_t n = std::min(c.read, plain.size() - got.size());
                if (!p.server.RecvExact(buf.data(), static_cast<unsigned>(n), kFrameFlags, 0)) {
                    return got + "<failed>";
                }
                got.append(buf.data(), n);
            }
            return got;
        });
        const std::size_t piece = c.piece == 0 ? wire.size() : c.piece;
        for (std::size_t at = 0; at < wire.size(); at += piece) {
            rawWrite(p.pair.client(), wire.substr(at, piece));
        }
        // A reader still blocked after the bound would hang get(). Shutting down the server end
        // ends its read so the failure can be reported.
        if (reader.wait_for(velkor::test::kWaitBound) != std::future_status::ready) {
            ::shutdown(p.pair.server(), SHUT_RDWR);
            ADD_FAILURE() << "the reader still waits after the whole stream arrived";
        }
        const std::string got = reader.get();
        EXPECT_EQ(got.size(), plain.size());
        EXPECT_TRUE(got == plain) << "the bytes differ";
    }
}

// Each announced length is cut after 10 bytes. The expected log line depends on the size: lengths
// up to 8192 give one line and larger lengths give the other, whether the read asks for 1 byte or
// the whole frame.
TEST(ExactIoCutFrames, PeerClosingInsideAFrameFailsTheReadWithTheLineOfItsSize) {
    const struct {
        std::uint32_t announced;
        std::size_t read;  // a read of the whole frame takes it straight from the read-ahead
        const char* line;
    } cases[] = {
        {100, 1, "ReadExactTimeout() 2 error"},  {100, 100, "ReadExactTimeout() 2 error"},
        {8192, 1, "ReadExactTimeout() 2 error"}, {8193, 1, "ReadExactTimeout error"},
        {9000, 1, "ReadExactTimeout error"},     {9000, 9000, "ReadExactTimeout error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.announced << " read " << c.read);
        SecurePair p;
        ASSERT_TRUE(p.exchange());
        ChannelLogCapture log;
        // A whole frame first, so the cut frame's length is read ahead with it.
        ASSERT_TRUE(p.client.SendExact("a", 1, kFrameFlags));
        // The header announces c.announced bytes but only 10 follow before the close, so the frame
        // can never be completed.
        rawWrite(p.pair.client(), u32le(c.announced) + std::string(10, 'x'));
        p.pair.closeClient();
        EXPECT_EQ(recvFramed(p.server, 1), "a");
        EXPECT_EQ(recvFramed(p.server, c.read), "<failed>");
        EXPECT_TRUE(log.contains(c.line));
        // Exactly one log line, so the failure is reported once and not again by each layer.
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

// With nothing sent before the close, a framed read fails and logs, a record read returns false,
// and a raw exact read returns 0 for end of stream instead of -1.
TEST_F(ExactIo, PeerClosingBeforeAFrameOrARecord) {
    ChannelLogCapture log;
    s.pair.closeClient();
    EXPECT_EQ(recvFramed(s.server, 1), "<failed>");
    EXPECT_TRUE(log.contains("ReadExactTimeout() error"));
    char buf[4];
    EXPECT_FALSE(s.server.RecvExact(buf, 4, kRecordFlags, 0));
    EXPECT_EQ(s.server.ReadExactTimeout(s.pair.server(), buf, 4, 1000), 0);
}

// The header alone must fail the read. No payload is sent, and the read may not wait for or set
// aside room for nearly 4 GiB.
TEST_F(ExactIo, OversizedFrameIsRefusedNotAllocated) {
    ChannelLogCapture log;
    rawWrite(s.pair.client(), u32le(0xFFFFFFF0u));
    EXPECT_EQ(recvFramed(s.server, 1), "<failed>");
    EXPECT_EQ(log.lines().size(), 1u);
}

// 3 MiB is above the read-ahead and staging sizes but below kMaxFrameLength, so the frame must
// pass intact.
TEST_F(ExactIo, LargeFrameBelowTheLimitPassesThroughTemporaryBuffers) {
    const std::string big = pattern(3 * 1024 * 1024, 5);
    auto writer = std::async(std::launch::async, [&] {
        return s.client.SendExact(big.data(), static_cast<unsigned>(big.size()), kFrameFlags);
    });
    EXPECT_EQ(recvFramed(s.server, big.size()), big);
    ASSERT_TRUE(writer.get());
}

// The buffer holds 8 payload bytes plus 4 more. SendRFBChannel is given all 12, returns 1, and the
// receiver reads back the 8 payload bytes as a frame.
TEST_F(ExactIo, ChannelFramesAndPlainHelpers) {
    char payload[8 + 4] = "channel!";
    ASSERT_EQ(s.client.SendRFBChannel(payload, 12), 1);
    EXPECT_EQ(recvFramed(s.server, 8), "channel!");

    char plain[] = "raw";
    // SendRFBDES returns the byte count and puts the bytes on the wire unencrypted, as the raw
    // read shows.
    EXPECT_EQ(s.client.SendRFBDES(plain, 3), 3);
    EXPECT_EQ(rawRead(s.pair.server(), 3), "raw");

    char cipher[5], out[5];
    s.client.getCrypto()->AESEncryptString(cipher, "hello", 5);
    // RecvExactData decrypts the ciphertext it is given into out, with no socket involved.
    EXPECT_TRUE(s.server.RecvExactData(cipher, out, 5, 0, 0));
    EXPECT_EQ(std::string(out, 5), "hello");
}

// The server echoes every frame while the client writes on one thread and reads on another, so
// each socket has one reader and one writer active at the same time.
TEST_F(ExactIo, OneReaderAndOneWriterAtOnce) {
    constexpr int kFrames = 200;
    auto echo = std::async(std::launch::async, [&] {
        for (int i = 0; i < kFrames; ++i) {
            std::string f = recvFramed(s.server, 1000);
            if (!s.server.SendExact(f.data(), 1000, kFrameFlags)) {
                return false;
            }
        }
        return true;
    });
    auto writer = std::async(std::launch::async, [&] {
        bool ok = true;
        for (int i = 0; i < kFrames; ++i) {
            const std::string f = pattern(1000, i);
            ok = ok && s.client.SendExact(f.data(), 1000, kFrameFlags);
        }
        return ok;
    });
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(recvFramed(s.client, 1000), pattern(1000, i)) << i;
    }
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(echo.get());
}

// Six bytes of the first frame ("-bytes") are still queued when the server is moved to a new
// descriptor. The "fresh" read after the new key exchange shows they were dropped.
TEST_F(ExactIo, NewDescriptorDropsBytesQueuedFromTheOldConnection) {
    ASSERT_TRUE(s.client.SendExact("stale-bytes", 11, kFrameFlags));
    EXPECT_EQ(recvFramed(s.server, 5), "stale");

    LoopbackPair next;
    CryptoSocket peer;
    s.server.setSocket(next.server());
    peer.setSocket(next.client());
    auto accepting = std::async(std::launch::async, [&] {
        return peer.CryptInit(BLASTSOCK_CRYPT_CREATEAESKEY, nullptr, nullptr);
    });
    ASSERT_TRUE(s.server.CryptInit(BLASTSOCK_CRYPT_RECVAESKEY, nullptr, nullptr));
    ASSERT_TRUE(accepting.get());
    ASSERT_TRUE(peer.SendExact("fresh", 5, kFrameFlags));
    EXPECT_EQ(recvFramed(s.server, 5), "fresh");
}

// Standard error of this process while alive: the bytes written to it, once stopped.
class StandardErrorCapture {
public:
    // Standard error is pointed at the pipe's write end, and the original descriptor is kept in
    // saved_ for stop(). O_CLOEXEC keeps the pipe out of any child process.
    StandardErrorCapture() {
        EXPECT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(pipe_[1], STDERR_FILENO);
    }
    ~StandardErrorCapture() { stop(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;

    // The bytes written so far, once there are at least n of them or the wait bound has passed.
    std::string waitFor(std::size_t n) {
        // Polls in 50 ms steps, so a deadline passing while nothing is written still ends the
        // loop. The text can hold more than n bytes if one read brings more.
        const auto deadline = std::chrono::steady_clock::now() + velkor::test::kWaitBound;
        while (text_.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{pipe_[0], POLLIN, 0};
            char buf[4096];
            if (::poll(&ready, 1, 50) > 0) {
                const ssize_t r = ::read(pipe_[0], buf, sizeof buf);
                if (r > 0) {
                    text_.append(buf, static_cast<std::size_t>(r));
                }
            }
        }
        return text_;
    }
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Restores the original standard error first and closes both copies of the write end, so the
    // read loop below ends at end of file. Setting saved_ to -1 makes later calls, including the
    // destructor's, just return the text.
    std::string stop() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            ::close(pipe_[1]);
            saved_ = -1;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0) {
                text_.append(buf, static_cast<size_t>(n));
            }
            ::close(pipe_[0]);
        }
        return text_;
    }

private:
    // Read end, then write end, as pipe2 fills them.
    int pipe_[2] = {-1, -1};
    int saved_ = -1;
    std::string text_;
};

TEST(ExactIoViewerTrace, OneNewlinePerExactReadOnStandardError) {
    const struct {
        const char* name;
        std::function<void(SecurePair&)> run;
        // Expected newline count: one per exact read. A frame costs two, one for its length and
        // one for its payload, so an empty frame followed by a 3-byte frame costs four.
        size_t newlines;
    } cases[] = {
        {"record",
         [](SecurePair& p) {
             ASSERT_TRUE(p.client.SendExact("0123456789", 10, kRecordFlags));
             char buf[10];
             ASSERT_TRUE(p.server.RecvExact(buf, 10, kRecordFlags, 0));
         },
         1},
        {"frame: its length and its payload",
         [](SecurePair& p) {
             ASSERT_TRUE(p.client.SendExact("0123456789", 10, kFrameFlags));
             EXPECT_EQ(recvFramed(p.server, 10), "0123456789");
         },
         2},
        {"frame read in two parts",
         [](SecurePair& p) {
             ASSERT_TRUE(p.client.SendExact("0123456789", 10, kFrameFlags));
             EXPECT_EQ(recvFramed(p.server, 3), "012");
             EXPECT_EQ(recvFramed(p.server, 7), "3456789");
         },
         2},
        {"empty frame, then a frame",
         [](SecurePair& p) {
             ASSERT_TRUE(p.client.SendExact("", 0, kFrameFlags));
             ASSERT_TRUE(p.client.SendExact("abc", 3, kFrameFlags));
             EXPECT_EQ(recvFramed(p.server, 3), "abc");
         },
         4},
        {"frame larger than one read ahead",
         [](SecurePair& p) {
             const std::string big = pattern(kReadAheadSize + 1000, 3);
             auto writer = std::async(std::launch::async, [&] {
                 return p.client.SendExact(big.data(), static_cast<unsigned>(big.size()),
                                           kFrameFlags);
             });
             EXPECT_EQ(recvFramed(p.server, big.size()), big);
             EXPECT_TRUE(writer.get());
         },
         2},
        {"exact read of no bytes",
         [](SecurePair& p) {
             // A zero-length exact read returns 1 and still writes one newline.
             EXPECT_EQ(p.server.ReadExactTimeout(p.pair.server(), nullptr, 0, 10), 1);
         },
         1},
    };
    ChannelLogCapture log;  // the channel's log lines stay off standard error
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SecurePair p;
        ASSERT_TRUE(p.exchange());
        p.server.setViewerTrace(true);
        // Created after the exchange, so only the traffic in c.run is counted.
        StandardErrorCapture err;
        c.run(p);
        p.server.setSocket(p.server.getSocket());  // writes the newlines still pending
        EXPECT_EQ(err.stop(), std::string(c.newlines, '\n'));
    }
}

// The first frame adds two newlines and the second, already read ahead, two more. That makes four
// while the reader waits for the third frame, and six once it is read.
TEST(ExactIoViewerTrace, IsOnStandardErrorWhileTheReaderWaits) {
    ChannelLogCapture log;
    SecurePair p;
    ASSERT_TRUE(p.exchange());
    p.server.setViewerTrace(true);
    StandardErrorCapture err;
    ASSERT_TRUE(p.client.SendExact("abc", 3, kFrameFlags));
    ASSERT_TRUE(p.client.SendExact("def", 3, kFrameFlags));
    EXPECT_EQ(recvFramed(p.server, 3), "abc");
    // The second frame is read ahead already; the third is not sent yet, so the reader waits.
    auto reader = std::async(std::launch::async, [&] {
        std::string got = recvFramed(p.server, 3);
        return got + recvFramed(p.server, 3);
    });
    EXPECT_EQ(err.waitFor(4), std::string(4, '\n'));
    ASSERT_TRUE(p.client.SendExact("ghi", 3, kFrameFlags));
    EXPECT_EQ(reader.get(), "defghi");
    p.server.setSocket(p.server.getSocket());
    EXPECT_EQ(err.stop(), std::string(6, '\n'));
}

TEST(ExactIoTimeouts, ZeroLengthNeedsNoIo) {
    CryptoSocket s;
    // Zero-length calls return 1 without touching the descriptor, so -1 is never used.
    EXPECT_EQ(s.ReadExactTimeout(-1, nullptr, 0, 10), 1);
    EXPECT_EQ(s.WriteExactTimeout(-1, nullptr, 0, 10), 1);
}

TEST(ExactIoTimeouts, WouldBlockWaitsTimeOut) {
    ChannelLogCapture log;
    LoopbackPair pair;
    CryptoSocket s;
    ::fcntl(pair.client(), F_SETFL, ::fcntl(pair.client(), F_GETFL) | O_NONBLOCK);
    char buf[4];
    errno = 0;
    EXPECT_EQ(s.ReadExactTimeout(pair.client(), buf, 4, 50), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_TRUE(log.contains("select timeout"));

    // Nobody reads the other side, so the send buffer fills and the write waits.
    const std::string chunk(1 << 20, 'x');
    int r = 1;
    // Up to 64 writes of 1 MiB. The loop stops at the first write that does not return 1, which
    // must be the time-out once the socket buffers fill.
    for (int i = 0; i < 64 && r == 1; ++i) {
        errno = 0;
        r = s.WriteExactTimeout(pair.client(), chunk.data(), static_cast<int>(chunk.size()), 50);
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

TEST(ExactIoTimeouts, APeerThatStopsReadingTimesTheWriteOutOnABlockingSocketToo) {
    // The links are blocking sockets: a full send buffer must still end in the time-out, not in
    // a write that waits for the peer for ever, nor in one that spins because an urgent byte of
    // the peer reports the socket ready while it has no room.
    for (const bool urgentByte : {false, true}) {
        SCOPED_TRACE(urgentByte ? "an urgent byte pending" : "nothing pending");
        LoopbackPair pair;
        if (urgentByte) {
            // Sends an out-of-band byte toward the writing end and waits until poll reports it
            // there, so the urgent case really has one pending.
            ASSERT_EQ(::send(pair.server(), "!", 1, MSG_OOB), 1);
            pollfd arrived{pair.client(), POLLPRI, 0};
            ASSERT_EQ(::poll(&arrived, 1, static_cast<int>(velkor::test::kWaitBound.count())), 1);
        }
        CryptoSocket s;
        const std::string chunk(1 << 20, 'x');
        // Writes on another thread so a write that never returns can be detected here instead of
        // hanging the test.
        auto written = std::async(std::launch::async, [&] {
            int r = 1;
            for (int i = 0; i < 64 && r == 1; ++i) {
                errno = 0;
                r = s.WriteExactTimeout(pair.client(), chunk.data(), static_cast<int>(chunk.size()),
                                        50);
            }
            return std::make_pair(r, errno);
        });
        const bool ended = written.wait_for(velkor::test::kWaitBound) == std::future_status::ready;
        // Shutting down the writing end ends a stuck write, so get() can return.
        if (!ended) {
            ::shutdown(pair.client(), SHUT_RDWR);
        }
        ASSERT_TRUE(ended) << "the write waited past its time-out";
        EXPECT_EQ(written.get(), std::make_pair(-1, ETIMEDOUT));
    }
}

TEST(ExactIoTimeouts, WritingToAClosedPeerFailsWithoutSignal) {
    LoopbackPair pair;
    CryptoSocket s;
    s.setSocket(pair.client());
    pair.closeServer();
    const std::string chunk(65536, 'x');
    bool failed = false;
    // The first sends may still succeed into the socket buffers after the peer closed. Up to 100
    // sends of 64 KiB give the failure time to surface.
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !s.SendExact(chunk.data(), static_cast<unsigned>(chunk.size()), kRecordFlags);
    }
    EXPECT_TRUE(failed);  // and the process is still here
}

TEST_F(ExactIo, RecordReadsLeaveFollowingBytesOnTheDescriptor) {
    // A key exchange or a raw read may follow a record on the same descriptor, so a record read
    // must not consume anything past its own bytes.
    ASSERT_TRUE(s.client.SendExact("rec01", 5, kRecordFlags));
    rawWrite(s.pair.client(), "RAW");
    char record[5];
    ASSERT_TRUE(s.server.RecvExact(record, 5, kRecordFlags, 0));
    EXPECT_EQ(std::string(record, 5), "rec01");
    char raw[3];
    ASSERT_EQ(s.server.ReadExactTimeout(s.pair.server(), raw, 3, 1000), 1);
    EXPECT_EQ(std::string(raw, 3), "RAW");
}

namespace {

// Bytes waiting on the descriptor, unread.
int pendingBytes(int fd) {
    // Stays 0 if the ioctl fails, which reads as nothing pending.
    int n = 0;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

// Waits until at least n bytes wait on the descriptor; false after a generous bound.
bool waitPending(int fd, int n) {
    // pollUntil retries the check until it holds or its bound passes.
    return velkor::test::pollUntil([&] { return pendingBytes(fd) >= n; });
}

}  // namespace

TEST(ExactIoReadAhead, BytesReadAheadOfAFrameServeEveryLaterReadPath) {
    // Frames read ahead in chunks; whatever follows the frame on the wire must reach the next
    // read, whichever way it reads. The sender closes afterwards, so a lost byte shows as the
    // end of the stream.
    struct Case {
        const char* what;
        std::function<void(SecurePair&)> send;         // after the frame
        std::function<std::string(SecurePair&)> read;  // after the frame was read
        std::string expected;
    };
    // Each case writes something after the frame and then reads it back by a different path. Every
    // path must first see the bytes already read ahead.
    const Case cases[] = {
        {"raw exact read", [](SecurePair& p) { rawWrite(p.pair.client(), "RAW-BYTES"); },
         [](SecurePair& p) {
             char raw[9];
             return p.server.ReadExactTimeout(p.pair.server(), raw, 9, 1000) == 1
                        ? std::string(raw, 9)
                        : "<failed>";
         },
         "RAW-BYTES"},
        {"record",
         [](SecurePair& p) { ASSERT_TRUE(p.client.SendExact("record-01", 9, kRecordFlags)); },
         [](SecurePair& p) {
             char record[9];
             return p.server.RecvExact(record, 9, kRecordFlags, 0) ? std::string(record, 9)
                                                                   : "<failed>";
         },
         "record-01"},
        {"plain mode", [](SecurePair& p) { rawWrite(p.pair.client(), "PLAIN"); },
         [](SecurePair& p) {
             char plain[5];
             // With no cipher, the framed read of 5 is expected to return the 5 bytes written raw,
             // with no length header.
             const bool ok = p.server.CryptInit(BLASTSOCK_NO_CRYPT, nullptr, nullptr) &&
                             p.server.RecvExact(plain, 5, kFrameFlags, 0);
             return ok ? std::string(plain, 5) : "<failed>";
         },
         "PLAIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecurePair p;
        ASSERT_TRUE(p.exchange());
        ASSERT_TRUE(p.client.SendExact("frame", 5, kFrameFlags));
        c.send(p);
        // Waits until the frame's 4 + 5 bytes and the following bytes all sit on the descriptor,
        // so the frame read can take them in one read-ahead before the close.
        ASSERT_TRUE(waitPending(p.pair.server(), 4 + 5 + static_cast<int>(c.expected.size())));
        p.pair.closeClient();
        EXPECT_EQ(recvFramed(p.server, 5), "frame");
        EXPECT_EQ(c.read(p), c.expected);
    }
}

// The client's public key follows the frame on the wire. The server must take it from the
// read-ahead when it starts its side of the exchange.
TEST_F(ExactIo, KeyExchangeAfterAFrameReadsTheBytesReadAhead) {
    ASSERT_TRUE(s.client.SendExact("before", 6, kFrameFlags));
    // The client asks for a new key at once; its public key lies behind the frame on the wire.
    auto connecting = std::async(std::launch::async, [&] {
        return s.client.CryptInit(BLASTSOCK_CRYPT_RECVAESKEY, nullptr, nullptr);
    });
    // Waits until the frame and the whole public key blob have arrived before the client's write
    // side is shut.
    ASSERT_TRUE(waitPending(s.pair.server(), 4 + 6 + static_cast<int>(kPublicKeyBlobSize)));
    // Nothing more comes from the client until it has its key: a lost byte shows as the end of
    // the stream.
    ::shutdown(s.pair.client(), SHUT_WR);
    EXPECT_EQ(recvFramed(s.server, 6), "before");
    const bool accepted = s.server.CryptInit(BLASTSOCK_CRYPT_CREATEAESKEY, nullptr, nullptr);
    if (!accepted) {
        ::shutdown(s.pair.server(), SHUT_RDWR);  // the client stops waiting for its key
    }
    EXPECT_TRUE(accepted);
    ASSERT_EQ(connecting.get(), accepted);
    // Both ends hold the new key.
    char probe[5];
    s.client.getCrypto()->AESEncryptString(probe, "after", 5);
    char back[5];
    s.server.getCrypto()->AESDecryptString(back, probe, 5);
    EXPECT_EQ(std::string(back, 5), "after");
}

// The 64 MiB frame must pass. A header announcing one byte more is refused, and the log names both
// numbers.
TEST_F(ExactIo, FrameAtTheLimitPassesAndOneByteMoreIsRefused) {
    ChannelLogCapture log;
    const std::string largest = pattern(kMaxFrameLength, 3);
    auto writer = std::async(std::launch::async, [&] {
        return s.client.SendExact(largest.data(), kMaxFrameLength, kFrameFlags);
    });
    std::string in(kMaxFrameLength, '\0');
    ASSERT_TRUE(s.server.RecvExact(in.data(), kMaxFrameLength, kFrameFlags, 0));
    EXPECT_TRUE(in == largest);
    ASSERT_TRUE(writer.get());

    rawWrite(s.pair.client(), u32le(kMaxFrameLength + 1));
    EXPECT_EQ(recvFramed(s.server, 1), "<failed>");
    EXPECT_TRUE(log.contains("frame length 67108865 exceeds the limit of 67108864 bytes"));
}

TEST_F(ExactIo, AnnouncedLengthCostsMemoryOnlyAsItsBytesArrive) {
    // Under an address-space limit far below the announced length, a header and a few bytes
    // must fail as a cut frame does, not as an allocation would.
    rawWrite(s.pair.client(), u32le(kMaxFrameLength) + std::string(100, 'x'));
    s.pair.closeClient();
    // The address-space limit is set only in the child. The test process keeps its own limit, and
    // the child leaves through _exit so the test framework's state is not torn down twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first field of /proc/self/statm is the process's total size in pages. The limit
        // becomes that size plus 16 MiB, far below the 64 MiB that is announced.
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(statm);
        }
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::getpagesize()) +
                            rlim_t{16} * 1024 * 1024;
        const rlimit limit{room, room};
        // Exit 2 means the limit could not be set. Exit 3 means the read succeeded, and exit 0
        // means it failed as a cut frame should.
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(2);
        }
        char one;
        ::_exit(s.server.RecvExact(&one, 1, kFrameFlags, 0) ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An allocation of the announced length under the limit would throw. Left uncaught, that ends
    // the child by signal, which this check reports.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExactIoSockets, TakenDescriptorsSendSmallWritesWithoutDelay) {
    // A reply written as two sends must not wait for the peer's delayed acknowledgement.
    LoopbackPair pair;
    // Taking either end of the loopback pair must turn TCP_NODELAY on.
    for (int descriptor : {pair.client(), pair.server()}) {
        CryptoSocket socket;
        socket.setSocket(descriptor);
        int on = 0;
        socklen_t length = sizeof on;
        ASSERT_EQ(::getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
        EXPECT_EQ(on, 1);
    }
    // A descriptor that is no TCP socket is taken all the same and carries frames.
    int ends[2];
    // A Unix socket pair has no TCP options to set, yet setSocket must still take it and carry
    // frames.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    CryptoSocket writer;
    CryptoSocket reader;
    writer.setSocket(ends[0]);
    reader.setSocket(ends[1]);
    // Both ends run without a cipher, so no key exchange is needed before the frame.
    ASSERT_TRUE(writer.CryptInit(BLASTSOCK_NO_CRYPT, nullptr, nullptr));
    ASSERT_TRUE(reader.CryptInit(BLASTSOCK_NO_CRYPT, nullptr, nullptr));
    ASSERT_TRUE(writer.SendExact("abc", 3, kFrameFlags));
    char buf[3];
    ASSERT_TRUE(reader.RecvExact(buf, 3, kFrameFlags, 0));
    EXPECT_EQ(std::string(buf, 3), "abc");
    ::close(ends[0]);
    ::close(ends[1]);
}
