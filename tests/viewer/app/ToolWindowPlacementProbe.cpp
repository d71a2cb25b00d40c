// tool-window-placement-probe: on whatever screen the platform gives it, a main window filling
// the screen's available area as the viewer's does, and the tool windows opened from it in the
// order the demo opens them, then the others. Prints one line per window frame, in global
// coordinates, for ToolWindowPlacementTest to check:
//
//   area X Y W H            the screen's available area
//   titlebar X Y W H        the main window's title bar
//   window NAME X Y W H     an open tool window's frame

#include <QMargins>
#include <QScreen>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>
#include <cstdio>

#include "UiTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "server_link/MVDefaults.h"
#include "viewer/app/ToolWindowSegues.h"
#include "viewer/app/ToolWindowStoryboard.h"
#include "viewer/app/ViewerKeys.h"

namespace {

using namespace velkor;

constexpr int kWaitMs = 20000;

void print(const char* what, const QRect& r) {
    std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}

// Performs segue from source; the window it opened, once shown, or null.
platform::Window* open(const char* segue, platform::ViewController* source) {
    const QList<platform::Window*> before = platform::Application::shared().openWindows();
    if (!platform::Storyboard::main().performSegue(QLatin1String(segue), source)) {
        return nullptr;
    }
    platform::Window* opened = nullptr;
    test::waitUntil(
        [&]() {
            for (platform::Window* window : platform::Application::shared().openWindows()) {
                if (!before.contains(window)) {
                    opened = window;
                    return true;
                }
            }
            return false;
        },
        kWaitMs);
    return opened;
}

}  // namespace

int main() {
    test::uiApplication();
    server_link::MVDefaults::getInstance().setObject(
        QLatin1String(viewer::kRemoteViewResolutionKey),
        QVariantMap{{QStringLiteral("param1"), 1920}, {QStringLiteral("param2"), 1080}});
    viewer::ToolWindowStoryboard::load(platform::Storyboard::main());

    auto* desktop = new platform::ViewController;
    platform::Window* main =
        platform::Storyboard::present(desktop, platform::Storyboard::Presentation::Window);
    if (!test::waitUntil([main]() { return main->isVisible(); }, kWaitMs)) {
        std::fputs("the main window did not show\n", stderr);
        return 1;
    }
    // A window manager frames a window a moment after it shows.
    const auto framed = [](const platform::Window* window) {
        return !window->windowHandle()->frameMargins().isNull();
    };
    test::waitUntil([&]() { return framed(main); }, kWaitMs);
    const QRect area = main->screen()->availableGeometry();
    const QMargins frame = main->windowHandle()->frameMargins();
    main->setGeometry(area.marginsRemoved(frame));
    test::waitUntil([&]() { return main->frameGeometry() == area; }, kWaitMs);

    // The demo's order first: the chat, the processes, the system information.
    const std::pair<const char*, const char*> fromDesktop[] = {
        {"chat", viewer::kChattingViewControllerSegue},
        {"processes", viewer::kRemoteProcessInfoViewControllerSegue},
        {"system-information", viewer::kRemoteSystemInfoViewControllerSegue},
        {"mini-map", viewer::kNavigationViewSegue},
        {"palette", viewer::kDrawViewControllerSegue},
    };
    std::vector<std::pair<const char*, platform::Window*>> opened;
    for (const auto& [name, segue] : fromDesktop) {
        opened.emplace_back(name, open(segue, desktop));
    }
    platform::Window* palette = opened.back().second;
    if (palette != nullptr) {
        opened.emplace_back("draw-mode", open(viewer::kDrawModeViewControllerSegue,
                                              palette->contentViewController()));
    }
    // Each window opened before the ones before it were framed; the frames are read once all
    // are.
    test::waitUntil(
        [&]() {
            return std::all_of(opened.begin(), opened.end(), [&](const auto& entry) {
                return entry.second == nullptr || framed(entry.second);
            });
        },
        kWaitMs);
    test::spinEventLoop();

    print("area", area);
    print("titlebar", QRect(main->frameGeometry().topLeft(),
                            QSize(main->frameGeometry().width(), frame.top())));
    for (const auto& [name, window] : opened) {
        if (window == nullptr || !window->isOpen()) {
            std::fprintf(stderr, "%s did not open\n", name);
            return 1;
        }
        print((QByteArray("window ") + name).constData(), window->frameGeometry());
    }
    std::fflush(stdout);
    return 0;
}
