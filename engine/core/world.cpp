// The world: objects, the frame, routines, delayed calls and scene loads; see world.h.
#include "engine/core/world.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "engine/core/fields.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"

namespace engine {

// The placeholder scene with build index -1 means activeScene_ can be read before any load, as
// placeObject does. Being negative, it also makes replaceScene skip sceneUnloaded on the first
// real load.
World::World(WorldConfig config)
    : config_(std::move(config)),
      random_(config_.seed),
      resources_(std::make_unique<ResourceStore>(config_.assetsDir)),
      registry_(std::make_unique<ComponentRegistry>()),
      activeScene_(std::make_unique<Scene>(-1, "none")) {
  registerTemplateAsset(*resources_);
}

World::~World() {
  // Take every object down with the full life cycle, survivors included.
  for (auto& o : objects_)
    if (!o->transform_.parent_) destroyQueue_.push_back(Ref<SceneObject>(o.get()));
  // The roots were pushed without going through destroy(), so one already queued is listed twice.
  // That does no harm: created_ lets whenDestroyed run once, and freeDoomed drops duplicates.
  runEndOfFrame();
  // Entries hold raw handles taken with release(), so nothing else frees a coroutine frame that is
  // still suspended here.
  for (auto& e : routines_)
    if (e.handle) e.handle.destroy();
  routines_.clear();
  // Systems go after the objects, so the destruction steps above can still reach them. The
  // callbacks in whenDestroyed_ run after that, from the back of the list to the front.
  systems_.clear();
  for (auto it = whenDestroyed_.rbegin(); it != whenDestroyed_.rend(); ++it) (*it)();
  while (!states_.empty()) states_.pop_back();
}

// The counter is shared by all worlds in the process and atomic, so worlds made on several threads
// still get distinct numbers, starting at 0.
std::size_t World::newSystemSlot() {
  static std::atomic<std::size_t> next{0};
  return next++;
}

// ---------------------------------------------------------------- objects

SceneObject& World::createObject(std::string name, SceneObject* parent) {
  objects_.push_back(std::make_unique<SceneObject>(*this, std::move(name)));
  SceneObject& o = *objects_.back();
  placeObject(o, parent);
  return o;
}

// A top-level object joins the active scene, while a child takes its parent's scene, which may be
// that of the survivors. Activation comes last because it reads the parent link set here.
void World::placeObject(SceneObject& o, SceneObject* parent) {
  o.scene_ = activeScene_.get();
  if (parent) {
    o.transform_.parent_ = &parent->transform_;
    parent->transform_.children_.push_back(&o.transform_);
    ++hierarchyRevision_;
    o.transform_.changed();
    o.scene_ = parent->scene_;
  }
  refreshHierarchyActive(o);
}

// Carries the new parent's scene down the whole subtree. An object that has become top-level keeps
// the scene it had.
void World::parentChanged(SceneObject& o) {
  ++hierarchyRevision_;
  if (Transform* p = o.transform_.parent_) {
    Scene* s = p->object().scene_;
    std::vector<SceneObject*> stack{&o};
    while (!stack.empty()) {
      SceneObject* x = stack.back();
      stack.pop_back();
      x->scene_ = s;
      for (Transform* c : x->transform_.children_) stack.push_back(&c->object());
    }
  }
  refreshHierarchyActive(o);
}

// Compares what the cached flag should be with what it is and acts on a difference only. An object
// with activeSelf_ set under an inactive parent stays inactive. One queued for destruction counts
// as inactive here, but destroy() does not call this, so it normally stays active until the end of
// the frame.
void World::refreshHierarchyActive(SceneObject& o) {
  Transform* p = o.transform_.parent_;
  bool should = o.activeSelf_ && (!p || p->object().activeInHierarchy_) && !o.destroyQueued_;
  if (should && !o.activeInHierarchy_)
    activate(o);
  else if (!should && o.activeInHierarchy_)
    deactivate(o);
}

// Works from the top down: the flag, then this object's components in list order, then the
// children. Each step may run component code that switches the object off again, hence the
// repeated checks of activeInHierarchy_.
void World::activate(SceneObject& o) {
  o.activeInHierarchy_ = true;
  ++structureRevision_;
  // Walked by index because a creation step may add components and reallocate the list. Those are
  // created at once by componentAttached, since the flag is already set, and the loop then finds
  // created_ and live_ set and passes over them.
  for (std::size_t i = 0; i < o.components_.size(); ++i) {
    Component* c = o.components_[i].get();
    if (c->destroyQueued_) continue;
    if (!c->created_) {
      // Set before the call, so that switching the object off and on inside whenCreated does not
      // run the creation step a second time.
      c->created_ = true;
      c->whenCreated();
    }
    if (!o.activeInHierarchy_) return;  // the creation step switched the object off again
    if (c->enabled_ && !c->live_) componentBecameLive(*c);
    if (!o.activeInHierarchy_) return;
  }
  // A copy, because component code run for one child may add, remove or reorder the children.
  auto children = o.transform_.children_;
  for (Transform* ch : children) {
    if (!o.activeInHierarchy_) return;
    SceneObject& co = ch->object();
    if (co.activeSelf_ && !co.activeInHierarchy_ && !co.destroyQueued_) activate(co);
  }
}

// Calls whenDisabled on the live components and stops the routines of all of them, live or not.
// Disabling a single component through setComponentEnabled leaves its routines running.
void World::deactivate(SceneObject& o) {
  o.activeInHierarchy_ = false;
  ++structureRevision_;
  for (std::size_t i = 0; i < o.components_.size(); ++i) {
    Component* c = o.components_[i].get();
    componentBecameDead(*c);
    stopRoutinesOf(*c);
  }
  auto children = o.transform_.children_;
  for (Transform* ch : children)
    if (ch->object().activeInHierarchy_) deactivate(ch->object());
}

void World::componentAttached(Component& c) {
  SceneObject& o = *c.object_;
  ++structureRevision_;
  if (!o.activeInHierarchy_) return;  // created when the object first becomes active
  c.created_ = true;
  c.whenCreated();
  // Everything is tested again because whenCreated may have disabled the component, made it live
  // already or switched its object off.
  if (c.enabled_ && !c.live_ && o.activeInHierarchy_ && !c.destroyQueued_) componentBecameLive(c);
}

// Both live_ and the list or queue entry are set before whenEnabled is called, so a component that
// disables itself there is taken out again properly by componentBecameDead.
void World::componentBecameLive(Component& c) {
  c.live_ = true;
  // A component joins the per-frame lists once it has had its first-frame step, so the
  // update loop itself needs no check.
  if (c.firstFrameDone_) {
    joinFrameLists(c);
  } else if (!c.firstFrameQueued_) {
    queueFirstFrame(c);
  }
  c.whenEnabled();
}

// A slot of -1 means "not in the list". The test matters when beforeFirstFrame disables and
// enables its own component: it has then joined already, and runFirstFrames calls this once more.
// A component enabled again goes to the end of the list, not back to its former place.
void World::joinFrameLists(Component& c) {
  if ((c.hooks_ & Component::kEveryFrame) && c.updateSlot_ < 0) {
    c.updateSlot_ = int(updateList_.size());
    updateList_.push_back({&c, c.everyFramePaused_});
  }
  if ((c.hooks_ & Component::kAfterEveryFrame) && c.lateSlot_ < 0) {
    c.lateSlot_ = int(lateList_.size());
    lateList_.push_back(&c);
  }
}

// Leaves holes instead of erasing, because step() may be walking these lists by index and the
// other components' slot numbers must stay right. compact() closes the holes at the end of the
// frame.
void World::componentBecameDead(Component& c) {
  if (!c.live_) return;
  c.live_ = false;
  if (c.firstFrameQueued_) unqueueFirstFrame(c);
  if (c.updateSlot_ >= 0) {
    updateList_[std::size_t(c.updateSlot_)] = UpdateSlot();
    c.updateSlot_ = -1;
    updateListHoles_ = true;
  }
  if (c.lateSlot_ >= 0) {
    lateList_[std::size_t(c.lateSlot_)] = nullptr;
    c.lateSlot_ = -1;
    lateListHoles_ = true;
  }
  c.whenDisabled();
}

// A component that is not in the list needs nothing here: joinFrameLists copies everyFramePaused_
// into the slot when it joins.
void World::setEveryFramePaused(Component& c, bool paused) {
  if (c.updateSlot_ >= 0) updateList_[std::size_t(c.updateSlot_)].setPaused(paused);
}

void World::setComponentEnabled(Component& c, bool enabled) {
  ++structureRevision_;
  // A component not yet created, or on an inactive object, changes nothing now; activate() looks
  // at enabled_ when the object becomes active.
  if (!c.created_ || !c.object_->activeInHierarchy_ || c.destroyQueued_) return;
  if (enabled && !c.live_)
    componentBecameLive(c);
  else if (!enabled && c.live_)
    componentBecameDead(c);
}

void World::destroy(SceneObject& object) {
  if (object.destroyQueued_) return;
  // From here on find() passes over the object, yet its components go on being updated until
  // runEndOfFrame takes it down.
  object.destroyQueued_ = true;
  ++structureRevision_;
  destroyQueue_.push_back(Ref<SceneObject>(&object));
}

void World::destroy(SceneObject& object, float delay) {
  if (delay <= 0) return destroy(object);
  // The deadline is in scaled time and looked at only at the end of a frame. With time at 10 and a
  // delay of 0.5, the object goes in the first frame whose time reaches 10.5, which slow motion
  // puts off.
  timedDestroys_.push_back({Ref<SceneObject>(&object), time_.time + delay});
}

void World::destroy(Component& component) {
  if (component.destroyQueued_) return;
  // As the flag is not set yet, two calls in one frame queue the component twice. runEndOfFrame
  // therefore tests each reference before using it.
  componentDestroyQueue_.push_back(Ref<Component>(&component));
  // Marked only at the end of the frame: until then it behaves as before.
}

void World::markSurvivesLoads(SceneObject& object) {
  ++structureRevision_;
  // The object must be top-level, because replaceScene looks at the scene of root objects alone
  // and destroys whole subtrees: under a parent of the old scene it would go with that parent.
  if (object.transform_.parent_) object.transform_.setParent(nullptr, true);
  std::vector<SceneObject*> stack{&object};
  while (!stack.empty()) {
    SceneObject* x = stack.back();
    stack.pop_back();
    x->scene_ = &survivors_;
    for (Transform* c : x->transform_.children_) stack.push_back(&c->object());
  }
}

bool World::survivesLoads(const SceneObject& object) const { return object.scene_ == &survivors_; }

// Lists objects in creation order with the survivors after all others. Objects already queued for
// destruction are included.
std::vector<SceneObject*> World::rootObjects() const {
  std::vector<SceneObject*> out, kept;
  for (auto& o : objects_) {
    if (o->transform_.parent_) continue;
    (o->scene_ == &survivors_ ? kept : out).push_back(o.get());
  }
  out.insert(out.end(), kept.begin(), kept.end());
  return out;
}

SceneObject* World::find(std::string_view name, bool includeInactive) const {
  // A linear search in creation order, so of several objects with the same name the oldest match
  // is returned.
  for (auto& o : objects_)
    if (o->name_ == name && (includeInactive || o->activeInHierarchy_) && !o->destroyQueued_) return o.get();
  return nullptr;
}

// Copies by writing the tree out and building it again. References within the tree thus lead to
// the copy's own objects, while those to outside objects go through `externals` and keep their
// targets. With a parent given, the original's local values are kept and the copy is placed
// relative to that parent.
SceneObject& World::instantiate(SceneObject& original, SceneObject* parent) {
  std::vector<Object*> externals;
  Json tree = writeObjectTree(original, &externals);
  if (!parent) {
    // Without a parent the copy takes the original's world placement.
    Vec3 p = original.transform().position();
    Quat r = original.transform().rotation();
    Vec3 s = original.transform().lossyScale();
    tree["position"] = {p.x, p.y, p.z};
    tree["rotation"] = {r.x, r.y, r.z, r.w};
    tree["scale"] = {s.x, s.y, s.z};
  }
  auto roots = buildObjects(*this, Json::array({tree}), "copy of " + original.name(), parent, &externals);
  return *roots.front();
}

SceneObject& World::instantiate(SceneObject& original, const Vec3& position, const Quat& rotation,
                                SceneObject* parent) {
  std::vector<Object*> externals;
  Json tree = writeObjectTree(original, &externals);
  // The arguments are world values but the tree stores local ones. Under an unrotated, unscaled
  // parent at (10, 0, 0), a position of (12, 0, 0) is written as (2, 0, 0). The scale is not
  // touched, so the copy keeps the original's local scale.
  Vec3 p = parent ? parent->transform().inverseTransformPoint(position) : position;
  Quat r = parent ? glm::inverse(parent->transform().rotation()) * rotation : rotation;
  tree["position"] = {p.x, p.y, p.z};
  tree["rotation"] = {r.x, r.y, r.z, r.w};
  auto roots = buildObjects(*this, Json::array({tree}), "copy of " + original.name(), parent, &externals);
  return *roots.front();
}

SceneObject* World::instantiate(const Template& tmpl, SceneObject* parent) {
  // Must live until buildObjects returns, so that a template nested inside this one is checked
  // against the whole chain. Null is returned on failure; on success all top-level objects are
  // built but only the first is returned.
  TemplateUse use(tmpl.name);
  if (!use.ok()) {
    Log::error(use.problem() + "; it is not built");
    return nullptr;
  }
  auto roots = buildObjects(*this, tmpl.objects, tmpl.source.empty() ? tmpl.name : tmpl.source, parent);
  if (roots.empty()) {
    Log::error("template \"" + tmpl.name + "\" has no objects");
    return nullptr;
  }
  return roots.front();
}

// ---------------------------------------------------------------- destruction

void World::runEndOfFrame() {
  // Due objects are only queued here; the loop below destroys them in the same pass. The index
  // stays put after an erase because the next entry has moved into its place.
  for (std::size_t i = 0; i < timedDestroys_.size();) {
    if (!timedDestroys_[i].object) {
      timedDestroys_.erase(timedDestroys_.begin() + long(i));
    } else if (timedDestroys_[i].due <= time_.time) {
      destroy(*timedDestroys_[i].object);
      timedDestroys_.erase(timedDestroys_.begin() + long(i));
    } else {
      ++i;
    }
  }
  // Destruction steps may destroy more; go on until nothing is left.
  while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
    // Each queue is moved out before it is walked, because destruction steps may push to it. What
    // they add is taken by the next round of the loop.
    auto comps = std::move(componentDestroyQueue_);
    componentDestroyQueue_.clear();
    for (auto& c : comps)
      if (c) destroyComponentNow(*c);
    auto objs = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& o : objs)
      if (o) destroyNow(*o);
  }
  // Memory is freed only after every destruction step has run, so those steps can still reach
  // other objects that are going in the same pass.
  freeDoomed();
  compact(updateList_, updateListHoles_, &Component::updateSlot_);
  compact(lateList_, lateListHoles_, &Component::lateSlot_);
}

