// Items of the home folder that are no plain files, or that the user may not change: FIFOs and
// sockets are never opened, read-only files and folders held by a read-only parent are refused
// untouched, and the temporary files of uploads a killed viewer left are removed and never
// listed.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include "FailingDiskTest.h"
#include "FileServiceFixture.h"

namespace velkor::test {
namespace {

using Transfer = sim::RelayFileService::Transfer;

bool listed(const std::optional<std::vector<sim::RelayFileService::Item>>& items,
            const std::string& name) {
    return items && std::any_of(items->begin(), items->end(),
                                [&](const auto& item) { return item.name == name; });
}

mode_t typeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class SpecialFilesTest : public DataChannelFixture {
protected:
    // The status byte of a size request on the command channel.
    std::optional<int> sizeStatus(const std::string& name) {
        const auto reply =
            customer.request(viewer::FT_COMMAND_GET_FILE_SIZE,
                             le(name.size() * 2, 2) + u16le({name.begin(), name.end()}));
        if (!reply || reply->empty()) {
            return std::nullopt;
        }
        return static_cast<unsigned char>((*reply)[0]);
    }
};

TEST_F(SpecialFilesTest, FifosAndSocketsAreRefusedWithoutWaitingAndStillListed) {
    ASSERT_EQ(::mkfifo(home.path("docs/pipe").c_str(), 0644), 0);
    const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = home.path("docs/sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        mode_t type;
    };
    for (const Case& c : {Case{"pipe", S_IFIFO}, Case{"sock", S_IFSOCK}}) {
        SCOPED_TRACE(c.name);
        const std::string wire = std::string("/docs/") + c.name;
        const std::string local = home.path(std::string("docs/") + c.name);

        ASSERT_TRUE(customer.openDataChannel());
        const auto data = customer.data();
        const Transfer down = customer.download(wire, 0);
        if (down.status == -1 && c.type == S_IFIFO) {
            // The viewer waits in open(): let it go, so the failure is reported, not hung.
            ::close(::open(local.c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_EQ(down.status, 1);
        EXPECT_TRUE(data->waitClosed(kTimeoutMs));

        EXPECT_EQ(customer.changeFolder("docs"), std::optional<int>(0));
        EXPECT_EQ(sizeStatus(c.name), std::optional<int>(1));
        EXPECT_TRUE(listed(customer.list(), c.name)) << "listings show them as they are";
        EXPECT_EQ(customer.changeFolder("/"), std::optional<int>(0));

        ASSERT_TRUE(customer.openDataChannel());
        const Transfer up = customer.upload(wire, "content");
        EXPECT_EQ(up.status, 1);
        EXPECT_EQ(typeOf(local), c.type) << "the item is not replaced";
    }
    EXPECT_EQ(entries(home.path("docs")), (std::vector<std::string>{"pipe", "sock"}));
    // A plain file beside them still goes both ways.
    ASSERT_TRUE(customer.openDataChannel());
    EXPECT_TRUE(customer.upload("/docs/plain.txt", "plain").completed);
    EXPECT_EQ(customer.download("/docs/plain.txt", 5).content, "plain");
    EXPECT_EQ(customer.changeFolder("docs"), std::optional<int>(0));
    EXPECT_EQ(sizeStatus("plain.txt"), std::optional<int>(0));
    ::close(unixSocket);
}

// A command channel of the test's own whose sweep of abandoned upload files waits, once
// started, until the test lets it go or (unless deaf, as a look at a dead network mount is)
// the sweep is given up, and notes its end.
class WatchedSweepChannel : public viewer::MVNetworkManager {
public:
    explicit WatchedSweepChannel(bool held, bool deaf = false) : held_(held), deaf_(deaf) {}
    ~WatchedSweepChannel() override {
        stopReading();
        endSweep();
    }

    void release() { held_ = false; }
    // The sweeps started and ended so far.
    int started() const { return started_.load(); }
    int ended() const { return ended_.load(); }

protected:
    int removeAbandonedTransfers(const std::function<bool()>& stopping) override {
        ++started_;
        pollUntil([&] { return !held_.load() || (!deaf_ && stopping()); }, std::chrono::minutes(5));
        const int removed = MVNetworkManager::removeAbandonedTransfers(stopping);
        ++ended_;
        return removed;
    }

private:
    std::atomic<bool> held_;
    const bool deaf_;
    std::atomic<int> started_{0};
    std::atomic<int> ended_{0};
};

// Files of the test's own in the home folder before the file service starts.
class AbandonedTransfersTest : public FileServiceFixture {
protected:
    void SetUp() override {
        FileServiceFixture::SetUp();
        ::mkdir(home.path("docs").c_str(), 0755);
        writeFile(leftOver(), std::string(1000, 'x'));
    }

    int connect(viewer::MVNetworkManager& channel) {
        return channel.openAndConnect(QStringLiteral("127.0.0.1"), port, kServer);
    }

    std::string leftOver() const { return home.path("docs/.velkor-transfer-0123456789abcdef"); }
};

TEST_F(AbandonedTransfersTest, AreRemovedWhenServingStartsAndNeverListed) {
    const std::string running = home.path(".velkor-transfer-fedcba9876543210");
    const std::string lookalike = home.path("docs/.velkor-transfer-notours");
    writeFile(running, "an upload of another viewer");
    writeFile(lookalike, "not a transfer file");
    // A running upload holds a lock on its file.
    const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    WatchedSweepChannel channel(false);
    ASSERT_GE(connect(channel), 0);
    const auto top = customer.list();
    ASSERT_TRUE(top);
    ASSERT_TRUE(pollUntil([&] { return channel.ended() == 1; }));
    EXPECT_FALSE(exists(leftOver()));
    EXPECT_TRUE(exists(running)) << "a running upload keeps its file";
    EXPECT_TRUE(exists(lookalike));
    EXPECT_FALSE(listed(top, ".velkor-transfer-fedcba9876543210"));
    EXPECT_TRUE(listed(top, "docs"));
    EXPECT_EQ(customer.changeFolder("docs"), std::optional<int>(0));
    const auto docs = customer.list();
    EXPECT_TRUE(listed(docs, ".velkor-transfer-notours"));
    EXPECT_EQ(docs ? docs->size() : 0u, 2u) << "\"..\" and the look-alike";
    // A file of an upload that started later is not listed while it runs.
    writeFile(home.path("docs/.velkor-transfer-00000000000000ff"), "running");
    EXPECT_FALSE(listed(customer.dataList(), ".velkor-transfer-00000000000000ff"));
    ::close(held);
}

TEST_F(AbandonedTransfersTest, RequestsAreAnsweredWhileTheSweepRuns) {
    WatchedSweepChannel channel(true);
    ASSERT_GE(connect(channel), 0);
    ASSERT_TRUE(pollUntil([&] { return channel.started() == 1; }));
    EXPECT_EQ(customer.changeFolder("docs"), std::optional<int>(0));
    const auto docs = customer.list();
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->size(), 1u) << "\"..\" alone";
    EXPECT_EQ(channel.ended(), 0);
    EXPECT_TRUE(exists(leftOver()));

    channel.release();
    EXPECT_TRUE(pollUntil([&] { return channel.ended() == 1; }));
    EXPECT_FALSE(exists(leftOver()));
}

TEST_F(AbandonedTransfersTest, ASweepEndsWithTheServingAndIsMadeAgainByTheNextConnection) {
    using Customer = sim::RelayFileService::Customer;
    const struct {
        const char* what;
        std::function<void(WatchedSweepChannel&, Customer&)> end;
    } cases[] = {
        {"the channel stops", [](WatchedSweepChannel& c, Customer&) { c.stopReading(); }},
        {"the customer closes it",
         [](WatchedSweepChannel&, Customer& c) { EXPECT_TRUE(c.closeCommandChannel()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedSweepChannel channel(true);
        Customer first(relay, kServer, kTimeoutMs);
        ASSERT_GE(connect(channel), 0);
        ASSERT_TRUE(first.command());
        ASSERT_TRUE(pollUntil([&] { return channel.started() == 1; }));
        c.end(channel, first);
        EXPECT_TRUE(pollUntil([&] { return channel.ended() == 1; }));
        EXPECT_TRUE(exists(leftOver())) << "given up";

        channel.release();
        Customer next(relay, kServer, kTimeoutMs);
        ASSERT_GE(connect(channel), 0);
        EXPECT_TRUE(next.paths());
        EXPECT_TRUE(pollUntil([&] { return channel.ended() == 2; }));
        EXPECT_FALSE(exists(leftOver()));
        writeFile(leftOver(), "left again");
    }
}

TEST_F(AbandonedTransfersTest, AStopDoesNotWaitForASweepThatCannotGiveUp) {
    WatchedSweepChannel channel(true, true);
    ASSERT_GE(connect(channel), 0);
    ASSERT_TRUE(pollUntil([&] { return channel.started() == 1; }));
    EXPECT_TRUE(customer.paths());
    auto stop = std::async(std::launch::async, [&] { channel.stopReading(); });
    EXPECT_EQ(stop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(channel.ended(), 0);
    // The stuck sweep is not doubled by the next connection, and ends once it can.
    sim::RelayFileService::Customer next(relay, kServer, kTimeoutMs);
    ASSERT_GE(connect(channel), 0);
    EXPECT_TRUE(next.paths());
    EXPECT_EQ(channel.started(), 1);
    channel.release();
    EXPECT_TRUE(pollUntil([&] { return channel.ended() == 1; }));
    stop.wait();
}

// The checks of writability are the system's own for the user, which root passes whatever the
// permission bits say. As root, the test runs itself again as an unprivileged user.
class ReadOnlyItemsTest : public SpecialFilesTest {};

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropPrivileges = 77;

// Runs the current test in a child program as user and group nobody, with a temporary folder
// it may write; its output, or nullopt when the child could not drop its privileges.
std::optional<std::string> runAsNobody(int& status) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    QTemporaryDir scratch;
    const std::string folder = scratch.path().toStdString();
    const std::string output = folder + "/output";
    const std::string temporary = folder + "/tmp";
    ::chmod(folder.c_str(), 0711);  // made for its owner alone
    ::mkdir(temporary.c_str(), 0700);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char program[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (out < 0 || n <= 0 || ::chown(temporary.c_str(), kNobody, kNobody) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(kCannotDropPrivileges);
        }
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ::execl(program, program, filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(kCannotDropPrivileges);
    }
    ::close(out);
    if (child < 0 || !pollUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                std::chrono::seconds(120))) {
        return std::string("the unprivileged run did not end");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDropPrivileges) {
        return std::nullopt;
    }
    return readFile(output).value_or("");
}

// For root: the current test, run again as nobody, passed (skipped where that cannot be done).
void expectPassedAsNobody() {
    int status = -1;
    const std::optional<std::string> output = runAsNobody(status);
    if (!output) {
        GTEST_SKIP() << "privileges cannot be dropped here, and root may change anything";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *output;
    EXPECT_NE(output->find("[  PASSED  ] 1 test."), std::string::npos) << *output;
}

TEST_F(ReadOnlyItemsTest, AreRefusedAndLeftUntouched) {
    if (::geteuid() == 0) {
        expectPassedAsNobody();
        return;
    }
    writeFile(home.path("docs/read-only.txt"), "keep me");
    ASSERT_EQ(::chmod(home.path("docs/read-only.txt").c_str(), 0444), 0);
    writeFile(home.path("docs/writable.txt"), "replace me");
    ::mkdir(home.path("locked").c_str(), 0755);
    ::mkdir(home.path("locked/folder").c_str(), 0755);
    writeFile(home.path("locked/folder/inner.txt"), "inner");
    writeFile(home.path("locked/file.txt"), "file");
    ::mkdir(home.path("free").c_str(), 0755);
    ::mkdir(home.path("free/folder").c_str(), 0755);
    writeFile(home.path("free/folder/inner.txt"), "inner");
    ASSERT_EQ(::chmod(home.path("locked").c_str(), 0555), 0);

    const Transfer refused = customer.upload("/docs/read-only.txt", "new content");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(readFile(home.path("docs/read-only.txt")), std::optional<Bytes>("keep me"));
    ASSERT_TRUE(customer.openDataChannel());
    const Transfer allowed = customer.upload("/docs/writable.txt", "new content");
    EXPECT_EQ(allowed.status, 0);
    EXPECT_EQ(readFile(home.path("docs/writable.txt")), std::optional<Bytes>("new content"));
    EXPECT_EQ(entries(home.path("docs")),
              (std::vector<std::string>{"read-only.txt", "writable.txt"}))
        << "no temporary file left";

    EXPECT_EQ(customer.changeFolder("locked"), std::optional<int>(0));
    EXPECT_EQ(customer.removeFolder("folder"), std::optional<int>(1));
    EXPECT_EQ(customer.removeFile("file.txt"), std::optional<int>(1));
    EXPECT_EQ(readFile(home.path("locked/folder/inner.txt")), std::optional<Bytes>("inner"));
    EXPECT_TRUE(exists(home.path("locked/file.txt")));
    EXPECT_EQ(customer.changeFolder("/free"), std::optional<int>(0));
    EXPECT_EQ(customer.removeFolder("folder"), std::optional<int>(0));
    EXPECT_FALSE(exists(home.path("free/folder")));
    ::chmod(home.path("locked").c_str(), 0755);
}

// A folder made read-only while an upload runs: neither the rename nor the removal of the
// temporary file can happen, and the file left behind is named in the log where it stands out.
TEST_F(ReadOnlyItemsTest, TemporaryFileLeftBehindIsNamed) {
    if (::geteuid() == 0) {
        expectPassedAsNobody();
        return;
    }
    SystemLogRecorder log;
    writeFile(home.path("docs/target.txt"), "old content");
    FailingDisk disk;
    disk.beforeClose = [&] { ::chmod(home.path("docs").c_str(), 0555); };
    const Transfer up = customer.upload("/docs/target.txt", "new content");
    EXPECT_FALSE(up.completed);
    ::chmod(home.path("docs").c_str(), 0755);
    EXPECT_EQ(readFile(home.path("docs/target.txt")), std::optional<Bytes>("old content"));
    const std::vector<std::string> left = entries(home.path("docs"));
    ASSERT_EQ(left.size(), 2u);
    const std::string temporary = home.path("docs/" + left.front());
    EXPECT_TRUE(
        log.contains(QStringLiteral("[WARNING: temporary file left behind=%1 (Permission denied)]")
                         .arg(QString::fromStdString(temporary))))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace velkor::test
