#pragma once

#include <QString>
#include <QVariant>

namespace velkor::agent {

// A value as the log shows it: its text, or "(null)" for a value that was never set.
inline QString logText(const QVariant& value) {
    return value.isValid() ? value.toString() : QStringLiteral("(null)");
}

// A password as the log shows it: never its characters.
inline QString maskedPassword(const QString& password) {
    return password.isEmpty() ? QString() : QStringLiteral("********");
}

}  // namespace velkor::agent
