// Scene objects and transforms; see scene_object.h.
#include "engine/core/scene_object.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

// ---- Transform

namespace {

// The arithmetic of the world values, shared by the live derivations and those of past syncs:
// kept out of line so that both round alike whatever the compiler makes of the code around.
[[gnu::noinline]] Mat4 worldMatrix(const Mat4* parent, const Vec3& p, const Quat& r, const Vec3& s) {
  Mat4 local = trsMatrix(p, r, s);
  // The parent stands on the left, so a point goes through the local placement first.
  return parent ? *parent * local : local;
}

// The parent's matrix applied to the point, not read off this transform's matrix: the same
// rounding as transformPoint gives.
[[gnu::noinline]] Vec3 worldPoint(const Mat4& parent, const Vec3& p) { return Vec3(parent * Vec4(p, 1.f)); }

// Normalizing at each level keeps rounding errors from growing down a deep chain.
[[gnu::noinline]] Quat worldRotation(const Quat& parent, const Quat& r) { return glm::normalize(parent * r); }

}  // namespace

// All stamps start at the current sync count and both past slots hold the initial values, so a
// question about a sync before this transform existed is answered with those.
Transform::Transform(SceneObject& owner)
    : syncs_(&owner.world_->transformSyncs_),
      changedAt_(*syncs_),
      pastAt_(changedAt_),
      past_{{localPosition_, localRotation_}, {localPosition_, localRotation_}},
      scaleChangedAt_(changedAt_),
      owner_(&owner),
      scalePastAt_(changedAt_),
      pastScale_{localScale_, localScale_} {}

Transform::~Transform() = default;

// Visits only the children that listed themselves through listInParent. The head is cleared and
// each child unlinked before its changed call, so a child that lists itself again meanwhile joins
// a new list and does not disturb this walk.
void Transform::markStale() {
  stale_ = kAll;
  Transform* c = freshChild_;
  freshChild_ = nullptr;
  while (c) {
    Transform* next = c->nextFresh_;
    c->nextFresh_ = nullptr;
    c->listedInParent_ = false;
    c->changed();
    c = next;
  }
}

// Pushes this transform on the front of a list threaded through the children themselves. It must
// not be listed already, as a second push would overwrite its link and break the list.
void Transform::listInParent() const {
  listedInParent_ = true;
  nextFresh_ = parent_->freshChild_;
  parent_->freshChild_ = const_cast<Transform*>(this);
}

void Transform::leaveParent() {
  if (!parent_) return;
  auto& s = parent_->children_;
  s.erase(std::find(s.begin(), s.end(), this));
  // The old parent would otherwise keep a pointer to this transform and mark it stale later, even
  // after it was destroyed.
  if (listedInParent_) {
    Transform** link = &parent_->freshChild_;
    while (*link != this) link = &(*link)->nextFresh_;
    *link = nextFresh_;
    nextFresh_ = nullptr;
    listedInParent_ = false;
  }
  parent_ = nullptr;
}

void Transform::derivePosition() const {
  // The parent's whole matrix is needed, because its rotation and scale move the child's position
  // too.
  worldPosition_ = parent_ ? worldPoint(parent_->localToWorld(), localPosition_) : localPosition_;
  // Only this value's bit is cleared; rotation, scale and matrix are derived separately when asked
  // for.
  stale_ &= std::uint8_t(~kPosition);
  derived();
}

void Transform::deriveRotation() const {
  worldRotation_ = parent_ ? worldRotation(parent_->rotation(), localRotation_) : localRotation_;
  stale_ &= std::uint8_t(~kRotation);
  derived();
}

void Transform::deriveScale() const {
  // Scales multiply axis by axis, so a parent of (2, 1, 1) and a local (3, 1, 1) give (6, 1, 1).
  // Rotation between the two is ignored.
  worldScale_ = parent_ ? parent_->lossyScale() * localScale_ : localScale_;
  stale_ &= std::uint8_t(~kScale);
  derived();
}

void Transform::deriveMatrix() const {
  world_ = worldMatrix(parent_ ? &parent_->localToWorld() : nullptr, localPosition_, localRotation_, localScale_);
  stale_ &= std::uint8_t(~kMatrix);
  derived();
}

void Transform::setPosition(const Vec3& p) {
  // The old local values have to be saved before they are overwritten, since they may still be
  // asked for as those of an earlier sync.
  keepPast();
  localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
  changed();
}