// Closes the holes that leaving components left in a frame list, keeping the order.
template <class Slot>
void World::compact(std::vector<Slot>& list, bool& holes, int Component::*slot) {
  // Works in place, as n never passes the entry being read. With A, hole, B, C the result is A, B,
  // C: the slot of B goes from 2 to 1 and that of C from 3 to 2. This moves entries, so it must
  // not run while a loop walks the list by index.
  if (!holes) return;
  std::size_t n = 0;
  for (const Slot& s : list)
    if (Component* c = componentIn(s)) {
      c->*slot = int(n);
      list[n++] = s;
    }
  list.resize(n);
  holes = false;
}

// Goes in two passes: whenDisabled for everything active in the subtree, then whenDestroyed,
// parents before children. The objects stay allocated, listed in doomed_, until freeDoomed.
void World::destroyNow(SceneObject& root) {
  root.destroyQueued_ = true;
  if (root.activeInHierarchy_) deactivate(root);  // whenDisabled first
  std::vector<SceneObject*> subtree{&root};
  // The list grows while it is walked, which gathers the subtree level by level; indexing is
  // needed because push_back may reallocate it.
  for (std::size_t i = 0; i < subtree.size(); ++i) {
    subtree[i]->destroyQueued_ = true;
    for (Transform* c : subtree[i]->transform_.children_) subtree.push_back(&c->object());
  }
  for (SceneObject* o : subtree)
    for (auto& c : o->components_) {
      c->destroyQueued_ = true;
      stopRoutinesOf(*c);
      if (c->firstFrameQueued_) unqueueFirstFrame(*c);
      if (c->created_) {
        // Cleared before the call, so an object reached twice, once through its parent and once
        // through its own queue entry, gets whenDestroyed once. A component that was never created
        // gets no such call.
        c->created_ = false;
        c->whenDestroyed();
      }
    }
  // Only the root is unlinked, since its parent may live on; the links inside the subtree go with
  // the objects.
  if (root.transform_.parent_) {
    root.transform_.leaveParent();
    root.transform_.changed();
    ++hierarchyRevision_;
  }
  // Freed together at the end of the frame's destruction pass.
  doomed_.insert(doomed_.end(), subtree.begin(), subtree.end());
}

