#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace velkor::platform {

// One posted notification: a plain name, the posting object (may be null) and its user info.
struct Notification {
    QString name;
    const void* object = nullptr;
    QVariantMap userInfo;
};

// The process's named-notification bus.
//
// Delivery is synchronous on the posting thread: post() returns after every matching observer's
// handler has run, in the order the observers were added. Adding and removing observers is
// thread-safe and may happen inside a handler (an observer added during a post does not receive
// that post).
//
// Removal contract: once removeObserver returns, the removed handlers are neither running on
// another thread nor called again; a handler that removes itself may finish its own run. An
// observer owned by a QObject is removed when that object is destroyed (from ~QObject, so a
// subclass that can receive posts from other threads removes itself in its own destructor).
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverToken = std::uint64_t;

    // The default center of the process; made on first use, lives until the process ends.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    virtual ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers handler for posts named name (an empty name: every name) whose object is object
    // (null: any object). observer identifies the registrant for removeObserver(observer); it is
    // never dereferenced. Returns a token for removing this one registration.
    ObserverToken addObserver(const void* observer, const QString& name, const void* object,
                              Handler handler);
    // As above, and the registration ends when owner is destroyed.
    ObserverToken addObserver(QObject* owner, const QString& name, const void* object,
                              Handler handler);

    void removeObserver(ObserverToken token);
    // Every registration of observer.
    void removeObserver(const void* observer);
    // The registrations of observer for this name (empty: any) and object (null: any).
    void removeObserver(const void* observer, const QString& name, const void* object);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

    // Number of registrations; for tests and diagnostics.
    int observerCount() const;

private:
    struct Entry;
    void removeWhere(const std::function<bool(const Entry&)>& match);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    ObserverToken nextToken_ = 1;
};

}  // namespace velkor::platform