void Transform::setRotation(const Quat& r) {
  keepPast();
  // World rotation is parent times local, so the local one is the inverse of the parent's times
  // the wanted rotation.
  localRotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * r) : glm::normalize(r);
  changed();
}

void Transform::scaleChanged() {
  if (scaleWatched_) ++owner_->world_->layerOrScaleRevision_;
}

void Transform::watchScale() {
  // World scale depends on each ancestor, so a change anywhere up the chain has to be noticed.
  for (Transform* t = this; t; t = t->parent_) t->scaleWatched_ = true;
}

// Moves the history on by one step. With changedAt_ 3 and the count at 5, the present locals go to
// past_[0], pastAt_ becomes 3 and changedAt_ 5; localsAt then gives past_[0] for sync 5 and the
// new values for sync 6. A second run at the same count would store values that no sync saw.
void Transform::keepPastSlow() {
  past_[1] = past_[0];
  past_[0] = {localPosition_, localRotation_};
  pastAt_ = changedAt_;
  changedAt_ = *syncs_;
}

void Transform::keepPastScaleSlow() {
  pastScale_[1] = pastScale_[0];
  pastScale_[0] = localScale_;
  scalePastAt_ = scaleChangedAt_;
  scaleChangedAt_ = *syncs_;
}

// A change stamped 5 came after sync 5, hence the strict comparisons: sync 5 still gets the older
// values. Two slots cover the last two syncs. The caller lends current because the live values are
// not stored as a Placement that could be returned by reference.
const Transform::Placement& Transform::localsAt(std::uint64_t sync, Placement& current) const {
  if (changedAt_ < sync) {
    current = {localPosition_, localRotation_};
    return current;
  }
  return pastAt_ < sync ? past_[0] : past_[1];
}

const Vec3& Transform::scaleAt(std::uint64_t sync) const {
  if (scaleChangedAt_ < sync) return localScale_;
  return scalePastAt_ < sync ? pastScale_[0] : pastScale_[1];
}

void Transform::matrixAtSync(std::uint64_t sync, Mat4& matrix, Quat& rotation) const {
  // After a change of parent the old chain can no longer be walked, so the stored result is used.
  // Slot 0 is the sync at which the parent changed and slot 1 the one before: with at 8, sync 7
  // reads slot 1.
  if (const Reparented* r = reparentedSince(sync)) {
    matrix = r->matrix[r->at - sync];
    rotation = r->rotation[r->at - sync];
    return;
  }
  Placement current;
  const Placement& l = localsAt(sync, current);
  if (!parent_) {
    matrix = worldMatrix(nullptr, l.position, l.rotation, scaleAt(sync));
    rotation = l.rotation;
    return;
  }
  Mat4 parentMatrix;
  Quat parentRotation;
  // The parent is asked for the same sync, so its own past values and changes of parent are taken
  // into account.
  parent_->matrixAtSync(sync, parentMatrix, parentRotation);
  matrix = worldMatrix(&parentMatrix, l.position, l.rotation, scaleAt(sync));
  rotation = worldRotation(parentRotation, l.rotation);
}

void Transform::placementAtSync(std::uint64_t sync, Vec3& position, Quat& rotation) const {
  if (const Reparented* r = reparentedSince(sync)) {
    position = r->position[r->at - sync];
    rotation = r->rotation[r->at - sync];
    return;
  }
  Placement current;
  const Placement& l = localsAt(sync, current);
  if (!parent_) {
    position = l.position;
    rotation = l.rotation;
    return;
  }
  Mat4 parentMatrix;
  Quat parentRotation;
  parent_->matrixAtSync(sync, parentMatrix, parentRotation);
  position = worldPoint(parentMatrix, l.position);
  rotation = worldRotation(parentRotation, l.rotation);
}

const Mat4& Transform::worldToLocal() const {
  if (stale_ & kInverse) {
    worldInverse_ = glm::inverse(localToWorld());
    stale_ &= std::uint8_t(~kInverse);
    derived();
  }
  return worldInverse_;
}

Vec3 Transform::transformPoint(const Vec3& p) const { return Vec3(localToWorld() * Vec4(p, 1.f)); }
Vec3 Transform::inverseTransformPoint(const Vec3& p) const { return Vec3(worldToLocal() * Vec4(p, 1.f)); }
Vec3 Transform::transformDirection(const Vec3& d) const { return rotation() * d; }
Vec3 Transform::inverseTransformDirection(const Vec3& d) const { return glm::inverse(rotation()) * d; }

