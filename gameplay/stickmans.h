// The stickman actor: one scene object with a `Stickmans` component, six alternative bodies (one
// per StickmanType, exactly one shown), idle wandering over the navigation mesh, the seated
// pose, the hover and body outlines, the rag-doll and getting up again.
//
// Layout of a stickman (assets/Stickmen/Stickman.json; the bodies are "Stickmen/<type>"):
//   Stickman         Rigidbody (kinematic while it walks, dynamic while tied), NavMeshAgent,
//                    Outline (the hover outline), Stickmans
//     <type> x 6     one body each, only the selected one active
//       Model        Animator, Outline (the body outline); its first child is the hips bone
//         Hips ...   the skeleton: rag-doll bodies, colliders and CharacterJoints on the bones
//         Body       SkinnedMeshRenderer with a CapsuleCollider (layer 3, or 9 while tied)
//         Aim        trigger on layer 10 for the camera's snap
//         Dizzy      the dizzy effect, played while rag-dolled until it walks again
// The stickman's own object stands 0.9 below its feet (the agent's base offset is -0.9), so
// that a standing stickman is at height -0.9 over ground at height 0.
//
// Depends on engine/core, physics, navigation, animation, render, and on the game manager.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "gameplay/layers.h"
#include "framework/save_data.h"

namespace engine {
class Animator;
class AnimatorController;
class Collider;
class Joint;
class Material;
class NavMeshAgent;
class Outline;
class ParticleSystem;
class Renderer;
class Rigidbody;
class SceneObject;
class World;
}  // namespace engine

namespace gameplay {

class Stickmans : public engine::Component {
  KM_COMPONENT(Stickmans)
 public:
  // The body type; also the index of the body in the lists below, and mergeCount - 1.
  enum class StickmanType : std::int32_t { normal = 0, longLeg = 1, longBody = 2, punk = 3, medium = 4, big = 5 };
  static constexpr int kTypeCount = 6;
  static const char* typeName(StickmanType type);  // "normal" .. "big"; "?" outside 0..5

  // One bone's pose relative to its parent.
  struct BoneTransform {
    engine::Vec3 Position{0};
    engine::Quat Rotation = engine::quatXYZW(0, 0, 0, 0);
  };

  // What every frame reads comes first, together in four cache lines after the component's
  // own: these fields, the walk's clocks, the parts found last and the Refs they come from.
  StickmanType stickmanType = StickmanType::normal;
  bool canMerge = false;        // the pair tied to this stickman may merge
  bool isShooted = false;       // a rope-ball was fired at it
  bool hide = false;            // held still: no wandering
  bool sit = false;             // starts seated and does not wander
  float wanderRadius = 4;       // radius of the random wander destination
  float wanderTimer = 4;        // longest walk in scaled seconds before a pause

 private:
  float timer = 0;
  float waitTime = 0;
  bool waiting = false;
  bool essentialSet_ = false;  // see essentialOf_
  // The dizzy effect has been stopped and not played since, as dizzyVFX_ last saw it.
  bool dizzySettled_ = false;
  // The ids of the walk state and the walking parameter in the controller they were looked up
  // in (idsOf_).
  int walkState_ = -1, isWalkingId_ = -1;
  // A part found last, kept while it lives: its pointer is taken as it is while no object has
  // been destroyed since it was last seen alive. The Ref it was found through lies apart.
  template <class T>
  struct Kept {
    T* part = nullptr;
    std::uint64_t aliveAt = 0;  // engine::Object::destroyedCount() when `part` was alive
  };
  // The target of one of the public Refs below, the same while that Ref holds the same life
  // token.
  template <class T>
  struct Seen {
    const engine::LifeToken* of = nullptr;
    T* part = nullptr;
    std::uint64_t aliveAt = 0;
  };
  mutable Kept<engine::Outline> bodyOutline_;
  mutable const engine::LifeToken* bodyOutlineOf_ = nullptr;  // anim's, when bodyOutline_ was found
  mutable Kept<engine::NavMeshAgent> ownAgent_;
  engine::World* world_ = nullptr;
  const engine::AnimatorController* idsOf_ = nullptr;
  // The body outline whose `essential` flag this stickman set last, and to what.
  const engine::Outline* essentialOf_ = nullptr;

