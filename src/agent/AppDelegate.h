#pragma once

#include <QUrl>

#include "platform/ui/ApplicationDelegate.h"

namespace velkor::agent {

// The session manager's application delegate. It registers the get-URL handler once launching
// has finished; a URL handed to the session manager is accepted and ignored. The application
// ends after its last window closed. Main thread only; no state of its own.
class AppDelegate : public platform::ApplicationDelegate {
public:
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    bool applicationShouldTerminateAfterLastWindowClosed() override;

    void handleGetURLEvent(const QUrl& url);
};

}  // namespace velkor::agent
