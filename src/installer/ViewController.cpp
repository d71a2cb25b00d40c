#include "ViewController.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <filesystem>
#include <system_error>

#include "DesktopRegistration.h"
#include "platform/Config.h"
#include "platform/Paths.h"
#include "platform/SystemLog.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/Window.h"
#include "ui_ViewController.h"

namespace velkor::installer {

using platform::systemLog;

namespace {

constexpr char kAgentName[] = "VelkorAgent";
constexpr char kViewerName[] = "VelkorViewer";
constexpr char kBundleType[] = "app";
constexpr char kRemoveTool[] = "/bin/rm";
constexpr char kCopyTool[] = "/bin/cp";
constexpr char kForceRecursive[] = "-Rf";
constexpr char kChangeModeTool[] = "/bin/chmod";
constexpr char kRecursive[] = "-R";
// The owner may list, enter and change every folder: what rm must do to empty one.
constexpr char kOwnerWritable[] = "u+rwX";
// Beside each target: ".<Name>.app.install", holding the new copy and then the old one.
constexpr char kStagingSuffix[] = ".install";
constexpr char kAsideName[] = "/previous";
// Held in the product folder while an installation runs there; a dead holder's lock is stale.
constexpr char kLockName[] = "/.install.lock";

constexpr char kWindowTitle[] = "Velkor Installer";
constexpr char kStatusInProgress[] = "Velkor installation in progress";
constexpr char kStatusSuccessful[] = "Velkor installation successful";
constexpr char kStatusFailed[] = "Velkor installation failed";
constexpr char kDetailAgent[] = "Install the VelkorAgent";
constexpr char kDetailViewer[] = "Install the VelkorViewer";
constexpr char kDetailInstalled[] = "Installed in the /Applications/Velkor Directory";
constexpr char kDetailMissingResource[] = "The installer does not contain %1";
constexpr char kDetailFolderNotCreated[] = "The folder %1 could not be created";
constexpr char kDetailFolderNotWritable[] = "The folder %1 cannot be written to";
constexpr char kDetailFolderUnusable[] =
    "Velkor cannot be installed in %1: its path holds a blank or a special character";
constexpr char kDetailNotRemoved[] = "The old %1 could not be removed";
constexpr char kDetailNotCopied[] = "%1 could not be copied";
constexpr char kDetailAnotherInstallation[] = "Another Velkor installation is in progress";
constexpr char kDetailNotRegistered[] = "VelkorViewer could not be registered for its launch URLs";
constexpr char kDetailStopping[] = "The installation stops after the current step";
constexpr char kDetailStopped[] = "Velkor installation stopped";
constexpr char kConfirmTitle[] = "OK";

constexpr char kQuestionMessage[] = "Do you want to move the 'Velkor' Installer to the Trash?";
constexpr char kQuestionInformative[] =
    "If you want to keep the downloaded installer,\nplease press the 'Stay' button\n\nRun "
    "/Applications/Velkor/VelkorAgent.app";
constexpr char kMoveToTrash[] = "Move to Trash";
constexpr char kStay[] = "Stay";

QString bundleFileName(const char* name) {
    return QLatin1String(name) + QLatin1Char('.') + QLatin1String(kBundleType);
}

QString target(const char* name) {
    return QStringLiteral("%1/%2").arg(ViewController::productFolder(), bundleFileName(name));
}

// Something, even a dangling link, is at path.
bool existsAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A resource's path as the log shows it: "(null)" for one the installer does not carry.
QString logPath(const QString& path) {
    return path.isEmpty() ? QStringLiteral("(null)") : path;
}

// A real folder, not a link to one: the only kind whose modes the installer changes.
bool isOwnFolder(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// The arguments that make the folder at path and everything below it writable for its owner.
QStringList ownerWritableArguments(const QString& path) {
    return {QLatin1String(kRecursive), QLatin1String(kOwnerWritable), path};
}

// Checks a removal: true when the tool succeeded and nothing is left; else logged.
bool removalSucceeded(const QString& path, int exitCode) {
    if (exitCode == 0 && !existsAt(path)) {
        return true;
    }
    systemLog(QStringLiteral("%1 -Rf %2 ended with %3; %4 is left")
                  .arg(QLatin1String(kRemoveTool), path)
                  .arg(exitCode)
                  .arg(path));
    return false;
}

// The resource as a bundle that holds its program, else empty.
QString resourceBundle(const platform::Bundle& installer, const char* name) {
    const QString path = installer.pathForResource(QLatin1String(name), QLatin1String(kBundleType));
    return !path.isEmpty() && platform::Bundle(path).hasExecutable() ? path : QString();
}

}  // namespace

ViewController::ViewController(QWidget* parent)
    : ViewController(platform::Bundle::mainBundle(), parent) {}

ViewController::ViewController(platform::Bundle installerBundle, QWidget* parent)
    : platform::ViewController(parent),
      ui(std::make_unique<Ui::ViewController>()),
      bundle_(std::move(installerBundle)) {
    ui->setupUi(this);
    setWindowTitle(platform::tr(kWindowTitle));
    ui->confirmButton->setText(platform::tr(kConfirmTitle));
    ui->installProgressIndicator->setRange(0, 2 * kProgressStep);
    ui->installProgressIndicator->setValue(0);
    connect(ui->confirmButton, &QPushButton::clicked, this, [this]() { confirmButtonClicked(); });
}

ViewController::~ViewController() {
    // The window goes while a tool runs (the program ends on a signal): no step may follow, and
    // a new folder left half made goes too, but only while this installation holds the lock:
    // once it has let go, the folder may be another installer's.
    platform::Task::waitForPrograms(this, kToolWaitMs);
    if (installLock_ && !staging_.isEmpty() && existsAt(staging_)) {
        if (isOwnFolder(staging_)) {
            platform::Task::run(QLatin1String(kChangeModeTool), ownerWritableArguments(staging_),
                                kToolWaitMs);
        }
        removalSucceeded(
            staging_, platform::Task::run(QLatin1String(kRemoveTool),
                                          {QLatin1String(kForceRecursive), staging_}, kToolWaitMs));
    }
}

QLabel* ViewController::installProgressTextFiled() const {
    return ui->installProgressTextFiled;
}

QLabel* ViewController::installProgressDetailTextField() const {
    return ui->installProgressDetailTextField;
}

QProgressBar* ViewController::installProgressIndicator() const {
    return ui->installProgressIndicator;
}

QPushButton* ViewController::confirmButton() const {
    return ui->confirmButton;
}

QString ViewController::productFolder() {
    return platform::Config::productFolder();
}

QString ViewController::agentTarget() {
    return target(kAgentName);
}

QString ViewController::viewerTarget() {
    return target(kViewerName);
}

QString ViewController::downloadedInstallerPath() const {
    return QStringLiteral("%1/%2.app").arg(platform::Paths::downloadFolder(), bundle_.bundleName());
}

void ViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    ui->confirmButton->setEnabled(false);
    if (platform::Window* window = hostWindow()) {
        window->setDelegate(this);
    }
    // Set before the window is first shown, so its native window is made floating.
    setFloatingLevel();
}

void ViewController::viewWillAppear() {
    platform::ViewController::viewWillAppear();
    setFloatingLevel();
}

void ViewController::setFloatingLevel() {
    QWidget* window = this->window();
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        return;
    }
    if (!window->isVisible()) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    } else if (QWindow* handle = window->windowHandle()) {
        // Changing the widget's flags would hide the shown window; its native one can change.
        handle->setFlag(Qt::WindowStaysOnTopHint, true);
    }
}

