// Animation clips and controllers as assets: reading, checking and sampling.
#include <algorithm>
#include <cmath>
#include <set>

#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"

namespace engine {

// ---- clips

const std::string& AnimationClip::displayName() const {
  // A name set in the asset wins. Otherwise the part of `name` after the last slash is worked out
  // on the first call and kept: "Anims/Hero/Run" gives "Run".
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
  // Brings the keys into the form that locate() and spanSlerp() rely on: sorted by time, unit
  // rotations, and one span for each pair of neighbouring rotation keys. Changing the keys
  // afterwards means running this again.
  float last = 0;
  for (BoneCurve& c : curves) {
    // The sort is stable so that keys sharing a time keep their order. With keys at 0, 1, 1 and 2,
    // times before 1 blend towards the first of the pair and times from 1 on start at the second,
    // which makes a clean jump.
    std::stable_sort(c.positions.begin(), c.positions.end(),
                     [](const PositionKey& a, const PositionKey& b) { return a.time < b.time; });
    std::stable_sort(c.rotations.begin(), c.rotations.end(),
                     [](const RotationKey& a, const RotationKey& b) { return a.time < b.time; });
    // The dot product below is the cosine of the angle only between unit quaternions, so this has
    // to come before the spans.
    for (RotationKey& k : c.rotations) k.value = glm::normalize(k.value);
    // The time-free half of each span's slerp: the short-way sign, the angle and its sine (the
    // same steps and rounding as a slerp between the two keys takes).
    c.rotationSpans.clear();
    for (std::size_t k = 0; k + 1 < c.rotations.size(); ++k) {
      RotationSpan s;
      s.to = c.rotations[k + 1].value;
      float cosTheta = glm::dot(c.rotations[k].value, s.to);
      // q and -q are the same rotation; turning the target's sign round when the dot is negative
      // makes the blend take the shorter arc.
      if (cosTheta < 0.f) {
        s.to = -s.to;
        cosTheta = -cosTheta;
      }
      // Nearly equal keys have a sine close to zero, which spanSlerp() would divide by, so such a
      // span is mixed linearly and needs no angle.
      s.linear = cosTheta > 1.f - glm::epsilon<float>();
      if (!s.linear) {
        s.angle = std::acos(cosTheta);
        s.sinAngle = std::sin(s.angle);
      }
      c.rotationSpans.push_back(s);
    }
    if (!c.positions.empty()) last = std::max(last, c.positions.back().time);
    if (!c.rotations.empty()) last = std::max(last, c.rotations.back().time);
  }
  // Written as a negation so that a length that is zero, negative or not a number is replaced by
  // the time of the last key: curves ending at 0.8 and 1.2 give 1.2. A positive length stands even
  // if keys lie beyond it.
  if (!(length > 0)) length = last;
  // Samples kept from before were taken from the old keys, so sampleAt() must not find them again.
  keptCount_ = nextKept_ = 0;
}

namespace {

// Index of the last key at or before t, and the blend towards the one after it. The key is
// looked for at `cursor` and the one after it first (where the last sample of a clip played
// forwards was), then searched for; `cursor` is left at it. A time that is not a number reads
// the first key.
template <class Key>
std::pair<std::size_t, float> locate(const std::vector<Key>& keys, float t, std::size_t& cursor) {
  // The keys must be sorted and not empty; positionAt() and rotationAt() turn empty lists away
  // first.
  const std::size_t n = keys.size();
  if (!(t > keys.front().time)) return {0, 0.f};
  // A blend of 0 tells the callers not to read key i + 1, which does not exist here.
  if (t >= keys.back().time) return {n - 1, 0.f};
  // From here on there are two keys or more and keys[0].time < t < keys[n - 1].time.
  std::size_t i = cursor;
  // The bound on k lets a cursor left over from a longer key list fail the test instead of reading
  // past the end.
  auto holds = [&](std::size_t k) { return k + 1 < n && keys[k].time <= t && t < keys[k + 1].time; };
  // With keys at 0, 1, 2 and 3 and the cursor at 0, time 1.5 is found one step on (index 1, blend
  // 0.5). Time 2.25 needs the search: the first later key is 3, so the index is 2 and the blend
  // 0.25.
  if (!holds(i)) {
    if (holds(i + 1)) ++i;
    else
      i = std::size_t(std::upper_bound(keys.begin(), keys.end(), t,
                                       [](float v, const Key& k) { return v < k.time; }) -
                      keys.begin()) -
          1;
    cursor = i;
  }
  float span = keys[i + 1].time - keys[i].time;
  return {i, span > 0 ? (t - keys[i].time) / span : 0.f};
}

// What slerp(from, span's next key, a) gives, from the span's time-free part.
Quat spanSlerp(const Quat& from, const RotationSpan& s, float a) {
  a = clamp01(a);
  // The sines weigh the two ends by the angle still to go and the angle covered, so the turn has
  // constant speed. s.to may be the next key with its sign turned round, so the key itself can't
  // stand in for it.
  Quat q = s.linear ? quatXYZW(glm::mix(from.x, s.to.x, a), glm::mix(from.y, s.to.y, a), glm::mix(from.z, s.to.z, a),
                               glm::mix(from.w, s.to.w, a))
                    : (std::sin((1.f - a) * s.angle) * from + std::sin(a * s.angle) * s.to) / s.sinAngle;
  return glm::normalize(q);
}

}  // namespace

Vec3 AnimationClip::positionAt(const BoneCurve& c, float t) const {
  // Without a cursor from the caller the lookup starts at the first key and remembers nothing
  // between calls.
  std::size_t cursor = 0;
  return positionAt(c, t, cursor);
}

Quat AnimationClip::rotationAt(const BoneCurve& c, float t) const {
  std::size_t cursor = 0;
  return rotationAt(c, t, cursor);
}

Vec3 AnimationClip::positionAt(const BoneCurve& c, float t, std::size_t& cursor) const {
  if (c.positions.empty()) return Vec3(0);
  auto [i, f] = locate(c.positions, t, cursor);
  if (f == 0) return c.positions[i].value;
  return lerp(c.positions[i].value, c.positions[i + 1].value, f);
}

Quat AnimationClip::rotationAt(const BoneCurve& c, float t, std::size_t& cursor) const {
  if (c.rotations.empty()) return identityRotation();
  auto [i, f] = locate(c.rotations, t, cursor);
  if (f == 0) return c.rotations[i].value;
  // The spans fit only while there is one fewer of them than keys, as loaded() leaves them;
  // otherwise the whole slerp is worked out here.
  if (c.rotationSpans.size() + 1 == c.rotations.size()) return spanSlerp(c.rotations[i].value, c.rotationSpans[i], f);
  return slerp(c.rotations[i].value, c.rotations[i + 1].value, f);
}

const AnimationClip::Sample& AnimationClip::sampleAt(float time, std::vector<std::size_t>& positionCursors,
                                                     std::vector<std::size_t>& rotationCursors) const {
  // Callers asking for the same time share one result from a small ring of recent samples. The
  // reference points into that ring, so later calls with other times can overwrite it.
  const std::size_t n = curves.size();
  // The time must match exactly. A hit leaves the caller's cursors as they were, which costs at
  // most a search later.
  for (std::size_t k = 0; k < keptCount_; ++k)
    if (kept_[k].time == time && kept_[k].positions.size() == n) return kept_[k];
  Sample& s = kept_[nextKept_];
  nextKept_ = (nextKept_ + 1) % kKeptSamples;
  if (keptCount_ < kKeptSamples) ++keptCount_;
  s.time = time;
  s.positions.resize(n);
  s.rotations.resize(n);
  s.heldRotations.resize(n);
  s.keyed.resize(n);
  // Cursors already there are kept; new ones start at the first key.
  positionCursors.resize(n, 0);
  rotationCursors.resize(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    s.positions[i] = positionAt(curves[i], time, positionCursors[i]);
    s.rotations[i] = rotationAt(curves[i], time, rotationCursors[i]);
    s.heldRotations[i] = glm::normalize(s.rotations[i]);
    s.keyed[i] = std::uint8_t((curves[i].positions.empty() ? 0 : Sample::kPosition) |
                              (curves[i].rotations.empty() ? 0 : Sample::kRotation));
  }
  return s;
}

void AnimationClip::sampleOnto(SceneObject& root, float time) const {
  // Times outside the clip hold its first or last pose; nothing loops here. loaded() leaves length
  // at zero or more, as clamp needs.
  float t = std::clamp(time, 0.f, length);
  for (const BoneCurve& c : curves) {
    Transform* bone = root.transform().find(c.path);
    // A bone the object lacks is skipped, and a part without keys keeps its present pose.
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
  // The first match wins when a name occurs twice; -1 means none.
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
  // Each clip is listed once, in the order of the states that first use it.
  for (const AnimatorState& s : states)
    if (s.clip && std::find(out.begin(), out.end(), s.clip) == out.end()) out.push_back(s.clip);
  return out;
}

void AnimatorController::loaded() {
  const std::string where = source.empty() ? "AnimatorController '" + name + "'" : source;
  auto error = [&](const std::string& field, const std::string& message) {
    Log::error(where + ": field '" + field + "': " + message);
  };

  // Turns names into indexes so that they need not be looked up later. Mistakes are logged and the
  // rest is still checked.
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
    // Stays false on each early exit below; only a transition that passes all the checks is marked
    // valid.
    t.valid = false;
    // "Any" and an unknown name both give -1, so the check below has to look at the name again.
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
    // The loop goes on after a bad parameter so that each one is reported. The -1 is stored too,
    // which keeps conditionParameters in step with conditions.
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
