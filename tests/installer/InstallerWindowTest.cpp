#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "InstallerFixture.h"
#include "WaitUntil.h"
#include "platform/ProcessFiles.h"

namespace velkor::test {
namespace {

using installer::ViewController;
using State = ViewController::State;

constexpr char kFailed[] = "Velkor installation failed";

class InstallerWindow : public InstallerFixture {};

// The tools' arguments as logged for the removal of a folder: its entries are made writable
// first.
QStringList removal(const QString& folder) {
    return {"value=-R", "value=u+rwX", "value=" + folder, "value=-Rf", "value=" + folder};
}

// What the finished window shows and what the installation left in the product folder.
void expectInstalled(const InstallerFixture& f, ViewController* controller) {
    EXPECT_EQ(controller->state(), State::Installed);
    EXPECT_EQ(controller->installProgressTextFiled()->text(), "Velkor installation successful");
    EXPECT_EQ(controller->installProgressDetailTextField()->text(),
              "Installed in the /Applications/Velkor Directory");
    EXPECT_EQ(controller->installProgressIndicator()->value(), 100);
    EXPECT_TRUE(controller->confirmButton()->isEnabled());
    for (const char* name : {"VelkorAgent", "VelkorViewer"}) {
        const QString target = f.productFolder() + "/" + name + ".app";
        EXPECT_EQ(treeOf(target), treeOf(f.resource(name))) << name;
        // The desktop entry now names the installed program and icon.
        const QString entry = QString::fromUtf8(readFile(target + "/" + name + ".desktop"));
        EXPECT_TRUE(entry.contains("\nExec=" + target + "/" + name + " %u\n"))
            << entry.toStdString();
        EXPECT_TRUE(entry.contains("\nIcon=" + target + "/resources/" + name + ".svg\n"))
            << entry.toStdString();
        const QByteArray built = readFile(f.resource(name) + "/" + name + ".desktop");
        EXPECT_TRUE(entry.toUtf8().endsWith(built.mid(built.indexOf("\nMimeType="))))
            << entry.toStdString();
        // The desktop knows the installed application by that entry.
        EXPECT_EQ(readFile(f.path("home/data/applications/") + name + ".desktop"), entry.toUtf8())
            << name;
    }
    f.expectNoLeftovers();
}

TEST_F(InstallerWindow, FirstInstallationCreatesTheFolderAndCopiesBoth) {
    ASSERT_FALSE(QFileInfo::exists(path("home/Applications")));
    ViewController* controller = showInstaller();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint))
        << "a floating window";
    expectInstalled(*this, controller);

    EXPECT_EQ(logged("dir=").value(0), "dir=" + productFolder());
    EXPECT_TRUE(log->contains("directoryExist=" + productFolder()));
    EXPECT_TRUE(log->contains("velkorAgentAppPath=" + resource("VelkorAgent")));
    EXPECT_TRUE(log->contains("zoreraDuzeziDarAduv=" + resource("VelkorViewer")));
    // Each copy is made beside its target, whose place it takes; its folder then goes.
    EXPECT_EQ(logged("value="), QStringList({"value=-Rf", "value=" + resource("VelkorAgent"),
                                             "value=" + staged("VelkorAgent")}) +
                                    removal(staging("VelkorAgent")) +
                                    QStringList({"value=-Rf", "value=" + resource("VelkorViewer"),
                                                 "value=" + staged("VelkorViewer")}) +
                                    removal(staging("VelkorViewer")));
    EXPECT_EQ(
        logged("src="),
        QStringList({"src=" + resource("VelkorAgent") + ", dest=" + staged("VelkorAgent"),
                     "src=" + resource("VelkorViewer") + ", dest=" + staged("VelkorViewer")}));
    EXPECT_TRUE(started().isEmpty()) << "nothing starts before the question is answered";
    EXPECT_EQ(terminations, 0);
}

