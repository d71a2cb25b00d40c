#pragma once

#include <QByteArray>
#include <QString>

namespace velkor::platform {

// Code page 949 (the DOS Korean encoding) through iconv. Stateless and thread-safe.
class Cp949 {
public:
    // Every byte sequence that is not valid code page 949 (also a lead byte cut off at the end)
    // becomes U+FFFD; decoding never fails.
    static QString decode(const QByteArray& bytes);
    // Every character that code page 949 cannot hold becomes "?".
    static QByteArray encode(const QString& text);
};

}  // namespace velkor::platform
