// Network reachability: whether the device has any network interface other than loopback that
// is up (a carrier or a local network). The operating system is asked at most once a second
// (the query costs several system calls); calls in between get its last answer. Tests install
// a probe of their own, which is asked on every call.
#pragma once

#include <chrono>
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

// A yes/no answer that is costly to get: asked on the first call and then again only once
// `interval` has passed since it was last asked; calls in between return the last answer.
class ThrottledAnswer {
 public:
  using Clock = std::chrono::steady_clock;
  ThrottledAnswer(std::function<bool()> ask, Clock::duration interval)
      : ask_(std::move(ask)), interval_(interval) {}

  bool get(Clock::time_point now) {
    if (!known_ || now - askedAt_ >= interval_) {
      answer_ = ask_();
      askedAt_ = now;
      known_ = true;
    }
    return answer_;
  }

 private:
  std::function<bool()> ask_;
  Clock::duration interval_;
  bool known_ = false;
  bool answer_ = false;
  Clock::time_point askedAt_{};
};

}  // namespace engine::services
