// The installed program's safety on the desktop: the real VelkorInstaller, run from an installer
// bundle of the test's own, over an earlier installation. Each run has a mount namespace of its
// own (unshare), where the product folder can really refuse writes (even to root) and "cp" can be
// one that stops halfway, so a signal meets the installer during a copy. Whatever happens, the
// earlier installation stays whole and the product folder holds nothing else. Then the desktop's
// own "xdg-open" opens a launch URL with the installed viewer, registered by the installer alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../installer/InstallerFixture.h"
#include "ChildProcess.h"
#include "installer/ViewController.h"
#include "platform/Task.h"

namespace velkor::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 60s;  // only a failing wait takes this long

// How the run's "cp" and product folder behave.
struct Case {
    const char* name;
    // Shell lines run in the namespace before the installer starts ($PRODUCT, $FAKE_CP).
    const char* setup;
    // The log line after which the installer gets SIGTERM.
    const char* before;
    // The failure the installer reports ($PRODUCT for the product folder), when it reports one.
    const char* failure = nullptr;

    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// A "cp" that copies, then takes the program out of the copy, leaving it half made; it then
// ends with failure ("fail"), or notes its process id and waits for the test ("hold"), which
// releases it or, whatever happens, kills it. Its own limit of ten minutes, far beyond any wait
// of the test, only ends it when the test itself was killed.
constexpr char kFakeCopy[] =
    "#!/bin/sh\n"
    "\"$REAL_CP\" \"$@\" || exit 1\n"
    "for last; do :; done\n"
    "rm -f \"$last/$(basename \"$last\" .app)\"\n"
    "[ \"$FAKE_CP\" = hold ] || exit 1\n"
    "echo $$ > \"$COPYING.part\" && mv \"$COPYING.part\" \"$COPYING\"\n"
    "for _ in $(seq 12000); do [ -e \"$RELEASE\" ] && exit 0; sleep 0.05; done\n"
    "exit 1\n";

// The holding "cp", killed when the test ends. It is held by a process handle taken while it
// waits, so the kill can never meet another process that got its id later.
class HeldCopy {
public:
    HeldCopy() = default;
    ~HeldCopy() {
        if (handle_ >= 0) {
            ::syscall(SYS_pidfd_send_signal, handle_, SIGKILL, nullptr, 0);
            ::close(handle_);
        }
    }
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    // The process of the id that the copy noted; false when there is none.
    bool hold(const std::string& noted) {
        const pid_t pid = static_cast<pid_t>(std::strtol(noted.c_str(), nullptr, 10));
        handle_ = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        return handle_ >= 0;
    }

private:
    int handle_ = -1;
};

const Case kCases[] = {
    {"SigtermDuringTheCopy", "mount --bind \"$TEST_DIR/fake-cp\" \"$(readlink -f /bin/cp)\"",
     nullptr},
    {"CopyFailsHalfway", "mount --bind \"$TEST_DIR/fake-cp\" \"$(readlink -f /bin/cp)\"",
     "Velkor installation failed"},
    // The folder refuses new entries and removals, the applications in it do not (as with a
    // folder of another owner holding copies of one's own).
    {"ProductFolderNotWritable",
     "mount --bind \"$PRODUCT\" \"$PRODUCT\"\n"
     "for app in \"$PRODUCT\"/*.app; do mount --bind \"$app\" \"$app\"; done\n"
     "mount -o remount,bind,ro \"$PRODUCT\"",
     "Velkor installation failed", "The folder $PRODUCT cannot be written to"},
};

// The built program in an installer bundle of the test's own, which carries stand-ins.
class InstalledProgram : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The built program in a bundle of the test's own, which carries stand-ins.
        const QString program = installerBundle() + "/VelkorInstaller";
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(VELKOR_E2E_INSTALLER) + "/VelkorInstaller", program));
        ASSERT_TRUE(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    std::string fileText(const QString& relative) const {
        return readFile(path(relative)).toStdString();
    }
};

class InstallerRoadSafety : public InstalledProgram, public ::testing::WithParamInterface<Case> {};