 public:
  engine::Ref<engine::Animator> anim;

 private:
  Seen<engine::Animator> anim_;

 public:
  engine::Ref<engine::Renderer> rend;

 private:
  Seen<engine::Renderer> rend_;
  engine::SceneObject* rendObject_ = nullptr;  // rend_'s object

 public:
  engine::Ref<engine::ParticleSystem> dizzyVFX;

 private:
  Seen<engine::ParticleSystem> dizzyVFX_;

 public:
  engine::Ref<engine::SceneObject> connectedObject;  // the stickman at the rope's other end
  engine::Ref<engine::NavMeshAgent> agent;
  // The six bodies with their controllers, renderers and dizzy effects, indexed by type. Left
  // empty in a file, they are found among the stickman's children by the type names.
  std::vector<engine::Ref<engine::SceneObject>> types;
  std::vector<engine::Ref<engine::Animator>> anims;
  std::vector<engine::Ref<engine::Renderer>> rends;
  std::vector<engine::Ref<engine::ParticleSystem>> dizzy;

  engine::Ref<engine::SceneObject> ropeConnect;    // the rope-ball stuck to it
  int mergeCount = 1;                              // merge stage, stickmanType + 1
  engine::Ref<engine::SceneObject> arrow;          // tutorial pointer above the stickman
  // The stickman's colour: when set, every body's renderer takes this shared material.
  std::shared_ptr<engine::Material> bodyMaterial;

  // Back from the pool as a new stickman: untied, unshot, no merge pending.
  void ClearMergeState();

  // ---- life cycle
  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void whenEnabled() override;
  void beforeFirstFrame() override;
  void everyFrame() override;
  void onPhysicalContact(const engine::Contact& contact) override;

  // ---- operations
  // Shows the body of stickmanType and takes its controller, renderer and dizzy effect.
  void ChangeType();
  // Falls limp: agent off, dizzy on, bone bodies live and jointed, animator off.
  void EnableRagdoll();
  // Random reachable point near `origin`: a point inside the sphere of radius `dist`, moved to
  // the nearest mesh point within `dist` for the areas of `layermask`. A miss gives `origin`
  // (no walk this time) rather than a point off the mesh.
  engine::Vec3 RandomNavSphere(const engine::Vec3& origin, float dist, int layermask);

  // Tied to `other` by a rope: dynamic body of mass 0.1, "onRope", no wandering, not aimable
  // (layer 9), canMerge cleared until the merge test sets it.
  void TieTo(engine::SceneObject& other);
  // The bump of a tied pair that may not merge: both fall as rag-dolls and get up again, and
  // can be aimed at once more.
  void BumpWith(Stickmans& other);
  // Ends the won level: win panel, level advanced, coin reward (level x 50 + 50) paid and
  // saved, money shower. Scheduled by the merge that empties the stickman list, on the
  // stickman whose handler emptied it (switched off by then).
  void EndLevel();

  static constexpr float kEndLevelDelay = 0.35f;   // seconds before the win, without a reveal
  static constexpr float kRevealDelay = 2.f;       // seconds the blob-evolution reveal is shown
  static constexpr float kSpawnHeight = -1.f;      // height a merged stickman appears at
  // `pos` moved across to the nearest walkable point (its height kept): near by first, then
  // anywhere, for a pair the rope flung off the field. `pos` itself when there is no mesh.
  static engine::Vec3 OnWalkableGround(engine::World& world, engine::Vec3 pos);
  static int Reward(int level) { return StandardAssets::saturatingAdd(50, std::int64_t(level) * 50); }