void World::freeDoomed() {
  if (doomed_.empty()) return;
  // Sorting serves both the removal of duplicates and the binary search in isDoomed. The order of
  // objects_ itself is kept, which find() and rootObjects() depend on.
  std::sort(doomed_.begin(), doomed_.end());
  doomed_.erase(std::unique(doomed_.begin(), doomed_.end()), doomed_.end());
  auto isDoomed = [&](const std::unique_ptr<SceneObject>& o) {
    return std::binary_search(doomed_.begin(), doomed_.end(), o.get());
  };
  // Components go before their objects, so that a component's destructor sees a valid object.
  for (auto& o : objects_)
    if (isDoomed(o)) o->components_.clear();
  objects_.erase(std::remove_if(objects_.begin(), objects_.end(), isDoomed), objects_.end());
  doomed_.clear();
}

void World::destroyComponentNow(Component& c) {
  SceneObject& o = *c.object_;
  ++structureRevision_;
  // Comes before the flag is set, so getComponent still finds the component during whenDisabled
  // but no longer during whenDestroyed.
  componentBecameDead(c);
  c.destroyQueued_ = true;
  stopRoutinesOf(c);
  if (c.firstFrameQueued_) unqueueFirstFrame(c);
  if (c.created_) {
    c.created_ = false;
    c.whenDestroyed();
  }
  // Looked up only now, because the steps above may have added components and moved the list's
  // entries. The erase frees the component, so `c` must not be used after it.
  auto it = std::find_if(o.components_.begin(), o.components_.end(),
                         [&](const std::unique_ptr<Component>& p) { return p.get() == &c; });
  if (it != o.components_.end()) o.components_.erase(it);
}