TEST_P(InstallerRoadSafety, EarlierInstallationStaysWholeAndNothingIsLeft) {
    const Case& c = GetParam();
    const auto [oldAgent, oldViewer] = makeEarlierInstallation();
    writeFile(path("fake-cp"), kFakeCopy, true);
    ASSERT_TRUE(QFile::copy(QFileInfo("/bin/cp").canonicalFilePath(), path("real-cp")));
    ASSERT_TRUE(QFile::setPermissions(path("real-cp"), QFile::ReadOwner | QFile::ExeOwner));

    const std::string script =
        std::string("set -e\n") + c.setup + "\nexec \"$INSTALLER\" -platform offscreen\n";
    ChildProcess installer;
    ASSERT_TRUE(installer.start(
        "/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", script},
        {{"TEST_DIR", path("").toStdString()},
         {"PRODUCT", productFolder().toStdString()},
         {"INSTALLER", (installerBundle() + "/VelkorInstaller").toStdString()},
         {"REAL_CP", path("real-cp").toStdString()},
         {"FAKE_CP", c.before == nullptr ? "hold" : "fail"},
         {"COPYING", path("copying").toStdString()},
         {"RELEASE", path("release").toStdString()}},
        path("installer.log").toStdString(), path("installer.out").toStdString()));
    const auto logged = [&](const char* text) {
        return fileText("installer.log").find(text) != std::string::npos;
    };

    HeldCopy copy;
    if (c.before == nullptr) {
        ASSERT_TRUE(pollUntil([&]() { return QFileInfo::exists(path("copying")); }, kWait))
            << "the copy never ran:\n"
            << fileText("installer.log");
        ASSERT_TRUE(copy.hold(fileText("copying"))) << fileText("copying");
        ASSERT_TRUE(installer.signal(SIGTERM));
        // The copy ends only once the installer is on its way out.
        ASSERT_TRUE(pollUntil([&]() { return logged("termination requested by signal"); }, kWait))
            << fileText("installer.log");
        writeFile(path("release"), "");
    } else {
        ASSERT_TRUE(pollUntil([&]() { return logged(c.before); }, kWait))
            << fileText("installer.log");
        ASSERT_TRUE(installer.signal(SIGTERM));
    }
    const std::optional<int> status = installer.waitForExit(kWait);
    ASSERT_TRUE(status.has_value()) << "the installer still runs:\n" << fileText("installer.log");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0)
        << "an installation that did not complete ends with failure; wait status " << *status
        << "\n"
        << fileText("installer.log");
    EXPECT_FALSE(logged("Velkor installation successful"));
    if (c.failure != nullptr) {
        const QString failure = "Velkor installation failed: " +
                                QString(c.failure).replace("$PRODUCT", productFolder());
        EXPECT_TRUE(logged(failure.toUtf8().constData())) << fileText("installer.log");
    }

    EXPECT_EQ(treeOf(agentTarget()), oldAgent);
    EXPECT_EQ(treeOf(viewerTarget()), oldViewer);
    expectNoLeftovers();
    EXPECT_TRUE(started().isEmpty()) << "nothing was started";
}

