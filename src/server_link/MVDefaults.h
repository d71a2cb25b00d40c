#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <mutex>

namespace velkor::server_link {

// Keys the session manager keeps in MVDefaults (spelled as the system spells them).
inline constexpr char kRmsServerAddressKey[] = "vk_rmsServerAddressKey";
inline constexpr char kRmsServerPortKey[] = "vk_rmsServerPortKey";
inline constexpr char kMaxSession6Key[] = "vk_maxSession6";
inline constexpr char kDuplicateLoginPrivateIpKey[] = "vk_duplicateLogionPrivateIp";
inline constexpr char kDuplicateLoginPublicIpKey[] = "vk_duplicateLoginPublicIp";
inline constexpr char kDuplicateLoginPcKey[] = "vk_duplicateLoginPc";
inline constexpr char kSessionExpiredKey[] = "vk_sessionExpired";
inline constexpr char kConfigurationMenuKey[] = "vk_configurationMenu";
inline constexpr char kConfigSaveIdKey[] = "vk_configSaveId";
inline constexpr char kConfigSavePasswordKey[] = "vk_configSavePassword";

// Process-wide in-memory key/value store through which the parts of one process hand each other
// values (server address and port, login results, window states). Holds nothing across runs.
// Every operation takes the store's lock, so the main thread and the receive queue may use it at
// once; values are copied in and out, never shared.
class MVDefaults {
public:
    // The single store, made thread-safely on the first call; lives until the process ends.
    static MVDefaults& getInstance();

    MVDefaults();
    virtual ~MVDefaults();
    MVDefaults(const MVDefaults&) = delete;
    MVDefaults& operator=(const MVDefaults&) = delete;

    // Stores the value, replacing any earlier one. An invalid (null) value removes the key, so a
    // later read yields null as if the key was never set.
    void setObject(const QString& key, const QVariant& value);
    // The stored value, or an invalid QVariant when the key was never set.
    QVariant objectForKey(const QString& key) const;
    // Same as objectForKey: the value as stored, with no type check.
    QVariant stringForKey(const QString& key) const;
    void removeObjectForKey(const QString& key);

private:
    mutable std::mutex mutex;
    QHash<QString, QVariant> dic;
};

}  // namespace velkor::server_link
