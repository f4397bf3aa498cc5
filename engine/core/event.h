// Events: ordered callback lists. Subscribing appends, raising calls every callback in
// subscription order, clearing empties the list.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Callback = std::function<void(Args...)>;
  using Id = std::uint64_t;

  Id subscribe(Callback cb) {
    Id id = ++lastId_;
    slots_.push_back({id, std::move(cb)});
    return id;
  }
  Event& operator+=(Callback cb) {
    subscribe(std::move(cb));
    return *this;
  }
  void unsubscribe(Id id) {
    for (auto it = slots_.begin(); it != slots_.end(); ++it)
      if (it->id == id) {
        slots_.erase(it);
        return;
      }
  }
  // Calls each callback subscribed when the raise began; callbacks may subscribe or clear.
  void raise(Args... args) const {
    auto snapshot = slots_;
    for (auto& s : snapshot) s.cb(args...);
  }
  void operator()(Args... args) const { raise(args...); }
  void clear() { slots_.clear(); }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }

 private:
  struct Slot {
    Id id;
    Callback cb;
  };
  std::vector<Slot> slots_;
  Id lastId_ = 0;
};

}  // namespace engine