  // ---- parts
  engine::Rigidbody* body() const;               // the rigid body on the stickman's own object
  engine::Outline* hoverOutline() const;         // the outline on the stickman's own object
  engine::Outline* bodyOutline() const;          // the outline on anim's object
  engine::NavMeshAgent* ownAgent() const;        // the agent on the stickman's own object
  engine::SceneObject* hipsBone() const { return _hipsBone.get(); }
  const std::vector<engine::Ref<engine::SceneObject>>& bones() const { return _bones; }
  const std::vector<engine::Ref<engine::Rigidbody>>& ragdollRigidbodies() const { return _ragdollRigidbodies; }
  const std::vector<engine::Ref<engine::Collider>>& ragdollColliderList() const { return ragdollColliders; }
  const std::vector<BoneTransform>& standUpPose() const { return _standUpBoneTransforms; }
  bool isWaiting() const { return waiting; }
  float waitedSeconds() const { return waitTime; }
  float walkedSeconds() const { return timer; }
  bool gettingUp() const { return bool(getUpRoutine_); }

  static constexpr float kWalkSpeed = 2.5f;
  static constexpr float kPauseSeconds = 2.f;
  static constexpr float kArrivedDistance = 0.1f;
  static constexpr float kTiedMass = 0.1f;
  static constexpr float kNearGround = 12.f;   // how far a stickman is moved to walkable ground at first
  static constexpr float kAnyGround = 500.f;   // and at most
  static constexpr int kAimableLayer = gameplay::kStickmanLayer;
  static constexpr int kTiedLayer = gameplay::kTiedLayer;
  static constexpr int kAimColliderLayer = gameplay::kAimColliderLayer;

 private:
  void DisableRagdoll();
  void AlignPositionToHips();
  void PopulateBoneTransforms(std::vector<BoneTransform>& boneTransforms);
  void PopulateAnimationStartBoneTransforms(const std::string& clipName, std::vector<BoneTransform>& boneTransforms);
  engine::Routine ResettingBonesBehaviour();
  // The merge of a mergeable tied pair, decided by the contact handler; carried out by the
  // merge rules. Both ends' handlers come here, the one that decided it first.
  void MergeWith(Stickmans& other, const engine::Contact& contact, bool firstOfPair);
  void findBodies();
  void setWalking(engine::Animator& animator, bool walking);
  void gatherBones(engine::SceneObject& bone);

  engine::Ref<engine::SceneObject> _hipsBone;
  std::vector<BoneTransform> _standUpBoneTransforms;
  std::vector<BoneTransform> _ragdollBoneTransforms;
  std::vector<engine::Ref<engine::SceneObject>> _bones;
  std::vector<engine::Ref<engine::Rigidbody>> _ragdollRigidbodies;
  std::vector<engine::Ref<engine::Collider>> ragdollColliders;
  std::vector<engine::Ref<engine::Joint>> _ragdollJoints;  // live only while rag-dolled
  engine::RoutineId getUpRoutine_;
  // Set on the second of a merging pair while the first's handler has merged: its own handler
  // then completes the merge with that stickman.
  engine::Ref<engine::SceneObject> mergingWith_;
  // The first T on `o`, kept in `kept` and `ref` (read every frame by the stickman and the aim).
  template <class T>
  static T* firstOn(const engine::SceneObject& o, Kept<T>& kept, engine::Ref<T>& ref);
  // Brings `seen` up to what `ref` points to now; true when it looked again.
  template <class T>
  static bool lookAgain(const engine::Ref<T>& ref, Seen<T>& seen);
  mutable Kept<engine::Rigidbody> body_;
  mutable Kept<engine::Outline> hoverOutline_;
  mutable engine::Ref<engine::Rigidbody> bodyRef_;
  mutable engine::Ref<engine::Outline> hoverOutlineRef_, bodyOutlineRef_;
  mutable engine::Ref<engine::NavMeshAgent> ownAgentRef_;
};

// Registers the stickman's component type.
void registerStickmen(engine::World& world);

}  // namespace gameplay

template <>
struct engine::EnumNames<gameplay::Stickmans::StickmanType> {
  static constexpr const char* const list[] = {"normal", "longLeg", "longBody", "punk", "medium", "big"};
  static constexpr std::span<const char* const> names{list};
};
