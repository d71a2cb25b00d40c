// viewer-tour: the viewer program as it starts from its five-argument command line, showing a
// fixed picture in place of the customer's screen, walked through every tool window: each is
// opened from its menu item, or by the report the framework would post, and the whole screen is
// saved as a picture with it over the main window. For looking at the windows
// on a real X display (with a window manager), in whatever language the desktop has.
//
//   viewer-tour OUTPUT-FOLDER PREFIX SESSION-KEY REMOTE-OS RMS-ADDRESS RMS-PORT
//   viewer-tour --failed OUTPUT-FOLDER PREFIX SESSION-KEY REMOTE-OS RMS-ADDRESS RMS-PORT
//                                  a start against a server that is not there: the waiting
//                                  window once it says so (PREFIX_00_connection_failed.png)
//   viewer-tour --grab FILE        saves the whole screen of $DISPLAY as FILE (PNG)

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <vector>

#include "orvexcore/FrameworkNotifications.h"
#include "orvexcore/OSXDesktopView.h"
#include "orvexcore/OSXScrollView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "viewer/app/ActivityIndicator.h"
#include "viewer/app/AppDelegate.h"
#include "viewer/app/ChattingViewController.h"
#include "viewer/app/DesktopViewController.h"
#include "viewer/app/DrawLineWidthViewController.h"
#include "viewer/app/DrawModeViewController.h"
#include "viewer/app/DrawViewController.h"
#include "viewer/app/MainStoryboard.h"
#include "viewer/app/MenuItem.h"
#include "viewer/app/NavigationViewController.h"
#include "viewer/app/NotifyScreenSharePauseViewController.h"
#include "viewer/app/RemoteProcessInfoViewController.h"
#include "viewer/app/RemoteSystemInfoViewController.h"
#include "viewer/app/URLSendViewController.h"
#include "viewer/app/ViewerMenuBar.h"
#include "viewer/app/ViewerNotifications.h"

namespace {

using velkor::platform::Application;
using velkor::platform::ViewController;
using velkor::platform::Window;
using namespace velkor::viewer;

constexpr QSize kRemoteScreen{1920, 1080};
constexpr int kSettleMs = 700;
constexpr int kWaitMs = 20000;

// The customer's screen as a picture: a desktop with two windows and a task bar.
QImage remoteDesktop() {
    QImage image(kRemoteScreen, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, kRemoteScreen.height());
    sky.setColorAt(0, QColor(38, 88, 140));
    sky.setColorAt(1, QColor(20, 40, 70));
    p.fillRect(image.rect(), sky);
    const auto window = [&p](const QRect& r, const QColor& title) {
        p.fillRect(r, QColor(246, 245, 244));
        p.fillRect(QRect(r.topLeft(), QSize(r.width(), 34)), title);
        p.setPen(QColor(200, 200, 200));
        for (int y = r.top() + 70; y < r.bottom() - 20; y += 36) {
            p.fillRect(QRect(r.left() + 24, y, r.width() - 48 - (y % 5) * 40, 14),
                       QColor(210, 214, 220));
        }
    };
    window(QRect(120, 110, 900, 620), QColor(53, 132, 228));
    window(QRect(860, 320, 820, 560), QColor(46, 194, 126));
    p.fillRect(QRect(0, kRemoteScreen.height() - 48, kRemoteScreen.width(), 48),
               QColor(36, 31, 49));
    for (int x = 16; x < 400; x += 56) {
        p.fillRect(QRect(x, kRemoteScreen.height() - 40, 40, 32), QColor(120, 120, 140));
    }
    return image;
}

// The framework's desktop view showing a fixed picture instead of the customer's screen (so the
// pictures of every run look alike): it paints the picture at the scale asked for and answers
// captures with it; the session and every command go on to the framework as usual.
class PictureDesktopView : public orvexcore::OSXDesktopView {
public:
    PictureDesktopView() : picture_(remoteDesktop()) { resize(kRemoteScreen); }

    void scale(float factor) override {
        factor_ = factor;
        resize(kRemoteScreen * static_cast<double>(factor));
        update();
    }
    QImage captureFullImage() const override { return picture_; }
    QImage captureThumbnailPercentage(int percent) const override {
        return picture_.scaled(picture_.size() * percent / 100, Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), picture_);
    }

private:
    QImage picture_;
    float factor_ = 1.0f;
};