void ViewController::setStatus(const char* key) {
    ui->installProgressTextFiled->setText(platform::tr(key));
}

void ViewController::setDetail(const QString& text) {
    ui->installProgressDetailTextField->setText(text);
}

void ViewController::viewDidAppear() {
    platform::ViewController::viewDidAppear();
    if (state_ == State::Installing) {
        return;
    }
    state_ = State::Installing;
    stopRequested_ = false;
    ui->confirmButton->setEnabled(false);
    ui->installProgressIndicator->setValue(0);
    setFloatingLevel();

    const QString folder = productFolder();
    systemLog(QStringLiteral("dir=%1").arg(folder));
    systemLog(QStringLiteral("check1"));
    // Only an absolute folder: a relative one would depend on where the installer was started
    // and could reach the tools as an option.
    const bool absolute = QDir::isAbsolutePath(folder);
    // The desktop's simple openers cannot start a program from a path that its desktop entry
    // must quote, so the viewer would never open from a launch URL.
    if (absolute && !platform::Bundle::isPlainExecArgument(folder)) {
        fail(platform::trFormat(kDetailFolderUnusable, {folder}));
        return;
    }
    if (absolute && !existsAt(folder)) {
        systemLog(QStringLiteral("directoryExist=%1").arg(folder));
        // The product folder's parent ($HOME/Applications) need not exist on this desktop.
        QDir().mkpath(folder);
    }
    setStatus(kStatusInProgress);
    setDetail(platform::tr(kDetailAgent));
    if (!absolute || !QFileInfo(folder).isDir()) {
        fail(platform::trFormat(kDetailFolderNotCreated, {folder}));
        return;
    }
    // Two installers at once would remove each other's new copies, and an old copy moved aside.
    installLock_ = std::make_unique<QLockFile>(folder + QLatin1String(kLockName));
    installLock_->setStaleLockTime(0);
    if (!installLock_->tryLock()) {
        const QLockFile::LockError error = installLock_->error();
        systemLog(QStringLiteral("cannot lock %1 (error %2)")
                      .arg(installLock_->fileName())
                      .arg(static_cast<int>(error)));
        installLock_.reset();
        fail(error == QLockFile::LockFailedError
                 ? platform::tr(kDetailAnotherInstallation)
                 : platform::trFormat(kDetailFolderNotWritable, {folder}));
        return;
    }

    const QString agentSource =
        bundle_.pathForResource(QLatin1String(kAgentName), QLatin1String(kBundleType));
    systemLog(QStringLiteral("velkorAgentAppPath=%1").arg(logPath(agentSource)));
    // Nothing in the product folder changes unless both applications can be installed.
    for (const char* name : {kAgentName, kViewerName}) {
        if (resourceBundle(bundle_, name).isEmpty()) {
            fail(platform::trFormat(kDetailMissingResource, {bundleFileName(name)}));
            return;
        }
    }

    installApplication(
        kAgentName, agentSource,
        [this]() {
            ui->installProgressIndicator->setValue(ui->installProgressIndicator->value() +
                                                   kProgressStep);
            setDetail(platform::tr(kDetailViewer));
        },
        [this]() { installViewer(); });
}

