#include "MVLog.h"

#include <QDateTime>
#include <QList>

#include "platform/Paths.h"
#include "platform/SystemLog.h"

namespace velkor::server_link {
namespace {

constexpr char kLogFileName[] = "VadiduDedez.ovu";
constexpr char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";
constexpr uint kLastAscii = 0x7F;

}  // namespace

MVLog& MVLog::getInstance() {
    static MVLog instance;
    return instance;
}

MVLog::MVLog() : MVLog(QLatin1String(kLogFileName), QByteArray()) {}

MVLog::MVLog(const QString& fileName, const QByteArray& end) : entryEnd(end) {
    logFileHandle.setFileName(platform::Paths::logFile(fileName));
    // Truncate opens an existing file at length 0 and creates a missing one.
    if (!logFileHandle.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        platform::systemLog(QStringLiteral("LogFileHandler is nil"));
    }
}

MVLog::~MVLog() = default;

QByteArray MVLog::toAscii(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    // One "?" per character, so a pair of surrogates stands for one character, not two.
    for (const uint c : text.toUcs4()) {
        out.append(c <= kLastAscii ? static_cast<char>(c) : '?');
    }
    return out;
}

void MVLog::log(const QString& text) {
    const QString entry = QStringLiteral("[%1] %2").arg(
        QDateTime::currentDateTime().toString(QLatin1String(kDateFormat)), text);
    std::lock_guard lock(mutex);
    if (!logFileHandle.isOpen()) {
        return;
    }
    logFileHandle.write(toAscii(entry) + entryEnd);
    logFileHandle.flush();
}

}  // namespace velkor::server_link
