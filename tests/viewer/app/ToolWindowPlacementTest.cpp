// Where tool windows open: on screens of the sizes technicians have, the windows opened in the
// demo's order (then the mini-map, the palette and its draw-mode window) cover neither each other
// nor the main window's title bar, and the palette's own window opens below or beside it. Each
// screen is a child process (tool-window-placement-probe) on an offscreen screen of that size
// with framed windows, and once on an X server with a window manager, which frames each window
// only after the next has opened; the pure placement rule is checked on small layouts of its
// own.

#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <string>

#include "ChildProcess.h"
#include "viewer/app/ToolWindowPlacement.h"

namespace velkor::test {
namespace {

using viewer::ToolWindowPlacement;

struct Screen {
    int width;
    int height;
};

struct ProbeResult {
    QRect area;
    QRect titleBar;
    std::map<std::string, QRect> windows;
};

QRect rectOf(const QStringList& fields, int first) {
    return QRect(fields[first].toInt(), fields[first + 1].toInt(), fields[first + 2].toInt(),
                 fields[first + 3].toInt());
}

// Runs the probe with the given platform settings; false with a message on failure.
::testing::AssertionResult runProbe(const std::map<std::string, std::string>& environment,
                                    const QTemporaryDir& folder, ProbeResult& result) {
    ChildProcess child;
    const std::string errors = folder.filePath(QStringLiteral("probe.err")).toStdString();
    if (!child.start(VELKOR_PLACEMENT_PROBE, {}, environment, errors)) {
        return ::testing::AssertionFailure() << "the probe did not start";
    }
    while (const std::optional<std::string> line = child.readLine(std::chrono::seconds(60))) {
        const QStringList fields = QString::fromStdString(*line).split(QLatin1Char(' '));
        if (fields.size() == 5 && fields[0] == QLatin1String("area")) {
            result.area = rectOf(fields, 1);
        } else if (fields.size() == 5 && fields[0] == QLatin1String("titlebar")) {
            result.titleBar = rectOf(fields, 1);
        } else if (fields.size() == 6 && fields[0] == QLatin1String("window")) {
            result.windows[fields[1].toStdString()] = rectOf(fields, 2);
        }
    }
    const std::optional<int> status = child.waitForExit(std::chrono::seconds(60));
    if (status != 0) {
        QFile log(QString::fromStdString(errors));
        log.open(QIODevice::ReadOnly);
        return ::testing::AssertionFailure()
               << "the probe failed: " << log.readAll().right(2000).toStdString();
    }
    return ::testing::AssertionSuccess();
}

// Runs the probe on an offscreen screen of the given size.
::testing::AssertionResult probe(const Screen& screen, ProbeResult& result) {
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return ::testing::AssertionFailure() << "cannot write " << config.toStdString();
    }
    file.write(QStringLiteral(R"({"windowFrameMargins": true, "screens": [{"name": "probe",)"
                              R"( "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96,)"
                              R"( "logicalBpi": 96, "dpr": 1}]})")
                   .arg(screen.width)
                   .arg(screen.height)
                   .toUtf8());
    file.close();

    return runProbe({{"QT_QPA_PLATFORM", "offscreen:configfile=" + config.toStdString()}}, folder,
                    result);
}