void ViewController::installViewer() {
    const QString viewerSource =
        bundle_.pathForResource(QLatin1String(kViewerName), QLatin1String(kBundleType));
    systemLog(QStringLiteral("zoreraDuzeziDarAduv=%1").arg(logPath(viewerSource)));
    installApplication(
        kViewerName, viewerSource, []() {},
        [this]() {
            if (!registerWithDesktop()) {
                return;
            }
            ui->installProgressIndicator->setValue(ui->installProgressIndicator->value() +
                                                   kProgressStep);
            finishInstallation();
        });
}

void ViewController::installApplication(const char* name, const QString& source,
                                        std::function<void()> beforeCopy,
                                        std::function<void()> next) {
    prepareStaging(name, [this, name, source, beforeCopy = std::move(beforeCopy),
                          next = std::move(next)]() {
        beforeCopy();
        const QString staged = staging_ + QLatin1Char('/') + bundleFileName(name);
        const QString installed = target(name);
        copyDirectory(source, staged, [this, name, staged, installed, next](int exitCode) {
            const platform::Bundle copy(staged);
            // The copy's desktop entry names the files where the copy is about to go.
            const bool complete = exitCode == 0 && copy.hasExecutable() &&
                                  (!QFileInfo::exists(copy.desktopEntryPath()) ||
                                   copy.relocateDesktopEntry(installed));
            const QString notCopied = platform::trFormat(kDetailNotCopied, {bundleFileName(name)});
            if (!complete) {
                systemLog(QStringLiteral("%1 -Rf to %2 ended with %3")
                              .arg(kCopyTool, staged)
                              .arg(exitCode));
                discardStaging(notCopied);
                return;
            }
            if (!swapIntoPlace(staged, installed)) {
                // An old copy that could not go back stays where it is, for the user to restore.
                if (existsAt(staging_ + QLatin1String(kAsideName))) {
                    fail(notCopied);
                } else {
                    discardStaging(notCopied);
                }
                return;
            }
            removeAllDirectory(staging_, [this, name, next](int removed) {
                if (!removalSucceeded(staging_, removed)) {
                    fail(platform::trFormat(kDetailNotRemoved, {bundleFileName(name)}));
                    return;
                }
                staging_.clear();
                next();
            });
        });
    });
}

