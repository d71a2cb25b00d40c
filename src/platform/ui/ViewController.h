#pragma once

#include <QString>
#include <QWidget>

namespace velkor::platform {

class Window;

// The controller of one window's content: a widget (its layout comes from a Qt Designer .ui file
// set up in the subclass's constructor) with the view life cycle its window drives:
// viewDidLoad once when it becomes a window's content, viewWillAppear / viewDidAppear each time
// the window is shown (viewDidAppear in a later turn of the event loop, once the window is up),
// viewWillDisappear / viewDidDisappear when the window closes. Main thread only.
class ViewController : public QWidget {
    Q_OBJECT

public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    // The window whose content this controller is; null before it is placed in one.
    Window* hostWindow() const;

    // Performs the storyboard segue identifier with this controller as its source; false when
    // no segue of that identifier is registered.
    bool performSegue(const QString& identifier);

    // Runs viewDidLoad the first time; the window calls it when it takes the controller.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return viewLoaded_; }

    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

private:
    bool viewLoaded_ = false;
};

}  // namespace velkor::platform