void Transform::lookAt(const Vec3& worldPoint, const Vec3& up) {
  Vec3 d = worldPoint - position();
  // A target closer than about a millionth of a unit gives no usable direction, so the rotation is
  // left as it is.
  if (glm::dot(d, d) > 1e-12f) setRotation(lookRotation(d, up));
}

Transform* Transform::child(int index) const {
  return index >= 0 && index < int(children_.size()) ? children_[std::size_t(index)] : nullptr;
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

int Transform::siblingIndex() const {
  if (!parent_) return 0;
  auto& s = parent_->children_;
  return int(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::setSiblingIndex(int index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  // Removing first means the index counts among the remaining siblings. Moving A to 2 in A, B, C
  // leaves B, C and gives B, C, A; a larger index is clamped to the same place.
  s.erase(std::find(s.begin(), s.end(), this));
  index = std::clamp(index, 0, int(s.size()));
  s.insert(s.begin() + index, this);
  ++owner_->world().structureRevision_;
}

// The walk starts at this transform, so it counts as its own child. setParent relies on that to
// refuse an object as its own parent.
bool Transform::isChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

// Follows the first child that matches each part and does not go back, so a second sibling of the
// same name is not tried when the rest of the path fails. An empty path gives this transform.
Transform* Transform::find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (Transform* c : t->children_)
      if (c->object().name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    t = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

// Searches depth first: everything below one child is tried before the next child, so a deep match
// can come before a shallow one.
Transform* Transform::findDeep(std::string_view name) const {
  for (Transform* c : children_) {
    if (c->object().name() == name) return c;
    if (Transform* d = c->findDeep(name)) return d;
  }
  return nullptr;
}

void Transform::setParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  if (newParent && newParent->isChildOf(*this)) {
    Log::error("cannot parent an object under its own descendant", &object());
    return;
  }
  // World values are read while the old parent is still in place, as they could not be derived
  // afterwards.
  Vec3 wp = position();
  Quat wr = rotation();
  Vec3 ws = lossyScale();
  // The chain of the last two syncs is about to go: keep what it gave.
  if (std::uint64_t now = *syncs_; now > 0) {
    // Filled as a separate copy because matrixAtSync and placementAtSync may still read the
    // existing record while the new one is being made.
    Reparented kept;
    kept.at = now;
    for (std::uint64_t back = 0; back < 2 && back < now; ++back) {
      matrixAtSync(now - back, kept.matrix[back], kept.rotation[back]);
      placementAtSync(now - back, kept.position[back], kept.rotation[back]);
    }
    if (!reparented_) reparented_ = std::make_unique<Reparented>();
    *reparented_ = kept;
  }
  leaveParent();
  parent_ = newParent;
  if (parent_) parent_->children_.push_back(this);
  // The local values are unchanged, but the world values now follow another parent, so they are
  // stale even when worldPositionStays is false.
  changed();
  if (worldPositionStays) {
    setPosition(wp);
    setRotation(wr);
    Vec3 ps = parent_ ? parent_->lossyScale() : Vec3(1);
    // Undoes the new parent's scale on each axis: a world scale of 6 under a parent of 2 becomes
    // 3. On an axis where the parent is 0 the division is skipped and the old world scale is used
    // as the local one.
    setLocalScale(Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                       ps.z != 0 ? ws.z / ps.z : ws.z));
  }
  owner_->world().parentChanged(*owner_);
}

// ---- SceneObject

SceneObject::SceneObject(World& world, std::string name)
    : world_(&world), name_(std::move(name)), transform_(*this) {}

SceneObject::~SceneObject() = default;

void SceneObject::setLayer(int layer) {
  if (layer < 0 || layer > 31) {
    Log::error(format("layer %d is outside 0..31", layer), this);
    return;
  }
  // The revision moves only for a real change on an active object that has components.
  if (layer != layer_ && activeInHierarchy_ && !components_.empty()) ++world_->layerOrScaleRevision_;
  layer_ = layer;
}

void SceneObject::setLayerRecursively(int layer) {
  setLayer(layer);
  for (Transform* c : transform_.children()) c->object().setLayerRecursively(layer);
}

void SceneObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  world_->refreshHierarchyActive(*this);
}

Component& SceneObject::attach(std::unique_ptr<Component> component) {
  // The reference is taken before ownership moves into the list, so the pointer must not be null.
  // The owner is set before the world is told, so that the world sees a component with its object.
  Component& c = *component;
  c.object_ = this;
  components_.push_back(std::move(component));
  world_->componentAttached(c);
  return c;
}

}  // namespace engine
