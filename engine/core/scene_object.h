// Scene objects and their transforms.
//
// A scene object has a name, a layer (0..31), an active flag of its own, a transform and an
// ordered list of components. It is active in the hierarchy when it and all its ancestors are
// active. Objects are created and destroyed through the World; destruction takes effect at the
// end of the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Scene;
class SceneObject;
class World;

// Local position, rotation and scale relative to the parent; world values are derived.
// Aligned to a cache line: a change of the local values reads and writes the first line and,
// once per sync interval, the second; deriving the world values the third and fourth; the rest
// lies after them (see the fields).
class alignas(64) Transform {
 public:
  explicit Transform(SceneObject& owner);
  ~Transform();

  SceneObject& object() const { return *owner_; }

  const Vec3& localPosition() const { return localPosition_; }
  const Quat& localRotation() const { return localRotation_; }
  const Vec3& localScale() const { return localScale_; }
  void setLocalPosition(const Vec3& p) {
    keepPast();
    localPosition_ = p;
    changed();
  }
  void setLocalRotation(const Quat& r) {
    keepPast();
    localRotation_ = glm::normalize(r);
    changed();
  }
  void setLocalScale(const Vec3& s) {
    keepPast();
    keepPastScale();
    if (s.x != localScale_.x || s.y != localScale_.y || s.z != localScale_.z) scaleChanged();
    localScale_ = s;
    changed();
  }
  Vec3 localEulerAngles() const { return engine::eulerAngles(localRotation_); }
  void setLocalEulerAngles(const Vec3& e) {
    keepPast();
    localRotation_ = euler(e);
    changed();
  }

  // World values are derived once after a change to this transform or an ancestor, then kept;
  // each only when asked for, and only from what it needs of the parent: the rotation from the
  // parent's rotation, the scale from its scale, the position and the matrix from its matrix.
  Vec3 position() const {
    if (stale_ & kPosition) derivePosition();
    return worldPosition_;
  }
  Quat rotation() const {
    if (stale_ & kRotation) deriveRotation();
    return worldRotation_;
  }
  Vec3 lossyScale() const {
    if (stale_ & kScale) deriveScale();
    return worldScale_;
  }
  Vec3 eulerAngles() const { return engine::eulerAngles(rotation()); }
  void setPosition(const Vec3& p);
  void setRotation(const Quat& r);
  void setEulerAngles(const Vec3& e) { setRotation(euler(e)); }
  void setPositionAndRotation(const Vec3& p, const Quat& r) {
    setPosition(p);
    setRotation(r);
  }

  const Mat4& localToWorld() const {
    if (stale_ & kMatrix) deriveMatrix();
    return world_;
  }
  const Mat4& worldToLocal() const;
  Vec3 transformPoint(const Vec3& p) const;
  Vec3 inverseTransformPoint(const Vec3& p) const;
  Vec3 transformDirection(const Vec3& d) const;  // rotation only
  Vec3 inverseTransformDirection(const Vec3& d) const;
  Vec3 forward() const { return rotation() * axis::forward; }
  Vec3 right() const { return rotation() * axis::right; }
  Vec3 up() const { return rotation() * axis::up; }
  void setForward(const Vec3& f) { setRotation(lookRotation(f)); }

  void translate(const Vec3& worldOffset) { setPosition(position() + worldOffset); }
  void rotate(const Vec3& eulerDegrees) {
    keepPast();
    localRotation_ = glm::normalize(localRotation_ * euler(eulerDegrees));
    changed();
  }
  void lookAt(const Vec3& worldPoint, const Vec3& up = axis::up);

  // Hierarchy. worldPositionStays keeps the world placement; otherwise the local values are
  // kept and the world placement follows the new parent. A parent of nullptr makes it top-level.
  void setParent(Transform* parent, bool worldPositionStays = true);
  Transform* parent() const { return parent_; }
  int childCount() const { return int(children_.size()); }
  Transform* child(int index) const;
  Transform* firstChild() const { return child(0); }
  const std::vector<Transform*>& children() const { return children_; }
  Transform& root();  // top-level ancestor (itself when top-level)
  int siblingIndex() const;
  void setSiblingIndex(int index);
  bool isChildOf(const Transform& ancestor) const;  // true for itself too
  // Descendant by slash-separated path of names ("Hips/Spine/Head"), or nullptr.
  Transform* find(std::string_view path) const;
  Transform* findDeep(std::string_view name) const;  // depth-first by name

  // Where this transform was in the world at the world's sync number `sync` (see
  // World::transformSyncs), which must be the latest or the one before: worked out from the
  // local values kept for those syncs, with the same arithmetic as position() and rotation()
  // read then, so the same bits. The transform must have existed at that sync.
  void placementAtSync(std::uint64_t sync, Vec3& position, Quat& rotation) const;
  // Marks this transform and its ancestors: from now on a new local scale on any of them grows
  // World::layerOrScaleRevision (for systems that follow lossyScale, such as physics).
  void watchScale();
  // The world's sync count (World::transformSyncs) when its local values were last set: they
  // are unchanged since sync `s` while this is below `s`.
  std::uint64_t changedAt() const { return changedAt_; }
  // Asks for what a change of the local values reads and writes (the children it marks, the
  // values, the sync count that tells whether it keeps the past ones first), to be loaded
  // ahead of a batch of changes: a hint only.
  void prefetchForChange() const {
    __builtin_prefetch(&localPosition_);
    __builtin_prefetch(&pastAt_);
  }

