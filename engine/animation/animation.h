// Skeletal animation: clips of keyframed local positions and rotations per bone, animation
// controllers (states, boolean parameters, transitions with cross-fades) and the Animator
// component that plays a controller on an object's skeleton.
//
// A skeleton is plain scene objects: the bones are the descendants of the animator's object,
// and a clip names each bone by its slash-separated path below that object ("Hips/Spine";
// "" is the object itself). Clips and controllers are JSON assets of the resource store:
//
//   { "type": "AnimationClip", "length": 1.0,
//     "curves": [ { "path": "Hips/Spine",
//                   "rotations": [ { "time": 0, "value": [0, 0, 0] }, { "time": 1, "value": [20, 0, 0] } ],
//                   "positions": [ { "time": 0, "value": [0, 0.5, 0] } ] } ] }
//
//   { "type": "AnimatorController", "defaultState": "Idle",
//     "parameters": [ { "name": "isWalking" } ],
//     "states": [ { "name": "Idle", "clip": "Animations/Idle" },
//                 { "name": "GetUp", "clip": "Animations/GetUp", "loop": false } ],
//     "transitions": [ { "from": "Idle", "to": "Walk", "duration": 0.2,
//                        "conditions": [ { "parameter": "isWalking", "value": true } ] },
//                      { "from": "GetUp", "to": "Idle", "exitTime": 1 },
//                      { "from": "Any", "to": "Hang", "conditions": [ { "parameter": "onRope" } ] } ] }
//
// Rotation values take three Euler degrees or a quaternion x, y, z, w. Animators are stepped in
// the world's afterUpdates phase by the frame's scaled time; a disabled animator touches no bone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/resources.h"
#include "engine/core/world.h"

namespace engine {

struct PositionKey {
  float time = 0;
  Vec3 value{0};
  void describe(Fields& f) {
    f("time", time);
    f("value", value);
  }
};

struct RotationKey {
  float time = 0;
  Quat value = identityRotation();
  void describe(Fields& f) {
    f("time", time);
    f("value", value);
  }
};

// What the spherical blend from one rotation key to the next needs that does not change with
// the time between them.
struct RotationSpan {
  Quat to = identityRotation();  // the later key, negated where that is the shorter way
  float angle = 0;               // radians between the two keys
  float sinAngle = 0;
  bool linear = true;            // keys this close are blended linearly
};

struct BoneCurve {
  std::string path;
  std::vector<PositionKey> positions;
  std::vector<RotationKey> rotations;
  std::vector<RotationSpan> rotationSpans;  // one per neighbouring pair of rotations; from loaded()
  void describe(Fields& f) {
    f("path", path);
    f("positions", positions);
    f("rotations", rotations);
  }
};

class AnimationClip : public Asset {
  KM_ASSET(AnimationClip)
 public:
  std::string clipName;  // "name" in the file; by default the last part of the asset name
  float length = 0;      // seconds; 0 in the file: the time of the last key
  std::vector<BoneCurve> curves;

  const std::string& displayName() const;
  Vec3 positionAt(const BoneCurve& curve, float time) const;  // time clamped to the keys
  Quat rotationAt(const BoneCurve& curve, float time) const;
  // The same, starting the search for the keys around `time` at `cursor` (an index into the
  // curve's positions or rotations) and leaving it there: a clip played forwards finds its keys
  // at once.
  Vec3 positionAt(const BoneCurve& curve, float time, std::size_t& cursor) const;
  Quat rotationAt(const BoneCurve& curve, float time, std::size_t& cursor) const;
  // Poses the bones below `root` as the clip has them at `time` (clamped to 0..length).
  // Bones the clip names but `root` lacks are skipped.
  void sampleOnto(SceneObject& root, float time) const;

  // Every curve at one time: what positionAt and rotationAt give, by curve, the rotation a bone
  // holds once given each (Transform::setLocalRotation keeps it normalised), and which of the
  // two each curve has keys for.
  struct Sample {
    static constexpr std::uint8_t kPosition = 1, kRotation = 2;
    float time = 0;
    std::vector<Vec3> positions;
    std::vector<Quat> rotations;
    std::vector<Quat> heldRotations;
    std::vector<std::uint8_t> keyed;
  };
  // The curves at `time`. Animators that play one clip in step (stickmen spawned together)
  // ask for the same times: the last few are kept and given again; another time is worked out
  // into the oldest, each curve's key search starting at the caller's cursors (one per curve).
  const Sample& sampleAt(float time, std::vector<std::size_t>& positionCursors,
                         std::vector<std::size_t>& rotationCursors) const;