// ---------------------------------------------------------------- routines

RoutineId World::startRoutine(Component& owner, Routine routine) {
  if (!routine.valid()) return {};
  if (!owner.object_->activeInHierarchy_ || owner.destroyQueued_) {
    Log::warning("a routine cannot start while its object is inactive", owner.object_);
    return {};
  }
  RoutineEntry e;
  e.id = ++nextRoutineId_;
  e.owner = Ref<Component>(&owner);
  // The entry now owns the coroutine frame. A routine turned away above is instead freed with the
  // `routine` parameter.
  e.handle = routine.release();
  routines_.push_back(std::move(e));
  // Copied before the first run, which may start further routines, reallocate the list and even
  // finish this one. Ids start at 1, so 0 can mean "none" in RoutineId and parentId.
  std::uint64_t id = routines_.back().id;
  resumeRoutine(routines_.size() - 1);
  return RoutineId{id};
}

// Runs the routine to its next wait and records that wait in its entry. `running` is set only
// while the coroutine body executes and keeps killRoutine from destroying its frame; `resuming`
// covers the whole call and keeps finishRoutine from resuming the same routine from within.
void World::resumeRoutine(std::size_t index) {
  routines_[index].resuming = true;
  struct Done {  // clears the flag on every way out (the vector may have grown meanwhile)
    std::vector<RoutineEntry>& list;
    std::size_t index;
    ~Done() { list[index].resuming = false; }
  } done{routines_, index};
  for (;;) {
    Routine::Handle h = routines_[index].handle;
    routines_[index].running = true;
    h.resume();
    // Fetched again after the resume, because routines started by the body may have reallocated
    // the list.
    RoutineEntry& e = routines_[index];
    e.running = false;
    if (h.promise().error) {
      try {
        std::rethrow_exception(h.promise().error);
      } catch (const std::exception& ex) {
        Log::error(std::string("routine stopped by an error: ") + ex.what(),
                   e.owner ? e.owner->object_ : nullptr);
      } catch (...) {
        Log::error("routine stopped by an error", e.owner ? e.owner->object_ : nullptr);
      }
      // An error ends the routine like a normal finish. It is logged here and not passed on, so a
      // routine awaiting this one simply continues.
      e.killed = true;
    }
    // A routine stopped from inside its own body still has its frame at this point; finishRoutine
    // destroys it now that it is suspended.
    if (e.killed || h.done()) {
      finishRoutine(index);
      return;
    }
    RoutineWait& w = h.promise().wait;
    e.kind = w.kind;
    // runRoutines passes over entries scheduled in the current frame, so even waitSeconds(0) lasts
    // until the next one.
    e.scheduledFrame = time_.frameCount;
    switch (w.kind) {
      case RoutineWait::Kind::nextFrame: break;
      // Counted from the start of this frame. A wait of 0.5 begun at time 10 ends in the first
      // frame whose time is at least 10.5, and any excess is not taken off the next wait.
      case RoutineWait::Kind::scaledSeconds: e.deadline = time_.time + w.seconds; break;
      case RoutineWait::Kind::realSeconds: e.deadline = time_.unscaledTime + w.seconds; break;
      case RoutineWait::Kind::until: e.condition = std::move(w.condition); break;
      case RoutineWait::Kind::child: {
        std::unique_ptr<Routine> child = std::move(h.promise().child);
        // Set before the child is added, since push_back may invalidate `e`. It also has to be in
        // place before the child runs: a child that finishes at once clears it through
        // finishRoutine, which is how the test below knows to continue.
        e.waitingForChild = true;
        RoutineEntry c;
        c.id = ++nextRoutineId_;
        c.owner = e.owner;
        c.parentId = e.id;
        c.handle = child->release();
        routines_.push_back(std::move(c));
        resumeRoutine(routines_.size() - 1);
        // A child that finished at once lets the parent go on at once.
        if (!routines_[index].waitingForChild && !routines_[index].killed) continue;
        break;
      }
    }
    return;
  }
}

