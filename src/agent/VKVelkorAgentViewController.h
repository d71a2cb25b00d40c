#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QTableView;

namespace Ui {
class VKVelkorAgentViewController;
}

namespace velkor::platform {
class SerialQueue;
}

namespace velkor::server_link {
class RMSProtocol;
}

namespace velkor::agent {

class VKSessionTableModel;

// The session window, the technician's main window after login: the table of waiting sessions
// (cached columns rebuilt from SessionInfo), the create and delete buttons, the settings
// button, two site buttons, and the receive loop that reads the management server's session
// messages for as long as the window lives.
//
// Threads: everything here runs on the main thread except the receive loop, which runs on
// myCustomQueue (a serial queue this controller owns) and blocks in
// RMSProtocol::receiveMessages. The loop touches neither the cached columns nor the widgets: it
// hands each result to the main thread, which rebuilds the columns from a copy of the store and
// reloads the table in the same turn, so the table never reads columns that are being rebuilt.
// Table refreshes are merged (one pending at most), so a flood of session messages neither
// grows the main thread's queue nor keeps it from answering.
//
// Shutdown: when this window closes, when the application is about to end, and at the latest in
// the destructor, the loop is told to stop, the management connection is shut down (so a read
// blocked on it returns) and the queue's thread is joined. Results that arrive after that are
// dropped; no work queued for the main thread touches a controller that is gone.
//
// Closing any window of the application while vk_configurationMenu is "ON" (a settings window
// closed) resets the flag and keeps the application running; any other close ends it.
class VKVelkorAgentViewController : public platform::ViewController {
    Q_OBJECT

public:
    // A cell of the session table: its text, and its font when it has one of its own.
    struct TableCellView {
        QString stringValue;
        std::optional<QFont> font;
    };

    static constexpr int kMaxWaitingSessions = 3;
    static constexpr int kMaxWaitingSessions6 = 6;

    // The window talks to the server through RMSProtocol::getInstance(), taken once when the
    // view loads (the login road has made and connected it by then).
    explicit VKVelkorAgentViewController(QWidget* parent = nullptr);
    // Stops and joins the receive loop when that has not happened yet.
    ~VKVelkorAgentViewController() override;

    // Builds the window's state and starts the receive loop; returns at once.
    void viewDidLoad() override;
    // Registers the window-close observer (once) and titles the site buttons.
    void viewDidAppear() override;
    // The window is gone: the receive loop stops and the close observer is removed.
    void viewDidDisappear() override;

    // Observer of every window's will-close notification.
    void windowWillClose();
    // The logout sheet; its "Confirm" closes the main window, which ends the application.
    void logOut();
    // Chooses the first site button's address from the preference vk_UrlInfo.
    void loadHostSiteInfo();
    void setButtonTitleFor(QPushButton* button, const QString& text, const QColor& color);
    // Asks the server for one more session (it arrives through the loop); the result is not
    // looked at.
    void createSessionButtonClicked();
    // Sets vk_configurationMenu "ON" and opens the settings.
    void configurationButtonClicked();
    void site1UrlButtonClicked();
    void site2UrlButtonClicked();
    // Asks the window to close, as its close box does (the quit sheet answers).
    void disconnectRemoteViewerButtonClicked();
    // On the receive queue: asks the main thread for a replacement session when the preference
    // vk_configAutoSessionCreate is set; then vk_sessionExpired = NO.
    void autoCreateNewSession();

    // ---- The session table ----
    int numberOfRowsInTableView() const;
    // The cell of a column identifier and row; none for an unknown identifier or row.
    std::optional<TableCellView> viewForTableColumn(const QString& columnIdentifier, int row) const;
    // Reads the table's selection into selectedItemArray / selectedItemIndex and sets the
    // delete button (any selection) and the create button (fewer waiting sessions than the
    // limit).
    void tableViewSelectionDidChange();
    // Rebuilds the four cached columns from a copy of the session store. Main thread.
    void updateTableViewInfo();
    // Deletes the selected sessions, highest row first: the server is asked, the entry leaves
    // the store at once, the table is rebuilt and reloaded.
    void deleteSessionButtonClicked();
    // Asks the server to delete the session shown in row (its coupon code in the cached
    // columns); the result is not looked at.
    void sendDeleteSession(int row);
    // Reloads the table from the cached columns; the selected rows stay selected.
    void reloadTable();