TEST_F(InstallerWindow, ReinstallationOverRunningProgramsLeavesExactCopies) {
    // Older copies with files the new ones lack, one of them running from its bundle.
    for (const char* name : {"VelkorAgent", "VelkorViewer"}) {
        const QString target = productFolder() + "/" + name + ".app";
        writeFile(target + "/" + name, "#!/bin/sh\n# 1.0\nexec sleep 600\n", true);
        writeFile(target + "/resources/old-only/notes.txt", "1.0");
        writeFile(target + "/" + name + ".desktop",
                  "[Desktop Entry]\nExec=/old/" + QByteArray(name));
    }
    // A new copy's folder that an earlier, killed installer left behind.
    writeFile(staged("VelkorAgent") + "/VelkorAgent", "half", true);
    QProcess running;
    running.setWorkingDirectory(agentTarget());
    running.start(agentTarget() + "/VelkorAgent", {});
    ASSERT_TRUE(running.waitForStarted());

    ViewController* controller = showInstaller();
    expectInstalled(*this, controller);
    EXPECT_FALSE(log->contains("directoryExist=" + productFolder()));
    // The left-over folder went first; each old copy went with its new copy's folder.
    EXPECT_EQ(logged("value="), removal(staging("VelkorAgent")) +
                                    QStringList({"value=-Rf", "value=" + resource("VelkorAgent"),
                                                 "value=" + staged("VelkorAgent")}) +
                                    removal(staging("VelkorAgent")) +
                                    QStringList({"value=-Rf", "value=" + resource("VelkorViewer"),
                                                 "value=" + staged("VelkorViewer")}) +
                                    removal(staging("VelkorViewer")));

    EXPECT_EQ(running.state(), QProcess::Running) << "the running program is left alone";
    running.kill();
    running.waitForFinished();
}

TEST_F(InstallerWindow, AnApplicationMissingFromTheInstallerIsLoggedWithoutAPath) {
    QDir(resource("VelkorAgent")).removeRecursively();
    ViewController* controller = showInstaller();
    EXPECT_EQ(controller->state(), State::Failed);
    EXPECT_EQ(logged("velkorAgentAppPath="), QStringList({"velkorAgentAppPath=(null)"}));
}

TEST_F(InstallerWindow, InstallationRunsAgainWhenTheWindowAppearsAgain) {
    ViewController* controller = showInstaller();
    expectInstalled(*this, controller);
    log->clear();
    window->hide();
    window->show();
    ASSERT_TRUE(waitUntil([&]() { return logged("value=").size() == 16; }, kWaitMs))
        << logged("value=").join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&]() { return controller->state() == State::Installed; }, kWaitMs));
    expectInstalled(*this, controller);
}

// The installer started twice at once: the second changes nothing and says why, so the two never
// remove each other's new copies (nor an old copy moved aside); the first installs both.
TEST_F(InstallerWindow, ASecondInstallerAtOnceLeavesTheFirstToInstall) {
    const auto [oldAgent, oldViewer] = makeEarlierInstallation();
    auto* first = new ViewController(platform::Bundle(installerBundle()));
    window = platform::Storyboard::present(first, platform::Storyboard::Presentation::Window);
    auto* second = new ViewController(platform::Bundle(installerBundle()));
    const QPointer<platform::Window> secondWindow =
        platform::Storyboard::present(second, platform::Storyboard::Presentation::Window);
    ASSERT_TRUE(waitUntil([&]() { return second->state() == State::Failed; }, kWaitMs))
        << second->installProgressDetailTextField()->text().toStdString();
    EXPECT_EQ(second->installProgressDetailTextField()->text(),
              "Another Velkor installation is in progress");
    ASSERT_TRUE(waitUntil([&]() { return first->state() != State::Installing; }, kWaitMs));
    expectInstalled(*this, first);
    secondWindow->closeWindow();
    spinEventLoop();

    // Once the first has ended, an installer may run again.
    log->clear();
    expectInstalled(*this, showInstaller());
}

// The types the installed viewer's desktop entry names on its MimeType= line, and the
// defaults that registering it leaves in mimeapps.list after the other choices there.
struct HandledTypes {
    const char* name;
    const char* entryTail;
    const char* defaults;
    friend void PrintTo(const HandledTypes& c, std::ostream* os) { *os << c.name; }
};

class ViewerRegistration : public InstallerFixture,
                           public ::testing::WithParamInterface<HandledTypes> {};

