#pragma once

#include <QString>
#include <QVariant>

#include <ostream>

// Readable failure messages for Qt values (GoogleTest finds these by argument-dependent lookup).
// Header-only: the test programs that use it link Qt Core.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant& value, std::ostream* os) {
    *os << value.typeName() << '(' << value.toString().toStdString() << ')';
}
