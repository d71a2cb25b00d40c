#pragma once

#include <QString>

#include <cstdint>

namespace velkor::server_link {

// One entry of the relay-server list: its address, port and the time stamp its probe reported.
// A plain value; not locked.
class Ap2pInfo {
public:
    Ap2pInfo() = default;
    Ap2pInfo(const QString& ip, int port);

    QString ip() const { return ip_; }
    void setIp(const QString& ip) { ip_ = ip; }
    int port() const { return port_; }
    void setPort(int port) { port_ = port; }
    std::uint32_t timestamp1() const { return timestamp1_; }
    void setTimestamp1(std::uint32_t timestamp) { timestamp1_ = timestamp; }

    // Larger time stamp first: -1 when this entry's time stamp is greater (as unsigned 32-bit
    // values), 1 when smaller, 0 when equal.
    int compareTimes(const Ap2pInfo& other) const;

private:
    QString ip_;
    int port_ = 0;
    std::uint32_t timestamp1_ = 0;
};

}  // namespace velkor::server_link