void World::finishRoutine(std::size_t index) {
  RoutineEntry& e = routines_[index];
  // The entry is only marked, not erased, because callers further up still hold indexes into the
  // list; runRoutines removes it later.
  e.killed = true;
  if (e.handle) {
    e.handle.destroy();
    e.handle = {};
  }
  if (!e.parentId) return;
  std::uint64_t parentId = e.parentId;
  // The parent is found by id, as indexes shift when runRoutines erases finished entries.
  for (std::size_t i = 0; i < routines_.size(); ++i) {
    RoutineEntry& p = routines_[i];
    if (p.id != parentId) continue;
    p.waitingForChild = false;
    // The awaiting routine goes on in the same frame, unless it is the one that started this
    // child just now (it then goes on by itself when the child returns).
    if (!p.resuming && !p.killed && p.handle) resumeRoutine(i);
    return;
  }
}

// Stops a routine and, through parentId, the routines it is waiting for. A coroutine may not be
// destroyed while it executes, so a running one is only marked, and resumeRoutine frees it once it
// suspends.
void World::killRoutine(std::size_t index) {
  RoutineEntry& e = routines_[index];
  if (e.killed) return;
  e.killed = true;
  std::uint64_t id = e.id;
  if (!e.running && e.handle) {
    e.handle.destroy();
    e.handle = {};
  }
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (routines_[i].parentId == id) killRoutine(i);
}

