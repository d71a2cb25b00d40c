#include "VKVelkorAgentViewController.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include <algorithm>
#include <iterator>

#include "AgentKeys.h"
#include "LogText.h"
#include "PreferenceFlags.h"
#include "VKSessionTableModel.h"
#include "platform/Config.h"
#include "platform/SerialQueue.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/Window.h"
#include "server_link/MVDefaults.h"
#include "server_link/RMSProtocol.h"
#include "server_link/SessionInfo.h"
#include "ui_VKVelkorAgentViewController.h"

namespace velkor::agent {

using platform::Alert;
using platform::systemLog;
using platform::UserDefaults;
using server_link::MVDefaults;
using server_link::SessionInfo;

namespace {

constexpr char kBundleIdentifier[] = "example.velkor.VelkorAgent";
constexpr char kReceiveQueueSuffix[] = ".myqueue";

// Status cells: the statuses of a customer at work stand out by weight; the whole row keeps the
// table's one font size.
constexpr double kHighlightedStatusWeight = 80.0;
constexpr double kStatusWeight = 0.0;
// The narrowest column still shows a short header in full.
constexpr int kMinColumnChars = 6;

// Status texts that the string tables translate; any other status shows as it is.
constexpr const char* kLocalizedStatuses[] = {
    server_link::kStatusOffline, server_link::kStatusOnline, server_link::kStatusExpired,
    server_link::kStatusConnected, server_link::kStatusSessionRestore};

QColor systemBlue() {
    return QColor(0x00, 0x7A, 0xFF);
}

// Font weights on the scale of the desktop the system was first made for: -1.0 (lightest) to
// 1.0 (heaviest); a value outside counts as the nearest end, so 80.0 is the heaviest weight.
QFont::Weight fontWeight(double weight) {
    struct Step {
        double from;
        QFont::Weight weight;
    };
    static constexpr Step kSteps[] = {
        {-1.0, QFont::Thin},  {-0.6, QFont::ExtraLight}, {-0.4, QFont::Light},
        {0.0, QFont::Normal}, {0.23, QFont::Medium},     {0.3, QFont::DemiBold},
        {0.4, QFont::Bold},   {0.56, QFont::ExtraBold},  {0.62, QFont::Black}};
    const double clamped = std::clamp(weight, -1.0, 1.0);
    QFont::Weight result = QFont::Thin;
    for (const Step& step : kSteps) {
        if (clamped >= step.from) {
            result = step.weight;
        }
    }
    return result;
}

QFont rowFontOfWeight(const QFont& rowFont, double weight) {
    QFont font = rowFont;
    font.setWeight(fontWeight(weight));
    return font;
}

}  // namespace

VKVelkorAgentViewController::VKVelkorAgentViewController(QWidget* parent)
    : platform::ViewController(parent), ui(std::make_unique<Ui::VKVelkorAgentViewController>()) {
    ui->setupUi(this);
    connect(ui->createSessionButton, &QPushButton::clicked, this,
            [this]() { createSessionButtonClicked(); });
    connect(ui->deleteSessionButton, &QPushButton::clicked, this,
            [this]() { deleteSessionButtonClicked(); });
    connect(ui->configurationButton, &QPushButton::clicked, this,
            [this]() { configurationButtonClicked(); });
    connect(ui->site1UrlButton, &QPushButton::clicked, this, [this]() { site1UrlButtonClicked(); });
    connect(ui->site2UrlButton, &QPushButton::clicked, this, [this]() { site2UrlButtonClicked(); });
    connect(ui->disconnectRemoteViewer, &QPushButton::clicked, this,
            [this]() { disconnectRemoteViewerButtonClicked(); });
}

VKVelkorAgentViewController::~VKVelkorAgentViewController() {
    stopReceiveLoop();
    stopObservingWindowClose();
}

void VKVelkorAgentViewController::stopObservingWindowClose() {
    if (windowCloseObserver_ != 0) {
        platform::NotificationCenter::defaultCenter().removeObserver(windowCloseObserver_);
        windowCloseObserver_ = 0;
    }
}

QPushButton* VKVelkorAgentViewController::site1UrlButton() const {
    return ui->site1UrlButton;
}
QPushButton* VKVelkorAgentViewController::site2UrlButton() const {
    return ui->site2UrlButton;
}
QPushButton* VKVelkorAgentViewController::createSessionButton() const {
    return ui->createSessionButton;
}
QPushButton* VKVelkorAgentViewController::deleteSessionButton() const {
    return ui->deleteSessionButton;
}
QPushButton* VKVelkorAgentViewController::disconnectRemoteViewer() const {
    return ui->disconnectRemoteViewer;
}
QPushButton* VKVelkorAgentViewController::configurationButton() const {
    return ui->configurationButton;
}
QTableView* VKVelkorAgentViewController::velkorAgentTableView() const {
    return ui->velkorAgentTableView;
}
QLabel* VKVelkorAgentViewController::maxWaitingListTextField() const {
    return ui->maxWaitingListTextField;
}

void VKVelkorAgentViewController::viewDidLoad() {
    site2Url_ = platform::Config::siteUrl();
    loadHostSiteInfo();

    updateTableViewInfo();
    selectedItemArray_.clear();
    // An empty table has no row 0 to select: with -1 the first session to arrive becomes the
    // selected top row, as a new session does whenever nothing is selected.
    selectedItemIndex_ = numberOfRowsInTableView() > 0 ? 0 : -1;
    tableModel_ = new VKSessionTableModel(*this, this);
    QTableView* table = ui->velkorAgentTableView;
    table->setModel(tableModel_);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every column as wide as its texts (the time on one line, the number narrow); the status
    // takes the room left, so a longer status text is never cut.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideNone);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(static_cast<int>(VKSessionTableModel::columnIdentifiers().indexOf(
                                     QLatin1String(VKSessionTableModel::kStatusColumn))),
                                 QHeaderView::Stretch);
    header->setMinimumSectionSize(header->fontMetrics().averageCharWidth() * kMinColumnChars);
    // Row 0 is selected before the controller listens to the table, so this first selection
    // does not count as the technician's.
    if (tableModel_->rowCount() > 0) {
        table->selectionModel()->select(
            tableModel_->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this]() {
        if (!selectionChangeFromReload_) {
            tableViewSelectionDidChange();
        }
    });
    ui->deleteSessionButton->setEnabled(false);

    protocol_ = server_link::RMSProtocol::getInstance();
    threadRunning_ = true;
    myCustomQueue = std::make_unique<platform::SerialQueue>(QLatin1String(kBundleIdentifier) +
                                                            QLatin1String(kReceiveQueueSuffix));

    waitingSession6_ = MVDefaults::getInstance()
                           .objectForKey(QLatin1String(server_link::kMaxSession6Key))
                           .toBool();
    ui->maxWaitingListTextField->setText(waitingSession6_ ? platform::tr("MaxWaitingNumber6")
                                                          : platform::tr("MaxWaitingNumber3"));
    maxWaitingSession_ = waitingSession6_ ? kMaxWaitingSessions6 : kMaxWaitingSessions;
    // The first row is shown selected, so it is selected: the delete button and the selection
    // fields follow what the technician sees.
    if (!selectedRows().isEmpty()) {
        tableViewSelectionDidChange();
    }

    self_ = this;
    // Whatever ends the event loop, the receive queue is joined before the program goes on to
    // tear down the connection it reads from.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this]() { stopReceiveLoop(); });
    myCustomQueue->async([this]() { receiveLoop(); });
}

