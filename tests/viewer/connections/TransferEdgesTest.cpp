// Transfers whose file changes under them or meets the file-size limit, against the relay on
// loopback: the remote side is never left out of step with the data channel, and a failed write
// leaves neither a temporary file nor a changed old file.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileServiceFixture.h"
#include "platform/ProcessSignals.h"

namespace velkor::test {
namespace {

using Transfer = sim::RelayFileService::Transfer;

// Far more than the loopback socket buffers hold, so the viewer is still sending when the test
// changes the file. Sparse: it costs no disk.
constexpr off_t kLargeSize = off_t{256} * 1024 * 1024;

class ChangingFileTest : public FileServiceFixture {
protected:
    void SetUp() override {
        FileServiceFixture::SetUp();
        ::mkdir(home.path("docs").c_str(), 0755);
        ASSERT_EQ(::truncate(makeFile().c_str(), kLargeSize), 0);
        ASSERT_GE(connect(), 0);
        ASSERT_TRUE(customer.openDataChannel());
    }

    std::string makeFile() {
        writeFile(home.path("docs/big.bin"), "");
        return home.path("docs/big.bin");
    }

    // Asks for the file and reads its status byte and first content frame.
    void startDownload() {
        const auto data = customer.data();
        Bytes request(1, static_cast<char>(viewer::FT_COMMAND_OPEN_FILE_FOR_READ));
        request += sim::RelayFileService::nameField("/docs/big.bin");
        ASSERT_TRUE(data->send(request));
        EXPECT_EQ(data->readFrame(kTimeoutMs), std::optional<Bytes>(Bytes(1, '\0')));
        const auto first = data->readFrame(kTimeoutMs);
        ASSERT_TRUE(first);
        received = first->size();
    }