TEST_P(ViewerRegistration, MakesTheViewerTheDefaultForItsEntrysTypesAndOtherChoicesStay) {
    const HandledTypes& c = GetParam();
    writeFile(resource("VelkorViewer") + "/VelkorViewer.desktop",
              QByteArray("[Desktop Entry]\nType=Application\nName=VelkorViewer\n"
                         "Exec=\"/build/tree/VelkorViewer.app/VelkorViewer\" %u\n") +
                  c.entryTail);
    const QByteArray others =
        "[Added Associations]\nx-scheme-handler/velkorviewer=added.desktop;\n\n"
        "[Default Applications]\ntext/html=browser.desktop\n";
    writeFile(path("home/config/mimeapps.list"),
              others +
                  "x-scheme-handler/velkorviewer=older-viewer.desktop\n"
                  "x-scheme-handler/VelkorViewer = older-viewer.desktop\n");
    EXPECT_EQ(showInstaller()->state(), State::Installed);
    EXPECT_EQ(readFile(path("home/config/mimeapps.list")), others + c.defaults);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, ViewerRegistration,
    ::testing::Values(
        HandledTypes{"BothSpellingsOfTheScheme",
                     "MimeType=x-scheme-handler/velkorviewer;x-scheme-handler/VelkorViewer;\n",
                     "x-scheme-handler/velkorviewer=VelkorViewer.desktop\n"
                     "x-scheme-handler/VelkorViewer=VelkorViewer.desktop\n"},
        HandledTypes{"EmptyItemsAndOtherGroupsLeftOut",
                     "MimeType= x-scheme-handler/velkortest ;;x-scheme-handler/other\n"
                     "[Desktop Action window]\nMimeType=x-scheme-handler/action;\n",
                     "x-scheme-handler/velkorviewer=older-viewer.desktop\n"
                     "x-scheme-handler/VelkorViewer = older-viewer.desktop\n"
                     "x-scheme-handler/velkortest=VelkorViewer.desktop\n"
                     "x-scheme-handler/other=VelkorViewer.desktop\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// Closing the window while a tool runs: the window stays until that tool has ended, its step
// is undone, and then it closes and the installer ends; each application is left whole.
TEST_F(InstallerWindow, ClosingDuringAStepWaitsForItsToolThenUndoesTheStepAndCloses) {
    struct Case {
        const char* name;
        const char* tool;
        QString lastArg;     // the tool's call during which the window is closed
        bool agentReplaced;  // whether the agent's new copy had already taken its place
    };
    const Case cases[] = {
        {"agent's copy", "/bin/cp", staged("VelkorAgent"), false},
        {"removal of the agent's old copy", "/bin/rm", staging("VelkorAgent"), true},
        {"viewer's copy", "/bin/cp", staged("VelkorViewer"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("home/Applications")).removeRecursively();
        QFile::remove(path("started"));
        const auto [oldAgent, oldViewer] = makeEarlierInstallation();
        const int terminationsBefore = terminations;
        ViewController* controller = nullptr;
        bool stillOpenDuringTheTool = false;
        QString detailDuringTheTool;
        platform::Task::setRunHandler([&](const QString& tool, const QStringList& args) {
            if (tool == c.tool && args.last() == c.lastArg) {
                window->performClose();
                stillOpenDuringTheTool = window != nullptr && window->isOpen();
                detailDuringTheTool = controller->installProgressDetailTextField()->text();
            }
            return platform::Task::run(tool, args);
        });
        controller = new ViewController(platform::Bundle(installerBundle()));
        window =
            platform::Storyboard::present(controller, platform::Storyboard::Presentation::Window);
        ASSERT_TRUE(waitUntil([&]() { return terminations > terminationsBefore; }, kWaitMs));
        platform::Task::setRunHandler({});
        EXPECT_TRUE(stillOpenDuringTheTool);
        EXPECT_EQ(detailDuringTheTool, "The installation stops after the current step");
        EXPECT_TRUE(window.isNull() || window->isClosed());
        EXPECT_TRUE(log->contains("Velkor installation stopped"));
        EXPECT_FALSE(log->contains("Velkor installation successful"));
        EXPECT_EQ(treeOf(agentTarget()),
                  c.agentReplaced ? treeOf(resource("VelkorAgent")) : oldAgent);
        EXPECT_EQ(treeOf(viewerTarget()), oldViewer);
        expectNoLeftovers();
        EXPECT_TRUE(started().isEmpty()) << "nothing is started";
        spinEventLoop();
    }
}

// The state letter of a process ('T' stopped, 'Z' ended), '?' when it is gone.
char processState(pid_t pid) {
    const auto stat =
        platform::ProcessFiles::readStat(platform::ProcessFiles::processPath(pid, "stat"));
    return stat ? stat->state : '?';
}

// Stops the first tool the installer has running that can still be stopped; its pid, or 0 once
// the installation has ended without one.
pid_t stopARunningTool(const ViewController* controller) {
    pid_t stopped = 0;
    waitUntil(
        [&]() {
            for (const QProcess* tool : controller->findChildren<QProcess*>()) {
                const pid_t pid = static_cast<pid_t>(tool->processId());
                if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) {
                    continue;
                }
                // A tool that had already ended cannot be stopped: the next one is tried.
                pollUntil([pid]() {
                    return std::string("TZ?").find(processState(pid)) != std::string::npos;
                });
                if (processState(pid) == 'T') {
                    stopped = pid;
                    return true;
                }
            }
            return controller->state() != State::Loaded && controller->state() != State::Installing;
        },
        InstallerFixture::kWaitMs);
    return stopped;
}

// Closing the window while a tool never ends: the tool is killed once the wait for it is over,
// its step is undone, and the window closes; each application is left whole.
TEST_F(InstallerWindow, ClosingDuringAToolThatNeverEndsKillsItAfterABound) {
    const auto [oldAgent, oldViewer] = makeEarlierInstallation();
    // Enough files that their copy outlasts the moment it takes to stop it.
    for (const char* name : {"VelkorAgent", "VelkorViewer"}) {
        for (int i = 0; i < 2000; ++i) {
            writeFile(QStringLiteral("%1/resources/many/%2").arg(resource(name)).arg(i), "x");
        }
    }
    auto* controller = new ViewController(platform::Bundle(installerBundle()));
    window = platform::Storyboard::present(controller, platform::Storyboard::Presentation::Window);
    const pid_t stopped = stopARunningTool(controller);
    ASSERT_GT(stopped, 0) << "no tool could be stopped";
    window->performClose();
    const bool closed =
        waitUntil([&]() { return terminations > 0; }, kWaitMs + ViewController::kToolWaitMs);
    ::kill(stopped, SIGKILL);
    ASSERT_TRUE(closed) << "the window stays while its tool never ends";
    EXPECT_TRUE(window.isNull() || window->isClosed());
    EXPECT_EQ(logged("/bin/").filter(" still runs; killed").size(), 1);
    EXPECT_TRUE(log->contains("Velkor installation stopped"));
    EXPECT_FALSE(log->contains("Velkor installation successful"));
    const auto agent = treeOf(agentTarget());
    EXPECT_TRUE(agent == oldAgent || agent == treeOf(resource("VelkorAgent")));
    const auto viewer = treeOf(viewerTarget());
    EXPECT_TRUE(viewer == oldViewer || viewer == treeOf(resource("VelkorViewer")));
    expectNoLeftovers();
    EXPECT_TRUE(started().isEmpty()) << "nothing is started";
}

struct FailureCase {
    const char* name;
    // Prepares the failure; may replace the tools.
    std::function<void(InstallerFixture&)> prepare;
    std::function<QString(const InstallerFixture&)> detail;
    QStringList oldKept;    // the applications whose old copy the failure leaves in place
    bool leftover = false;  // a folder the installer could not remove stays (and is reported)

    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class FailingStep : public InstallerFixture, public ::testing::WithParamInterface<FailureCase> {};

// The real tool, except for the one call that fails.
platform::Task::RunHandler failing(const QString& tool, const QString& lastArg,
                                   std::function<void()> before = {}) {
    return [tool, lastArg, before](const QString& path, const QStringList& args) {
        if (path == tool && args.last() == lastArg) {
            if (before) {
                before();
            }
            return 1;
        }
        return platform::Task::run(path, args);
    };
}

QString notRegistered(const InstallerFixture&) {
    return QString("VelkorViewer could not be registered for its launch URLs");
}

// A pipe where the desktop's list of default applications goes. Reading it would wait for a
// writer for ever: a writer comes after a while to end such a wait, so the fault shows as a
// registration that went on instead of one that failed.
void makeDefaultsListAPipe(InstallerFixture& f) {
    const QByteArray list = QFile::encodeName(f.path("home/config/mimeapps.list"));
    ASSERT_EQ(::mkfifo(list.constData(), 0600), 0);
    std::thread([list]() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Opens only while a reader waits in its open.
            const int writer = ::open(list.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
}

const FailureCase kFailures[] = {
    {"MissingViewer",
     [](InstallerFixture& f) { QDir(f.resource("VelkorViewer")).removeRecursively(); },
     [](const InstallerFixture&) {
         return QString("The installer does not contain VelkorViewer.app");
     },
     {"VelkorAgent", "VelkorViewer"}},
    {"AgentWithoutProgram",
     [](InstallerFixture& f) { QFile::remove(f.resource("VelkorAgent") + "/VelkorAgent"); },
     [](const InstallerFixture&) {
         return QString("The installer does not contain VelkorAgent.app");
     },
     {"VelkorAgent", "VelkorViewer"}},
    {"FolderNotCreated",
     [](InstallerFixture& f) {
         QDir(f.path("home/Applications")).removeRecursively();
         writeFile(f.path("home/Applications"), "a file where the folder would go");
     },
     [](const InstallerFixture& f) {
         return "The folder " + f.productFolder() + " could not be created";
     },
     {}},
    {"RelativeProductFolder",
     [](InstallerFixture&) {
         InstallerFixture::setEnv("VELKOR_PRODUCT_FOLDER", "-Applications/Velkor");
         platform::Config::reload();
     },
     [](const InstallerFixture&) {
         return QString("The folder -Applications/Velkor could not be created");
     },
     {"VelkorAgent", "VelkorViewer"}},
    {"RemovalFails",
     [](InstallerFixture& f) {
         platform::Task::setRunHandler(failing("/bin/rm", f.staging("VelkorAgent")));
     },
     [](const InstallerFixture&) {
         return QString("The old VelkorAgent.app could not be removed");
     },
     {"VelkorViewer"},
     true},
    {"CopyFailsHalfway",
     [](InstallerFixture& f) {
         const QString target = f.staged("VelkorViewer");
         platform::Task::setRunHandler(failing("/bin/cp", target, [target]() {
             writeFile(target + "/VelkorViewer", "#!/bin/sh\n", true);
             writeFile(target + "/resources/half.svg", "<svg");
         }));
     },
     [](const InstallerFixture&) { return QString("VelkorViewer.app could not be copied"); },
     {"VelkorViewer"}},
    {"ProductFolderRefusesTheNewCopy",
     [](InstallerFixture& f) {
         // Where the new copy's folder would go, something that is not ours.
         writeFile(f.staging("VelkorAgent"), "not a folder");
         platform::Task::setRunHandler(failing("/bin/rm", f.staging("VelkorAgent")));
     },
     [](const InstallerFixture&) { return QString("VelkorAgent.app could not be copied"); },
     {"VelkorAgent", "VelkorViewer"},
     true},
    {"RegistrationFails",
     [](InstallerFixture& f) { QDir().mkpath(f.path("home/config/mimeapps.list")); },
     notRegistered,
     {}},
    {"DefaultsListIsAPipe", makeDefaultsListAPipe, notRegistered, {}},
    {"ViewerEntryNamesNoType",
     [](InstallerFixture& f) {
         writeFile(f.resource("VelkorViewer") + "/VelkorViewer.desktop",
                   "[Desktop Entry]\nType=Application\nName=VelkorViewer\nMimeType=;\n");
     },
     notRegistered,
     {}},
    {"DefaultsListWouldGrowPastItsBound",
     [](InstallerFixture& f) {
         // Within the bound as it is, past it once the defaults are added.
         const QByteArray head = "[Default Applications]\n# ";
         writeFile(f.path("home/config/mimeapps.list"),
                   head + QByteArray(1024 * 1024 - head.size() - 1, 'x') + "\n");
     },
     notRegistered,
     {}},
    {"ProductFolderWithABlank",
     [](InstallerFixture& f) {
         InstallerFixture::setEnv("VELKOR_PRODUCT_FOLDER", f.path("home/My Applications/Velkor"));
         platform::Config::reload();
     },
     [](const InstallerFixture& f) {
         return "Velkor cannot be installed in " + f.path("home/My Applications/Velkor") +
                ": its path holds a blank or a special character";
     },
     {"VelkorAgent", "VelkorViewer"}},
    {"OldCopyLeftAsideWithoutItsApplication",
     [](InstallerFixture& f) {
         // An earlier run ended between moving the old agent aside and moving its new copy in;
         // this run's copy of the agent fails, so what it put back is what stays.
         QDir().mkpath(f.staging("VelkorAgent"));
         ASSERT_TRUE(QDir().rename(f.agentTarget(), f.staging("VelkorAgent") + "/previous"));
         writeFile(f.staged("VelkorAgent") + "/VelkorAgent", "#!/bin/sh\n# 2.0\n", true);
         platform::Task::setRunHandler(failing("/bin/cp", f.staged("VelkorAgent")));
     },
     [](const InstallerFixture&) { return QString("VelkorAgent.app could not be copied"); },
     {"VelkorAgent", "VelkorViewer"}},
    {"ViewerEntryTooLarge",
     [](InstallerFixture& f) {
         const QString entry = f.resource("VelkorViewer") + "/VelkorViewer.desktop";
         writeFile(entry, readFile(entry) + "# " + QByteArray(64 * 1024, 'x') + "\n");
     },
     notRegistered,
     {}},
};

TEST_P(FailingStep, IsReportedAndTheConfirmButtonOnlyCloses) {
    const FailureCase& c = GetParam();
    // An earlier installation that a failing one must not leave half replaced.
    const auto [oldAgent, oldViewer] = makeEarlierInstallation();
    c.prepare(*this);

    ViewController* controller = showInstaller();
    EXPECT_EQ(controller->state(), State::Failed);
    EXPECT_EQ(controller->installProgressTextFiled()->text(), kFailed);
    EXPECT_EQ(controller->installProgressDetailTextField()->text(), c.detail(*this));
    EXPECT_TRUE(log->contains(QString(kFailed) + ": " + c.detail(*this)))
        << log->lines().join('\n').toStdString();
    EXPECT_FALSE(log->contains("Velkor installation successful"));
    EXPECT_LT(controller->installProgressIndicator()->value(), 100);
    if (c.oldKept.contains("VelkorAgent")) {
        EXPECT_EQ(treeOf(agentTarget()), oldAgent);
    }
    if (c.oldKept.contains("VelkorViewer")) {
        EXPECT_EQ(treeOf(viewerTarget()), oldViewer);
    }
    if (!c.leftover) {
        expectNoLeftovers();
    }
    // No half-made copy stays: each application is there whole or not at all.
    for (const char* name : {"VelkorAgent", "VelkorViewer"}) {
        const QString target = productFolder() + "/" + name + ".app";
        const auto tree = treeOf(target);
        EXPECT_TRUE(tree.isEmpty() || tree == treeOf(resource(name)) ||
                    tree == (QString(name) == "VelkorAgent" ? oldAgent : oldViewer))
            << name;
    }

    ASSERT_TRUE(controller->confirmButton()->isEnabled());
    QTest::mouseClick(controller->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(openSheet(window), nullptr) << "no question after a failure";
    ASSERT_TRUE(waitUntil([&]() { return terminations == 1; }, kWaitMs));
    EXPECT_TRUE(window.isNull() || window->isClosed());
    EXPECT_TRUE(started().isEmpty()) << "nothing is started from a failed installation";
    EXPECT_TRUE(QFileInfo::exists(downloadedInstaller())) << "kept for another try";
}

INSTANTIATE_TEST_SUITE_P(Installer, FailingStep, ::testing::ValuesIn(kFailures),
                         [](const auto& param) { return std::string(param.param.name); });

// Installer A fails with its new folder left behind and stays open; installer B then takes the
// lock and clears that folder, and A goes while B copies into its own. A removes nothing once it
// has let go of the lock, and B installs both.
TEST_F(InstallerWindow, AFailedInstallerThatGoesDuringAnothersCopyLeavesItAlone) {
    makeEarlierInstallation();
    platform::Task::setRunHandler(failing("/bin/rm", staging("VelkorAgent")));
    const ViewController* first = showInstaller();
    ASSERT_EQ(first->installProgressDetailTextField()->text(),
              "The old VelkorAgent.app could not be removed");
    const QPointer<platform::Window> firstWindow = window;
    bool firstWentDuringTheCopy = false;
    platform::Task::setRunHandler([&](const QString& tool, const QStringList& args) {
        if (tool == "/bin/cp" && args.last() == staged("VelkorAgent") && firstWindow) {
            delete firstWindow.data();
            firstWentDuringTheCopy = true;
        }
        return platform::Task::run(tool, args);
    });
    ViewController* second = showInstaller();
    platform::Task::setRunHandler({});
    EXPECT_TRUE(firstWentDuringTheCopy);
    expectInstalled(*this, second);
}

// The user's list of default applications, as it is before an installation and as the
// installation leaves it. Every byte the installer does not mean to change stays; the readers
// of the desktop name the viewer afterwards. gioReads is false where GLib rejects the whole file
// (a byte-order mark), whatever it holds.
struct DefaultsListCase {
    const char* name;
    QByteArray before;
    QByteArray after;
    bool gioReads = true;
    friend void PrintTo(const DefaultsListCase& c, std::ostream* os) { *os << c.name; }
};

class DefaultsList : public InstallerFixture,
                     public ::testing::WithParamInterface<DefaultsListCase> {
public:
    // The default handler of type as the desktop tool names it.
    QString defaultHandler(const QString& tool, const QStringList& args) const {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("XDG_CURRENT_DESKTOP");
        process.setProcessEnvironment(environment);
        process.start(tool, args);
        if (!process.waitForFinished(kWaitMs)) {
            return tool + " did not end";
        }
        // gio: "Default application for “<type>”: <entry>" on its first line.
        const QString first =
            QString::fromUtf8(process.readAllStandardOutput()).section('\n', 0, 0);
        return first.section(": ", -1).trimmed();
    }
};

// A handler the user chose before, which the desktop can start.
constexpr char kOlderViewer[] =
    "[Desktop Entry]\nType=Application\nName=Older\nExec=/bin/true %u\n"
    "MimeType=x-scheme-handler/velkorviewer;x-scheme-handler/VelkorViewer;\n";

TEST_P(DefaultsList, KeepsEveryOtherByteAndTheDesktopNamesTheViewer) {
    const DefaultsListCase& c = GetParam();
    writeFile(path("home/data/applications/older-viewer.desktop"), kOlderViewer);
    const QString list = path("home/config/mimeapps.list");
    writeFile(list, c.before);
    ASSERT_EQ(showInstaller()->state(), State::Installed);
    EXPECT_EQ(readFile(list), c.after);
    for (const QString type : {"x-scheme-handler/velkorviewer", "x-scheme-handler/VelkorViewer"}) {
        EXPECT_EQ(defaultHandler("xdg-mime", {"query", "default", type}), "VelkorViewer.desktop")
            << type.toStdString();
        if (c.gioReads) {
            EXPECT_EQ(defaultHandler("gio", {"mime", type}), "VelkorViewer.desktop")
                << type.toStdString();
        }
    }

    // A second installation leaves the list as the first did.
    window->closeWindow();
    spinEventLoop();
    ASSERT_EQ(showInstaller()->state(), State::Installed);
    EXPECT_EQ(readFile(list), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, DefaultsList,
    ::testing::Values(
        DefaultsListCase{
            "ForeignBytesNoGroupNoFinalLineEnd",
            "# caf\xe9\n[Added Associations]\n"
            "x-scheme-handler/velkorviewer=older-viewer.desktop;\ntext/plain=\xff\xfe.desktop",
            "# caf\xe9\n[Added Associations]\n"
            "x-scheme-handler/velkorviewer=older-viewer.desktop;\ntext/plain=\xff\xfe.desktop\n"
            "[Default Applications]\nx-scheme-handler/velkorviewer=VelkorViewer.desktop\n"
            "x-scheme-handler/VelkorViewer=VelkorViewer.desktop\n"},
        DefaultsListCase{
            "ByteOrderMark",
            "\xef\xbb\xbf# mine\n[Default Applications]\n"
            "x-scheme-handler/velkorviewer=older-viewer.desktop\ntext/html=br\xf6wser.desktop\n",
            "\xef\xbb\xbf# mine\n[Default Applications]\n"
            "x-scheme-handler/velkorviewer=VelkorViewer.desktop\ntext/html=br\xf6wser.desktop\n"
            "x-scheme-handler/VelkorViewer=VelkorViewer.desktop\n",
            false},
        DefaultsListCase{"CrLf",
                         "[Default Applications]\r\ntext/html=browser.desktop\r\n"
                         "x-scheme-handler/VelkorViewer=older-viewer.desktop\r\n\r\n"
                         "[Added Associations]\r\n"
                         "x-scheme-handler/velkorviewer=older-viewer.desktop;\r\n",
                         "[Default Applications]\r\ntext/html=browser.desktop\r\n"
                         "x-scheme-handler/VelkorViewer=VelkorViewer.desktop;\r\n"
                         "x-scheme-handler/velkorviewer=VelkorViewer.desktop;\r\n\r\n"
                         "[Added Associations]\r\n"
                         "x-scheme-handler/velkorviewer=older-viewer.desktop;\r\n"},
        DefaultsListCase{"BlanksAfterTheDefaultsHeader",
                         "[Default Applications] \t\n"
                         "x-scheme-handler/velkorviewer=older-viewer.desktop\n"
                         "x-scheme-handler/VelkorViewer = older-viewer.desktop\n",
                         "[Default Applications] \t\n"
                         "x-scheme-handler/velkorviewer=VelkorViewer.desktop\n"
                         "x-scheme-handler/VelkorViewer=VelkorViewer.desktop\n"},
        DefaultsListCase{"BlanksBeforeTheNextHeader",
                         "[Default Applications]\ntext/html=browser.desktop\n\n"
                         "  [Added Associations]\n"
                         "x-scheme-handler/velkorviewer=older-viewer.desktop;\n",
                         "[Default Applications]\ntext/html=browser.desktop\n"
                         "x-scheme-handler/velkorviewer=VelkorViewer.desktop\n"
                         "x-scheme-handler/VelkorViewer=VelkorViewer.desktop\n\n"
                         "  [Added Associations]\n"
                         "x-scheme-handler/velkorviewer=older-viewer.desktop;\n"},
        DefaultsListCase{"TwoDefaultsGroups",
                         "[Default Applications]\ntext/html=browser.desktop\n\n"
                         "[Default Applications]\n"
                         "x-scheme-handler/velkorviewer=older-viewer.desktop\n"
                         "x-scheme-handler/VelkorViewer=older-viewer.desktop\n",
                         "[Default Applications]\ntext/html=browser.desktop\n\n"
                         "[Default Applications]\n"
                         "x-scheme-handler/velkorviewer=VelkorViewer.desktop\n"
                         "x-scheme-handler/VelkorViewer=VelkorViewer.desktop\n"}),
    [](const auto& param) { return std::string(param.param.name); });

struct Answer {
    int response;
    const char* logLine;
    bool installerDeleted;

    friend void PrintTo(const Answer& a, std::ostream* os) { *os << a.response; }
};

class ClosingQuestion : public InstallerFixture, public ::testing::WithParamInterface<Answer> {};

TEST_P(ClosingQuestion, EitherAnswerStartsTheInstalledSessionManager) {
    const Answer& a = GetParam();
    ViewController* controller = showInstaller();
    ASSERT_EQ(controller->state(), State::Installed);
    QTest::mouseClick(controller->confirmButton(), Qt::LeftButton);
    QMessageBox* sheet = openSheet(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), "Do you want to move the 'Velkor' Installer to the Trash?");
    EXPECT_EQ(sheet->informativeText(),
              "If you want to keep the downloaded installer,\nplease press the 'Stay' button\n\n"
              "Run /Applications/Velkor/VelkorAgent.app");
    EXPECT_EQ(sheet->icon(), QMessageBox::Warning);
    ASSERT_TRUE(answerSheet(sheet, a.response));

    // The session manager starts from the product folder, and the window closes, which ends
    // the installer.
    ASSERT_TRUE(waitUntil([&]() { return !started().isEmpty() && terminations == 1; }, kWaitMs))
        << log->lines().join('\n').toStdString();
    EXPECT_EQ(started(), QStringList({agentTarget() + "/VelkorAgent"}));
    EXPECT_TRUE(window.isNull() || window->isClosed());
    EXPECT_TRUE(log->contains(a.logLine));
    if (a.installerDeleted) {
        EXPECT_TRUE(
            waitUntil([&]() { return !QFileInfo::exists(downloadedInstaller()); }, kWaitMs));
        EXPECT_TRUE(QFileInfo::exists(path("home/Transfers"))) << "only the bundle goes";
        EXPECT_GT(log->lines().indexOf("-[ViewController deleteDownloadInstaller]"),
                  log->lines().indexOf(a.logLine));
    } else {
        EXPECT_FALSE(log->contains("-[ViewController deleteDownloadInstaller]"));
        EXPECT_TRUE(QFileInfo::exists(downloadedInstaller() + "/VelkorInstaller"));
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, ClosingQuestion,
                         ::testing::Values(Answer{1000, "First Button Clicked", true},
                                           Answer{1001, "Second Button Clicked", false}),
                         [](const auto& param) {
                             return std::string(param.param.response == 1000 ? "MoveToTrash"
                                                                             : "Stay");
                         });

}  // namespace
}  // namespace velkor::test