  void describe(Fields& f) override;
  void loaded() override;  // sorts keys by time, works out the length and the rotation spans

 private:
  static constexpr std::size_t kKeptSamples = 4;
  mutable std::array<Sample, kKeptSamples> kept_;
  mutable std::size_t keptCount_ = 0, nextKept_ = 0;
};

struct AnimatorParameter {
  std::string name;
  bool defaultValue = false;
  void describe(Fields& f) {
    f("name", name);
    f("default", defaultValue);
  }
};

struct AnimatorState {
  std::string name;
  std::shared_ptr<AnimationClip> clip;  // none: the state holds the pose as it is
  float speed = 1;
  bool loop = true;
  void describe(Fields& f) {
    f("name", name);
    f("clip", clip);
    f("speed", speed);
    f("loop", loop);
  }
};

struct AnimatorCondition {
  std::string parameter;
  bool value = true;  // the parameter must have this value
  void describe(Fields& f) {
    f("parameter", parameter);
    f("value", value);
  }
};

struct AnimatorTransition {
  std::string from;  // a state's name, or "Any" for every state
  std::string to;
  std::vector<AnimatorCondition> conditions;  // all must hold
  float duration = 0.25f;  // seconds of cross-fade
  float exitTime = -1;     // normalised time of `from` the transition waits for; below 0: none
  bool canTransitionToSelf = false;  // for "Any": may restart the state it is in
  void describe(Fields& f) {
    f("from", from);
    f("to", to);
    f("conditions", conditions);
    f("duration", duration);
    f("exitTime", exitTime);
    f("canTransitionToSelf", canTransitionToSelf);
  }

  // Worked out when the controller is loaded.
  int fromIndex = -1;  // -1: any state
  int toIndex = -1;
  std::vector<int> conditionParameters;
  bool valid = false;
};

class AnimatorController : public Asset {
  KM_ASSET(AnimatorController)
 public:
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorState> states;
  std::string defaultState;  // empty: the first state
  std::vector<AnimatorTransition> transitions;

  int stateIndex(const std::string& name) const;      // -1 when absent
  int parameterIndex(const std::string& name) const;  // -1 when absent
  int defaultStateIndex() const { return defaultIndex_; }
  // The clips of the states, each once, in state order.
  std::vector<std::shared_ptr<AnimationClip>> clips() const;

  void describe(Fields& f) override;
  // Resolves names; reports (naming the file and the field) and drops broken transitions.
  void loaded() override;

 private:
  int defaultIndex_ = 0;
};

class Animator : public Component {
  KM_COMPONENT(Animator)
 public:
  static constexpr float kKeepTime = -std::numeric_limits<float>::infinity();

  std::shared_ptr<AnimatorController> controller;
  float speed = 1;
  // Off: re-enabling starts again from the default state with default parameters.
  bool keepStateOnDisable = false;

  void setBool(const std::string& parameter, bool value);
  bool getBool(const std::string& parameter) const;
  // The same by index into the controller's parameters (see parameterId): one set every frame
  // needs no look-up by name. An index the controller lacks is ignored.
  void setBool(int parameterId, bool value);
  // Switches at once to `state`. Layer -1 or 0 (there is one layer). With kKeepTime a state
  // already playing goes on where it is and another starts from 0; otherwise it starts at
  // `normalizedTime` (0..1 of its clip).
  void play(const std::string& state, int layer = -1, float normalizedTime = kKeepTime);
  // Fades from the current state into `state` over `seconds`.
  void crossFade(const std::string& state, float seconds);

