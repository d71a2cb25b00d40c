#pragma once

namespace velkor::platform {
class Storyboard;
}

namespace velkor::agent {

// The session manager's window graph: which controller and presentation each segue identifier
// opens, and the login window as the scene shown at launch. Main thread only.
//
// | segue                    | opens                                              |
// | VelkorAgentViewSegue     | session window (VKVelkorAgentViewController)       |
// | ConfigurationViewSegue   | settings (VKConfigurationViewController)           |
// | LoginViewControllerSegue | login window (VKLoginViewController)               |
// | LoginErrorViewSegue      | login error view (LoginErrorViewController)        |
// | DuplicateLoginViewSegue  | duplicate-login view (DuplicateLoginViewController)|
// | LoginProgressViewSegue   | login progress view (LoginProgessViewController)   |
class MainStoryboard {
public:
    // Registers every segue and the initial scene in storyboard.
    static void load(platform::Storyboard& storyboard);
};

}  // namespace velkor::agent