void World::stopRoutine(RoutineId id) {
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (routines_[i].id == id.value) killRoutine(i);
}

void World::stopRoutinesOf(const Component& owner) {
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (routines_[i].owner.get() == &owner) killRoutine(i);
}

// A routine waiting for a child counts as well as the child, so one routine awaiting another gives
// 2.
int World::runningRoutineCount() const {
  int n = 0;
  for (auto& e : routines_)
    if (!e.killed) ++n;
  return n;
}

void World::runRoutines() {
  // The count is fixed up front: routines added during the pass have already run to their first
  // wait and are not due before the next frame.
  std::size_t n = routines_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineEntry& e = routines_[i];
    if (e.killed) continue;
    Component* owner = e.owner.get();
    if (!owner || !owner->object_->activeInHierarchy_) {
      killRoutine(i);
      continue;
    }
    if (e.scheduledFrame >= time_.frameCount) continue;
    bool ready = false;
    switch (e.kind) {
      case RoutineWait::Kind::nextFrame: ready = true; break;
      case RoutineWait::Kind::scaledSeconds: ready = time_.time >= e.deadline; break;
      case RoutineWait::Kind::realSeconds: ready = time_.unscaledTime >= e.deadline; break;
      // An empty condition counts as true. The call may start or stop routines, so `e` is not used
      // after it and the killed flag is read afresh through the index.
      case RoutineWait::Kind::until: ready = !e.condition || e.condition(); break;
      case RoutineWait::Kind::child: ready = !e.waitingForChild; break;
    }
    if (ready && !routines_[i].killed) resumeRoutine(i);
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const RoutineEntry& e) { return e.killed && !e.running; }),
                  routines_.end());
}

// ---------------------------------------------------------------- delayed calls

void World::callAfter(Component& owner, float seconds, std::function<void()> fn) {
  // A negative delay counts as 0. Such a call made during the updates still runs in the same
  // frame, while one made from inside a delayed call waits for the next, as the due ones have been
  // collected by then.
  delayedCalls_.push_back({Ref<Component>(&owner), time_.time + std::max(0.f, seconds), ++delayedOrder_, std::move(fn)});
}

void World::cancelDelayedCalls(const Component& owner) {
  delayedCalls_.erase(std::remove_if(delayedCalls_.begin(), delayedCalls_.end(),
                                     [&](const DelayedCall& d) { return d.owner.get() == &owner; }),
                      delayedCalls_.end());
}

