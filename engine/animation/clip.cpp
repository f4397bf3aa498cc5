// Animation clips and controllers as assets: reading, checking and sampling.
#include <algorithm>
#include <set>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"

namespace engine {

// ---- clips

const std::string& AnimationClip::displayName() const {
  if (clipName.empty() && !name.empty()) {
    auto slash = name.find_last_of('/');
    const_cast<AnimationClip*>(this)->clipName = slash == std::string::npos ? name : name.substr(slash + 1);
  }
  return clipName;
}

void AnimationClip::describe(Fields& f) {
  f("name", clipName);
  f("length", length);
  f("curves", curves);
}

void AnimationClip::loaded() {
  float last = 0;
  for (BoneCurve& c : curves) {
    std::stable_sort(c.positions.begin(), c.positions.end(),
                     [](const PositionKey& a, const PositionKey& b) { return a.time < b.time; });
    std::stable_sort(c.rotations.begin(), c.rotations.end(),
                     [](const RotationKey& a, const RotationKey& b) { return a.time < b.time; });
    for (RotationKey& k : c.rotations) k.value = glm::normalize(k.value);
    if (!c.positions.empty()) last = std::max(last, c.positions.back().time);
    if (!c.rotations.empty()) last = std::max(last, c.rotations.back().time);
  }
  if (!(length > 0)) length = last;
}

namespace {

// Index of the last key at or before t, and the blend towards the one after it.
template <class Key>
std::pair<std::size_t, float> locate(const std::vector<Key>& keys, float t) {
  if (t <= keys.front().time) return {0, 0.f};
  if (t >= keys.back().time) return {keys.size() - 1, 0.f};
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.time; });
  std::size_t i = std::size_t(it - keys.begin()) - 1;
  float span = keys[i + 1].time - keys[i].time;
  return {i, span > 0 ? (t - keys[i].time) / span : 0.f};
}

}  // namespace

Vec3 AnimationClip::positionAt(const BoneCurve& c, float t) const {
  if (c.positions.empty()) return Vec3(0);
  auto [i, f] = locate(c.positions, t);
  if (f == 0) return c.positions[i].value;
  return lerp(c.positions[i].value, c.positions[i + 1].value, f);
}

Quat AnimationClip::rotationAt(const BoneCurve& c, float t) const {
  if (c.rotations.empty()) return identityRotation();
  auto [i, f] = locate(c.rotations, t);
  if (f == 0) return c.rotations[i].value;
  return slerp(c.rotations[i].value, c.rotations[i + 1].value, f);
}

void AnimationClip::sampleOnto(SceneObject& root, float time) const {
  float t = std::clamp(time, 0.f, length);
  for (const BoneCurve& c : curves) {
    Transform* bone = root.transform().find(c.path);
    if (!bone) continue;
    if (!c.positions.empty()) bone->setLocalPosition(positionAt(c, t));
    if (!c.rotations.empty()) bone->setLocalRotation(rotationAt(c, t));
  }
}

// ---- controllers

void AnimatorController::describe(Fields& f) {
  f("parameters", parameters);
  f("states", states);
  f("defaultState", defaultState);
  f("transitions", transitions);
}

int AnimatorController::stateIndex(const std::string& n) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return int(i);
  return -1;
}

int AnimatorController::parameterIndex(const std::string& n) const {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == n) return int(i);
  return -1;
}

std::vector<std::shared_ptr<AnimationClip>> AnimatorController::clips() const {
  std::vector<std::shared_ptr<AnimationClip>> out;
  for (const AnimatorState& s : states)
    if (s.clip && std::find(out.begin(), out.end(), s.clip) == out.end()) out.push_back(s.clip);
  return out;
}

void AnimatorController::loaded() {
  const std::string where = source.empty() ? "AnimatorController '" + name + "'" : source;
  auto error = [&](const std::string& field, const std::string& message) {
    Log::error(where + ": field '" + field + "': " + message);
  };

  std::set<std::string> seen;
  for (std::size_t i = 0; i < states.size(); ++i) {
    std::string field = "states[" + std::to_string(i) + "]";
    if (states[i].name.empty()) error(field + ".name", "a state needs a name");
    else if (!seen.insert(states[i].name).second) error(field + ".name", "state \"" + states[i].name + "\" is defined twice");
  }
  defaultIndex_ = 0;
  if (!defaultState.empty()) {
    int d = stateIndex(defaultState);
    if (d < 0) error("defaultState", "no state \"" + defaultState + "\"; starting in the first state");
    else defaultIndex_ = d;
  }
  if (states.empty()) error("states", "the controller has no states");

  for (std::size_t i = 0; i < transitions.size(); ++i) {
    AnimatorTransition& t = transitions[i];
    std::string field = "transitions[" + std::to_string(i) + "]";
    t.valid = false;
    t.fromIndex = t.from == "Any" ? -1 : stateIndex(t.from);
    t.toIndex = stateIndex(t.to);
    if (t.from != "Any" && t.fromIndex < 0) {
      error(field + ".from", "no state \"" + t.from + "\"");
      continue;
    }
    if (t.toIndex < 0) {
      error(field + ".to", "no state \"" + t.to + "\"");
      continue;
    }
    if (t.conditions.empty() && t.exitTime < 0) {
      error(field, "a transition needs a condition or an exit time");
      continue;
    }
    t.conditionParameters.clear();
    bool ok = true;
    for (std::size_t c = 0; c < t.conditions.size(); ++c) {
      int p = parameterIndex(t.conditions[c].parameter);
      if (p < 0) {
        error(field + ".conditions[" + std::to_string(c) + "].parameter",
              "no parameter \"" + t.conditions[c].parameter + "\"");
        ok = false;
      }
      t.conditionParameters.push_back(p);
    }
    if (t.duration < 0) t.duration = 0;
    t.valid = ok;
  }
}

}  // namespace engine