    // ---- State, for the window's owner and tests ----
    int selectedItemIndex() const { return selectedItemIndex_; }
    const QList<int>& selectedItemArray() const { return selectedItemArray_; }
    const QStringList& sessionCouponCode() const { return sessionCouponCode_; }
    const QStringList& sessionStatus() const { return sessionStatus_; }
    const QStringList& sessionCreateTime() const { return sessionCreateTime_; }
    const QStringList& sessionNum() const { return sessionNum_; }
    bool waitingSession6() const { return waitingSession6_; }
    int maxWaitingSession() const { return maxWaitingSession_; }
    const QString& site1Url() const { return site1Url_; }
    const QString& site2Url() const { return site2Url_; }
    // True while the receive loop goes on.
    bool threadRunning() const { return threadRunning_.load(); }
    // True once the receive queue has been stopped and its thread joined.
    bool receiveLoopJoined() const { return receiveLoopJoined_; }

    QPushButton* site1UrlButton() const;
    QPushButton* site2UrlButton() const;
    QPushButton* createSessionButton() const;
    QPushButton* deleteSessionButton() const;
    QPushButton* disconnectRemoteViewer() const;
    QPushButton* configurationButton() const;
    QTableView* velkorAgentTableView() const;
    QLabel* maxWaitingListTextField() const;
    VKSessionTableModel* tableModel() const { return tableModel_; }

private:
    void receiveLoop();
    // From the receive queue: the table is to show the store as it is now. However fast the
    // server's messages come, at most one refresh waits for the main thread, and it shows the
    // latest state when it runs.
    void requestTableRefresh();
    // Runs fn on the main thread unless the controller is gone or stopping by then.
    void onMainQueue(std::function<void()> fn);
    // Stops the loop: no further results are acted on, the connection is shut down so a
    // blocked read returns, and the queue's thread is joined. Idempotent; main thread.
    void stopReceiveLoop();
    void stopObservingWindowClose();
    void selectRowAlone(int row);
    void setCreateButtonByRule();
    void closeMainWindow();
    void showNotSupportedSheet();
    QList<int> selectedRows() const;

    std::unique_ptr<Ui::VKVelkorAgentViewController> ui;
    server_link::RMSProtocol* protocol_ = nullptr;
    VKSessionTableModel* tableModel_ = nullptr;

    int selectedItemIndex_ = -1;
    QStringList sessionCouponCode_;
    QStringList sessionStatus_;
    QStringList sessionCreateTime_;
    QStringList sessionNum_;
    QList<int> selectedItemArray_;
    std::unique_ptr<platform::SerialQueue> myCustomQueue;
    std::atomic<bool> threadRunning_{false};
    bool waitingSession6_ = false;
    int maxWaitingSession_ = kMaxWaitingSessions;
    QString site1Url_;
    QString site2Url_;

    // Set on the main thread before the connection is shut down for good; the loop then acts on
    // nothing more.
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> tableRefreshPending_{false};
    // New sessions the pending refresh is to step the selection down for.
    std::atomic<int> sessionsAddedSinceRefresh_{0};
    // A mobile customer's notice is queued for the main thread, or shown there: more of the same
    // notice meanwhile refresh the table but add no sheet of their own.
    std::atomic<bool> notSupportedPending_{false};
    bool receiveLoopJoined_ = false;
    // Made on the main thread; copied by the receive queue into the work it hands back.
    QPointer<VKVelkorAgentViewController> self_;
    // Selection changes made by the controller itself (restoring a selection after a reload)
    // are not the technician's and do not reach tableViewSelectionDidChange.
    bool selectionChangeFromReload_ = false;
    platform::NotificationCenter::ObserverToken windowCloseObserver_ = 0;
};

}  // namespace velkor::agent
