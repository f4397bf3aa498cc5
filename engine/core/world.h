// The world: owns the scene objects, steps frames, runs routines and delayed calls, loads
// scenes and hosts the systems (physics, navigation, animation, rendering, input) that the
// back ends plug in.
//
// One frame, in order:
//   1. time: the frame's real duration; the scaled one is capped at Time::kMaximumFrame and
//      multiplied by the time scale
//   2. systems: beginFrame (input polling)
//   3. physics: as many fixed steps as the scaled time asks; systems: fixedStep (contacts are
//      reported inside the steps)
//   4. components: beforeFirstFrame for those that have not had it, then everyFrame
//   5. timed routines resume; delayed calls that are due run
//   6. systems: afterUpdates (navigation agents, animation)
//   7. components: afterEveryFrame
//   8. systems: render
//   9. end of frame: destruction takes effect, then a requested scene load replaces the scene
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/random.h"
#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace engine {

class ResourceStore;
class ComponentRegistry;
class Template;
class World;

// A back end that takes part in the frame (see the order above).
class System {
 public:
  virtual ~System() = default;
  virtual void beginFrame() {}
  virtual void fixedStep(float /*dt*/) {}
  virtual void afterUpdates() {}
  virtual void render() {}
  virtual void endFrame() {}
  // The current scene is about to be replaced (its objects are already destroyed).
  virtual void sceneUnloaded(int /*buildIndex*/) {}
};

class Scene {
 public:
  Scene(int buildIndex, std::string name) : buildIndex_(buildIndex), name_(std::move(name)) {}
  int buildIndex() const { return buildIndex_; }
  const std::string& name() const { return name_; }

 private:
  int buildIndex_;
  std::string name_;
};

// Builds the contents of a scene into the world (called with the new scene already active).
using SceneBuilder = std::function<void(World&)>;

// A scene loaded in the background: progress rises to 0.9 and holds there while activation
// is not allowed; once allowed, the scene replaces the current one at the end of that frame,
// progress becomes 1 and done turns true.
class SceneLoad {
 public:
  float progress() const { return progress_; }
  bool isDone() const { return done_; }
  bool allowActivation = true;
  int buildIndex() const { return buildIndex_; }

 private:
  friend class World;
  int buildIndex_ = 0;
  float progress_ = 0;
  bool done_ = false;
  int framesPrepared_ = 0;
};

struct WorldConfig {
  std::string assetsDir;    // root of the resource store; empty: no files
  std::uint64_t seed = 1;   // random seed
};

