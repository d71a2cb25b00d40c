/*
 * Builds the viewer's single log over the session manager's writer, named kLogFileName, one
 * newline-ended entry each.
 */
#include "MVLog.h"

namespace velkor::viewer {
namespace {

constexpr char kLogFileName[] = "DazedaZorire.vov";

}  // namespace

MVLog& MVLog::getInstance() {
    static MVLog instance;
    return instance;
}

MVLog::MVLog() : server_link::MVLog(QLatin1String(kLogFileName), QByteArrayLiteral("\n")) {}

}  // namespace velkor::viewer
