#pragma once

// Names the session manager's windows share: segue identifiers, preference keys, notification
// names and the web host's paths. Spelled as the system spells them.

#include "server_link/MVDefaults.h"
#include "server_link/NetworkController.h"
#include "server_link/WebHostPaths.h"

namespace velkor::agent {

// ---- Segue identifiers (the storyboard's window graph) ----
inline constexpr char kVelkorAgentViewSegue[] = "VelkorAgentViewSegue";
inline constexpr char kConfigurationViewSegue[] = "ConfigurationViewSegue";
inline constexpr char kLoginViewControllerSegue[] = "LoginViewControllerSegue";
inline constexpr char kLoginErrorViewSegue[] = "LoginErrorViewSegue";
inline constexpr char kDuplicateLoginViewSegue[] = "DuplicateLoginViewSegue";
// The login window's way to the login progress view.
inline constexpr char kLoginProgressViewSegue[] = "LoginProgressViewSegue";

// ---- Persistent preferences (UserDefaults) ----
inline constexpr char kLoginIdKey[] = "vk_LoginId";
inline constexpr char kPasswordKey[] = "vk_Password";
// Boolean flags in the preferences; the same names in MVDefaults hold the login fields' texts.
using server_link::kConfigSaveIdKey;
using server_link::kConfigSavePasswordKey;
inline constexpr char kConfigAutoLoginKey[] = "vk_configAutoLogin";
inline constexpr char kConfigAutoSessionCreateKey[] = "vk_configAutoSessionCreate";
using server_link::kConfigPort443Key;
using server_link::kConfigPort80Key;
// Written only by the older settings view.
inline constexpr char kConfigAutoLoginOnStartKey[] = "vk_configAutoLoginOnStart";
inline constexpr char kConfigManualServerPortKey[] = "vk_configManualServerPort";
inline constexpr char kConfigTimeoutKey[] = "vk_configTimeout";

// ---- MVDefaults values ----
inline constexpr char kConfigurationMenuOn[] = "ON";
inline constexpr char kConfigurationMenuOff[] = "OFF";

// ---- Notifications (default notification center) ----
inline constexpr char kCloseRMSNetworkNotification[] = "vk_closeRMSNetwork";
inline constexpr char kForceLoginNotification[] = "vk_forceLogin";
// Posted by the older settings view on confirm; nothing observes it.
inline constexpr char kAutoLoginSetChangedNotification[] = "vk_autoLoginSetChanged";

// ---- The maker's web host ----
using server_link::kNoticePagePath;
using server_link::kSignUpPath;
using server_link::kVersionPath;
// The notice page request's cookie field, which replaces any cookie field before it.
inline constexpr char kNoticeCookieField[] = "Cookie";
inline constexpr char kNoticeCookieValue[] = "muocwm=owcldxt";

}  // namespace velkor::agent
