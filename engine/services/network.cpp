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
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    unsigned flags = i->ifa_flags;
    up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return up;
#else
  // No interface list on this platform (the browser): take the network as reachable.
  return true;
#endif
}

}  // namespace

bool networkReachable() {
  if (probeSlot()) return probeSlot()();
  return systemReachable();
}

void setNetworkProbe(std::function<bool()> probe) { probeSlot() = std::move(probe); }

}  // namespace engine::services
