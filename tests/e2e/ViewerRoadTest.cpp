// The whole road with the real viewer on a desktop of the test's own: an X server (Xvfb) with a
// window manager and a private session bus. velkor-sim plays the management server, the relay
// and the customer, whose desktop is its Xvnc with a terminal and a clock. The installer (in
// this process) installs both applications into a temporary product folder and starts the
// session manager; the customer comes online; the session manager's launch URL goes through
// the desktop's opener (xdg-open) to the installed viewer, registered as the scheme handler.
// The test then works the viewer from outside as a technician would (its menu items chosen over
// the session bus, keys and the pointer through the X server) and reads on the customer's side
// what arrived. Quitting ends every process the road started.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "InstallerRoadFixture.h"
#include "IsolatedHome.h"
#include "ProcessTable.h"
#include "RoadFiles.h"
#include "UiTestSupport.h"
#include "installer/ViewController.h"
#include "orvexcore/FrameworkProtocol.h"
#include "platform/Config.h"
#include "platform/NetworkInterfaces.h"
#include "platform/ProcessFiles.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "relay/RelayFileService.h"

namespace velkor::test {
namespace {

using namespace std::chrono_literals;
namespace p = orvexcore::protocol;

// Only a failing wait takes this long; the viewer's first picture on a loaded machine may take
// a while.
constexpr auto kWait = 60s;
constexpr int kWaitMs = 60000;
constexpr int kDisplayAnswerMs = 20000;
constexpr int kDesktopAttempts = 3;
constexpr int kToolMs = 30000;
constexpr int kRelaySession = 4712;
constexpr char kViewerService[] = "example.velkor.VelkorViewer";
constexpr char kViewerPath[] = "/VelkorViewer";
constexpr char kViewerInterface[] = "example.velkor.VelkorViewer";
constexpr char kMainWindowTitle[] = "Zorize Dureza";
// The customer's root colours: one before the viewer connects, one while it shows the screen.
const QColor kFirstRoot(0x2a, 0x6f, 0x97);
const QColor kSecondRoot(0xc0, 0x5a, 0x1e);

// Bytes that differ from position to position, so a shifted or repeated block shows.
std::string patterned(std::size_t n, std::uint32_t seed) {
    std::string out(n, '\0');
    std::uint32_t x = seed;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string hex64(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// One framework message the customer received: its type and body.
struct Record {
    int type = 0;
    std::string body;
};

std::vector<Record> parseRecords(const std::string& answer) {
    std::vector<Record> records;
    if (answer.rfind("ok", 0) != 0) {
        return records;
    }
    std::istringstream words(answer.substr(2));
    std::string word;
    while (words >> word) {
        const auto colon = word.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        records.push_back({std::stoi(word.substr(0, colon)), unhex(word.substr(colon + 1))});
    }
    return records;
}

std::int32_t i32At(const std::string& body, std::size_t offset) {
    return offset + 4 <= body.size() ? static_cast<std::int32_t>(p::getLe(body.data() + offset, 4))
                                     : std::int32_t(-1);
}

// A colour close to the expected one: the remote picture may reach the viewer JPEG-coded.
bool near(QRgb pixel, const QColor& expected) {
    constexpr int kTolerance = 24;
    return std::abs(qRed(pixel) - expected.red()) <= kTolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= kTolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= kTolerance;
}

// A program run to its end: exit code (-1 when it did not start or end in time) and output.
struct ToolResult {
    int code = -1;
    QString output;
};

ToolResult runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    ToolResult result;
    if (!process.waitForStarted(kToolMs)) {
        return result;
    }
    if (!process.waitForFinished(kToolMs)) {
        process.kill();
        process.waitForFinished(kToolMs);
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return result;
}

// The processes whose parent is pid.
QList<pid_t> childrenOf(pid_t parent) {
    QList<pid_t> found;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) {
            continue;
        }
        const auto stat =
            platform::ProcessFiles::readStat(platform::ProcessFiles::processPath(pid, "stat"));
        if (stat && stat->parent == parent && ProcessTable::isLive(pid)) {
            found.append(pid);
        }
    }
    return found;
}

QString programOf(pid_t pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

class ViewerRoadTest : public InstallerRoadFixture {
protected:
    void SetUp() override {
        InstallerRoadFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(QDir().mkpath(path("runtime")));
        QFile::setPermissions(path("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        home.set("XDG_RUNTIME_DIR", path("runtime").toStdString());
        // English texts, whatever the machine's language.
        home.set("LANG", "C.UTF-8");
        home.set("LANGUAGE", "en");
        home.set("LC_ALL", std::nullopt);
        attachApplication();
    }

    void TearDown() override {
        InstallerRoadFixture::TearDown();
        if (bus) {
            QDBusConnection::disconnectFromBus(kBusName);
        }
        windowManager.reset();
        busDaemon.reset();
        display.reset();
    }

    QString installedViewer() const { return productFolder() + "/VelkorViewer.app/VelkorViewer"; }

    // An X server on a free display that answers a client. Under heavy load a server has been
    // seen to name its display and still refuse clients; such a server is replaced, a few times
    // at most, and every attempt's log is kept for the failure message.
    void startDisplay() {
        std::string attempts;
        for (int attempt = 1; attempt <= kDesktopAttempts; ++attempt) {
            const QString log = path(QStringLiteral("xvfb-%1.log").arg(attempt));
            display = std::make_unique<ChildProcess>();
            ASSERT_TRUE(display->start(
                "/usr/bin/Xvfb",
                {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {},
                log.toStdString()));
            const auto number = display->readLine(kWait);
            if (number && !number->empty()) {
                home.set("DISPLAY", ":" + *number);
                home.set("WAYLAND_DISPLAY", std::nullopt);
                if (waitUntil([&]() { return runTool("xprop", {"-root"}).code == 0; },
                              kDisplayAnswerMs)) {
                    return;
                }
            }
            attempts += "attempt " + std::to_string(attempt) + " (display " +
                        (number ? *number : std::string("none")) + "):\n" + readText(log) + "\n";
            std::fprintf(stderr, "replacing the X server: %s", attempts.c_str());
            display.reset();
        }
        FAIL() << "no X server answered\n" << attempts;
    }

    // The window manager, once it has announced itself on the root window.
    void startWindowManager() {
        for (int attempt = 1; attempt <= kDesktopAttempts; ++attempt) {
            windowManager = std::make_unique<ChildProcess>();
            ASSERT_TRUE(windowManager->start("/usr/bin/openbox", {}, {},
                                             path("openbox.log").toStdString(),
                                             path("openbox.log").toStdString()));
            const bool announced = waitUntil(
                [&]() {
                    return runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                               .output.contains("window id") ||
                           windowManager->waitForExit(0ms).has_value();
                },
                kWaitMs);
            if (announced && !windowManager->waitForExit(0ms).has_value()) {
                return;
            }
            std::fprintf(stderr, "replacing the window manager: %s\n",
                         readText(path("openbox.log")).c_str());
            windowManager.reset();
        }
        FAIL() << "the window manager did not start\n" << readText(path("openbox.log"));
    }

    // The technician's desktop: an X server on a free display, a window manager and a session
    // bus of its own (without service activation, so nothing starts on it unasked).
    void startDesktop() {
        ASSERT_NO_FATAL_FAILURE(startDisplay());
        writeText(path("bus.conf"),
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                  "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                  "busconfig.dtd\">\n<busconfig><type>session</type>"
                  "<listen>unix:dir=" +
                      path("runtime").toUtf8() +
                      "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" "
                      "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                      "</policy></busconfig>\n");
        busDaemon = std::make_unique<ChildProcess>();
        ASSERT_TRUE(busDaemon->start(
            "/usr/bin/dbus-daemon",
            {"--config-file=" + path("bus.conf").toStdString(), "--nofork", "--print-address=1"},
            {}, path("dbus.log").toStdString()));
        const auto address = busDaemon->readLine(kWait);
        ASSERT_TRUE(address && !address->empty()) << readText(path("dbus.log"));
        home.set("DBUS_SESSION_BUS_ADDRESS", *address);
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(*address), kBusName));
        ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();

        ASSERT_NO_FATAL_FAILURE(startWindowManager());
        // The viewer and the session manager show their windows on this desktop.
        home.set("QT_QPA_PLATFORM", "xcb");
    }

    // velkor-sim with the customer's desktop it runs.
    void startSim() {
        ASSERT_NO_FATAL_FAILURE(InstallerRoadFixture::startSim());
        customerDisplay = field(simListening, "display");
        ASSERT_FALSE(customerDisplay.empty())
            << "the sim runs no customer's desktop: " << simListening << "\n"
            << readText(path("sim.log"));
        fileRelayPort = field(simListening, "file-relay");
    }

    void setCustomerRoot(const QColor& colour) {
        const ToolResult set =
            runTool("xsetroot",
                    {"-display", QString::fromStdString(customerDisplay), "-solid", colour.name()});
        ASSERT_EQ(set.code, 0) << "xsetroot on " << customerDisplay;
    }

    std::vector<Record> records() { return parseRecords(control("desk-records")); }

    // Waits until the customer received a message that matches.
    bool waitForRecord(const std::function<bool(const Record&)>& matches) {
        return waitUntil(
            [&]() {
                for (const Record& r : records()) {
                    if (matches(r)) {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
    }

    bool waitForType(int type) {
        return waitForRecord([type](const Record& r) { return r.type == type; });
    }

    // Chooses a menu item of the running viewer by its title key, as a click does.
    bool choose(const QString& key) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kViewerService, kViewerPath, kViewerInterface, QStringLiteral("chooseMenuItem"));
        call << key;
        const QDBusMessage reply = bus->call(call, QDBus::Block, kToolMs);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool();
    }

    // The visible window with this title, once there is one; empty when none appears.
    QString windowNamed(const QString& title) {
        QString id;
        waitUntil(
            [&]() {
                const ToolResult found =
                    runTool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
                id = found.code == 0 ? found.output.section('\n', 0, 0) : QString();
                return !id.isEmpty();
            },
            kWaitMs);
        return id;
    }

    // Gives the window the keyboard, as a click on it does.
    void activate(const QString& window) {
        if (runTool("xdotool", {"windowactivate", "--sync", window}).code != 0) {
            runTool("xdotool", {"windowfocus", "--sync", window});
        }
    }

    // Types the text into the window's focused field and presses Return.
    void typeLine(const QString& window, const QString& text) {
        activate(window);
        EXPECT_EQ(runTool("xdotool", {"type", "--delay", "20", text}).code, 0);
        EXPECT_EQ(runTool("xdotool", {"key", "Return"}).code, 0);
    }

    // The window's frame on the screen: x, y, width, height.
    QRect geometryOf(const QString& window) {
        const ToolResult shell = runTool("xdotool", {"getwindowgeometry", "--shell", window});
        QRect frame;
        for (const QString& line : shell.output.split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X=")) {
                frame.moveLeft(value.toInt());
            } else if (line.startsWith("Y=")) {
                frame.moveTop(value.toInt());
            } else if (line.startsWith("WIDTH=")) {
                frame.setWidth(value.toInt());
            } else if (line.startsWith("HEIGHT=")) {
                frame.setHeight(value.toInt());
            }
        }
        return frame;
    }

    // Whether the window's content is drawn on the screen as the X server holds it: most of
    // the middle of the window is neither black (a window shown but never painted) nor the
    // customer's root colour of the remote picture beneath it. Waits for the first paint.
    bool drawnOnScreen(const QString& window) {
        const QString file = path("screen.png");
        int drawn = 0;
        int total = 0;
        const bool ok = waitUntil(
            [&]() {
                const QRect frame = geometryOf(window);
                const QRect middle = frame.adjusted(frame.width() / 4, frame.height() / 4,
                                                    -frame.width() / 4, -frame.height() / 4);
                QFile::remove(file);
                if (middle.isEmpty() ||
                    runTool(QStringLiteral(VELKOR_E2E_SCREEN_SHOT), {file}).code != 0) {
                    return false;
                }
                const QImage screen(file);
                drawn = 0;
                total = 0;
                for (int y = middle.top(); y <= middle.bottom(); y += 4) {
                    for (int x = middle.left(); x <= middle.right(); x += 4) {
                        if (!screen.rect().contains(x, y)) {
                            continue;
                        }
                        const QRgb pixel = screen.pixel(x, y);
                        ++total;
                        if (!near(pixel, Qt::black) && !near(pixel, kSecondRoot)) {
                            ++drawn;
                        }
                    }
                }
                return total > 0 && drawn * 2 > total;
            },
            kWaitMs);
        if (!ok) {
            // What the screen showed, kept beside the test program for a look.
            const QString kept = QDir::currentPath() + "/undrawn-window-" + window + ".png";
            QFile::remove(kept);
            QFile::copy(file, kept);
        }
        QFile::remove(file);
        return ok;
    }

    // Captures the remote screen through the viewer's screenshot item until the capture shows
    // the colour at every sample point; the last capture (null when none was written).
    QImage captureShowing(const QColor& colour) {
        const QString folder = path("Pictures/Velkor");
        QImage last;
        waitUntil(
            [&]() {
                for (const QString& name : QDir(folder).entryList({"image_*.png"}, QDir::Files)) {
                    QFile::remove(folder + "/" + name);
                }
                if (!choose("MENU_CAPTURE")) {
                    return false;
                }
                QString written;
                waitUntil(
                    [&]() {
                        const QStringList names =
                            QDir(folder).entryList({"image_*.png"}, QDir::Files);
                        written = names.isEmpty() ? QString() : folder + "/" + names.first();
                        return !written.isEmpty();
                    },
                    2000);
                if (written.isEmpty()) {
                    return false;
                }
                last = QImage(written);
                if (last.size() != QSize(1920, 1080)) {
                    return false;
                }
                // Points of the customer's root window, away from its terminal and clock.
                for (const QPoint point :
                     {QPoint(100, 1000), QPoint(960, 700), QPoint(1800, 1000), QPoint(1000, 300)}) {
                    if (!near(last.pixel(point), colour)) {
                        return false;
                    }
                }
                return true;
            },
            kWaitMs);
        return last;
    }

    static constexpr char kBusName[] = "viewer-road";

    std::unique_ptr<ChildProcess> display;
    std::unique_ptr<ChildProcess> busDaemon;
    std::unique_ptr<ChildProcess> windowManager;
    std::unique_ptr<QDBusConnection> bus;
    std::string customerDisplay;
    std::string fileRelayPort;
};

TEST_F(ViewerRoadTest, LaunchUrlOpensTheInstalledViewerWhoseToolsReachTheCustomer) {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(startSim());
    ASSERT_NO_FATAL_FAILURE(setCustomerRoot(kFirstRoot));
    // The viewer is sent to the sim's relay under a session number of the test's; a customer
    // comes online on each new waiting session.
    ASSERT_EQ(
        control("viewer-relay 127.0.0.1 " + fileRelayPort + " " + std::to_string(kRelaySession)),
        "ok");
    ASSERT_EQ(control("auto-online 1"), "ok");
    // A technician whose session manager logs in by itself and keeps a waiting session.
    writeText(path("config/Velkor/VelkorAgent.conf"),
              "[General]\nvk_LoginId=road\nvk_Password=road-password\nvk_configSaveId=true\n"
              "vk_configSavePassword=true\nvk_configAutoLogin=true\n"
              "vk_configAutoSessionCreate=true\n");

    // The installer puts both applications into the product folder.
    auto* controller =
        new installer::ViewController(platform::Bundle(QStringLiteral(VELKOR_E2E_INSTALLER)));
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
    ASSERT_TRUE(QFileInfo(installedViewer()).isExecutable());

    // The installer made the installed viewer the desktop's handler of launch URLs.
    for (const char* scheme : {"x-scheme-handler/velkorviewer", "x-scheme-handler/VelkorViewer"}) {
        ASSERT_EQ(runTool("xdg-mime", {"query", "default", scheme}).output, "VelkorViewer.desktop")
            << scheme;
    }

    // "Stay": the installer starts the session manager from the product folder, which logs in;
    // the customer comes online and the launch URL starts the installed viewer.
    QTest::mouseClick(controller->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(answerSheet(openSheet(window), 1001));
    ASSERT_TRUE(waitUntil([&]() { return terminations == 1; }, kWaitMs));
    pid_t viewer = 0;
    ASSERT_TRUE(waitUntil(
        [&]() {
            for (pid_t pid : ProcessTable::runningFrom(productFolder())) {
                if (programOf(pid) == QFileInfo(installedViewer()).canonicalFilePath()) {
                    viewer = pid;
                }
            }
            return viewer != 0;
        },
        kWaitMs))
        << "no installed viewer started; sessions: " << control("sessions")
        << "\nkillall: " << readText(path("killall-calls"));
    ASSERT_TRUE(
        waitUntil([&]() { return bus->interface()->isServiceRegistered(kViewerService); }, kWaitMs))
        << "the viewer did not take its name on the session bus";
    // Only this user's viewers are ended.
    EXPECT_EQ(readText(path("killall-calls")),
              "-9 -u " + platform::accountName().toStdString() + " VelkorViewer\n");

    // It shows the customer's screen: first as it was, then as it changes.
    const QString main = windowNamed(kMainWindowTitle);
    ASSERT_FALSE(main.isEmpty());
    QImage shown = captureShowing(kFirstRoot);
    ASSERT_EQ(shown.size(), QSize(1920, 1080)) << "no capture of the remote screen";
    EXPECT_TRUE(near(shown.pixel(1800, 1000), kFirstRoot))
        << QColor(shown.pixel(1800, 1000)).name().toStdString();
    ASSERT_NO_FATAL_FAILURE(setCustomerRoot(kSecondRoot));
    shown = captureShowing(kSecondRoot);
    EXPECT_TRUE(near(shown.pixel(1800, 1000), kSecondRoot))
        << QColor(shown.pixel(1800, 1000)).name().toStdString();

    // Chat: the customer writes, the technician answers from the chat window.
    ASSERT_TRUE(choose("MENU_CHAT_START"));
    EXPECT_TRUE(waitForType(p::kStartChat));
    const QString chat = windowNamed("Chat");
    ASSERT_FALSE(chat.isEmpty());
    // Opened without a click, over the remote picture: its content is on the screen.
    EXPECT_TRUE(drawnOnScreen(chat));
    EXPECT_EQ(control("chat Hello from the customer"), "ok 1");
    typeLine(chat, "road chat");
    EXPECT_TRUE(waitForRecord([](const Record& r) {
        return r.type == p::kChatText && r.body.rfind("road chat\n", 0) == 0;
    })) << control("desk-records");

    // URL.
    ASSERT_TRUE(choose("MENU_SEND_URL"));
    const QString urlWindow = windowNamed("Send URL");
    ASSERT_FALSE(urlWindow.isEmpty());
    typeLine(urlWindow, "https://support.example/road");
    EXPECT_TRUE(waitForRecord([](const Record& r) {
        return r.type == p::kUrl && r.body == "https://support.example/road";
    })) << control("desk-records");

    // System information: the request, and the window with the customer's answer.
    ASSERT_TRUE(choose("MENU_SYSTEM_INFO"));
    EXPECT_TRUE(waitForType(p::kSystemInfoRequest));
    const QString systemInfo = windowNamed("Remote System Information");
    ASSERT_FALSE(systemInfo.isEmpty());
    EXPECT_TRUE(drawnOnScreen(systemInfo));

    // Process list, and ending the customer's terminal from it.
    ASSERT_TRUE(choose("MENU_PROCESS_INFO"));
    EXPECT_TRUE(waitForType(p::kProcessListRequest));
    const QString processes = windowNamed("Remote Processes");
    ASSERT_FALSE(processes.isEmpty());
    EXPECT_TRUE(drawnOnScreen(processes));
    pid_t terminal = 0;
    for (pid_t pid : childrenOf(sim->pid())) {
        if (QFileInfo(programOf(pid)).fileName() == "xterm") {
            terminal = pid;
        }
    }
    ASSERT_NE(terminal, 0) << "the customer's terminal is not running";
    // The list fills row by row; typing a name selects the first row that starts with it.
    activate(processes);
    runTool("xdotool", {"type", "--delay", "20", "xterm"});
    QDBusMessage press = QDBusMessage::createMethodCall(kViewerService, kViewerPath,
                                                        kViewerInterface, "pressButton");
    press << QStringLiteral("killProcessButton");
    const QDBusMessage pressed = bus->call(press, QDBus::Block, kToolMs);
    ASSERT_EQ(pressed.type(), QDBusMessage::ReplyMessage) << pressed.errorMessage().toStdString();
    ASSERT_TRUE(pressed.arguments().value(0).toBool());
    std::int32_t killed = 0;
    ASSERT_TRUE(waitForRecord([&](const Record& r) {
        killed = i32At(r.body, 0);
        return r.type == p::kKillProcess;
    })) << control("desk-records");
    // The first terminal of the list: this customer's ends; one of another desktop on the same
    // machine is refused by the customer's side.
    if (killed == terminal) {
        EXPECT_TRUE(waitUntil([&]() { return !ProcessTable::isLive(terminal); }, kWaitMs));
    } else {
        EXPECT_TRUE(waitUntil(
            [&]() {
                return readText(path("sim.log"))
                           .find("kill " + std::to_string(killed) + " refused") !=
                       std::string::npos;
            },
            kWaitMs))
            << readText(path("sim.log"));
    }

    // Display selection: all displays, then the second one the customer announces.
    ASSERT_TRUE(choose("MENU_DISPLAY_ALL"));
    EXPECT_TRUE(waitForRecord(
        [](const Record& r) { return r.type == p::kShareChange && i32At(r.body, 0) == 0; }));
    EXPECT_EQ(control("displays 2 0"), "ok 1");
    ASSERT_TRUE(waitUntil([&]() { return choose("MENU_DISPLAY_TWO"); }, kWaitMs));
    EXPECT_TRUE(waitForRecord([](const Record& r) {
        return r.type == p::kShareChange && i32At(r.body, 0) == 3 && i32At(r.body, 8) == 1;
    })) << control("desk-records");

    // Whiteboard: on, then a line drawn over the picture with the pointer.
    ASSERT_TRUE(choose("MENU_WHITEBOARD"));
    EXPECT_TRUE(waitForRecord(
        [](const Record& r) { return r.type == p::kDrawRequest && i32At(r.body, 0) == 12; }));
    EXPECT_FALSE(windowNamed("Whiteboard").isEmpty());
    const QRect frame = geometryOf(main);
    ASSERT_GT(frame.width(), 400) << main.toStdString();
    const QPoint from = frame.topLeft() + QPoint(120, frame.height() / 3);
    activate(main);
    runTool("xdotool",
            {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
    runTool("xdotool", {"mousedown", "1"});
    for (int step = 1; step <= 5; ++step) {
        runTool("xdotool", {"mousemove", "--sync", QString::number(from.x() + 40 * step),
                            QString::number(from.y() + 10 * step)});
    }
    runTool("xdotool", {"mouseup", "1"});
    EXPECT_TRUE(waitForType(p::kDrawStroke)) << control("desk-records");

    // Laser pointer: it turns the whiteboard off; the pointer's moves reach the customer.
    ASSERT_TRUE(choose("MENU_LASER_POINTER"));
    EXPECT_TRUE(waitForRecord(
        [](const Record& r) { return r.type == p::kLaserPointerMode && i32At(r.body, 0) == 1; }));
    for (int step = 0; step < 3; ++step) {
        runTool("xdotool", {"mousemove", "--sync", QString::number(from.x() + 30 * step),
                            QString::number(from.y() + 60)});
    }
    EXPECT_TRUE(waitForType(p::kLaserPosition)) << control("desk-records");

    // File transfer: the request, the customer's confirmation, then the customer works in the
    // technician's home folder through the file service.
    const std::string report = patterned(3 * 4096 + 321, 7);
    writeText(path("road-report.bin"), QByteArray::fromStdString(report));
    ASSERT_TRUE(choose("MENU_FILE_TRANSFER"));
    EXPECT_TRUE(waitForType(p::kFileTransferRequest));
    const std::string session = std::to_string(kRelaySession);
    std::string listing;
    ASSERT_TRUE(waitUntil(
        [&]() {
            listing = control("fs-list " + session);
            return listing.rfind("ok ", 0) == 0;
        },
        kWaitMs))
        << listing;
    EXPECT_NE(listing.find("road-report.bin"), std::string::npos) << listing;
    const std::string fetched = path("fetched.bin").toStdString();
    const std::string down = control("fs-download " + session + " /road-report.bin " +
                                     std::to_string(report.size()) + " " + fetched);
    ASSERT_EQ(down.rfind("ok ", 0), 0u) << down;
    EXPECT_EQ(field(down, "checksum"),
              hex64(sim::RelayFileService::checksum(report.data(), report.size())));
    EXPECT_EQ(readText(QString::fromStdString(fetched)), report);
    const std::string letter = patterned(2 * 4096 + 17, 11);
    writeText(path("outgoing/letter.bin"), QByteArray::fromStdString(letter));
    const std::string up = control("fs-upload " + session + " " +
                                   path("outgoing/letter.bin").toStdString() + " /road-letter.bin");
    ASSERT_EQ(up.rfind("ok ", 0), 0u) << up;
    EXPECT_EQ(field(up, "checksum"),
              hex64(sim::RelayFileService::checksum(letter.data(), letter.size())));
    EXPECT_EQ(readText(path("road-letter.bin")), letter);

    // Quitting: the viewer's quit item, the session manager on SIGTERM, the sim on "quit". No
    // process of the road is left, the customer's desktop included.
    const QList<pid_t> customerDesktop = childrenOf(sim->pid());
    EXPECT_FALSE(customerDesktop.isEmpty());
    ASSERT_TRUE(choose("MENU_QUIT"));
    EXPECT_TRUE(waitUntil([&]() { return !ProcessTable::isLive(viewer); }, kWaitMs))
        << "the viewer still runs after its quit item";
    for (pid_t pid : ProcessTable::runningFrom(productFolder())) {
        if (programOf(pid).endsWith("/VelkorAgent")) {
            ::kill(pid, SIGTERM);
        }
    }
    EXPECT_EQ(control("quit").rfind("ok", 0), 0u);
    const std::optional<int> simStatus = sim->waitForExit(kWait);
    ASSERT_TRUE(simStatus.has_value()) << "velkor-sim still runs after quit";
    EXPECT_TRUE(WIFEXITED(*simStatus) && WEXITSTATUS(*simStatus) == 0);
    QList<pid_t> left;
    EXPECT_TRUE(waitUntil(
        [&]() {
            // The desktop's window manager (the test's, not the road's) works in the home folder.
            left = ProcessTable::runningFrom(home.path());
            left.removeAll(windowManager->pid());
            for (pid_t pid : customerDesktop) {
                if (ProcessTable::isLive(pid)) {
                    left.append(pid);
                }
            }
            return left.isEmpty();
        },
        kWaitMs))
        << ProcessTable::describe(left);
}

}  // namespace
}  // namespace velkor::test