 private:
  friend class World;
  // Which world values are to be derived again before they are read.
  enum Stale : std::uint8_t { kPosition = 1, kRotation = 2, kScale = 4, kMatrix = 8, kInverse = 16, kAll = 31 };
  // This transform's local values or its parent changed: the world values of it and of its
  // descendants are derived again when next read. A value is derived only after the parent's
  // values it comes from, so when all of a transform's are stale, all of its descendants' are
  // too, and the walk stops there. It goes on only into the children that derived a value since
  // the last walk (the list from freshChild_): the others are stale already.
  void changed() {
    if (stale_ != kAll) markStale();
  }
  void markStale();
  // A world value of this transform was derived: its parent's next walk comes here.
  void derived() const {
    if (parent_ && !listedInParent_) listInParent();
  }
  void listInParent() const;
  // Takes this transform from its parent's children (it becomes top-level).
  void leaveParent();
  void derivePosition() const;
  void deriveRotation() const;
  void deriveScale() const;
  void deriveMatrix() const;

  // The local values of the last two syncs. A change in a new sync interval first keeps the
  // values it replaces: the latest values held at every sync after changedAt_, past_[0] at
  // those after pastAt_ up to changedAt_, past_[1] at the ones before (only the sync before
  // the latest is ever asked for). The scale, seldom changed, keeps its own past the same way,
  // apart, set only by setLocalScale.
  struct Placement {
    Vec3 position;
    Quat rotation;
  };
  void keepPast() {
    if (changedAt_ != *syncs_) keepPastSlow();
  }
  void keepPastScale() {
    if (scaleChangedAt_ != *syncs_) keepPastScaleSlow();
  }
  void keepPastSlow();
  void keepPastScaleSlow();
  void scaleChanged();
  // The local position and rotation at `sync` (the current ones are copied to `current`), and
  // the local scale then.
  const Placement& localsAt(std::uint64_t sync, Placement& current) const;
  const Vec3& scaleAt(std::uint64_t sync) const;
  // World matrix and rotation at a sync, as deriveMatrix and deriveRotation gave them then.
  void matrixAtSync(std::uint64_t sync, Mat4& matrix, Quat& rotation) const;
  // A transform given a new parent keeps its world values of the last two syncs, worked out
  // along the old chain: the chain it had then is gone.
  struct Reparented {
    std::uint64_t at;  // the sync count when it happened; [0] is that sync, [1] the one before
    Mat4 matrix[2];
    Quat rotation[2];
    Vec3 position[2];
  };
  const Reparented* reparentedSince(std::uint64_t sync) const {
    return reparented_ && reparented_->at >= sync ? reparented_.get() : nullptr;
  }

  // Line 1: what a change of the local values reads and writes, and what marks the children.
  Vec3 localPosition_{0};
  Quat localRotation_ = identityRotation();
  mutable std::uint8_t stale_ = kAll;
  bool scaleWatched_ = false;
  mutable bool listedInParent_ = false;  // in the parent's list from freshChild_
  const std::uint64_t* syncs_;           // the world's sync count
  std::uint64_t changedAt_;
  // The children with a value derived since the last walk: the first, and each the next.
  Transform* freshChild_ = nullptr;
  mutable Transform* nextFresh_ = nullptr;
  // Line 2: the past values, written by the first change of a sync interval.
  std::uint64_t pastAt_;
  Placement past_[2];
  // Line 3: what the derivations read besides the local values, and the world placement.
  Transform* parent_ = nullptr;
  mutable Vec3 worldPosition_{0};
  mutable Quat worldRotation_ = identityRotation();
  Vec3 localScale_{1};
  std::uint64_t scaleChangedAt_;
  SceneObject* owner_;
  // Line 4.
  mutable Mat4 world_{1};
  // Seldom read.
  std::vector<Transform*> children_;
  mutable Mat4 worldInverse_{1};
  mutable Vec3 worldScale_{1};
  std::uint64_t scalePastAt_;
  Vec3 pastScale_[2];
  std::unique_ptr<Reparented> reparented_;
};

class SceneObject : public Object {
 public:
  SceneObject(World& world, std::string name);
  ~SceneObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  int layer() const { return layer_; }
  void setLayer(int layer);
  void setLayerRecursively(int layer);

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void setActive(bool active);

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  World& world() const { return *world_; }
  Scene* scene() const { return scene_; }
  bool destroyQueued() const { return destroyQueued_; }

  // Adds a component; its creation step runs at once when this object is active.
  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = Component::make<T>(std::forward<Args>(args)...);
    T& ref = *c;
    attach(std::move(c));
    return ref;
  }
  Component& attach(std::unique_ptr<Component> component);

  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* t = componentAs<T>(c.get()); t && !c->destroyQueued_) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = componentAs<T>(c.get()); t && !c->destroyQueued_) out.push_back(t);
    return out;
  }
  // Depth-first, this object first. Inactive objects are searched only when asked.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = getComponent<T>()) return t;
    for (Transform* ch : transform_.children())
      if (auto* t = ch->object().template getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    collectInChildren<T>(out, includeInactive);
    return out;
  }
  // This object first, then each ancestor in turn.
  template <class T>
  T* getComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
      if (auto* c = t->object().template getComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class World;
  friend class Transform;
  template <class T>
  void collectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (auto& c : components_)
      if (auto* t = componentAs<T>(c.get()); t && !c->destroyQueued_) out.push_back(t);
    for (Transform* ch : transform_.children())
      ch->object().template collectInChildren<T>(out, includeInactive);
  }

  World* world_;
  Scene* scene_ = nullptr;
  std::string name_;
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;  // set by the world once the object is placed
  bool destroyQueued_ = false;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
