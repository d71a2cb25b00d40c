#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "platform/Bundle.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowDelegate.h"

class QLabel;
class QLockFile;
class QProgressBar;
class QPushButton;

namespace Ui {
class ViewController;
}

namespace velkor::installer {

// The installer's window: when it appears it puts the two applications it carries as resources
// ("VelkorAgent.app", "VelkorViewer.app") into the product folder and shows the progress. Each
// is copied with "/bin/cp -Rf" into a new folder beside its target (".<Name>.app.install"); only
// a complete copy takes the target's place, by renaming, and the old copy, moved aside into that
// folder, goes with it through "/bin/rm -Rf". The tools run as processes of their own, one after
// the other. Installed, the desktop entries are registered in the user's applications folder and
// the viewer becomes the handler of its launch URLs. The confirm button then asks whether to
// delete the downloaded installer; either answer starts the session manager from the product
// folder and closes the window.
//
// Every step is checked: a missing resource, a product folder that cannot be made or written to
// (or whose path the desktop's simple openers cannot start a program from), a tool that ends
// non-zero or a registration that cannot be written stops the installation with the failure in
// the window and the log; the new folder is removed again, so each application is left as it
// was or wholly replaced, and the confirm button then only closes the window, without starting
// the session manager. Both resources are looked for before anything in the product folder
// changes.
//
// The installer removes only its own new folders, and only while it holds the product folder's
// lock; a folder it could not remove is logged and stays for the next installation, which makes
// its entries writable and removes it first. An old copy that an earlier run left moved aside,
// with no application in its place, is put back before that.
//
// Closing the window while a tool runs waits for that tool (boundedly: one that outlasts
// kToolWaitMs is killed), then undoes the step in progress and closes; the window says so
// meanwhile. When the controller goes while a tool runs (the program ends on a signal), it waits
// for the tool (boundedly) and, while it still holds the lock, removes the new folder.
//
// Main thread only.
class ViewController : public platform::ViewController, public platform::WindowDelegate {
    Q_OBJECT

public:
    static constexpr int kProgressStep = 50;

    // Bounds the wait for a running tool when the window is closed or the controller goes.
    static constexpr int kToolWaitMs = 10000;

    // Stopped: the window was closed during the installation, which was undone step by step.
    enum class State { Loaded, Installing, Installed, Failed, Stopped };

    // The installer bundle whose resources are installed: the running program's by default.
    explicit ViewController(QWidget* parent = nullptr);
    explicit ViewController(platform::Bundle installerBundle, QWidget* parent = nullptr);
    ~ViewController() override;

    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    bool windowShouldClose(platform::Window* window) override;

    // The tools, each as a process of its own; done gets the exit code once it ended. A removal
    // first makes a real folder's entries writable for their owner ("/bin/chmod -R u+rwX").
    void removeAllDirectory(const QString& path, std::function<void(int)> done);
    void copyDirectory(const QString& source, const QString& target, std::function<void(int)> done);
    void runCommand(const QString& path, const QStringList& args, std::function<void(int)> done);
    // Deletes the downloaded installer bundle (started, not waited for: it may be this program).
    void deleteDownloadInstaller();
    // Opens the installed session manager's bundle, which starts it.
    void runVelkorAgnet();
    void confirmButtonClicked();

    QLabel* installProgressTextFiled() const;
    QLabel* installProgressDetailTextField() const;
    QProgressBar* installProgressIndicator() const;
    QPushButton* confirmButton() const;

    State state() const { return state_; }

    static QString productFolder();
    static QString agentTarget();
    static QString viewerTarget();
    QString downloadedInstallerPath() const;

private:
    void setFloatingLevel();
    void setStatus(const char* key);
    void setDetail(const QString& text);
    // Installs one application: beforeCopy runs once its new folder is ready, next once the
    // copy has taken the target's place and the old copy is gone.
    void installApplication(const char* name, const QString& source,
                            std::function<void()> beforeCopy, std::function<void()> next);
    // Removes a new folder left by an earlier run, then makes it afresh.
    void prepareStaging(const char* name, std::function<void()> next);
    // The copy in the new folder takes the target's place; the old copy moves into that folder.
    bool swapIntoPlace(const QString& staged, const QString& target);
    // Removes the new folder, then reports detail.
    void discardStaging(const QString& detail);
    void installViewer();
    // The installed desktop entries and the viewer's launch URLs; false once reported failed.
    bool registerWithDesktop();
    void finishInstallation();
    void fail(const QString& detail);
    void stopInstallation();
    void closeWindow();

    std::unique_ptr<Ui::ViewController> ui;
    platform::Bundle bundle_;
    State state_ = State::Loaded;
    QString staging_;  // the new folder of the application being installed, else empty
    bool stopRequested_ = false;
    std::unique_ptr<QLockFile> installLock_;  // held while this installation runs
};

}  // namespace velkor::installer
