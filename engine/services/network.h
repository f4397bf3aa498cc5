// Network reachability: whether the device has any network interface other than loopback that
// is up (a carrier or a local network). Asked of the operating system on every call; tests
// install a probe of their own.
#pragma once

#include <functional>
#include <vector>

namespace engine::services {

bool networkReachable();

// One network interface as the system lists it.
struct NetworkInterface {
  bool hasAddress = false;
  bool up = false;
  bool running = false;
  bool loopback = false;
};
// The rule of the system query: some interface with an address that is up, running and not
// the loopback.
bool anyNetworkInterface(const std::vector<NetworkInterface>& interfaces);

// Replaces the system query (none: back to the system). For tests.
void setNetworkProbe(std::function<bool()> probe);

}  // namespace engine::services
