// Network reachability through getifaddrs. See network.h.
#include "engine/services/network.h"

#if !defined(__EMSCRIPTEN__) && (defined(__linux__) || defined(__APPLE__))
#include <ifaddrs.h>
#include <net/if.h>
#define KM_HAVE_IFADDRS 1
#endif

namespace engine::services {
namespace {

std::function<bool()>& probeSlot() {
  static std::function<bool()> probe;
  return probe;
}

bool systemReachable() {
#ifdef KM_HAVE_IFADDRS
  ifaddrs* list = nullptr;
  // A failed query counts as no network.
  if (getifaddrs(&list) != 0) return false;
  std::vector<NetworkInterface> interfaces;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    unsigned flags = i->ifa_flags;
    // Only these four facts are copied, so the system's list can be freed before the rule is
    // applied.
    interfaces.push_back({i->ifa_addr != nullptr, (flags & IFF_UP) != 0, (flags & IFF_RUNNING) != 0,
                          (flags & IFF_LOOPBACK) != 0});
  }
  freeifaddrs(list);
  return anyNetworkInterface(interfaces);
#else
  // No interface list on this platform (the browser): take the network as reachable.
  return true;
#endif
}

}  // namespace

bool anyNetworkInterface(const std::vector<NetworkInterface>& interfaces) {
  for (const NetworkInterface& i : interfaces)
    if (i.hasAddress && i.up && i.running && !i.loopback) return true;
  return false;
}

bool networkReachable() {
  // An installed probe bypasses the throttle, so a test sees its changes at once.
  if (probeSlot()) return probeSlot()();
  // One static object keeps the last answer for all callers. After a query at 10.0 s, a call at
  // 10.4 s gets the stored answer and one at 11.0 s asks again. Installing or removing a probe
  // does not clear it.
  static ThrottledAnswer system(systemReachable, std::chrono::seconds(1));
  return system.get(ThrottledAnswer::Clock::now());
}

void setNetworkProbe(std::function<bool()> probe) { probeSlot() = std::move(probe); }

}  // namespace engine::services