void World::runDelayedCalls() {
  // Due calls are moved out first because they may add or cancel delayed calls, which changes
  // delayedCalls_.
  std::vector<DelayedCall> due;
  for (std::size_t i = 0; i < delayedCalls_.size();) {
    if (delayedCalls_[i].due <= time_.time) {
      due.push_back(std::move(delayedCalls_[i]));
      delayedCalls_.erase(delayedCalls_.begin() + long(i));
    } else {
      ++i;
    }
  }
  // Ordered by deadline, then by request. Calls due at 2.0 (request 5), 1.9 (request 7) and 2.0
  // (request 3) run as 7, 3, 5.
  std::sort(due.begin(), due.end(), [](const DelayedCall& a, const DelayedCall& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  for (auto& d : due) {
    Component* c = d.owner.get();
    // A disabled component or one on an inactive object still gets its call; only one that is gone
    // or being taken down is passed over.
    if (c && !c->destroyQueued_) d.fn();
  }
}

// ---------------------------------------------------------------- frames

// The queue's entry of that order, or where it would go.
std::vector<World::FirstFrameEntry>::iterator World::firstFrameEntry(std::uint64_t order) {
  // The binary search relies on the queue being sorted by order. Holes keep their order number for
  // that reason.
  return std::lower_bound(firstFrameQueue_.begin(), firstFrameQueue_.end(), order,
                          [](const FirstFrameEntry& e, std::uint64_t o) { return e.order < o; });
}

void World::queueFirstFrame(Component& c) {
  c.firstFrameQueued_ = true;
  // A component gets its number once and keeps it, so disabling and enabling it before its first
  // frame does not cost it its turn.
  if (!c.firstFrameOrder_) {
    c.firstFrameOrder_ = ++firstFrameOrder_;
    firstFrameQueue_.push_back({&c, c.firstFrameOrder_});
    return;
  }
  // Queued before and left while not live: back to its own place.
  auto it = firstFrameEntry(c.firstFrameOrder_);
  if (it != firstFrameQueue_.end() && it->order == c.firstFrameOrder_) {
    it->component = &c;
    return;
  }
  std::size_t at = std::size_t(it - firstFrameQueue_.begin());
  firstFrameQueue_.insert(it, {&c, c.firstFrameOrder_});
  // The insertion has moved the entry being processed one place on, so the cursor follows. With
  // the cursor at 3 and an insertion at 1, that entry is now at 4; without the step it would be
  // visited again. The inserted component waits for the next pass.
  if (firstFramePassing_ && at <= firstFrameCursor_) ++firstFrameCursor_;
}

void World::unqueueFirstFrame(Component& c) {
  c.firstFrameQueued_ = false;
  auto it = firstFrameEntry(c.firstFrameOrder_);
  if (it != firstFrameQueue_.end() && it->component == &c) {
    it->component = nullptr;
    firstFrameHoles_ = true;
  }
}

void World::runFirstFrames() {
  if (firstFrameQueue_.empty()) return;
  // Those queued for the first time during this pass wait for the next.
  std::uint64_t last = firstFrameOrder_;
  firstFramePassing_ = true;
  for (firstFrameCursor_ = 0; firstFrameCursor_ < firstFrameQueue_.size(); ++firstFrameCursor_) {
    FirstFrameEntry& e = firstFrameQueue_[firstFrameCursor_];
    // Numbers only rise along the queue, so everything after this entry is newer too.
    if (e.order > last) break;
    Component* c = e.component;
    if (!c) continue;
    e.component = nullptr;
    firstFrameHoles_ = true;
    c->firstFrameQueued_ = false;
    // Set before beforeFirstFrame, so a component that disables and enables itself there joins the
    // frame lists directly instead of queueing again.
    c->firstFrameDone_ = true;
    // Components without this hook pass through the queue as well, since this is where they first
    // join the frame lists.
    if (c->hooks_ & Component::kFirstFrame) c->beforeFirstFrame();
    if (c->live_) joinFrameLists(*c);
  }
  firstFramePassing_ = false;
  if (firstFrameHoles_) {
    firstFrameQueue_.erase(std::remove_if(firstFrameQueue_.begin(), firstFrameQueue_.end(),
                                          [](const FirstFrameEntry& e) { return !e.component; }),
                           firstFrameQueue_.end());
    firstFrameHoles_ = false;
  }
}

void World::step(float realSeconds) {
  // Written as a negation so that NaN, for which every comparison is false, becomes 0 just like a
  // negative value.
  if (!(realSeconds >= 0)) realSeconds = 0;
  time_.frameCount++;
  time_.unscaledDeltaTime = realSeconds;
  time_.unscaledTime += realSeconds;
  // A real frame of 0.5 s at time scale 1 advances scaled time by 1/3 s only, while unscaledTime
  // above gets the full 0.5. A negative time scale counts as 0, so scaled time never runs
  // backwards.
  float frame = std::min(realSeconds, Time::kMaximumFrame) * std::max(0.f, time_.timeScale);
  time_.deltaTime = frame;
  time_.time += frame;

  for (auto& s : systems_) s->beginFrame();

  time_.fixedStepsThisFrame = 0;
  // A step length of zero or less would keep the loop below from ever ending, so no physics steps
  // are run then.
  if (time_.fixedDeltaTime > 0) {
    float savedDelta = time_.deltaTime;
    // A small tolerance keeps float rounding of equal frame and step lengths from dropping a step.
    while (time_.fixedTime + time_.fixedDeltaTime <= time_.time + 1e-7) {
      // From zero, a frame of 0.05 s gives three steps of 0.01666667. Their sum, 0.05000001, is
      // slightly past the frame's time, and only the tolerance lets the third one through.
      time_.fixedTime += time_.fixedDeltaTime;
      time_.deltaTime = time_.fixedDeltaTime;
      time_.inFixedStep = true;
      for (auto& s : systems_) s->fixedStep(time_.fixedDeltaTime);
      time_.inFixedStep = false;
      time_.fixedStepsThisFrame++;
    }
    time_.deltaTime = savedDelta;
  }

  // Comes before the list size is read, so a component gets its first everyFrame in the same frame
  // as its first-frame step.
  runFirstFrames();
  std::size_t n = updateList_.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The slot is copied because everyFrame may add components and reallocate the list. Those
    // added during the loop lie beyond n and start next frame.
    if (const UpdateSlot s = updateList_[i]; s.runs()) s.component()->everyFrame();
  }
  runRoutines();
  runDelayedCalls();
  for (auto& s : systems_) s->afterUpdates();
  n = lateList_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (Component* c = lateList_[i]) c->afterEveryFrame();
  }
  auto renderStart = std::chrono::steady_clock::now();
  for (auto& s : systems_) s->render();
  lastRenderSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();

  runEndOfFrame();
  if (pendingLoad_ >= 0) {
    int index = pendingLoad_;
    // Cleared before the load, so that a loadScene call made by the scene's builder is kept for
    // the next frame.
    pendingLoad_ = -1;
    replaceScene(index);
  }
  for (auto& load : backgroundLoads_) {
    if (load->done_) continue;
    load->framesPrepared_++;
    // Progress counts frames: 0.45 after the first, 0.9 after the second, where it stays until
    // allowActivation is set and the scene is replaced.
    load->progress_ = std::min(0.9f, 0.45f * float(load->framesPrepared_));
    if (load->progress_ >= 0.9f && load->allowActivation) {
      replaceScene(load->buildIndex_);
      load->progress_ = 1.f;
      load->done_ = true;
    }
  }
  backgroundLoads_.erase(std::remove_if(backgroundLoads_.begin(), backgroundLoads_.end(),
                                        [](const std::shared_ptr<SceneLoad>& l) { return l->done_; }),
                         backgroundLoads_.end());
  for (auto& s : systems_) s->endFrame();
}

