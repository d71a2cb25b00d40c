#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace velkor::platform {

// Deployment values, in order of precedence: VELKOR_* environment variables, then the INI file
// $XDG_CONFIG_HOME/Velkor/velkor.conf (section [General]), then built-in defaults on the
// reserved .example domain. Read once on first use; reload() reads them again (tests change the
// environment and call it). Thread-safe.
//
// | accessor                     | INI key                    | environment                   |
// | webHost                      | webHost                    | VELKOR_WEB_HOST               |
// | otherWebHost                 | otherWebHost               | VELKOR_OTHER_WEB_HOST         |
// | rmsHost                      | rmsHost                    | VELKOR_RMS_HOST               |
// | rmsPortOverride              | rmsPort                    | VELKOR_RMS_PORT               |
// | siteUrl                      | siteUrl                    | VELKOR_SITE_URL               |
// | viewerDefaultServerAddress   | viewerDefaultServerAddress | VELKOR_VIEWER_SERVER_ADDRESS  |
// | caFile                       | caFile                     | VELKOR_CA_FILE                |
// | productFolder                | productFolder              | VELKOR_PRODUCT_FOLDER         |
// | loginItemId                  | loginItemId                | VELKOR_LOGIN_ITEM_ID          |
// | remoteCommandChannel         | remoteCommandChannel       | VELKOR_REMOTE_COMMAND_CHANNEL |
class Config {
public:
    // Base URL of the maker's web host, without a trailing "/" ("https://www.velkor.example").
    static QString webHost();
    // Base URL of the maker's other web host, always ending in "/".
    static QString otherWebHost();
    // Built-in management-server host name.
    static QString rmsHost();
    // When set (1..65535), the session manager connects to this port instead of 443 or 80.
    static std::optional<int> rmsPortOverride();
    // The built-in customer-site address.
    static QString siteUrl();
    // The viewer's built-in management-server address (numeric IPv4 text).
    static QString viewerDefaultServerAddress();
    // CA bundle for verifying a private web host; empty = the system's store.
    static QString caFile();
    // The installation folder ($HOME/Applications/Velkor unless configured).
    static QString productFolder();
    static QString loginItemId();
    static QString remoteCommandChannel();

    static void reload();

    static constexpr int kMaxPort = 65535;
    // A TCP port written in decimal digits alone (at most five: no sign, blank or other
    // base), 1 to kMaxPort; nullopt for anything else. The one reading of a port given as text,
    // here and on the programs' command lines.
    static std::optional<int> parsePort(std::string_view text);
};

}  // namespace velkor::platform