void VKVelkorAgentViewController::viewDidAppear() {
    if (windowCloseObserver_ == 0) {
        windowCloseObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            static_cast<QObject*>(this), platform::kWindowWillCloseNotification, nullptr,
            [this](const platform::Notification&) { windowWillClose(); });
    }
    setButtonTitleFor(ui->site1UrlButton, site1Url_, systemBlue());
    setButtonTitleFor(ui->site2UrlButton, site2Url_, systemBlue());
}

void VKVelkorAgentViewController::viewDidDisappear() {
    stopReceiveLoop();
    // A closed window no longer answers for the application's windows.
    stopObservingWindowClose();
}

void VKVelkorAgentViewController::receiveLoop() {
    server_link::RMSProtocol* rms = protocol_;
    while (threadRunning_.load()) {
        const int r = rms->receiveMessages();
        if (stopRequested_.load()) {
            // The window is going away and shut the connection down itself.
            break;
        }
        switch (r) {
            case server_link::RMSProtocol::kMessageSessionAdded:
                sessionsAddedSinceRefresh_.fetch_add(1);
                requestTableRefresh();
                break;
            case server_link::RMSProtocol::kMessageSessionChanged:
                if (MVDefaults::getInstance()
                        .objectForKey(QLatin1String(server_link::kSessionExpiredKey))
                        .toBool()) {
                    autoCreateNewSession();
                }
                requestTableRefresh();
                break;
            case server_link::RMSProtocol::kMessageLoggedOut:
                systemLog(QStringLiteral("logout"));
                threadRunning_ = false;
                onMainQueue([this]() { logOut(); });
                break;
            case server_link::RMSProtocol::kMessageMobileCustomer:
                // The sheet refreshes the table before it shows; while one is on its way or
                // shown, more of the same notice only refresh the table.
                if (!notSupportedPending_.exchange(true)) {
                    onMainQueue([this]() { showNotSupportedSheet(); });
                } else {
                    requestTableRefresh();
                }
                break;
            default:
                if (r < 0) {
                    platform::systemLogf("receiveMessage error=%d", r);
                    threadRunning_ = false;
                    onMainQueue([this]() { closeMainWindow(); });
                }
                break;
        }
    }
}