bool grabScreen(const QString& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->grabWindow(0).save(file, "PNG");
}

void settle(int ms = kSettleMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool waitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(kWaitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <typename Controller>
Controller* shown() {
    Controller* found = nullptr;
    waitFor([&found]() {
        for (Window* window : Application::shared().openWindows()) {
            auto* c = qobject_cast<Controller*>(window->contentViewController());
            if (c != nullptr && window->isOpen()) {
                found = c;
                return true;
            }
        }
        return false;
    });
    return found;
}

void post(const char* name, const QVariantMap& userInfo = {}) {
    velkor::platform::NotificationCenter::defaultCenter().post(QLatin1String(name), nullptr,
                                                               userInfo);
}

class Tour {
public:
    Tour(QString folder, QString prefix) : folder_(std::move(folder)), prefix_(std::move(prefix)) {}

    int run() {
        Window* main = Application::shared().mainWindow();
        auto* desktop = main != nullptr
                            ? qobject_cast<DesktopViewController*>(main->contentViewController())
                            : nullptr;
        if (desktop == nullptr) {
            return fail("no main window");
        }
        if (!waitFor([desktop]() { return desktop->desktopView() != nullptr; })) {
            save("00_waiting");
            return fail("no session: is the management server running?");
        }
        menus_ = &main->findChild<ViewerMenuBar*>()->items();
        desktop_ = desktop;
        // What the framework reports once its session is up.
        post(orvexcore::kRemoteResolutionChanged,
             {{"param1", kRemoteScreen.width()}, {"param2", kRemoteScreen.height()}});
        post(orvexcore::kRemoteDisplayInfo, {{"param1", 2}, {"param2", 1}});
        settle();
        save("01_session");

        // Chat, from the menu, with a message each way.
        menus_->chattingStart->trigger();
        if (auto* chat = shown<ChattingViewController>()) {
            // The technician writes in the desktop's language; the customer writes Korean.
            const bool korean = QLocale().language() == QLocale::Korean;
            post(orvexcore::kReceiveChatMessage,
                 {{"message", QStringLiteral("안녕하세요, 프린터가 인쇄를 하지 않아요.")}});
            settle(200);
            chat->myContentTextField()->setText(
                korean ? QStringLiteral(
                             "안녕하세요. 지금 화면이 보입니다. 프린터를 확인해 보겠습니다.")
                       : QStringLiteral("Hello, I can see your screen now. Let me check the "
                                        "printer."));
            chat->sendButton()->click();
            post(orvexcore::kReceiveChatMessage, {{"message", QStringLiteral("감사합니다!")}});
            chat->myContentTextField()->setText(korean ? QStringLiteral("잠시만 기다려 주세요")
                                                       : QStringLiteral("One moment please"));
            saveWith("02_chat", {chat});
        } else {
            return fail("no chat window");
        }

        menus_->sendUrl->trigger();
        if (auto* url = shown<URLSendViewController>()) {
            for (const char* address : {"https://www.example.com/support/printer-drivers",
                                        "http://intranet.example.org/helpdesk"}) {
                url->urlTextField()->setText(QLatin1String(address));
                url->saveButtonClicked();
            }
            url->urlTextField()->setText(QStringLiteral("https://downloads.example.net/"));
            saveWith("03_url", {url});
        } else {
            return fail("no URL window");
        }

        menus_->whiteBoardMenu->trigger();
        if (auto* palette = shown<DrawViewController>()) {
            // Open, but drawn by the window system a moment later.
            settle();
            save("04_whiteboard_palette");
            clickAndSave<DrawModeViewController>(palette->drawModeConfigButton(),
                                                 "05_whiteboard_mode");
            clickAndSave<DrawLineWidthViewController>(palette->drawLineWidthConfigButton(),
                                                      "06_whiteboard_width");
            const QPointer<DrawViewController> open(palette);
            menus_->whiteBoardMenu->trigger();
            waitFor([&open]() {
                return open == nullptr || open->hostWindow() == nullptr ||
                       !open->hostWindow()->isOpen();
            });
        } else {
            return fail("no whiteboard palette");
        }

        menus_->viewerNavigationMenu->trigger();
        if (auto* map = shown<NavigationViewController>()) {
            // The feed shows the picture a tick later.
            waitFor([map]() { return map->remoteImageView()->pixmap().width() > 0; });
            saveWith("07_minimap", {map});
        } else {
            return fail("no mini-map");
        }
        // At actual size the guide marks the part of the remote screen in view.
        menus_->orginalViewMenu->trigger();
        if (QScrollArea* scroll = desktop_->scrollView()) {
            scroll->horizontalScrollBar()->setValue(300);
            scroll->verticalScrollBar()->setValue(200);
        }
        menus_->viewerNavigationMenu->trigger();
        if (auto* map = shown<NavigationViewController>()) {
            waitFor([map]() { return map->remoteImageView()->pixmap().width() > 0; });
            saveWith("08_minimap_actual_size", {map});
        } else {
            return fail("no mini-map at actual size");
        }
        menus_->windowFitViewMenu->trigger();

        postSystemInformation();
        if (auto* info = shown<RemoteSystemInfoViewController>()) {
            saveWith("09_system_information", {info});
        } else {
            return fail("no system information window");
        }

        postProcesses();
        if (auto* list = shown<RemoteProcessInfoViewController>()) {
            saveWith("10_processes", {list});
        } else {
            return fail("no process window");
        }

        post(orvexcore::kScreenSharePauseMode, {{"param1", 1}});
        if (auto* notice = shown<NotifyScreenSharePauseViewController>()) {
            saveWith("11_pause_notice", {notice});
            post(orvexcore::kScreenSharePauseMode, {{"param1", 0}});
        } else {
            return fail("no pause notice");
        }

        // The chat, the processes and the system information open together, as the demo opens
        // them: each where the others leave room.
        menus_->chattingStart->trigger();
        auto* chat = shown<ChattingViewController>();
        postProcesses();
        auto* list = shown<RemoteProcessInfoViewController>();
        postSystemInformation();
        auto* info = shown<RemoteSystemInfoViewController>();
        if (chat == nullptr || list == nullptr || info == nullptr) {
            return fail("the chat, processes and system information do not open together");
        }
        saveWith("12_tools_together", {chat, list, info});

        // The menus, each open over the session.
        int index = 0;
        for (QAction* entry : main->findChild<ViewerMenuBar*>()->actions()) {
            main->findChild<ViewerMenuBar*>()->setActiveAction(entry);
            settle(400);
            save(QStringLiteral("13_menu%1").arg(index++).toLatin1().constData());
            if (QMenu* menu = entry->menu()) {
                menu->hide();
            }
        }
        settle(200);
        return 0;
    }

    // The waiting window of a start that failed, once it says so.
    int failedConnection(DesktopViewController* desktop) {
        if (!waitFor([desktop]() { return desktop->activityIndicator()->isHidden(); })) {
            save("00_waiting");
            return fail("the failed start was not shown");
        }
        settle();
        save("00_connection_failed");
        return 0;
    }

private:
    // The system report the framework passes on from the customer's side.
    static void postSystemInformation() {
        post(orvexcore::kRemoteSystemInfoViewer,
             {{"param1", QByteArray("Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz^8 GB^"
                                    "C: 237 GB (112 GB free)^Windows 10 Pro 22H2^"
                                    "Microsoft Edge 120.0^DESK-01\\jkim^"
                                    "Intel(R) UHD Graphics 620^")},
              {"param2", QByteArray("DESK-01")}});
    }

    // The customer's process list, one report per process.
    static void postProcesses() {
        const char* processes[] = {"System",
                                   "C:\\Windows\\System32\\smss.exe",
                                   "C:\\Windows\\System32\\csrss.exe",
                                   "C:\\Windows\\explorer.exe",
                                   "C:\\Program Files\\Microsoft\\Edge\\msedge.exe",
                                   "C:\\Windows\\System32\\spoolsv.exe",
                                   "C:\\Users\\jkim\\AppData\\Local\\메신저\\messenger.exe",
                                   "C:\\Program Files\\Velkor Printer\\PrinterTray.exe"};
        int pid = 4;
        for (const char* path : processes) {
            post(orvexcore::kRemoteSystemProcessViewer,
                 {{"param1", QString::fromUtf8(path)}, {"param2", pid}});
            pid += 412;
        }
    }

    template <typename Controller>
    void clickAndSave(QToolButton* button, const char* name) {
        // The pointer over the button, as a click leaves it.
        QCursor::setPos(button->mapToGlobal(button->rect().center()));
        settle(100);
        button->click();
        if (auto* window = shown<Controller>()) {
            saveWith(name, {window});
        } else {
            std::fprintf(stderr, "viewer-tour: %s did not open\n", name);
        }
        settle(200);
    }

    // Saves the screen with tools shown, then closes them (unless they have gone by themselves).
    void saveWith(const char* name, std::initializer_list<ViewController*> tools) {
        std::vector<QPointer<ViewController>> open(tools.begin(), tools.end());
        settle();
        save(name);
        for (const QPointer<ViewController>& tool : open) {
            if (tool != nullptr && tool->hostWindow() != nullptr) {
                tool->hostWindow()->closeWindow();
            }
        }
        settle(200);
    }

    void save(const char* name) {
        const QString file =
            QStringLiteral("%1/%2_%3.png").arg(folder_, prefix_, QLatin1String(name));
        if (!grabScreen(file)) {
            std::fprintf(stderr, "viewer-tour: cannot save %s\n", qPrintable(file));
        }
    }

    static int fail(const char* why) {
        std::fprintf(stderr, "viewer-tour: %s\n", why);
        return 1;
    }

    QString folder_;
    QString prefix_;
    const ViewerMenuBar::Items* menus_ = nullptr;
    DesktopViewController* desktop_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--grab")) {
        QGuiApplication application(argc, argv);
        return grabScreen(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    const bool failedStart = argc == 8 && QLatin1String(argv[1]) == QLatin1String("--failed");
    if (failedStart) {
        ++argv;
        --argc;
    }
    if (argc != 7) {
        std::fputs(
            "usage: viewer-tour [--failed] OUTPUT-FOLDER PREFIX SESSION-KEY REMOTE-OS RMS-ADDRESS "
            "RMS-PORT\n       viewer-tour --grab FILE\n",
            stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);
    // The program's own command line: its name and the four session arguments.
    std::vector<char*> programArguments = {argv[0], argv[3], argv[4], argv[5], argv[6]};
    int programCount = static_cast<int>(programArguments.size());
    programArguments.push_back(nullptr);

    DesktopViewController::setDesktopViewFactory([]() { return new PictureDesktopView; });
    AppDelegate delegate;
    int result = 0;
    QElapsedTimer started;
    const int ended = Application::main(
        programCount, programArguments.data(), QStringLiteral("VelkorViewer"), delegate, [&]() {
            delegate.applicationWillFinishLaunching();
            auto& storyboard = velkor::platform::Storyboard::main();
            MainStoryboard::load(storyboard);
            storyboard.showInitialScene();
            // The command-line start holds the main thread through the management dialogue,
            // turning the event loop meanwhile: the tour starts once the session view is up
            // (or, for a failed start, once the dialogue has ended).
            auto* poll = new QTimer(qApp);
            poll->setInterval(100);
            QObject::connect(poll, &QTimer::timeout, [&, poll]() {
                Window* main = Application::shared().mainWindow();
                auto* desktop =
                    main != nullptr
                        ? qobject_cast<DesktopViewController*>(main->contentViewController())
                        : nullptr;
                if (failedStart && desktop != nullptr) {
                    poll->stop();
                    result = Tour(folder, prefix).failedConnection(desktop);
                    Application::shared().terminate();
                    return;
                }
                if (desktop == nullptr || desktop->desktopView() == nullptr) {
                    if (!started.isValid()) {
                        started.start();
                    } else if (started.elapsed() > kWaitMs) {
                        poll->stop();
                        result = Tour(folder, prefix).run();
                        Application::shared().terminate();
                    }
                    return;
                }
                poll->stop();
                result = Tour(folder, prefix).run();
                Application::shared().terminate();
            });
            poll->start();
        });
    return result != 0 ? result : ended;
}
