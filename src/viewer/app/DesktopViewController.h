#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

#include "MainThreadHandover.h"
#include "orvexcore/OSXDesktopView.h"
#include "orvexcore/OSXScrollView.h"
#include "orvexcore/OSXViewerCore.h"
#include "platform/DistributedNotifications.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QLineEdit;
class QStackedLayout;
class QTimer;

namespace velkor::platform {
struct Notification;
}

namespace Ui {
class DesktopViewController;
}

namespace velkor::viewer {

class ActivityIndicator;
class RMSProtocol;

// The controller of the viewer's main window and the hub of its notification bus: the launch
// URL, the session start (management dialogue, then the framework's view on the relay), every
// command forwarded to the framework, the framework's answers routed to the tool windows, the
// captures, the zoom and the mini-map feed.
//
// Threads: made and driven on the main thread. The framework's notifications may arrive on its
// own threads; observeAll hands them to the main thread where it registers them, so every
// handler but fileTransferConfirmed runs there.
// The management dialogue blocks the main thread within its socket time-outs, after the waiting
// view (with its spinning indicator) has been painted.
class DesktopViewController : public platform::ViewController {
    Q_OBJECT

public:
    // Makes the framework's desktop view of a session; tests give a recording one.
    using DesktopViewFactory = std::function<orvexcore::OSXDesktopView*()>;
    // Gives the management dialogue a session start uses (null: none can be made); by default
    // the process's RMSProtocol. Tests give one on a connection of their own.
    using RmsProtocolSource = std::function<RMSProtocol*()>;

    // The scheme of launch URLs ("VelkorViewer://config?..."), compared without case.
    static constexpr char kLaunchScheme[] = "velkorviewer";
    // Size of the chat buffer handed to the framework: text, line feed and NUL.
    static constexpr int kChatBufferSize = 2048;
    // Thumbnail percentages: the mini-map feed and the session thumbnail.
    static constexpr int kNavigationThumbnailPercent = 17;
    static constexpr int kSessionThumbnailPercent = 30;
    static constexpr int kNavigationIntervalMs = 330;

    explicit DesktopViewController(QWidget* parent = nullptr);
    ~DesktopViewController() override;

    // The factory used for every later session build; an empty function restores the default.
    static void setDesktopViewFactory(DesktopViewFactory factory);
    // The source used by every later session start; an empty function restores the default.
    static void setRmsProtocolSource(RmsProtocolSource source);

    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // Launch URL (get-URL event).
    void handleGetURLEvent(const QUrl& url);
    static std::optional<QVariantMap> parseQueryString(const QString& query);
    void remoteCommunicationHandler(const QString& object, const QVariantMap& userInfo);

    // Session set-up.
    void startRemoteViewer(const platform::Notification& notification);
    int rmsConnectAp2pServer(const QString& key);
    void remoteViewer();
    void setViewSizeToVisibleFrame();
    // The key field's delegate: logs the text the technician has typed, nothing else.
    void controlTextDidChange();

    // Captures, zoom and the mini-map feed.
    void captureImageMenu();
    void captureThumnailCommand();
    static QString getCurrentTime();
    void updateNavigationView();
    void navigationWindowStatusChanged(const platform::Notification& notification);
    void navigationMenuSelected();
    void guideViewChanged(const platform::Notification& notification);
    void scrollViewChanged();
    void remoteResolutionChanged(const platform::Notification& notification);
    void windowResize();
    void zoomModeMenu(const platform::Notification& notification);
    void displayUpdate();
    double getWindowHeight() const;
    // The fit-to-window factor: the smaller of viewWidth / remoteWidth and windowHeight /
    // remoteHeight, each computed in double precision and rounded to single precision.
    static float fitScale(double viewWidth, double windowHeight, int remoteWidth, int remoteHeight);

    // The 2048-byte chat buffer for text: its code page 949 bytes (characters the code page
    // lacks as "?", cut at a character boundary to at most 2046 bytes, and at the first NUL),
    // a line feed and a NUL, the rest zero.
    static QByteArray chatMessageBuffer(const QString& text);

