// Base of scene objects and components, and references that notice destruction.
//
// Every engine object carries a life token. A Ref<T> holds the token and the pointer; once the
// target has been destroyed (at the end of the frame it was destroyed in) the reference reads
// as none and compares equal to nullptr, instead of dangling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class Object;

struct LifeToken {
  Object* target = nullptr;
};

class Object {
 public:
  Object() : life_(std::make_shared<LifeToken>(LifeToken{this})) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() {
    life_->target = nullptr;
    ++destroyed_;
  }

  const std::shared_ptr<LifeToken>& lifeToken() const { return life_; }
  // Unique per run, never reused: handy for logs and stable ordering.
  std::uint64_t instanceId() const { return id_; }
  // How many objects have been destroyed in this process so far. While it stays the same,
  // every Ref that was alive is alive still: a holder of many Refs can check them only when
  // it has moved.
  static std::uint64_t destroyedCount() { return destroyed_; }

 private:
  inline static std::uint64_t destroyed_ = 0;
  std::shared_ptr<LifeToken> life_;
  std::uint64_t id_ = nextId();
  static std::uint64_t nextId() {
    static std::uint64_t counter = 0;
    return ++counter;
  }
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : ptr_(target) {
    if (target) token_ = static_cast<const Object*>(target)->lifeToken();
  }
  Ref(T& target) : Ref(&target) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : token_(other.token()), ptr_(other.get()) {}

  T* get() const { return token_ && token_->target ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  void reset() { token_.reset(); ptr_ = nullptr; }

  const std::shared_ptr<LifeToken>& token() const { return token_; }

  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  std::shared_ptr<LifeToken> token_;
  T* ptr_ = nullptr;
};

}  // namespace engine
