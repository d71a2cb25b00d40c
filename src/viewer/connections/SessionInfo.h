#pragma once

#include <QList>

#include "server_link/SessionInfo.h"

namespace velkor::viewer {

// The viewer's session store: the session manager's store (same operations, same lock) whose
// entries use the keys without the "vk_" prefix ("accessCode", "status", "ip", ...). Its
// addSession differs: a replacing entry keeps the given address, "startTime" is always empty,
// the support-report keys are absent and nothing is logged. It has no offline count.
class SessionInfo : public server_link::SessionInfo {
public:
    // The viewer's single store, made thread-safely on the first call.
    static SessionInfo& getInstance();

    SessionInfo();

    // Replaces the entry with this access code in its place (with "osType" empty) or inserts a
    // new entry at index 0 (without "osType"). Always 0.
    int addSession(const QString& accessCode, const QString& status, const QString& ip,
                   const QString& time, const QString& couponCode,
                   const QString& imageNum) override;

    int getOfflineSessionCount() const = delete;

    // The list, newest first: a snapshot copy for readers, and its replacement.
    QList<Session> sessionInfo() const { return sessionArray(); }
    void setSessionInfo(const QList<Session>& list) { setSessionArray(list); }
};

}  // namespace velkor::viewer