// Runs the probe on a 1280x800 X server of its own (Xvfb) with a window manager (openbox).
::testing::AssertionResult probeOnDesktop(ProbeResult& result) {
    QTemporaryDir folder;
    const auto logOf = [&folder](const char* name) {
        return folder.filePath(QLatin1String(name)).toStdString();
    };
    ChildProcess display;
    if (!display.start("/usr/bin/Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                       logOf("xvfb.log"))) {
        return ::testing::AssertionFailure() << "Xvfb did not start";
    }
    const std::optional<std::string> number = display.readLine(std::chrono::seconds(30));
    if (!number || number->empty()) {
        return ::testing::AssertionFailure() << "Xvfb named no display";
    }
    const std::string name = ":" + *number;
    // The probe waits for the window manager's frames, so it may start before the manager
    // has taken the screen.
    ChildProcess windowManager;
    if (!windowManager.start("/usr/bin/openbox", {}, {{"DISPLAY", name}}, logOf("openbox.log"),
                             logOf("openbox.log"))) {
        return ::testing::AssertionFailure() << "openbox did not start";
    }
    const ::testing::AssertionResult probed =
        runProbe({{"DISPLAY", name}, {"QT_QPA_PLATFORM", "xcb"}}, folder, result);
    // Ended by request, so the X server removes its lock file and socket.
    for (ChildProcess* process : {&windowManager, &display}) {
        process->signal(SIGTERM);
        process->waitForExit(std::chrono::seconds(10));
    }
    return probed;
}

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// Every window inside the area, none over the title bar or another, the palette's own window
// below or beside the palette.
void expectFree(ProbeResult& result) {
    ASSERT_FALSE(result.titleBar.isEmpty());
    ASSERT_EQ(result.windows.size(), 6u);
    for (auto a = result.windows.begin(); a != result.windows.end(); ++a) {
        EXPECT_TRUE(result.area.contains(a->second)) << a->first << " " << text(a->second);
        EXPECT_FALSE(a->second.intersects(result.titleBar))
            << a->first << " " << text(a->second) << " covers the title bar";
        for (auto b = std::next(a); b != result.windows.end(); ++b) {
            EXPECT_FALSE(a->second.intersects(b->second))
                << a->first << " " << text(a->second) << " covers " << b->first << " "
                << text(b->second);
        }
    }
    const QRect palette = result.windows["palette"];
    const QRect mode = result.windows["draw-mode"];
    EXPECT_TRUE(mode.top() > palette.bottom() || mode.left() > palette.right() ||
                mode.right() < palette.left())
        << "draw mode " << text(mode) << " is not below or beside the palette " << text(palette);
}

TEST(ToolWindowPlacementTest, ToolWindowsLeaveEachOtherAndTheTitleBarFreeOnEveryScreen) {
    const Screen screens[] = {{1280, 800}, {1366, 768}, {1920, 1080}};
    for (const Screen& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        ProbeResult result;
        ASSERT_TRUE(probe(screen, result));
        ASSERT_EQ(result.area, QRect(0, 0, screen.width, screen.height));
        expectFree(result);
    }
}

// A window manager frames each window a moment after it shows: a window opened just after
// another still counts the other's title bar, so it does not cover the other's bottom.
TEST(ToolWindowPlacementTest, WindowsOpenedBeforeTheOthersAreFramedLeaveThemFree) {
    ProbeResult result;
    ASSERT_TRUE(probeOnDesktop(result));
    ASSERT_EQ(result.area, QRect(0, 0, 1280, 800));
    expectFree(result);
}

// The rule itself on a 1000x600 screen with a title bar along its top.
TEST(ToolWindowPlacementTest, PlaceKeepsTheWantedPlaceOrFindsTheNearestFreeOne) {
    const QRect area(0, 0, 1000, 600);
    const QRect titleBar(0, 0, 1000, 24);
    const int gap = ToolWindowPlacement::kGap;
    struct Case {
        const char* name;
        std::vector<QRect> open;
        QSize frame;
        QSize smallest;
        QPoint wanted;
        QRect expected;
    };
    const Case cases[] = {
        {"free place kept", {}, {200, 100}, {200, 100}, {300, 200}, {300, 200, 200, 100}},
        {"off the screen: pulled back",
         {},
         {200, 100},
         {200, 100},
         {900, 550},
         {800, 500, 200, 100}},
        {"over the title bar: moved below it",
         {},
         {200, 100},
         {200, 100},
         {800, 0},
         {800, 24 + gap, 200, 100}},
        {"on an open window: its nearest side",
         {{300, 200, 200, 100}},
         {200, 100},
         {200, 100},
         {320, 250},
         {320, 300 + gap, 200, 100}},
        {"shrinks rather than crosses the screen",
         {{600, 300, 400, 300}},
         {400, 500},
         {200, 200},
         {600, 32},
         {600, 32, 400, 300 - gap - 32}},
        {"a full screen: the title bar stays clear, the least is covered",
         {{0, 32, 1000, 568}},
         {300, 200},
         {300, 200},
         {350, 0},
         {350, 24 + gap, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolWindowPlacement::Layout layout{area, titleBar, c.open};
        EXPECT_EQ(ToolWindowPlacement::place(c.frame, c.smallest, c.wanted, layout), c.expected);
    }
}

}  // namespace
}  // namespace velkor::test
