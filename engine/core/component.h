// Components: behaviour attached to a scene object.
//
// Life cycle, in the order the world calls it:
//   whenCreated       when the component is added to an object active in the hierarchy, or when
//                     its object first becomes active if it was added to an inactive one
//   whenEnabled       right after whenCreated, and on every later activation or enabling
//   beforeFirstFrame  once, just before the first per-frame step the component gets
//   everyFrame        every frame, after the physics steps
//   (timed routines resume, delayed calls due run, systems run their frame work)
//   afterEveryFrame   after every frame's updates
//   whenDisabled      on deactivation or disabling, and before destruction
//   whenDestroyed     last, when the destruction takes effect at the end of the frame
//   onPhysicalContact inside a physics step, once for each new contact pair (both bodies)
// A component's hooks run only while it is enabled and its object is active in the hierarchy.
// Override them as public members: the world detects which ones a class overrides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/core/contact.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {

class SceneObject;
class Transform;
class World;
class Fields;

// Declares the name under which a component class is known to the registry and to files.
#define KM_COMPONENT(Name)                                              \
 public:                                                               \
  static constexpr const char* typeNameOf() { return #Name; } \
  const char* typeName() const override { return typeNameOf(); }          \
                                                                       \
 public:

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  SceneObject& object() const { return *object_; }
  Transform& transform() const;
  World& world() const;
  const std::string& name() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  // While paused the world does not call everyFrame, and does not look at the component at all
  // in its frame loop: for one that has nothing to step for a while, such as an idle effect. The
  // component keeps its place in the order of the frame's calls; the pause outlasts disabling.
  void pauseEveryFrame(bool paused);
  bool everyFramePaused() const { return everyFramePaused_; }

  virtual const char* typeName() const { return "Component"; }
  // Describes every field once; used to load from and write to scene and template files.
  virtual void describe(Fields&) {}

  // Life-cycle hooks (see the top of this file).
  virtual void whenCreated() {}
  virtual void whenEnabled() {}
  virtual void beforeFirstFrame() {}
  // These two are defined out of line: the frame loops call only classes that override them,
  // and an empty body the compiler can see makes it test every call for that body first.
  virtual void everyFrame();
  virtual void afterEveryFrame();
  virtual void whenDisabled() {}
  virtual void whenDestroyed() {}
  virtual void onPhysicalContact(const Contact&) {}

  // Starts a routine on this component; it runs at once up to its first wait. Returns an empty
  // id (and drops the routine) when this component's object is not active in the hierarchy.
  RoutineId startRoutine(Routine routine);
  void stopRoutine(RoutineId id);
  void stopAllRoutines();
  // Calls `fn` after `seconds` of scaled time, even if the object is switched off meanwhile;
  // dropped when this component is destroyed.
  void callAfter(float seconds, std::function<void()> fn);
  void cancelDelayedCalls();

  // Which of the per-frame hooks the concrete class overrides; set by Component::make<T>.
  enum Hook : std::uint8_t { kFirstFrame = 1, kEveryFrame = 2, kAfterEveryFrame = 4, kAll = 7 };
  template <class T, class... Args>
  static std::unique_ptr<T> make(Args&&... args);
  std::uint8_t hooks() const { return hooks_; }

 private:
  friend class SceneObject;
  friend class World;

  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;       // whenCreated has run
  bool live_ = false;          // whenEnabled has run and whenDisabled has not
  bool firstFrameDone_ = false;
  bool firstFrameQueued_ = false;  // live and waiting in the world's first-frame queue
  bool destroyQueued_ = false;
  bool everyFramePaused_ = false;
  std::uint8_t hooks_ = kAll;
  int updateSlot_ = -1;
  int lateSlot_ = -1;
  std::uint64_t firstFrameOrder_ = 0;  // when it was first queued for its first frame; 0: never
};

template <class T, class... Args>
std::unique_ptr<T> Component::make(Args&&... args) {
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  std::uint8_t h = 0;
  if (!std::is_same_v<decltype(&T::beforeFirstFrame), void (Component::*)()>) h |= kFirstFrame;
  if (!std::is_same_v<decltype(&T::everyFrame), void (Component::*)()>) h |= kEveryFrame;
  if (!std::is_same_v<decltype(&T::afterEveryFrame), void (Component::*)()>) h |= kAfterEveryFrame;
  static_cast<Component*>(c.get())->hooks_ = h;
  return c;
}

// A value that depends only on a component's concrete class, worked out by `compute` the first
// time a class is seen and then looked up by the class's type_info in a small table, one per
// Tag. A class that finds no room in the table is worked out each time.
template <class Tag, class V, class F>
V perClass(const Component& c, F compute) {
  struct Slot {
    const std::type_info* type;
    V value;
  };
  constexpr std::size_t kSlots = 64, kProbes = 8;
  static thread_local Slot slots[kSlots];
  const std::type_info* type = &typeid(c);
  std::size_t h = std::size_t(reinterpret_cast<std::uintptr_t>(type) >> 4);
  for (std::size_t i = 0; i < kProbes; ++i) {
    Slot& s = slots[(h + i) % kSlots];
    if (s.type == type) return s.value;
    if (!s.type) {
      s.value = compute(c);
      s.type = type;
      return s.value;
    }
  }
  return compute(c);
}

// The component as a T (a class derived from Component, or any other base of the concrete
// class), or nullptr: what dynamic_cast<T*> gives. Its answer depends only on the concrete
// class, so the pointer adjustment the first cast made for each class is remembered; later
// queries are a look-up instead of a walk over the class hierarchy that compares type names.
template <class T>
T* componentAs(Component* c) {
  static_assert(std::is_polymorphic_v<T> && !std::is_const_v<T>);
  if constexpr (std::is_base_of_v<T, Component>) {
    return c;
  } else {
    if (!c) return nullptr;
    constexpr std::ptrdiff_t kNotAT = PTRDIFF_MIN;
    std::ptrdiff_t offset = perClass<T, std::ptrdiff_t>(*c, [](const Component& k) {
      auto* from = const_cast<Component*>(&k);
      T* t = dynamic_cast<T*>(from);
      return t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(from) : kNotAT;
    });
    return offset == kNotAT ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + offset);
  }
}
template <class T>
const T* componentAs(const Component* c) {
  return componentAs<T>(const_cast<Component*>(c));
}

}  // namespace engine