void ViewController::prepareStaging(const char* name, std::function<void()> next) {
    staging_ = QStringLiteral("%1/.%2%3")
                   .arg(productFolder(), bundleFileName(name), QLatin1String(kStagingSuffix));
    const auto make = [this, name, next = std::move(next)]() {
        // A folder of our own: mkdir fails on anything already there.
        if (!QDir().mkdir(staging_)) {
            systemLog(QStringLiteral("cannot create %1").arg(staging_));
            fail(platform::trFormat(kDetailNotCopied, {bundleFileName(name)}));
            return;
        }
        next();
    };
    if (!existsAt(staging_)) {
        make();
        return;
    }
    // An earlier run that ended between moving the old copy aside and moving the new one in left
    // no application in place: the old copy goes back before anything of that run is removed.
    const QString installed = target(name);
    const QString aside = staging_ + QLatin1String(kAsideName);
    if (!existsAt(installed) && isOwnFolder(aside)) {
        std::error_code error;
        std::filesystem::rename(aside.toStdString(), installed.toStdString(), error);
        if (error) {
            systemLog(QStringLiteral("cannot move %1 back to %2: %3")
                          .arg(aside, installed, QString::fromStdString(error.message())));
            fail(platform::trFormat(kDetailNotCopied, {bundleFileName(name)}));
            return;
        }
        systemLog(QStringLiteral("moved %1 back to %2").arg(aside, installed));
    }
    removeAllDirectory(staging_, [this, name, make](int exitCode) {
        if (!removalSucceeded(staging_, exitCode)) {
            fail(platform::trFormat(kDetailNotCopied, {bundleFileName(name)}));
            return;
        }
        make();
    });
}

bool ViewController::swapIntoPlace(const QString& staged, const QString& installed) {
    const std::filesystem::path from = staged.toStdString();
    const std::filesystem::path to = installed.toStdString();
    const std::filesystem::path aside = (staging_ + QLatin1String(kAsideName)).toStdString();
    std::error_code error;
    const bool hadOld = existsAt(installed);
    if (hadOld) {
        std::filesystem::rename(to, aside, error);
        if (error) {
            systemLog(QStringLiteral("cannot move %1 aside: %2")
                          .arg(installed, QString::fromStdString(error.message())));
            return false;
        }
    }
    std::filesystem::rename(from, to, error);
    if (error) {
        systemLog(QStringLiteral("cannot move %1 to %2: %3")
                      .arg(staged, installed, QString::fromStdString(error.message())));
        if (hadOld) {
            std::filesystem::rename(aside, to, error);
            if (error) {
                systemLog(QStringLiteral("cannot move %1 back: %2")
                              .arg(installed, QString::fromStdString(error.message())));
            }
        }
        return false;
    }
    return true;
}

void ViewController::discardStaging(const QString& detail) {
    removeAllDirectory(staging_, [this, detail](int exitCode) {
        removalSucceeded(staging_, exitCode);
        fail(detail);
    });
}

bool ViewController::registerWithDesktop() {
    const platform::Bundle agent(agentTarget());
    const platform::Bundle viewer(viewerTarget());
    bool registered = true;
    for (const platform::Bundle& installed : {agent, viewer}) {
        if (QFileInfo::exists(installed.desktopEntryPath())) {
            registered = DesktopRegistration::registerEntry(installed) && registered;
        }
    }
    if (QFileInfo::exists(viewer.desktopEntryPath())) {
        registered = DesktopRegistration::setDefaultHandler(viewer) && registered;
    }
    if (!registered) {
        fail(platform::tr(kDetailNotRegistered));
    }
    return registered;
}

void ViewController::finishInstallation() {
    installLock_.reset();
    state_ = State::Installed;
    setStatus(kStatusSuccessful);
    setDetail(platform::trFormat(kDetailInstalled, {productFolder()}));
    systemLog(QLatin1String(kStatusSuccessful));
    ui->confirmButton->setEnabled(true);
    ui->confirmButton->setFocus();
}

void ViewController::fail(const QString& detail) {
    // What is left in a new folder stays for the next installation, which clears it while it
    // holds the lock: from now on the folder may be another installer's.
    staging_.clear();
    installLock_.reset();
    state_ = State::Failed;
    setStatus(kStatusFailed);
    setDetail(detail);
    systemLog(QStringLiteral("%1: %2").arg(QLatin1String(kStatusFailed), detail));
    ui->confirmButton->setEnabled(true);
    ui->confirmButton->setFocus();
}