INSTANTIATE_TEST_SUITE_P(InstallerRoad, InstallerRoadSafety, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Folders the installer copies keep their modes: an earlier installation, a new folder an earlier
// run left, and the bundle's own applications all hold a folder their owner may not write. The
// installer runs as a user without root's powers over modes (where the test runs as root, one of
// its own, which then owns the test's folder), twice, so the second replaces what the first
// installed. Each installs both applications, ends with success and leaves nothing else.
class ReadOnlyFolders : public InstalledProgram {};

TEST_F(ReadOnlyFolders, AreRemovedAndEveryInstallationCompletes) {
    makeEarlierInstallation();
    writeFile(staged("VelkorViewer") + "/resources/half.svg", "<svg");
    for (const QString& folder :
         {agentTarget() + "/resources", staged("VelkorViewer") + "/resources",
          resource("VelkorAgent") + "/resources", resource("VelkorViewer") + "/translations"}) {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
            << folder.toStdString();
    }
    constexpr char kUser[] = "65534";
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(platform::Task::run("/bin/chown", {"-R", QString(kUser) + ":" + kUser, path("")}),
                  0);
    }
    const std::string installer = (installerBundle() + "/VelkorInstaller").toStdString();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const std::vector<std::string> unprivileged = {std::string("--reuid=") + kUser,
                                                       std::string("--regid=") + kUser,
                                                       "--clear-groups", installer};
        std::vector<std::string> args = asRoot ? unprivileged : std::vector<std::string>{};
        args.insert(args.end(), {"-platform", "offscreen"});
        ChildProcess program;
        QFile::remove(path("installer.log"));
        ASSERT_TRUE(program.start(asRoot ? "/usr/bin/setpriv" : installer, args, {},
                                  path("installer.log").toStdString(),
                                  path("installer.out").toStdString()));
        ASSERT_TRUE(pollUntil(
            [&]() {
                const std::string text = fileText("installer.log");
                return text.find("Velkor installation successful") != std::string::npos ||
                       text.find("Velkor installation failed") != std::string::npos;
            },
            kWait))
            << fileText("installer.log");
        EXPECT_NE(fileText("installer.log").find("Velkor installation successful"),
                  std::string::npos)
            << fileText("installer.log");
        ASSERT_TRUE(program.signal(SIGTERM));
        const std::optional<int> status = program.waitForExit(kWait);
        ASSERT_TRUE(status.has_value()) << fileText("installer.log");
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        EXPECT_EQ(treeOf(agentTarget()), treeOf(resource("VelkorAgent")));
        EXPECT_EQ(treeOf(viewerTarget()), treeOf(resource("VelkorViewer")));
        expectNoLeftovers();
    }
}

class InstallerRoadDesktop : public InstallerFixture {
protected:
    // Opens url with the desktop's own opener, as on a desktop it does not know, and expects
    // the program at viewer to start.
    void expectOpenedWith(const char* url, const QString& viewer) {
        QFile::remove(path("started"));
        ChildProcess opener;
        // A desktop the opener does not know: it follows the XDG defaults alone.
        ASSERT_TRUE(opener.start("/usr/bin/xdg-open", {url},
                                 {{"DISPLAY", ":0"},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"XDG_CURRENT_DESKTOP", ""},
                                  {"DESKTOP_SESSION", ""},
                                  {"BROWSER", "/bin/false"}},
                                 path("xdg-open.log").toStdString(),
                                 path("xdg-open.out").toStdString()));
        const std::optional<int> status = opener.waitForExit(kWait);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << url << ": " << readFile(path("xdg-open.log")).toStdString();
        ASSERT_TRUE(pollUntil([&]() { return !started().isEmpty(); }, kWait)) << url;
        EXPECT_EQ(started(), QStringList({viewer})) << url;
    }
};

// Both spellings of the launch URL's scheme, as the session manager writes it and in lower case.
TEST_F(InstallerRoadDesktop, DesktopOpensLaunchUrlWithTheInstalledViewer) {
    ASSERT_EQ(showInstaller()->state(), installer::ViewController::State::Installed);
    for (const char* url : {"VelkorViewer://config?key=K1&remoteOS=0&rmsServerAddr=127.0.0.1&"
                            "rmsServerPort=8080",
                            "velkorviewer://config?key=K2"}) {
        expectOpenedWith(url, viewerTarget() + "/VelkorViewer");
    }
}

// The opener cannot start a program from a path that a desktop entry must quote: such a product
// folder is refused before anything is made or registered, and launch URLs still open the viewer
// installed before.
TEST_F(InstallerRoadDesktop, AProductFolderWithABlankIsRefusedAndLaunchUrlsStillOpen) {
    ASSERT_EQ(showInstaller()->state(), installer::ViewController::State::Installed);
    window->closeWindow();
    spinEventLoop();
    const QString blank = path("home/My Applications/Velkor");
    setEnv("VELKOR_PRODUCT_FOLDER", blank);
    platform::Config::reload();
    const installer::ViewController* refused = showInstaller();
    EXPECT_EQ(refused->state(), installer::ViewController::State::Failed);
    EXPECT_EQ(refused->installProgressDetailTextField()->text(),
              "Velkor cannot be installed in " + blank +
                  ": its path holds a blank or a special character");
    EXPECT_FALSE(QFileInfo::exists(path("home/My Applications")));
    expectOpenedWith("velkorviewer://config?key=K3", viewerTarget() + "/VelkorViewer");
}

}  // namespace
}  // namespace velkor::test