// ---------------------------------------------------------------- scenes

void World::registerScene(int buildIndex, std::string name, SceneBuilder builder) {
  if (buildIndex < 0) return;
  // Indexes skipped over get entries without a builder, which the load functions refuse.
  // Registering 3 first makes four entries, with 0 to 2 empty. Registering an index again replaces
  // its entry.
  if (int(sceneCatalog_.size()) <= buildIndex) sceneCatalog_.resize(std::size_t(buildIndex) + 1);
  sceneCatalog_[std::size_t(buildIndex)] = {std::move(name), std::move(builder)};
}

void World::loadScene(int buildIndex) {
  if (buildIndex < 0 || buildIndex >= int(sceneCatalog_.size()) || !sceneCatalog_[std::size_t(buildIndex)].builder) {
    Log::error(format("no scene with build index %d", buildIndex));
    return;
  }
  // Only noted here; step() loads it at the end of the frame. Of several calls in one frame the
  // last one counts.
  pendingLoad_ = buildIndex;
}

std::shared_ptr<SceneLoad> World::loadSceneInBackground(int buildIndex) {
  auto load = std::make_shared<SceneLoad>();
  load->buildIndex_ = buildIndex;
  if (buildIndex < 0 || buildIndex >= int(sceneCatalog_.size()) || !sceneCatalog_[std::size_t(buildIndex)].builder) {
    Log::error(format("no scene with build index %d", buildIndex));
    return load;  // never completes
  }
  backgroundLoads_.push_back(load);
  return load;
}

void World::loadSceneNow(int buildIndex) {
  if (buildIndex < 0 || buildIndex >= int(sceneCatalog_.size()) || !sceneCatalog_[std::size_t(buildIndex)].builder) {
    Log::error(format("no scene with build index %d", buildIndex));
    return;
  }
  // Takes effect before returning: the old objects are destroyed and the new ones built inside
  // this call.
  replaceScene(buildIndex);
}

// The old scene is fully torn down before the systems hear of it and before the new one is built,
// so objects of the two never overlap, apart from survivors.
void World::replaceScene(int buildIndex) {
  int old = activeScene_->buildIndex();
  for (SceneObject* r : rootObjects())
    if (r->scene_ != &survivors_) {
      r->destroyQueued_ = true;
      destroyQueue_.push_back(Ref<SceneObject>(r));
    }
  runEndOfFrame();
  // Delayed destructions and loads of the old scene do not carry over.
  timedDestroys_.erase(std::remove_if(timedDestroys_.begin(), timedDestroys_.end(),
                                      [](const TimedDestroy& t) { return !t.object; }),
                       timedDestroys_.end());
  if (old >= 0)
    for (auto& s : systems_) s->sceneUnloaded(old);
  const SceneEntry& entry = sceneCatalog_[std::size_t(buildIndex)];
  auto scene = std::make_unique<Scene>(buildIndex, entry.name);
  Scene* previous = activeScene_.get();
  // Must come before the builder runs, because createObject puts new top-level objects into the
  // active scene.
  activeScene_ = std::move(scene);
  for (auto& o : objects_)  // nothing of the old scene is left, but keep pointers honest
    if (o->scene_ == previous) o->scene_ = activeScene_.get();
  SceneBuilder builder = entry.builder;  // the builder may register scenes itself
  builder(*this);
  Log::info(format("scene %d \"%s\" loaded at %.3f s", buildIndex, activeScene_->name().c_str(),
                   realtimeSinceStartup()));
  // Raised after the builder has returned, so listeners find the scene's objects in place.
  sceneLoaded.raise(buildIndex);
}

}  // namespace engine
