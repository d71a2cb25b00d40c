#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace velkor::platform {

// The page-side end of a named script message handler: a page posts a message with
// window.webkit.messageHandlers.<name>.postMessage(body), which arrives here over the web
// channel and is handed to the receiver on the main thread.
class ScriptMessageHandler : public QObject {
    Q_OBJECT

public:
    using Receiver = std::function<void(const QString& name, const QVariant& body)>;

    ScriptMessageHandler(const QString& name, Receiver receiver, QObject* parent = nullptr);

    const QString& name() const { return name_; }

    Q_INVOKABLE void postMessage(const QVariant& body);

private:
    QString name_;
    Receiver receiver_;
};

}  // namespace velkor::platform
