// The Animator component (a controller's state machine played on a skeleton) and the system
// that steps animators after the frame's updates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"

namespace engine {

void Animator::describe(Fields& f) {
  f("controller", controller);
  f("speed", speed);
  f("keepStateOnDisable", keepStateOnDisable);
}

void Animator::whenEnabled() {
  if (!keepStateOnDisable) startedWith_ = nullptr;  // the next use starts from the default state
  auto* sys = world().system<AnimationSystem>();
  if (!sys) {
    Log::error("Animator: '" + name() + "': the world has no animation system", &object());
    return;
  }
  system_ = sys;
  systemToken_ = sys->token_;
  sys->add(*this);
}

void Animator::whenDisabled() {
  if (system_ && !systemToken_.expired()) static_cast<AnimationSystem*>(system_)->remove(*this);
}

bool Animator::ready() const {
  if (!controller || controller->states.empty()) return false;
  if (startedWith_ != controller.get()) restart();
  return true;
}

void Animator::restart() const {
  startedWith_ = controller.get();
  current_ = std::clamp(controller->defaultStateIndex(), 0, int(controller->states.size()) - 1);
  time_ = 0;
  next_ = -1;
  valueCount_ = controller->parameters.size();
  heldValues_.fill(0);
  moreValues_.assign(valueCount_ > kHeldValues ? valueCount_ : 0, 0);
  char* v = values();
  for (std::size_t i = 0; i < valueCount_; ++i) v[i] = controller->parameters[i].defaultValue;
  auto* self = const_cast<Animator*>(this);
  self->bindings_.clear();
  self->boundClip_ = nullptr;
  self->boundBones_ = nullptr;
  self->boundCount_ = 0;
  self->boundBinding_ = nullptr;
  self->lastBinding_ = 0;
}

void Animator::setBool(const std::string& parameter, bool value) {
  int p = ready() ? controller->parameterIndex(parameter) : -1;
  if (p < 0) {
    if (std::find(warnedParameters_.begin(), warnedParameters_.end(), parameter) == warnedParameters_.end()) {
      warnedParameters_.push_back(parameter);
      Log::warning("Animator: '" + name() + "': " +
                       (controller ? "no parameter \"" + parameter + "\" in '" + controller->name + "'"
                                   : std::string("no controller to set \"") + parameter + "\" on"),
                   &object());
    }
    return;
  }
  values()[p] = value;
}

void Animator::setBool(int p, bool value) {
  if (ready() && p >= 0 && std::size_t(p) < valueCount_) values()[p] = value;
}

bool Animator::getBool(const std::string& parameter) const {
  int p = ready() ? controller->parameterIndex(parameter) : -1;
  return p >= 0 && values()[p];
}

void Animator::play(const std::string& state, int layer, float normalizedTime) {
  if (layer != -1 && layer != 0) {
    Log::warning(format("Animator: '%s': no layer %d", name().c_str(), layer), &object());
    return;
  }
  int s = ready() ? controller->stateIndex(state) : -1;
  if (s < 0) {
    Log::warning("Animator: '" + name() + "': no state \"" + state + "\" to play", &object());
    return;
  }
  next_ = -1;
  if (normalizedTime == kKeepTime) {
    if (s != current_) {
      current_ = s;
      time_ = 0;
    }
    return;
  }
  current_ = s;
  time_ = normalizedTime * stateLength(s);
}

void Animator::crossFade(const std::string& state, float seconds) {
  int s = ready() ? controller->stateIndex(state) : -1;
  if (s < 0) {
    Log::warning("Animator: '" + name() + "': no state \"" + state + "\" to fade into", &object());
    return;
  }
  startFade(s, seconds);
}

void Animator::startFade(int state, float seconds) {
  if (!(seconds > 0)) {
    current_ = state;
    time_ = 0;
    next_ = -1;
    return;
  }
  next_ = state;
  nextTime_ = 0;
  fadeElapsed_ = 0;
  fadeDuration_ = seconds;
}

bool Animator::isCurrentState(const std::string& n, int layer) const {
  if (layer != 0 || !ready()) return false;
  return controller->states[current_].name == n;
}

bool Animator::isCurrentState(int s) const { return ready() && s == current_; }

std::string Animator::currentStateName() const { return ready() ? controller->states[current_].name : ""; }

float Animator::normalizedTime() const { return ready() ? time_ / stateLength(current_) : 0.f; }

std::vector<std::shared_ptr<AnimationClip>> Animator::clips() const {
  return controller ? controller->clips() : std::vector<std::shared_ptr<AnimationClip>>{};
}

float Animator::stateLength(int s) const {
  const auto& clip = controller->states[s].clip;
  return clip && clip->length > 0 ? clip->length : 1.f;
}

float Animator::clipTime(int s, float t) const {
  float len = stateLength(s);
  if (!controller->states[s].loop) return std::clamp(t, 0.f, len);
  float r = std::fmod(t, len);
  return r < 0 ? r + len : r;
}

Animator::Binding& Animator::use(std::size_t i) {
  Binding& b = bindings_[i];
  lastBinding_ = i;
  boundBinding_ = &b;
  boundClip_ = b.clip;
  boundAliveAt_ = b.aliveAt;
  boundBones_ = b.bones.data();
  boundCount_ = b.bones.size();
  return b;
}

Animator::Binding& Animator::bind(const AnimationClip& clip) {
  const std::uint64_t destroyed = Object::destroyedCount();
  // An animator plays one clip for many frames in a row: the binding it used last comes first,
  // checked from what the animator holds of it.
  if (boundClip_ == &clip && boundAliveAt_ == destroyed && boundCount_ == clip.curves.size())
    return *boundBinding_;
  std::size_t found = bindings_.size();
  for (std::size_t i = 0; i < bindings_.size(); ++i)
    if (bindings_[i].clip == &clip) found = i;
  Binding* b = found < bindings_.size() ? &bindings_[found] : nullptr;
  if (b && b->bones.size() == clip.curves.size()) {
    bool stale = false;
    if (b->aliveAt != destroyed)
      for (std::size_t i = 0; i < b->refs.size() && !stale; ++i) stale = b->refs[i].token() && !b->refs[i];
    if (!stale) {
      b->aliveAt = destroyed;
      return use(found);
    }
  }
  bool first = !b;
  if (first) {
    found = bindings_.size();
    b = &bindings_.emplace_back();
    b->clip = &clip;
  }
  b->bones.clear();
  b->refs.clear();
  b->refs.reserve(clip.curves.size());
  for (std::size_t i = 0; i < clip.curves.size(); ++i) {
    const BoneCurve& c = clip.curves[i];
    Transform* t = transform().find(c.path);
    if (!t && first)
      Log::warning("Animator: '" + name() + "': clip '" + clip.displayName() + "' animates \"" + c.path +
                       "\", which is not below it",
                   &object());
    b->bones.push_back(t);
    b->refs.push_back(t ? Ref<SceneObject>(&t->object()) : Ref<SceneObject>());
  }
  b->aliveAt = destroyed;
  b->positionCursors.assign(clip.curves.size(), 0);
  b->rotationCursors.assign(clip.curves.size(), 0);
  return use(found);
}

void Animator::prefetchBones() const {
  // The bones lie apart in memory and, with many animators, out of the cache by the next
  // frame: all of them are asked for at once rather than waited for one after the other.
  for (std::size_t i = 0; i < boundCount_; ++i)
    if (const Transform* bone = boundBones_[i]) bone->prefetchForChange();
}

// Calls use(bone, keyed, position, rotation, held rotation) for each curve of the state's clip
// whose bone is there, in the clip's order, with the clip sampled at `t`.
template <class Use>
void Animator::sample(int s, float t, Use&& use) {
  const auto& clip = controller->states[s].clip;
  if (!clip) return;
  float ct = clipTime(s, t);
  Binding& b = bind(*clip);
  // Read from locals: the writes to the bones call out of line, which would make the vectors
  // be read again for every curve.
  Transform* const* bones = boundBones_;
  const std::size_t n = boundCount_;
  prefetchBones();
  const AnimationClip::Sample& at = clip->sampleAt(ct, b.positionCursors, b.rotationCursors);
  const std::uint8_t* keyed = at.keyed.data();
  const Vec3* positions = at.positions.data();
  const Quat* rotations = at.rotations.data();
  const Quat* held = at.heldRotations.data();
  for (std::size_t i = 0; i < n; ++i)
    if (Transform* bone = bones[i]) use(*bone, keyed[i], positions[i], rotations[i], held[i]);
}

void Animator::samplePose(int s, float t, std::vector<Pose>& out) {
  out.clear();
  using Sample = AnimationClip::Sample;
  sample(s, t, [&](Transform& bone, std::uint8_t keyed, const Vec3& p, const Quat& r, const Quat&) {
    out.push_back(Pose{&bone, (keyed & Sample::kPosition) != 0, (keyed & Sample::kRotation) != 0, p, r});
  });
}

namespace {

// Bit for bit the same: a value equal to what a bone holds in every bit leaves it as it is.
template <class T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

void Animator::applyPose(int s, float t) {
  // A bone that already holds the sampled value (a curve that stands still, a one-shot state
  // at its end) is not written: nothing of it changes, and its world values stay derived.
  using Sample = AnimationClip::Sample;
  sample(s, t, [](Transform& bone, std::uint8_t keyed, const Vec3& p, const Quat& r, const Quat& held) {
    if ((keyed & Sample::kPosition) && !sameBits(bone.localPosition(), p)) bone.setLocalPosition(p);
    if ((keyed & Sample::kRotation) && !sameBits(bone.localRotation(), held)) bone.setLocalRotation(r);
  });
}

// The cross-fade of two clips that animate the same bones in the same order (clips made for one
// skeleton): each curve of the one blended with the same curve of the other, as the pairing of
// the poses in advance() would have it, without gathering the poses first. False, having
// changed nothing, for clips that differ so.
bool Animator::crossFadeByCurve(float weight) {
  const AnimationClip* from = controller->states[current_].clip.get();
  const AnimationClip* to = controller->states[next_].clip.get();
  if (!from || !to || from == to) return false;
  Binding& a = bind(*from);
  const std::size_t first = lastBinding_;
  prefetchBones();
  const AnimationClip::Sample& sa = from->sampleAt(clipTime(current_, time_), a.positionCursors, a.rotationCursors);
  Binding& b = bind(*to);  // may add a binding, moving the first
  Transform* const* bones = bindings_[first].bones.data();
  const std::size_t n = bindings_[first].bones.size();
  if (boundCount_ != n || !std::equal(bones, bones + n, boundBones_)) return false;
  const AnimationClip::Sample& sb = to->sampleAt(clipTime(next_, nextTime_), b.positionCursors, b.rotationCursors);
  using Sample = AnimationClip::Sample;
  for (std::size_t i = 0; i < n; ++i) {
    Transform* t = bones[i];
    if (!t) continue;
    const std::uint8_t ka = sa.keyed[i], kb = sb.keyed[i];
    if (kb & Sample::kPosition) {
      Vec3 p = ka & Sample::kPosition ? sa.positions[i] : t->localPosition();
      t->setLocalPosition(lerp(p, sb.positions[i], weight));
    } else if (ka & Sample::kPosition) {
      t->setLocalPosition(sa.positions[i]);
    }
    if (kb & Sample::kRotation) {
      Quat r = ka & Sample::kRotation ? sa.rotations[i] : t->localRotation();
      t->setLocalRotation(nlerp(r, sb.rotations[i], weight));
    } else if (ka & Sample::kRotation) {
      t->setLocalRotation(sa.rotations[i]);
    }
  }
  return true;
}

void Animator::advance(float dt) {
  if (!ready()) return;
  const AnimatorController& c = *controller;

  if (next_ < 0) {
    const char* values = this->values();
    for (const AnimatorTransition& t : c.transitions) {
      if (!t.valid) continue;
      if (t.fromIndex >= 0 && t.fromIndex != current_) continue;
      if (t.fromIndex < 0 && t.toIndex == current_ && !t.canTransitionToSelf) continue;
      bool holds = true;
      for (std::size_t k = 0; k < t.conditions.size() && holds; ++k)
        holds = bool(values[t.conditionParameters[k]]) == t.conditions[k].value;
      if (!holds) continue;
      if (t.exitTime >= 0 && normalizedTime() < t.exitTime) continue;
      startFade(t.toIndex, t.duration);
      break;
    }
  }

  const float step = dt * speed;
  time_ += step * c.states[current_].speed;
  float weight = 0;
  if (next_ >= 0) {
    nextTime_ += step * c.states[next_].speed;
    fadeElapsed_ += std::fabs(step);
    if (fadeElapsed_ >= fadeDuration_) {
      current_ = next_;
      time_ = nextTime_;
      next_ = -1;
    } else {
      weight = fadeElapsed_ / fadeDuration_;
    }
  }

  if (next_ < 0) {
    applyPose(current_, time_);
    return;
  }
  if (crossFadeByCurve(weight)) return;
  // Cross-fading: both poses first, then each bone blended from the one into the other.
  samplePose(current_, time_, poseA_);
  samplePose(next_, nextTime_, poseB_);
  for (Pose& b : poseB_) {
    Transform& t = *b.bone;
    Pose* a = nullptr;
    for (Pose& p : poseA_)
      if (p.bone == b.bone) {
        a = &p;
        break;
      }
    if (b.hasPosition) {
      Vec3 from = a && a->hasPosition ? a->position : t.localPosition();
      t.setLocalPosition(lerp(from, b.position, weight));
    } else if (a && a->hasPosition) {
      t.setLocalPosition(a->position);
    }
    if (b.hasRotation) {
      Quat from = a && a->hasRotation ? a->rotation : t.localRotation();
      t.setLocalRotation(nlerp(from, b.rotation, weight));
    } else if (a && a->hasRotation) {
      t.setLocalRotation(a->rotation);
    }
    if (a) a->bone = nullptr;  // done
  }
  for (const Pose& a : poseA_) {
    if (!a.bone) continue;
    Transform& t = *a.bone;
    if (a.hasPosition) t.setLocalPosition(a.position);
    if (a.hasRotation) t.setLocalRotation(a.rotation);
  }
}

// ---- system

void AnimationSystem::add(Animator& a) {
  for (auto& e : animators_)
    if (e.ref.get() == &a) return;
  animators_.push_back(Entry{&a, Ref<Animator>(a)});
}

void AnimationSystem::remove(Animator& a) {
  animators_.erase(std::remove_if(animators_.begin(), animators_.end(),
                                  [&](const Entry& e) { return !e.ref || e.ref.get() == &a; }),
                   animators_.end());
}

void AnimationSystem::afterUpdates() {
  const float dt = world_.time().deltaTime;
  // With nothing destroyed since every animator was last seen alive, the pointers stand.
  const std::uint64_t destroyed = Object::destroyedCount();
  const bool alive = aliveAt_ == destroyed;
  aliveAt_ = destroyed;
  // The list holds the animators from whenEnabled to whenDisabled: each one in it is active
  // and enabled, without a look at its object.
  for (std::size_t i = 0; i < animators_.size(); ++i) {
    Animator* a = alive ? animators_[i].animator : animators_[i].ref.get();
    if (a) a->advance(dt);
  }
}

void registerAnimation(World& world) {
  if (!world.system<AnimationSystem>()) world.addSystem<AnimationSystem>(world);
  world.registry().add<Animator>();
  world.resources().registerType<AnimationClip>();
  world.resources().registerType<AnimatorController>();
}

}  // namespace engine