void VKVelkorAgentViewController::requestTableRefresh() {
    if (tableRefreshPending_.exchange(true)) {
        return;
    }
    onMainQueue([this]() {
        // Cleared before the store is read: a change the loop makes from here on asks for a
        // refresh of its own, one it made before is in the copy read below.
        tableRefreshPending_ = false;
        const int added = sessionsAddedSinceRefresh_.exchange(0);
        updateTableViewInfo();
        reloadTable();
        // Each new session enters at the top and pushes the selected row down by one.
        if (added > 0) {
            selectedItemIndex_ += added;
            selectRowAlone(selectedItemIndex_);
        }
    });
}

void VKVelkorAgentViewController::onMainQueue(std::function<void()> fn) {
    QPointer<VKVelkorAgentViewController> self = self_;
    platform::dispatchMain([self, fn = std::move(fn)]() {
        if (self != nullptr && !self->stopRequested_.load()) {
            fn();
        }
    });
}

void VKVelkorAgentViewController::stopReceiveLoop() {
    if (myCustomQueue == nullptr || receiveLoopJoined_) {
        return;
    }
    stopRequested_ = true;
    threadRunning_ = false;
    protocol_->closeNetwork();
    myCustomQueue->stop();
    receiveLoopJoined_ = true;
}

void VKVelkorAgentViewController::windowWillClose() {
    MVDefaults& defaults = MVDefaults::getInstance();
    const QString menuKey = QLatin1String(server_link::kConfigurationMenuKey);
    const QVariant menu = defaults.objectForKey(menuKey);
    systemLog(QStringLiteral("windowWillClose=%1").arg(logText(menu)));
    if (menu.toString() != QLatin1String(kConfigurationMenuOn)) {
        stopReceiveLoop();
        platform::Application::shared().terminate();
        return;
    }
    defaults.setObject(menuKey, QLatin1String(kConfigurationMenuOff));
    // The login window leaves its field texts under the same names in MVDefaults; when it never
    // did, the saved id and password are kept rather than erased.
    UserDefaults& prefs = UserDefaults::standard();
    const QVariant loginId = defaults.objectForKey(QLatin1String(server_link::kConfigSaveIdKey));
    if (preferenceFlag(kConfigSaveIdKey) && loginId.isValid()) {
        prefs.setObject(QLatin1String(kLoginIdKey), loginId);
        prefs.synchronize();
    }
    const QVariant password =
        defaults.objectForKey(QLatin1String(server_link::kConfigSavePasswordKey));
    if (preferenceFlag(kConfigSavePasswordKey) && password.isValid()) {
        prefs.setObject(QLatin1String(kPasswordKey), password);
        prefs.synchronize();
    }
}

void VKVelkorAgentViewController::logOut() {
    Alert alert;
    alert.setMessageText(platform::tr("SESSION_LOGOUT_POPUP_TITLE"));
    alert.setInformativeText(platform::tr("SESSION_LOGOUT_POPUP_MSG"));
    alert.addButtonWithTitle(platform::tr("Confirm"));
    alert.setAlertStyle(Alert::Style::Warning);
    const QPointer<VKVelkorAgentViewController> self(this);
    alert.beginSheetModalForWindow(hostWindow(), [self](int response) {
        if (response == Alert::kFirstButtonReturn) {
            systemLog(QStringLiteral("First Button Clicked"));
            if (self != nullptr) {
                self->closeMainWindow();
            }
        }
    });
}

