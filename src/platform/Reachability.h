#pragma once

#include <optional>

namespace velkor::platform {

// Whether the network can be reached without first bringing a connection up: true when the
// routing table has a default route that is up.
class Reachability {
public:
    // nullopt when the routing table cannot be read.
    static std::optional<bool> check();
    // check(), reading "cannot tell" as not reachable.
    static bool isReachable();
};

}  // namespace velkor::platform
