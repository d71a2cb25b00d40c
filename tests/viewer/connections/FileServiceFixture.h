#pragma once

// A home folder of its own for each test, the relay with the customer's side of the file
// service on loopback, and the viewer's command channel joined to it.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SystemLogRecorder.h"
#include "WaitUntil.h"
#include "relay/RelayFileService.h"
#include "server_link/MVDefaults.h"
#include "viewer/connections/FileServiceProtocol.h"
#include "viewer/connections/MVFileDataTransfer.h"
#include "viewer/connections/MVFileManager.h"
#include "viewer/connections/MVNetworkManager.h"

namespace velkor::test {

using Bytes = sim::RelayFileService::Bytes;

// Little-endian bytes of an integer.
inline Bytes le(std::uint64_t value, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

inline Bytes u16le(const std::u16string& text) {
    Bytes out;
    for (char16_t c : text) {
        out += le(c, 2);
    }
    return out;
}

class TemporaryHome {
public:
    TemporaryHome() {
        saved_ = qgetenv("HOME");
        savedState_ = qgetenv("XDG_STATE_HOME");
        home_ = QDir(root_.path()).filePath("home").toStdString();
        ::mkdir(home_.c_str(), 0755);
        qputenv("HOME", QByteArray::fromStdString(home_));
        // The log folder lies outside the served home folder, so listings see only the test's
        // own files.
        qputenv("XDG_STATE_HOME", QDir(root_.path()).filePath("state").toUtf8());
    }
    ~TemporaryHome() {
        qputenv("HOME", saved_);
        if (savedState_.isNull()) {
            qunsetenv("XDG_STATE_HOME");
        } else {
            qputenv("XDG_STATE_HOME", savedState_);
        }
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    // The home folder and a folder beside it that the file service must never reach.
    const std::string& home() const { return home_; }
    std::string outside() const { return QDir(root_.path()).filePath("outside").toStdString(); }
    std::string path(const std::string& relative) const { return home_ + "/" + relative; }

private:
    QTemporaryDir root_;
    QByteArray saved_;
    QByteArray savedState_;
    std::string home_;
};

inline void writeFile(const std::string& path, const Bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::optional<Bytes> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes folder top holding a chain of nested folders "d", depth folders in all with top, and
// a file in the deepest one. Holds two descriptors at a time, however deep.
inline bool makeFolderChain(const std::string& top, int depth) {
    if (::mkdir(top.c_str(), 0755) != 0) {
        return false;
    }
    int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level < depth && folder >= 0; ++level) {
        const int next = ::mkdirat(folder, "d", 0755) == 0
                             ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(folder);
        folder = next;
    }
    if (folder < 0) {
        return false;
    }
    const int file = ::openat(folder, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(folder);
    return file >= 0 && ::close(file) == 0;
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline void setModificationTime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Names in a folder, sorted, hidden ones included.
inline std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                out.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Polls until the condition holds or five seconds have passed; whether it holds.
inline bool eventually(const std::function<bool()>& condition) {
    return pollUntil(condition, std::chrono::seconds(5));
}

// Bytes with a pattern that differs from position to position.
inline Bytes patterned(std::size_t n, unsigned seed = 1) {
    Bytes out(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

class FileServiceFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t kServer = 5;
    static constexpr int kTimeoutMs = 20000;  // only a failing wait takes this long

    void SetUp() override {
        port = relay.start(0);
        ASSERT_NE(port, 0);
        server_link::MVDefaults::getInstance().setObject(QLatin1String(viewer::kAPServerIPKey),
                                                         QStringLiteral("127.0.0.1"));
        viewer::MVFileManager::getInstance().setCurrentDirectory(QStringLiteral("/"));
    }

    void TearDown() override {
        viewer::MVNetworkManager::getInstance().stopReading();
        viewer::MVFileDataTransfer::getInstance().stopReading();
        // A stop does not wait for the sweep; the next test starts without its thread.
        viewer::MVNetworkManager::getInstance().endSweep();
        relay.stop();
    }

    int connect(std::uint32_t server = kServer) {
        return viewer::MVNetworkManager::getInstance().openAndConnect(
            QStringLiteral("127.0.0.1"), port, static_cast<int>(server));
    }

    // Joins the command channel and returns the customer of the session.
    sim::RelayFileService::Customer& joined() {
        EXPECT_GE(connect(), 0);
        return customer;
    }

    QString currentDirectory() const {
        const QByteArray bytes = viewer::MVFileManager::getInstance().getCurrentDirectory();
        return viewer::MVFileManager::fromUtf16Le(bytes.constData(),
                                                  static_cast<std::size_t>(bytes.size()));
    }

    TemporaryHome home;
    sim::RelayFileService relay;
    std::uint16_t port = 0;
    sim::RelayFileService::Customer customer{relay, kServer, kTimeoutMs};
};

// The command channel joined, a folder "docs" in the home folder and a data channel open.
class DataChannelFixture : public FileServiceFixture {
protected:
    void SetUp() override {
        FileServiceFixture::SetUp();
        ::mkdir(home.path("docs").c_str(), 0755);
        ASSERT_GE(connect(), 0);
        ASSERT_TRUE(customer.openDataChannel());
    }
};

}  // namespace velkor::test