void VKVelkorAgentViewController::showNotSupportedSheet() {
    // Refreshed first, so the sheet follows the table that shows the session's end.
    updateTableViewInfo();
    reloadTable();
    Alert alert;
    alert.setMessageText(platform::tr("SESSION_NOT_SUPPORT_POPUP_TITLE"));
    alert.setInformativeText(platform::tr("SESSION_NOT_SUPPORT_POPUP_MSG"));
    alert.addButtonWithTitle(platform::tr("Confirm"));
    alert.setAlertStyle(Alert::Style::Warning);
    const QPointer<VKVelkorAgentViewController> self(this);
    alert.beginSheetModalForWindow(hostWindow(), [self](int) {
        if (self != nullptr) {
            self->notSupportedPending_ = false;
        }
    });
}

void VKVelkorAgentViewController::closeMainWindow() {
    // The window of this loop, which is the application's main window while it is open.
    if (platform::Window* window = hostWindow(); window != nullptr && window->isOpen()) {
        window->closeWindow();
    }
}

void VKVelkorAgentViewController::loadHostSiteInfo() {
    const QVariant siteInfo =
        UserDefaults::standard().objectForKey(QLatin1String(server_link::kUrlInfoKey));
    systemLog(QStringLiteral("siteInfo=%1").arg(logText(siteInfo)));
    if (!siteInfo.isValid()) {
        // No address from the server: the button has no title and nothing to open.
        ui->site1UrlButton->setEnabled(false);
        return;
    }
    const QString text = siteInfo.toString();
    if (text == platform::Config::siteUrl()) {
        site1Url_ = QString(QLatin1String(""));
        ui->site1UrlButton->setEnabled(false);
        return;
    }
    site1Url_ = text;
}