    // The framework's objects of the current session (null while waiting).
    orvexcore::OSXDesktopView* desktopView() const { return desktopView_; }
    orvexcore::OSXScrollView* scrollView() const { return scrollView_; }
    orvexcore::OSXViewerCore* viewerCore() const { return viewerCore_; }
    QLineEdit* keyCodeTextField() const;
    ActivityIndicator* activityIndicator() const;
    // The waiting view's line: that it is connecting, or what stopped the start.
    QLabel* waitingLabel() const;
    bool getUrlExecuted() const { return getUrlExecuted_; }
    int zoomMode() const { return zoomMode_; }
    int remoteResolutionWidth() const { return remoteResolutionWidth_.load(); }
    int remoteResolutionHeight() const { return remoteResolutionHeight_.load(); }
    bool isUpdateNavigationView() const { return isUpdateNavigationView_.load(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Handler = void (DesktopViewController::*)(const platform::Notification&);
    void observe(const char* name, Handler handler);
    // For notifications posted on the framework's threads: the handler runs on the main thread.
    void observeOnMainThread(const char* name, Handler handler);
    void observeAll();
    void post(const char* name, const QVariantMap& userInfo = {});
    // Runs fn on the main thread in a later turn, unless this controller is gone by then.
    void onMainQueue(std::function<void()> fn);
    void performSegueOnMainQueue(const char* identifier);
    void buildSession();
    // Places top so that its frame, title bar and borders included, covers frame.
    static void fitWindowFrame(QWidget* top, const QRect& frame);
    int runManagementDialogue(const QString& key);
    // The line for a failed dialogue: which step failed (the result of start or
    // authenticate, or a missing endpoint) and the server it was asked of.
    static QString dialogueFailure(int step, int result);
    void paintWaitingView();
    // The waiting view stops its indicator and says why nothing is connecting; while a session
    // is shown, only the log tells.
    void showFailure(const QString& line);
    // showFailure for a URL the desktop handed over, unless a start is under way.
    void showUrlFailure(const QString& line);
    // Refuses the launch URL: the log line, and the line in the window.
    void refuseLaunchUrl(const QString& logReason, const QString& line);
    // The thumbnail folder's file for the session key, or nullopt (logged) when the key is not
    // a plain file name.
    std::optional<QString> thumbnailPath(const QString& folder) const;
    bool writePng(const QImage& image, const QString& path) const;
    // The remote screen at percent of its size; a null image (logged) when there is none.
    QImage capturedThumbnail(int percent) const;

    // Command forwarding (observers of the bus).
    void stopRemoteViewer(const platform::Notification&);
    void setRemoteControlMode(const platform::Notification& notification);
    void sendFbUpdateRequest(const platform::Notification&);
    void toggleFullScreenMode(const platform::Notification&);
    void languageTransit(const platform::Notification&);
    void getRemoteSystemInfo(const platform::Notification&);
    void getRemoteProcessInfo(const platform::Notification&);
    void killRemoteProcess(const platform::Notification& notification);
    void sendUrl(const platform::Notification& notification);
    void sendStopChat(const platform::Notification&);
    void whiteBoardCommand(const platform::Notification& notification);
    void dualModeWhiteBoard(const platform::Notification&);
    void setDrawColor(const platform::Notification& notification);
    void setDrawLineThickness(const platform::Notification& notification);
    void clearDrawImage(const platform::Notification&);
    void setDrawMode(const platform::Notification& notification);
    void whiteBoardWindowActive(const platform::Notification&);
    void displayMonitorSelect(const platform::Notification& notification);
    void laserPointerModeOn(const platform::Notification&);
    void laserPointerModeOff(const platform::Notification&);
    void chattingViewController(const platform::Notification&);
    void sendChatMessage(const platform::Notification& notification);
    void sendUrlMenu(const platform::Notification&);
    void updateSystemInfo(const platform::Notification& notification);
    void updateProcessInfo(const platform::Notification& notification);
    void notifyScreenSharePause(const platform::Notification& notification);
    void fileTransferMenu(const platform::Notification&);
    void fileTransferConfirmed(const platform::Notification&);
    void captureThumbnailNotification(const platform::Notification&);
    void captureImageNotification(const platform::Notification&);
    void zoomNotification(const platform::Notification& notification);
    void navigationMenuNotification(const platform::Notification&);

    Ui::DesktopViewController* ui;
    QStackedLayout* stack_ = nullptr;
    QString rfbServerAddress_;
    QString rfbServerPort_;
    int serverNum_ = 0;
    QPointer<orvexcore::OSXDesktopView> desktopView_;
    int zoomMode_ = 0;
    std::atomic<int> remoteResolutionWidth_{0};
    std::atomic<int> remoteResolutionHeight_{0};
    std::atomic<bool> isUpdateNavigationView_{false};
    QPointer<orvexcore::OSXViewerCore> viewerCore_;
    bool getUrlExecuted_ = false;
    bool dialogueRunning_ = false;
    // The dialogue whose last start failed (compared, never used): when the next start is
    // given the same one, it opens the management link anew.
    const RMSProtocol* failedDialogue_ = nullptr;
    // The visible frame the window was fitted to, until the window manager's frame is known.
    QRect frameToFit_;
    bool frameWatched_ = false;
    QPointer<orvexcore::OSXScrollView> scrollView_;
    platform::DistributedNotifications::ObserverToken remoteCommandToken_ = 0;
    MainThreadHandover handover_;
};

}  // namespace velkor::viewer
