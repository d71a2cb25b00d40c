#pragma once

#include <QByteArray>
#include <QString>

namespace velkor::platform {

// The answer of one GET. ok: a response arrived (whatever its HTTP status); body is then the
// response body. When ok is false, error says why (time-out, refused, certificate, ...).
struct HttpResult {
    bool ok = false;
    long status = 0;
    QByteArray body;
    QString error;
};

// Synchronous HTTP(S) requests on libcurl. TLS peers and host names are always verified, against
// Config::caFile() when one is configured, else the system's store. Redirects are followed.
class HttpClient {
public:
    // Blocks the calling thread for at most timeoutSeconds. Safe to call from any thread.
    static HttpResult get(const QString& url, int timeoutSeconds);
};

}  // namespace velkor::platform