void VKVelkorAgentViewController::setButtonTitleFor(QPushButton* button, const QString& text,
                                                    const QColor& color) {
    // A push button centres its title; the colour goes to the button's text role. An "&" of the
    // address is doubled so that it shows as itself rather than making a keyboard shortcut.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color);
    button->setPalette(palette);
    button->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void VKVelkorAgentViewController::createSessionButtonClicked() {
    protocol_->createNewShortSession();
}

void VKVelkorAgentViewController::configurationButtonClicked() {
    MVDefaults::getInstance().setObject(QLatin1String(server_link::kConfigurationMenuKey),
                                        QLatin1String(kConfigurationMenuOn));
    systemLog(QStringLiteral("buttonClicked=%1").arg(QLatin1String(kConfigurationMenuOn)));
    performSegue(QLatin1String(kConfigurationViewSegue));
}

void VKVelkorAgentViewController::site1UrlButtonClicked() {
    // The address comes from the server: only a web address goes to the browser.
    const QUrl url(site1Url_);
    if (!platform::Workspace::isWebAddress(url)) {
        systemLog(
            QStringLiteral("site address is not a web address, not opened: %1").arg(site1Url_));
        return;
    }
    platform::Workspace::openURL(url);
}

void VKVelkorAgentViewController::site2UrlButtonClicked() {
    platform::Workspace::openURL(QUrl(site2Url_));
}

void VKVelkorAgentViewController::disconnectRemoteViewerButtonClicked() {
    if (platform::Window* window = hostWindow()) {
        window->performClose();
    }
}

void VKVelkorAgentViewController::autoCreateNewSession() {
    if (preferenceFlag(kConfigAutoSessionCreateKey)) {
        onMainQueue([this]() { createSessionButtonClicked(); });
    }
    MVDefaults::getInstance().setObject(QLatin1String(server_link::kSessionExpiredKey), false);
}

// ---- The session table ----

int VKVelkorAgentViewController::numberOfRowsInTableView() const {
    return static_cast<int>(sessionCouponCode_.size());
}

std::optional<VKVelkorAgentViewController::TableCellView>
VKVelkorAgentViewController::viewForTableColumn(const QString& columnIdentifier, int row) const {
    if (row < 0 || row >= numberOfRowsInTableView()) {
        return std::nullopt;
    }
    if (columnIdentifier == QLatin1String(VKSessionTableModel::kSessionColumn)) {
        return TableCellView{sessionCouponCode_.value(row), std::nullopt};
    }
    if (columnIdentifier == QLatin1String(VKSessionTableModel::kTimeColumn)) {
        return TableCellView{sessionCreateTime_.value(row), std::nullopt};
    }
    if (columnIdentifier == QLatin1String(VKSessionTableModel::kNumberColumn)) {
        return TableCellView{sessionNum_.value(row), std::nullopt};
    }
    if (columnIdentifier != QLatin1String(VKSessionTableModel::kStatusColumn)) {
        return std::nullopt;
    }
    const QString status = sessionStatus_.value(row);
    const bool highlighted = status == QLatin1String(server_link::kStatusOnline) ||
                             status == QLatin1String(server_link::kStatusConnected);
    const QFont rowFont = ui->velkorAgentTableView->font();
    TableCellView cell{
        status, rowFontOfWeight(rowFont, highlighted ? kHighlightedStatusWeight : kStatusWeight)};
    const bool localized =
        std::any_of(std::begin(kLocalizedStatuses), std::end(kLocalizedStatuses),
                    [&status](const char* key) { return status == QLatin1String(key); });
    if (localized) {
        cell.stringValue = platform::tr(status);
    }
    return cell;
}

QList<int> VKVelkorAgentViewController::selectedRows() const {
    QList<int> rows;
    const QItemSelectionModel* selection = ui->velkorAgentTableView->selectionModel();
    if (selection == nullptr) {
        return rows;
    }
    for (const QModelIndex& index : selection->selectedRows()) {
        rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void VKVelkorAgentViewController::tableViewSelectionDidChange() {
    selectedItemArray_ = selectedRows();
    selectedItemIndex_ = selectedItemArray_.isEmpty() ? -1 : selectedItemArray_.first();
    ui->deleteSessionButton->setEnabled(!selectedItemArray_.isEmpty());
    setCreateButtonByRule();
}

void VKVelkorAgentViewController::setCreateButtonByRule() {
    ui->createSessionButton->setEnabled(SessionInfo::getInstance().getOfflineSessionCount() <
                                        maxWaitingSession_);
}

void VKVelkorAgentViewController::updateTableViewInfo() {
    sessionCouponCode_.clear();
    sessionStatus_.clear();
    sessionCreateTime_.clear();
    sessionNum_.clear();
    for (const SessionInfo::Session& session : SessionInfo::getInstance().sessionArray()) {
        sessionCouponCode_.append(
            session.value(QLatin1String(server_link::kSessionCouponCode)).toString());
        sessionStatus_.append(session.value(QLatin1String(server_link::kSessionStatus)).toString());
        sessionCreateTime_.append(
            session.value(QLatin1String(server_link::kSessionTime)).toString());
        sessionNum_.append(session.value(QLatin1String(server_link::kSessionImageNum)).toString());
    }
}

void VKVelkorAgentViewController::reloadTable() {
    if (tableModel_ == nullptr) {
        return;
    }
    const QList<int> rows = selectedRows();
    selectionChangeFromReload_ = true;
    tableModel_->reloadData();
    QItemSelection selection;
    const int lastColumn = tableModel_->columnCount() - 1;
    for (const int row : rows) {
        if (row < tableModel_->rowCount()) {
            selection.select(tableModel_->index(row, 0), tableModel_->index(row, lastColumn));
        }
    }
    ui->velkorAgentTableView->selectionModel()->select(selection,
                                                       QItemSelectionModel::ClearAndSelect);
    selectionChangeFromReload_ = false;
}

void VKVelkorAgentViewController::selectRowAlone(int row) {
    ui->velkorAgentTableView->selectionModel()->select(
        tableModel_->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void VKVelkorAgentViewController::sendDeleteSession(int row) {
    const QString couponCode = sessionCouponCode_.value(row);
    if (!couponCode.isNull()) {
        protocol_->deleteSession(couponCode);
    }
}

void VKVelkorAgentViewController::deleteSessionButtonClicked() {
    if (selectedItemIndex_ >= 0) {
        // Rows are those on the screen: the columns are rebuilt only after every selected row
        // has been deleted, so a session the receive queue adds meanwhile cannot shift them.
        for (auto row = selectedItemArray_.crbegin(); row != selectedItemArray_.crend(); ++row) {
            sendDeleteSession(*row);
            SessionInfo::getInstance().deleteSessionWithCouponCode(sessionCouponCode_.value(*row));
        }
        selectedItemArray_.clear();
        selectionChangeFromReload_ = true;
        ui->velkorAgentTableView->selectionModel()->clearSelection();
        selectionChangeFromReload_ = false;
        updateTableViewInfo();
        reloadTable();
    }
    selectedItemIndex_ = -1;
    ui->deleteSessionButton->setEnabled(false);
    setCreateButtonByRule();
}

}  // namespace velkor::agent
