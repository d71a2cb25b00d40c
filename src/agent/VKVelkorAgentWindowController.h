#pragma once

#include <QObject>
#include <QPointer>

#include "platform/ui/WindowDelegate.h"

class QMessageBox;

namespace velkor::platform {
class Window;
}

namespace velkor::agent {

// The session window's controller: its window's delegate, owned by that window. The close box
// (and the quit button, which closes the window as the close box does) never closes the window
// at once: the quit sheet asks first, and its "Confirm" closes the window without asking again.
// Main thread only.
class VKVelkorAgentWindowController : public QObject, public platform::WindowDelegate {
    Q_OBJECT

public:
    explicit VKVelkorAgentWindowController(QObject* parent = nullptr);
    ~VKVelkorAgentWindowController() override;

    // Makes this controller the window's delegate and the window its owner.
    void windowDidLoad(platform::Window* window);

    // Always false; shows the quit sheet (one at a time).
    bool windowShouldClose(platform::Window* window) override;

private:
    QPointer<QMessageBox> quitSheet_;
};

}  // namespace velkor::agent
