// The installer's part of the whole road: velkor-sim plays the management server and the web
// host; the installer's window (in this process, as the technician sees it) puts the built
// VelkorAgent.app and VelkorViewer.app into a temporary product folder and, once the closing
// question is answered, starts the installed session manager, which logs in to the sim and
// creates its sessions. Quitting ends every process the road started.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "InstallerRoadFixture.h"
#include "ProcessTable.h"
#include "RoadFiles.h"
#include "UiTestSupport.h"
#include "installer/ViewController.h"
#include "platform/Task.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

namespace velkor::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;  // only a failing wait takes this long
constexpr int kWaitMs = 20000;

class InstallerRoadTest : public InstallerRoadFixture {
protected:
    void SetUp() override {
        InstallerRoadFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The desktop's URL opener: a stand-in that only records.
        writeRecordingCommand(path("bin/xdg-open"), path("opened-urls"));
        attachApplication();
    }

    QString installedAgent() const { return productFolder() + "/VelkorAgent.app/VelkorAgent"; }

    // The built installer bundle once it carries both applications. Until the viewer is built,
    // an installer bundle of the test's own carries the built session manager and a stand-in
    // viewer, so the road through the installer still runs.
    QString installerBundle() {
        const QString built = QStringLiteral(VELKOR_E2E_INSTALLER);
        if (QFileInfo(built + "/resources/VelkorViewer.app/VelkorViewer").isExecutable()) {
            return built;
        }
        const QString own = path("VelkorInstaller.app");
        EXPECT_EQ(platform::Task::run("/bin/mkdir", {"-p", own + "/resources"}), 0);
        EXPECT_EQ(platform::Task::run(
                      "/bin/cp", {"-a", built + "/resources/VelkorAgent.app", own + "/resources/"}),
                  0);
        const QString viewer = own + "/resources/VelkorViewer.app";
        writeText(viewer + "/VelkorViewer", "#!/bin/sh\nexit 0\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeText(viewer + "/VelkorViewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=VelkorViewer\n"
                  "Exec=\"/build/VelkorViewer.app/VelkorViewer\" %u\n"
                  "MimeType=x-scheme-handler/velkorviewer;x-scheme-handler/VelkorViewer;\n");
        return own;
    }
};

TEST_F(InstallerRoadTest, InstallerStartsTheInstalledSessionManagerWhichLogsIn) {
    ASSERT_NO_FATAL_FAILURE(startSim());
    // A technician whose session manager logs in by itself and keeps a waiting session.
    writeText(path("config/Velkor/VelkorAgent.conf"),
              "[General]\nvk_LoginId=road\nvk_Password=road-password\nvk_configSaveId=true\n"
              "vk_configSavePassword=true\nvk_configAutoLogin=true\n"
              "vk_configAutoSessionCreate=true\n");

    const QString bundle = installerBundle();
    auto* controller = new installer::ViewController(platform::Bundle(bundle));
    QPointer<platform::Window> window =
        platform::Storyboard::present(controller, platform::Storyboard::Presentation::Window);
    ASSERT_TRUE(waitUntil(
        [&]() {
            return controller->state() != installer::ViewController::State::Installing &&
                   controller->state() != installer::ViewController::State::Loaded;
        },
        kWaitMs));
    ASSERT_EQ(controller->state(), installer::ViewController::State::Installed)
        << controller->installProgressDetailTextField()->text().toStdString();
    for (const char* name : {"VelkorAgent", "VelkorViewer"}) {
        const QString installed = productFolder() + "/" + name + ".app";
        EXPECT_TRUE(QFileInfo(installed + "/" + name).isExecutable()) << name;
        // The installed desktop entry starts the installed program, not the build's.
        EXPECT_NE(readText(installed + "/" + name + ".desktop")
                      .find("Exec=" + (installed + "/" + name).toStdString()),
                  std::string::npos)
            << readText(installed + "/" + name + ".desktop");
    }
    EXPECT_TRUE(ProcessTable::runningFrom(productFolder()).isEmpty()) << "nothing started yet";

    // "Stay": the session manager starts from the product folder and the installer ends.
    QTest::mouseClick(controller->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(answerSheet(openSheet(window), 1001));
    ASSERT_TRUE(waitUntil([&]() { return terminations == 1; }, kWaitMs));
    QList<pid_t> agents;
    ASSERT_TRUE(waitUntil(
        [&]() {
            agents = ProcessTable::runningFrom(productFolder());
            return !agents.isEmpty();
        },
        kWaitMs))
        << "the installed session manager did not start";
    ASSERT_EQ(agents.size(), 1);
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(agents.first())).symLinkTarget(),
              QFileInfo(installedAgent()).canonicalFilePath());

    // It logs in to the sim and keeps a waiting session.
    ASSERT_TRUE(waitUntil([&]() { return control("technician").rfind("ok ", 0) == 0; }, kWaitMs))
        << control("technician");
    ASSERT_TRUE(waitUntil([&]() { return control("sessions").rfind("ok 0", 0) != 0; }, kWaitMs))
        << control("sessions");

    // Quitting: the session manager ends on SIGTERM, the sim on "quit"; no process of the road
    // is left.
    ASSERT_EQ(::kill(agents.first(), SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&]() { return !ProcessTable::isLive(agents.first()); }, kWaitMs))
        << "VelkorAgent still runs after SIGTERM";
    EXPECT_EQ(control("quit").rfind("ok", 0), 0u);
    const std::optional<int> simStatus = sim->waitForExit(kWait);
    ASSERT_TRUE(simStatus.has_value()) << "velkor-sim still runs after quit";
    EXPECT_TRUE(WIFEXITED(*simStatus) && WEXITSTATUS(*simStatus) == 0);
    // The session manager's helper processes (its web engine's) end with it.
    QList<pid_t> left;
    EXPECT_TRUE(waitUntil(
        [&]() {
            left = ProcessTable::runningFrom(home.path());
            return left.isEmpty();
        },
        kWaitMs))
        << ProcessTable::describe(left);
}

}  // namespace
}  // namespace velkor::test
