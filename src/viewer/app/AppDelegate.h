#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "MainThreadHandover.h"
#include "ViewerMenuBar.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"

namespace velkor::platform {
struct Notification;
}  // namespace velkor::platform

namespace velkor::viewer {

class MenuItem;

// The viewer's application delegate: the launch (command-line start, observers, the two kept
// preferences), the end (stopRemoteViewer once, the file service's threads joined), and every
// menu command with its check marks and the whiteboard, dual-mode and laser-pointer interlock.
// Main thread only.
class AppDelegate : public platform::ApplicationDelegate {
public:
    // whiteBoardMode while the whiteboard is off.
    static constexpr int kWhiteBoardOff = 11;
    // Elements of a command line that starts a session: the program, the session key, the
    // remote OS code, the management server's address and its port.
    static constexpr int kCommandLineArgumentCount = 5;

    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The process's delegate (the application's), or null when it is another kind or none.
    static AppDelegate* current();

    // The menu items and the main window, from the storyboard; binds every item's action.
    void setMenus(const ViewerMenuBar::Items& items);
    void setWindow(platform::Window* window) { window_ = window; }
    platform::Window* window() const { return window_; }
    // The process arguments the launch reads (element 0 is the program); by default the
    // application's own.
    void setArguments(const QStringList& arguments) { arguments_ = arguments; }
    // Makes the launch do nothing (a second viewer that handed its URL to the running one).
    void setLaunchSkipped(bool skipped) { launchSkipped_ = skipped; }

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }

    // Shows (false) or hides (true) the five menus only a Windows customer supports.
    void setWindowsOnlyMenusHidden(bool hidden);

    // Menu actions.
    void startRemoteController(MenuItem& sender);
    void stopRemoteController(MenuItem& sender);
    void chattingStart(MenuItem& sender);
    void sendFbUpdateRequest(MenuItem& sender);
    void toggleFullScreen(MenuItem& sender);
    void sendChattingMessage(MenuItem& sender);
    void displayAllMenuSelected(MenuItem& sender);
    void displayOneMenuSelected(MenuItem& sender);
    void displayTwoMenuSelected(MenuItem& sender);
    void displayThreeMenuSelected(MenuItem& sender);
    void displayFourMenuSelected(MenuItem& sender);
    void chatAutoConnectConfigButtonClicked(MenuItem& sender);
    void whiteBoardMenuSelected(MenuItem& sender);
    void dualModeWhiteBoardMenuSelected(MenuItem& sender);
    void drawModeMenuSelected(MenuItem& sender);
    void drawColorMenuSelected(MenuItem& sender);
    void drawLineThicknessMenuSelected(MenuItem& sender);
    void clearDrawMenuSelected(MenuItem& sender);
    void laserPointerMenuSelected(MenuItem& sender);
    void getRemoteSystemInfoMenuSelected(MenuItem& sender);
    void getRemoteProcessInfoMenuSelected(MenuItem& sender);
    void sendUrlMenuSelected(MenuItem& sender);
    void captureImageMenuSelected(MenuItem& sender);
    void originalViewMenuSelected(MenuItem& sender);
    void windowFitMenuSelected(MenuItem& sender);
    void fileTransferMenuSelected(MenuItem& sender);
    void languageTransitMenuSelected(MenuItem& sender);
    void navigationViewMenuSelected(MenuItem& sender);

    // Observers of the bus.
    void fullScreenDisplayModeChanged(const platform::Notification& notification);
    void navigationWindowStatusChanged(const platform::Notification& notification);
    void remoteDisplayInfo(const platform::Notification& notification);
    void drawModeNotification(const platform::Notification& notification);
    void laserPointerModeNotification(const platform::Notification& notification);
    void whiteBoardServiceModeChanged(const platform::Notification& notification);

    // Preferences.
    void loadZoomMenuMode();
    void saveZoomMenuMode(int mode);
    void commandZoomMenuModeSet(int mode);
    void loadChatAutoConnectConfig();

    // Runs "/bin/sh" on the named script of the bundle's resources, waits up to msecs for it
    // (then stops it) and returns its standard output.
    static constexpr int kScriptWaitMs = 60000;
    QString runScript(const QString& fileName, int msecs = kScriptWaitMs);
    void deleteDownloadApp();
    // The launch URL's query parser; nullopt for a query that does not parse.
    static std::optional<QVariantMap> parseQueryString(const QString& query);

    int whiteBoardMode() const { return whiteBoardMode_; }
    int whiteBoardDrawMode() const { return whiteBoardDrawMode_; }
    int zoomModeValue() const { return zoomModeValue_; }
    const ViewerMenuBar::Items& menus() const { return menus_; }

private:
    void post(const char* name, const QVariantMap& userInfo = {});
    void commandLineStart(const QStringList& arguments);
    void selectDisplay(MenuItem* selected, const char* name);
    void selectOne(MenuItem* selected, std::initializer_list<MenuItem*> group);
    void observe(const char* name, void (AppDelegate::*handler)(const platform::Notification&));

    int whiteBoardMode_ = kWhiteBoardOff;
    int whiteBoardDrawMode_ = 1;
    int zoomModeValue_ = 0;
    ViewerMenuBar::Items menus_;
    QPointer<platform::Window> window_;
    std::optional<QStringList> arguments_;
    MainThreadHandover handover_;
    bool launchSkipped_ = false;
    bool terminated_ = false;
};

}  // namespace velkor::viewer