    std::uint64_t received = 0;
};

TEST_F(ChangingFileTest, FileThatShrinksWhileSentEndsTheDataChannel) {
    SystemLogRecorder log;
    const auto data = customer.data();
    startDownload();
    ASSERT_EQ(::truncate(home.path("docs/big.bin").c_str(), 0), 0);

    // What was already on its way arrives; then the channel ends, short of the announced size.
    while (const auto frame = data->readFrame(kTimeoutMs)) {
        received += frame->size();
    }
    EXPECT_TRUE(data->isClosed());
    EXPECT_LT(received, static_cast<std::uint64_t>(kLargeSize));
    EXPECT_TRUE(
        eventually([] { return viewer::MVFileDataTransfer::getInstance().fdSocket() < 0; }));
    EXPECT_TRUE(log.containsStartingWith("[file shorter than announced="));
    EXPECT_TRUE(log.contains("[file Read Error]"));

    // The command channel and a new data channel serve in step.
    EXPECT_TRUE(customer.request(viewer::FT_COMMAND_GET_DRIVE_LIST).has_value());
    writeFile(home.path("docs/small.txt"), "small");
    const Transfer again = customer.download("/docs/small.txt", 5);
    EXPECT_TRUE(again.completed);
    EXPECT_EQ(again.content, "small");
    EXPECT_EQ(customer.dataChangeFolder("docs"), std::optional<int>(0));
}

TEST_F(ChangingFileTest, FileThatGrowsWhileSentSendsTheAnnouncedSize) {
    const auto data = customer.data();
    startDownload();
    {
        const int fd = ::open(home.path("docs/big.bin").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "grown", 5), 5);
        ::close(fd);
    }
    while (received < static_cast<std::uint64_t>(kLargeSize)) {
        const auto frame = data->readFrame(kTimeoutMs);
        ASSERT_TRUE(frame);
        received += frame->size();
    }
    EXPECT_EQ(received, static_cast<std::uint64_t>(kLargeSize));
    // The next reply is the next thing on the channel: no grown bytes come before it.
    EXPECT_EQ(customer.dataChangeFolder("docs"), std::optional<int>(0));
    EXPECT_EQ(currentDirectory(), "/docs");
}

class DownloadInStepTest : public DataChannelFixture {
protected:
    std::string makeSparse() {
        writeFile(home.path("docs/big.bin"), "");
        return home.path("docs/big.bin");
    }
};

TEST_F(DownloadInStepTest, ALinkDownloadsAsTheSizeItsSizeRequestTold) {
    const Bytes content = patterned(10000);
    writeFile(home.path("target.bin"), content);
    ASSERT_EQ(::symlink("../target.bin", home.path("docs/link.bin").c_str()), 0);
    EXPECT_EQ(customer.changeFolder("docs"), std::optional<int>(0));
    const auto listing = customer.list();
    ASSERT_TRUE(listing);
    const auto link = std::find_if(listing->begin(), listing->end(),
                                   [](const auto& item) { return item.name == "link.bin"; });
    ASSERT_NE(link, listing->end());
    EXPECT_EQ(link->size, std::string("../target.bin").size()) << "the listing gives the link";

    const std::optional<std::uint64_t> told = customer.size("link.bin");
    EXPECT_EQ(told, std::optional<std::uint64_t>(content.size()));
    const Transfer down = customer.download("/docs/link.bin", told.value_or(0));
    EXPECT_TRUE(down.completed);
    EXPECT_EQ(down.content, content);
    // In step: the next reply is the next request's.
    EXPECT_EQ(customer.dataChangeFolder("docs"), std::optional<int>(0));
}

TEST_F(DownloadInStepTest, ContentThatCannotBeSentInFullEndsTheDataChannel) {
    SystemLogRecorder log;
    ASSERT_EQ(::truncate(makeSparse().c_str(), off_t{64} * 1024 * 1024), 0);
    const auto data = customer.data();
    // A request queued behind the download: on a cut stream it must never be served.
    Bytes requests(1, static_cast<char>(viewer::FT_COMMAND_OPEN_FILE_FOR_READ));
    requests += sim::RelayFileService::nameField("/docs/big.bin");
    requests += Bytes(1, static_cast<char>(viewer::FT_COMMAND_CHANGE_DIRECTORY));
    requests += sim::RelayFileService::nameField("docs");
    ASSERT_TRUE(data->send(requests));
    EXPECT_EQ(data->readFrame(kTimeoutMs), std::optional<Bytes>(Bytes(1, '\0')));
    ASSERT_TRUE(data->readFrame(kTimeoutMs));
    data->reset();

    EXPECT_TRUE(
        eventually([] { return viewer::MVFileDataTransfer::getInstance().fdSocket() < 0; }));
    EXPECT_TRUE(log.contains("[content not sent in full: the data channel ends]"));
    EXPECT_TRUE(log.contains("[file Read Error]"));
    EXPECT_EQ(currentDirectory(), "/");
}

// The viewer's side runs in a child process under a file-size limit; the relay and the remote
// side run here.
class FileSizeLimitTest : public ::testing::Test {
protected:
    static constexpr rlim_t kLimit = 64 * 1024;
    static constexpr int kTimeoutMs = 20000;

    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    // Serves the file service under the limit until the command channel closes (also when this
    // process's relay goes).
    [[noreturn]] static void serveUnderLimit(std::uint16_t port) {
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        platform::ProcessSignals::ignoreFileSizeLimitSignal();
        server_link::MVDefaults::getInstance().setObject(QLatin1String(viewer::kAPServerIPKey),
                                                         QStringLiteral("127.0.0.1"));
        auto& command = viewer::MVNetworkManager::getInstance();
        if (command.openAndConnect(QStringLiteral("127.0.0.1"), port, 5) < 0) {
            ::_exit(3);
        }
        while (command.fdSocket() >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::_exit(0);
    }

    TemporaryHome home;
    sim::RelayFileService relay;
    pid_t child = -1;
};

TEST_F(FileSizeLimitTest, UploadPastTheLimitFailsAsAnyFailedWrite) {
    ::mkdir(home.path("docs").c_str(), 0755);
    writeFile(home.path("docs/keep.txt"), "original content");
    // The child is forked before this process starts a thread (the relay's): a child of a
    // threaded process could inherit a lock held by another thread, the allocator's among them.
    int portPipe[2];
    ASSERT_EQ(::pipe(portPipe), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(portPipe[1]);
        std::uint16_t childPort = 0;
        if (::read(portPipe[0], &childPort, sizeof childPort) != sizeof childPort) {
            ::_exit(4);
        }
        serveUnderLimit(childPort);
    }
    ::close(portPipe[0]);
    const std::uint16_t port = relay.start(0);
    const bool told = ::write(portPipe[1], &port, sizeof port) == sizeof port;
    ::close(portPipe[1]);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(told);

    sim::RelayFileService::Customer customer(relay, 5, kTimeoutMs);
    const Transfer tooLarge = customer.upload("/docs/keep.txt", patterned(4 * kLimit));
    EXPECT_EQ(tooLarge.status, 0);
    EXPECT_FALSE(tooLarge.completed);
    const Transfer alsoTooLarge = customer.upload("/docs/new.bin", patterned(kLimit + 1));
    EXPECT_FALSE(alsoTooLarge.completed);
    // Far past the limit: the failed write ends the transfer while its content still arrives.
    const Transfer farTooLarge = customer.upload("/docs/huge.bin", patterned(32 * kLimit));
    EXPECT_EQ(farTooLarge.status, 0);
    EXPECT_FALSE(farTooLarge.completed);

    // The viewer lives on: the next request on a new data channel is served.
    const Transfer small = customer.upload("/docs/small.txt", "fits");
    EXPECT_TRUE(small.completed);
    EXPECT_EQ(customer.changeFolder("docs"), std::optional<int>(0));
    EXPECT_TRUE(customer.closeCommandChannel());

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    child = -1;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(readFile(home.path("docs/keep.txt")), std::optional<Bytes>("original content"));
    EXPECT_EQ(readFile(home.path("docs/small.txt")), std::optional<Bytes>("fits"));
    EXPECT_EQ(entries(home.path("docs")), (std::vector<std::string>{"keep.txt", "small.txt"}));
}

}  // namespace
}  // namespace velkor::test