  // The current state of the layer (during a cross-fade: the state being left).
  bool isCurrentState(const std::string& name, int layer = 0) const;
  bool isCurrentState(int stateId) const;  // by index into the controller's states
  // The index of a state or a parameter in the controller now set, or -1; valid while it stays.
  int stateId(const std::string& name) const { return controller ? controller->stateIndex(name) : -1; }
  int parameterId(const std::string& name) const { return controller ? controller->parameterIndex(name) : -1; }
  std::string currentStateName() const;
  float normalizedTime() const;
  bool isInTransition() const { return next_ >= 0; }
  std::vector<std::shared_ptr<AnimationClip>> clips() const;
  // Poses this object's bones as `clip` has them at `time`.
  void sampleClip(const AnimationClip& clip, float time) { clip.sampleOnto(object(), time); }

  // One step of the state machine and the pose; the animation system calls it every frame.
  void advance(float dt);

  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

 private:
  struct Pose {
    Transform* bone;
    bool hasPosition, hasRotation;
    Vec3 position;
    Quat rotation;
  };
  // A clip's curves bound to this animator's bones, with each curve's key cursors. The bones
  // are read every frame without a look at the Refs: they are looked at again only once an
  // object has been destroyed since. What every frame reads comes first.
  struct Binding {
    const AnimationClip* clip = nullptr;
    std::uint64_t aliveAt = 0;          // Object::destroyedCount() when the bones were all alive
    std::vector<Transform*> bones;      // by curve; none where the path is not below the animator
    std::vector<Ref<SceneObject>> refs;  // by curve, the same bones
    std::vector<std::size_t> positionCursors, rotationCursors;
  };
  bool ready() const;  // has a controller with states; (re)starts it when it changed
  void restart() const;
  void startFade(int state, float seconds);
  float stateLength(int state) const;
  float clipTime(int state, float time) const;
  template <class Use>
  void sample(int state, float time, Use&& use);
  void samplePose(int state, float time, std::vector<Pose>& out);
  void applyPose(int state, float time);
  bool crossFadeByCurve(float weight);
  Binding& bind(const AnimationClip& clip);
  void prefetchBones() const;  // the bones of the binding bind() gave last
  Binding& use(std::size_t binding);  // makes it the one bind() looks at first
  char* values() const { return valueCount_ <= kHeldValues ? heldValues_.data() : moreValues_.data(); }

  // What every frame reads lies in the animator itself, together in two cache lines: the state,
  // the parameter values (up to kHeldValues of them; more go to moreValues_) and the binding
  // used last with its bones, so that a frame follows no pointer but to the bones.
  static constexpr std::size_t kHeldValues = 16;
  mutable const AnimatorController* startedWith_ = nullptr;
  mutable int current_ = -1;
  mutable float time_ = 0;  // seconds into the current state (speeds applied)
  mutable int next_ = -1;   // state faded into, or -1
  mutable float nextTime_ = 0;
  mutable float fadeElapsed_ = 0, fadeDuration_ = 0;
  mutable std::size_t valueCount_ = 0;
  mutable std::array<char, kHeldValues> heldValues_{};
  const AnimationClip* boundClip_ = nullptr;  // the binding bind() gave last, looked at first
  std::uint64_t boundAliveAt_ = 0;             // its aliveAt
  Transform* const* boundBones_ = nullptr;     // its bones
  std::size_t boundCount_ = 0;
  Binding* boundBinding_ = nullptr;            // itself
  std::size_t lastBinding_ = 0;                // its index
  mutable std::vector<char> moreValues_;
  std::vector<Binding> bindings_;
  std::vector<std::string> warnedParameters_;
  std::vector<Pose> poseA_, poseB_;
  void* system_ = nullptr;
  std::weak_ptr<int> systemToken_;
};

// Steps every enabled animator in the world's afterUpdates phase.
class AnimationSystem : public System {
 public:
  explicit AnimationSystem(World& world) : world_(world) {}
  void add(Animator& a);
  void remove(Animator& a);
  void afterUpdates() override;
  std::size_t animatorCount() const { return animators_.size(); }

 private:
  friend class Animator;
  struct Entry {
    Animator* animator;
    Ref<Animator> ref;
  };
  World& world_;
  std::vector<Entry> animators_;
  std::uint64_t aliveAt_ = 0;  // Object::destroyedCount() when every entry was last seen alive
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

void registerAnimation(World& world);

}  // namespace engine
