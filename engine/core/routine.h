// Timed routines: C++ coroutines started on a component and stepped once per frame.
//
//   Routine Blink::flash() {
//     renderer->setVisible(false);
//     co_await waitSeconds(0.5f);      // scaled game time
//     renderer->setVisible(true);
//   }
//   startRoutine(flash());
//
// A routine runs at once up to its first wait. It waits for the next frame, for scaled or real
// seconds, until a condition holds, or for another routine to finish. It stops when its
// component's scene object is deactivated or destroyed. Routines are resumed after the frame's
// updates. Write them as member functions or free functions taking their arguments by value:
// a coroutine lambda's captures die with the lambda object.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "engine/core/coroutine.h"

namespace engine {

struct RoutineWait {
  enum class Kind { nextFrame, scaledSeconds, realSeconds, until, child };
  Kind kind = Kind::nextFrame;
  double seconds = 0;              // duration, turned into a deadline by the scheduler
  std::function<bool()> condition;  // for `until`
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    std::unique_ptr<Routine> child;  // the routine awaited, for Kind::child
    std::exception_ptr error;

    Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      destroy();
      handle_ = o.handle_;
      o.handle_ = {};
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { destroy(); }

  bool valid() const { return bool(handle_); }
  bool done() const { return !handle_ || handle_.done(); }
  Handle handle() const { return handle_; }
  Handle release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

  // Awaiting a routine runs it as a child; the awaiting routine resumes once it has finished.
  bool await_ready() const noexcept { return done(); }
  void await_suspend(Handle parent) {
    parent.promise().wait = RoutineWait{RoutineWait::Kind::child, 0, {}};
    parent.promise().child = std::make_unique<Routine>(std::move(*this));
  }
  void await_resume() const noexcept {}

 private:
  void destroy() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// What a routine can wait for.
struct WaitAwaitable {
  RoutineWait wait;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) { h.promise().wait = wait; }
  void await_resume() const noexcept {}
};

inline WaitAwaitable nextFrame() { return {RoutineWait{RoutineWait::Kind::nextFrame, 0, {}}}; }
// Scaled game seconds (stretched by slow motion).
inline WaitAwaitable waitSeconds(float s) { return {RoutineWait{RoutineWait::Kind::scaledSeconds, s, {}}}; }
// Real seconds, whatever the time scale.
inline WaitAwaitable waitRealSeconds(float s) { return {RoutineWait{RoutineWait::Kind::realSeconds, s, {}}}; }
// Checked once per frame after the updates; resumes in the first frame in which it holds.
inline WaitAwaitable waitUntil(std::function<bool()> c) {
  return {RoutineWait{RoutineWait::Kind::until, 0, std::move(c)}};
}
inline WaitAwaitable waitWhile(std::function<bool()> c) {
  return waitUntil([c = std::move(c)] { return !c(); });
}

// Identifies a started routine, to stop it.
struct RoutineId {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  bool operator==(const RoutineId&) const = default;
};

}  // namespace engine
