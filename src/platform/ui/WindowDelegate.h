#pragma once

namespace velkor::platform {

class Window;

// Decisions a window leaves to its controller. Called on the main thread.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;

    // Asked before the close box (or Window::performClose) closes the window; false keeps it
    // open. Window::close() does not ask.
    virtual bool windowShouldClose(Window* window) {
        (void)window;
        return true;
    }
};

}  // namespace velkor::platform
