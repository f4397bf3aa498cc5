// Network reachability: whether the device has any network interface other than loopback that
// is up (a carrier or a local network). Asked of the operating system on every call; tests
// install a probe of their own.
#pragma once

#include <functional>

namespace engine::services {

bool networkReachable();

// Replaces the system query (none: back to the system). For tests.
void setNetworkProbe(std::function<bool()> probe);

}  // namespace engine::services
