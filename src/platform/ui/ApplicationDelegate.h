#pragma once

namespace velkor::platform {

// What a program tells the Application about itself. Every call comes on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // After the first window has been shown and before the event loop starts.
    virtual void applicationDidFinishLaunching() {}
    // When the application is about to end (Application::terminate).
    virtual void applicationWillTerminate() {}
    // Asked once the last open window has closed; true ends the application.
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
};

}  // namespace velkor::platform