void ViewController::stopInstallation() {
    state_ = State::Stopped;
    systemLog(QLatin1String(kDetailStopped));
    if (staging_.isEmpty() || !existsAt(staging_)) {
        installLock_.reset();
        closeWindow();
        return;
    }
    removeAllDirectory(staging_, [this](int exitCode) {
        removalSucceeded(staging_, exitCode);
        staging_.clear();
        installLock_.reset();
        closeWindow();
    });
}

bool ViewController::windowShouldClose(platform::Window*) {
    if (state_ != State::Installing) {
        return true;
    }
    // The tool in progress ends first; its step is then undone and the window closes. A tool that
    // does not end within the bound is killed, which ends it as a failed step.
    if (!stopRequested_) {
        QTimer::singleShot(kToolWaitMs, this, [this]() {
            if (state_ == State::Installing && stopRequested_) {
                platform::Task::killPrograms(this);
            }
        });
    }
    stopRequested_ = true;
    setDetail(platform::tr(kDetailStopping));
    systemLog(QLatin1String(kDetailStopping));
    return false;
}

void ViewController::removeAllDirectory(const QString& path, std::function<void(int)> done) {
    const auto remove = [this, path, done = std::move(done)](int) {
        runCommand(QLatin1String(kRemoveTool), {QLatin1String(kForceRecursive), path}, done);
    };
    // A copy keeps its folders' modes, and rm cannot empty a folder its owner may not write.
    // Links are not followed: only what is below the folder changes.
    if (isOwnFolder(path)) {
        runCommand(QLatin1String(kChangeModeTool), ownerWritableArguments(path), remove);
    } else {
        remove(0);
    }
}

void ViewController::copyDirectory(const QString& source, const QString& target,
                                   std::function<void(int)> done) {
    systemLog(QStringLiteral("src=%1, dest=%2").arg(source, target));
    runCommand(QLatin1String(kCopyTool), {QLatin1String(kForceRecursive), source, target},
               std::move(done));
}

void ViewController::runCommand(const QString& path, const QStringList& args,
                                std::function<void(int)> done) {
    for (const QString& arg : args) {
        systemLog(QStringLiteral("value=%1").arg(arg));
    }
    platform::Task::start(path, args, this, [this, done = std::move(done)](int exitCode) {
        if (stopRequested_ && state_ == State::Installing) {
            stopInstallation();
            return;
        }
        done(exitCode);
    });
}

void ViewController::deleteDownloadInstaller() {
    systemLog(QStringLiteral("-[ViewController deleteDownloadInstaller]"));
    platform::Task::launch(QLatin1String(kRemoveTool),
                           {QLatin1String(kForceRecursive), downloadedInstallerPath()});
}

void ViewController::runVelkorAgnet() {
    platform::Workspace::openURL(QUrl::fromLocalFile(agentTarget()));
}

void ViewController::closeWindow() {
    if (platform::Window* window = hostWindow()) {
        window->closeWindow();
    }
}

void ViewController::confirmButtonClicked() {
    if (state_ == State::Failed) {
        // Nothing complete to start; the downloaded installer stays for another try.
        closeWindow();
        return;
    }
    if (state_ != State::Installed) {
        return;
    }
    platform::Alert alert;
    alert.setAlertStyle(platform::Alert::Style::Warning);
    alert.setMessageText(platform::tr(kQuestionMessage));
    alert.setInformativeText(platform::trFormat(kQuestionInformative, {agentTarget()}));
    alert.addButtonWithTitle(platform::tr(kMoveToTrash));
    alert.addButtonWithTitle(platform::tr(kStay));
    alert.beginSheetModalForWindow(hostWindow(), [this](int response) {
        if (response == platform::Alert::kFirstButtonReturn) {
            QTimer::singleShot(0, this, [this]() {
                systemLog(QStringLiteral("First Button Clicked"));
                runVelkorAgnet();
                deleteDownloadInstaller();
                closeWindow();
            });
        } else if (response == platform::Alert::kSecondButtonReturn) {
            systemLog(QStringLiteral("Second Button Clicked"));
            runVelkorAgnet();
            closeWindow();
        }
    });
}

}  // namespace velkor::installer