class World {
 public:
  explicit World(WorldConfig config = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Random& random() { return random_; }
  ResourceStore& resources() { return *resources_; }
  ComponentRegistry& registry() { return *registry_; }

  // ---- objects
  SceneObject& createObject(std::string name = "Object", SceneObject* parent = nullptr);
  // Destruction takes effect at the end of the frame (or after `delay` scaled seconds).
  void destroy(SceneObject& object);
  void destroy(SceneObject& object, float delay);
  void destroy(Component& component);
  // Only top-level objects can survive loads; a child is moved to the top level first.
  void markSurvivesLoads(SceneObject& object);
  bool survivesLoads(const SceneObject& object) const;

  // Top-level objects of the current scene, then those that survive loads.
  std::vector<SceneObject*> rootObjects() const;
  // A key that sorts top-level objects as rootObjects() lists them, without walking all objects:
  // objects are kept in creation order and their instance ids grow with it.
  std::pair<bool, std::uint64_t> rootOrder(const SceneObject& root) const {
    return {survivesLoads(root), root.instanceId()};
  }
  // First object by name, active in the hierarchy (or any, when asked).
  SceneObject* find(std::string_view name, bool includeInactive = false) const;
  template <class T>
  T* findComponent(bool includeInactive = false) const {
    for (SceneObject* r : rootObjects())
      if (auto* c = r->getComponentInChildren<T>(includeInactive)) return c;
    return nullptr;
  }
  template <class T>
  std::vector<T*> findComponents(bool includeInactive = false) const {
    std::vector<T*> out;
    for (SceneObject* r : rootObjects()) {
      auto v = r->getComponentsInChildren<T>(includeInactive);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  }
  std::size_t objectCount() const { return objects_.size(); }
  // Grows whenever an object is put under a parent or taken from one: systems that keep
  // something per place in the hierarchy look again only when it moved on.
  std::uint64_t hierarchyRevision() const { return hierarchyRevision_; }
  // Counts the times physics took the transforms' placements (once a step). Each transform
  // keeps its local values as they were at the last two, so where it was then can be worked
  // out later (Transform::placementAtSync) instead of being read every step.
  std::uint64_t transformSyncs() const { return transformSyncs_; }
  void countTransformSync() { ++transformSyncs_; }
  // Grows whenever an object is switched on or off in the hierarchy, queued for destruction,
  // moved among its siblings or marked to survive loads, or a component is added, removed,
  // enabled or disabled: with hierarchyRevision, systems that keep what a walk over the live
  // hierarchy found know when to walk again.
  std::uint64_t structureRevision() const { return structureRevision_; }
  // Grows whenever a live object with components takes a new layer, or a transform marked by
  // Transform::watchScale a new local scale.
  std::uint64_t layerOrScaleRevision() const { return layerOrScaleRevision_; }

  // A copy of `original` and everything below it; references inside the tree point into the
  // copy, references outside it stay as they are.
  SceneObject& instantiate(SceneObject& original, SceneObject* parent = nullptr);
  SceneObject& instantiate(SceneObject& original, const Vec3& position, const Quat& rotation,
                           SceneObject* parent = nullptr);
  // A new object tree from a template asset; nullptr (logged) when the template is unusable.
  SceneObject* instantiate(const Template& tmpl, SceneObject* parent = nullptr);

  // ---- scenes
  void registerScene(int buildIndex, std::string name, SceneBuilder builder);
  int sceneCount() const { return int(sceneCatalog_.size()); }
  const Scene& activeScene() const { return *activeScene_; }
  // Replaces the current scene at the end of this frame.
  void loadScene(int buildIndex);
  std::shared_ptr<SceneLoad> loadSceneInBackground(int buildIndex);
  // Builds the scene now; for start-up and tests.
  void loadSceneNow(int buildIndex);
  Event<int> sceneLoaded;  // raised after a scene has been built, with its build index

  // ---- frames
  // Advances one frame that lasted `realSeconds` of real time.
  void step(float realSeconds);
  void stepFrames(int count, float realSeconds = 1.f / 60.f) {
    for (int i = 0; i < count; ++i) step(realSeconds);
  }
  // Real seconds since the world began (the unscaled clock).
  double realtimeSinceStartup() const { return time_.unscaledTime; }

  int targetFrameRate = -1;  // frames per second the window loop aims at; -1: as fast as it can
  int vSyncCount = 1;
  void requestQuit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }
  // Seconds the systems' render calls took in the last step (part of the step's whole time).
  double lastRenderSeconds() const { return lastRenderSeconds_; }

  // ---- systems
  template <class T, class... Args>
  T& addSystem(Args&&... args) {
    auto s = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *s;
    std::size_t slot = systemSlot<T>();
    if (systemSlots_.size() <= slot) systemSlots_.resize(slot + 1, nullptr);
    systemSlots_[slot] = s.get();
    systems_.push_back(std::move(s));
    return ref;
  }
  // The system added as exactly T, or nullptr.
  template <class T>
  T* system() const {
    std::size_t slot = systemSlot<T>();
    return slot < systemSlots_.size() ? static_cast<T*>(systemSlots_[slot]) : nullptr;
  }

  // ---- the modules' own state for this world: their tables, builder lists and caches
  // The state of type T, made on first use and destroyed with the world (after its objects
  // and systems, the newest first), so that nothing of one world outlives it or leaks into
  // another.
  template <class T>
  T& state() {
    if (T* s = findState<T>()) return *s;
    auto owned = std::unique_ptr<void, void (*)(void*)>(new T(), [](void* p) { delete static_cast<T*>(p); });
    T& ref = *static_cast<T*>(owned.get());
    states_.push_back(StateEntry{std::type_index(typeid(T)), std::move(owned)});
    return ref;
  }
  template <class T>
  T* findState() const {
    for (const StateEntry& e : states_)
      if (e.type == std::type_index(typeid(T))) return static_cast<T*>(e.value.get());
    return nullptr;
  }

  // Runs `fn` when the world is destroyed, after its objects and systems and before the states
  // (the latest first): for modules whose static hubs are views of this world's objects.
  void whenDestroyed(std::function<void()> fn) { whenDestroyed_.push_back(std::move(fn)); }

  // ---- used by components and scene objects
  RoutineId startRoutine(Component& owner, Routine routine);
  void stopRoutine(RoutineId id);
  void stopRoutinesOf(const Component& owner);
  void callAfter(Component& owner, float seconds, std::function<void()> fn);
  void cancelDelayedCalls(const Component& owner);
  int runningRoutineCount() const;

 private:
  friend class SceneObject;
  friend class Component;
  friend class Transform;

  struct RoutineEntry {
    std::uint64_t id;
    Ref<Component> owner;
    Routine::Handle handle;
    double deadline = 0;
    std::uint64_t parentId = 0;  // resumed when this one finishes
    bool waitingForChild = false;
    bool killed = false;
    bool running = false;
    bool resuming = false;       // inside resumeRoutine for this entry
    long scheduledFrame = 0;     // a wait is never over in the frame it began
    RoutineWait::Kind kind = RoutineWait::Kind::nextFrame;
    std::function<bool()> condition;
  };
  struct DelayedCall {
    Ref<Component> owner;
    double due;
    std::uint64_t order;
    std::function<void()> fn;
  };
  struct SceneEntry {
    std::string name;
    SceneBuilder builder;
  };

  void placeObject(SceneObject& object, SceneObject* parent);
  void activate(SceneObject& object);    // became active in the hierarchy
  void deactivate(SceneObject& object);  // became inactive in the hierarchy
  void refreshHierarchyActive(SceneObject& object);
  void parentChanged(SceneObject& object);
  void killRoutine(std::size_t index);
  void finishRoutine(std::size_t index);
  void componentAttached(Component& c);
  void componentBecameLive(Component& c);
  void joinFrameLists(Component& c);
  void componentBecameDead(Component& c);
  void setComponentEnabled(Component& c, bool enabled);
  void setEveryFramePaused(Component& c, bool paused);
  void queueDestroy(SceneObject& object);
  void runEndOfFrame();
  void destroyNow(SceneObject& object);
  void freeDoomed();
  // A place in the frame loop's list: a component, marked while it is paused, or a hole (a
  // mark alone) once it has left, until the end of the frame. Holes and paused places share the
  // mark, so the loop tests one bit, as it would test a null pointer.
  class UpdateSlot {
   public:
    UpdateSlot() = default;
    UpdateSlot(Component* c, bool paused) : bits_(reinterpret_cast<std::uintptr_t>(c) | (paused ? kMark : 0)) {}
    Component* component() const { return reinterpret_cast<Component*>(bits_ & ~kMark); }
    bool runs() const { return !(bits_ & kMark); }  // neither a hole nor paused
    void setPaused(bool paused) { bits_ = paused ? bits_ | kMark : bits_ & ~kMark; }

   private:
    static constexpr std::uintptr_t kMark = 1;  // components are aligned, so the low bit is free
    std::uintptr_t bits_ = kMark;
  };
  static Component* componentIn(const UpdateSlot& s) { return s.component(); }
  static Component* componentIn(Component* c) { return c; }
  template <class Slot>
  static void compact(std::vector<Slot>& list, bool& holes, int Component::*slot);
  void destroyComponentNow(Component& c);
  void resumeRoutine(std::size_t index);
  void scheduleWait(RoutineEntry& e);
  void runRoutines();
  void runDelayedCalls();
  void runFirstFrames();
  void queueFirstFrame(Component& c);
  void unqueueFirstFrame(Component& c);
  struct FirstFrameEntry {
    Component* component;  // nullptr: a hole
    std::uint64_t order;
  };
  std::vector<FirstFrameEntry>::iterator firstFrameEntry(std::uint64_t order);
  void replaceScene(int buildIndex);
  // Each system class asked for gets a small number of its own on first use, the same in every
  // world: its place in systemSlots_.
  static std::size_t newSystemSlot();
  template <class T>
  static std::size_t systemSlot() {
    static const std::size_t slot = newSystemSlot();
    return slot;
  }

  WorldConfig config_;
  Time time_;
  Random random_;
  std::unique_ptr<ResourceStore> resources_;
  std::unique_ptr<ComponentRegistry> registry_;
  std::uint64_t hierarchyRevision_ = 0;
  std::uint64_t transformSyncs_ = 0;
  std::uint64_t structureRevision_ = 0;
  std::uint64_t layerOrScaleRevision_ = 0;
  std::vector<std::unique_ptr<SceneObject>> objects_;  // all objects, in creation order
  std::vector<std::unique_ptr<System>> systems_;
  std::vector<System*> systemSlots_;  // by systemSlot<T>()
  std::vector<SceneEntry> sceneCatalog_;
  std::unique_ptr<Scene> activeScene_;
  Scene survivors_{-1, "survives loads"};
  int pendingLoad_ = -1;
  std::vector<std::shared_ptr<SceneLoad>> backgroundLoads_;

  // Live components waiting for their first frame, in the order they were first queued. One
  // that stops being live leaves it (its place becomes a hole until the pass closes the holes)
  // and, when live again, goes back to the place its order gives it.
  std::vector<FirstFrameEntry> firstFrameQueue_;
  std::uint64_t firstFrameOrder_ = 0;
  std::size_t firstFrameCursor_ = 0;  // the entry the pass is at
  bool firstFramePassing_ = false;
  bool firstFrameHoles_ = false;
  std::vector<UpdateSlot> updateList_;
  std::vector<Component*> lateList_;
  bool updateListHoles_ = false;
  bool lateListHoles_ = false;
  std::vector<RoutineEntry> routines_;
  std::uint64_t nextRoutineId_ = 0;
  std::vector<DelayedCall> delayedCalls_;
  std::uint64_t delayedOrder_ = 0;
  std::vector<Ref<SceneObject>> destroyQueue_;
  std::vector<SceneObject*> doomed_;  // destroyed this frame, freed at its end
  struct TimedDestroy {
    Ref<SceneObject> object;
    double due;
  };
  std::vector<TimedDestroy> timedDestroys_;
  std::vector<Ref<Component>> componentDestroyQueue_;
  bool quitRequested_ = false;
  struct StateEntry {
    std::type_index type;
    std::unique_ptr<void, void (*)(void*)> value;
  };
  std::vector<StateEntry> states_;
  std::vector<std::function<void()>> whenDestroyed_;
  double lastRenderSeconds_ = 0;
};

}  // namespace engine
