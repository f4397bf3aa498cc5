// The stickman actor: body choice, wandering, seated pose, outlines, rag-doll and getting up.
#include "gameplay/stickmans.h"

#include <algorithm>

#include "engine/animation/animation.h"
#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"
#include "engine/physics/physics.h"
#include "engine/render/material.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "framework/sa.h"
#include "engine/ui/text.h"
#include "framework/save_data.h"
#include "gameplay/camera_control.h"
#include "gameplay/effects.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/reveal_figure.h"
#include "gameplay/shoot.h"
#include "ui/feedback.h"
#include "ui/game_widgets.h"

namespace gameplay {

using namespace engine;

const char* Stickmans::typeName(StickmanType type) {
  int k = int(type);
  return k >= 0 && k < kTypeCount ? EnumNames<StickmanType>::names[std::size_t(k)] : "?";
}

void Stickmans::describe(Fields& f) {
  f("stickmanType", stickmanType);
  f("canMerge", canMerge);
  f("wanderRadius", wanderRadius);
  f("wanderTimer", wanderTimer);
  f("agent", agent);
  f("anim", anim);
  f("rend", rend);
  f("dizzyVFX", dizzyVFX);
  f("types", types);
  f("anims", anims);
  f("rends", rends);
  f("dizzy", dizzy);
  f("isShooted", isShooted);
  f("ropeConnect", ropeConnect);
  f("mergeCount", mergeCount);
  f("connectedObject", connectedObject);
  f("hide", hide);
  f("sit", sit);
  f("arrow", arrow);
  f("bodyMaterial", bodyMaterial);
}

// ---- finding the parts

void Stickmans::findBodies() {
  if (!types.empty()) return;
  for (int k = 0; k < kTypeCount; ++k) {
    Transform* t = nullptr;
    for (Transform* ch : transform().children())
      if (ch->object().name() == typeName(StickmanType(k))) t = ch;
    if (!t) {
      Log::error(std::string("Stickmans: '") + name() + "' has no body named \"" + typeName(StickmanType(k)) + "\"",
                 &object());
      types.clear();
      anims.clear();
      rends.clear();
      dizzy.clear();
      return;
    }
    SceneObject& b = t->object();
    types.emplace_back(&b);
    anims.emplace_back(b.getComponentInChildren<Animator>(true));
    rends.emplace_back(b.getComponentInChildren<SkinnedMeshRenderer>(true));
    dizzy.emplace_back(b.getComponentInChildren<ParticleSystem>(true));
  }
}

void Stickmans::whenCreated() {
  findBodies();
  for (auto& a : anims)
    if (a) a->keepStateOnDisable = true;  // the rag-doll switches the animator off and on
  if (bodyMaterial)
    for (auto& r : rends)
      if (r) r->setSharedMaterial(bodyMaterial);
}

namespace {

const std::string kWalkState = "Walk";
const std::string kIsWalking = "isWalking";

}  // namespace

// The first T on `o`, kept in `kept` while it lives: components are only ever added after the
// ones an object has, so the first stays the first until it is destroyed. None found is not
// kept: one added later is found then.
template <class T>
T* Stickmans::firstOn(const SceneObject& o, Kept<T>& kept, Ref<T>& ref) {
  const std::uint64_t destroyed = Object::destroyedCount();
  if (kept.part && kept.aliveAt == destroyed) return kept.part;
  T* t = ref.get();
  if (!t) {
    ref = o.getComponent<T>();
    t = ref.get();
  }
  kept.part = t;
  kept.aliveAt = destroyed;
  return t;
}

// The same while the Ref holds the same life token: after an object has been destroyed it is
// looked at again.
template <class T>
bool Stickmans::lookAgain(const Ref<T>& ref, Seen<T>& seen) {
  const std::uint64_t destroyed = Object::destroyedCount();
  const LifeToken* of = ref.token().get();
  if (seen.of == of && seen.aliveAt == destroyed) return false;
  seen.of = of;
  seen.part = ref.get();
  seen.aliveAt = destroyed;
  return true;
}

Rigidbody* Stickmans::body() const { return firstOn(object(), body_, bodyRef_); }
Outline* Stickmans::hoverOutline() const { return firstOn(object(), hoverOutline_, hoverOutlineRef_); }
NavMeshAgent* Stickmans::ownAgent() const { return firstOn(object(), ownAgent_, ownAgentRef_); }

Outline* Stickmans::bodyOutline() const {
  // The same animator as before while anim holds the same life token and nothing has been
  // destroyed: the outline found for it stands without a look at either Ref.
  if (bodyOutline_.part && bodyOutline_.aliveAt == Object::destroyedCount() && anim.token().get() == bodyOutlineOf_)
    return bodyOutline_.part;
  Animator* a = anim.get();
  if (!a) return nullptr;
  if (bodyOutlineOf_ != anim.token().get()) {
    bodyOutlineOf_ = anim.token().get();
    bodyOutline_ = Kept<Outline>{};
    bodyOutlineRef_ = nullptr;
  }
  return firstOn(a->object(), bodyOutline_, bodyOutlineRef_);
}

// ---- body choice and enabling

void Stickmans::ChangeType() {
  for (auto& t : types)
    if (t) t->setActive(false);
  int k = int(stickmanType);
  if (k < 0 || k >= kTypeCount || k >= int(types.size())) return;
  if (types[std::size_t(k)]) types[std::size_t(k)]->setActive(true);
  if (std::size_t(k) < anims.size()) anim = anims[std::size_t(k)];
  if (std::size_t(k) < rends.size()) rend = rends[std::size_t(k)];
  if (std::size_t(k) < dizzy.size()) dizzyVFX = dizzy[std::size_t(k)];
  mergeCount = k + 1;
}

void Stickmans::gatherBones(SceneObject& bone) {
  // The object being enabled is not yet active in the hierarchy below it: follow the bones'
  // own flags.
  if (!bone.activeSelf()) return;
  _bones.emplace_back(&bone);
  for (Rigidbody* rb : bone.getComponents<Rigidbody>()) _ragdollRigidbodies.emplace_back(rb);
  for (Collider* c : bone.getComponents<Collider>()) ragdollColliders.emplace_back(c);
  for (Joint* j : bone.getComponents<Joint>()) _ragdollJoints.emplace_back(j);
  for (Transform* ch : bone.transform().children()) gatherBones(ch->object());
}

void Stickmans::whenEnabled() {
  ChangeType();
  dizzySettled_ = false;  // its body may have been switched on again

  agent = ownAgent();
  if (agent && rend) {
    if (auto* capsule = rend->object().getComponent<CapsuleCollider>()) {
      agent->radius = capsule->radius();
      agent->height = capsule->height();
    }
  }
  if (agent) agent->setEnabled(true);

  if (Transform* parent = transform().parent()) {
    Vec3 p = parent->localEulerAngles();
    transform().setLocalEulerAngles({-p.x, 180.f - p.y, -p.z});
  }

  _hipsBone = nullptr;
  _bones.clear();
  _ragdollRigidbodies.clear();
  ragdollColliders.clear();
  _ragdollJoints.clear();
  if (anim && anim->object().transform().firstChild()) {
    _hipsBone = &anim->object().transform().firstChild()->object();
    gatherBones(*_hipsBone);
  }
  _standUpBoneTransforms.assign(_bones.size(), BoneTransform{});
  _ragdollBoneTransforms.assign(_bones.size(), BoneTransform{});

  if (rend) rend->object().setLayer(kAimableLayer);
  PopulateAnimationStartBoneTransforms("GetUp", _standUpBoneTransforms);
  if (anim) anim->setBool("onRope", false);
  DisableRagdoll();
  if (Rigidbody* rb = body()) rb->setKinematic(true);
  timer = wanderTimer;

  if (sit) {
    transform().setLocalEulerAngles({-45.f, 90.f, 0.f});
    if (agent) agent->setEnabled(false);
    if (anim) anim->play("Sit");
  }
}

void Stickmans::beforeFirstFrame() {
  if (GameManager* gm = GameManager::instance.get()) {
    auto& list = gm->stickmanList;
    bool present = std::find_if(list.begin(), list.end(), [this](const Ref<Stickmans>& s) { return s.get() == this; }) !=
                   list.end();
    if (!present) list.emplace_back(this);
  }
  agent = ownAgent();
  if (StandardAssets::SA::GetLevel() == 0)
    if (Shoot* shooter = Shoot::scr.get()) shooter->TutorialTarget();
}

// ---- wandering

Vec3 Stickmans::RandomNavSphere(const Vec3& origin, float dist, int layermask) {
  World* w = &world();
  Vec3 randDirection = w->random().insideUnitSphere() * dist + origin;
  if (NavMesh* nav = w->system<NavMesh>())
    if (auto hit = nav->samplePosition(randDirection, dist, layermask)) return hit->position;
  return origin;
}

// Sets the walking parameter by the id looked up for the animator's controller, or by name
// where the controller has none (which warns once).
void Stickmans::setWalking(Animator& animator, bool walking) {
  if (isWalkingId_ >= 0) animator.setBool(isWalkingId_, walking);
  else animator.setBool(kIsWalking, walking);
}

void Stickmans::everyFrame() {
  Outline* outline = bodyOutline();
  if (isShooted) {
    if (Outline* h = hoverOutline()) h->setHighlighted(true);
    if (outline) outline->setHighlighted(false);
  }
  // The outlines of a tied stickman are ones the player must see at every quality tier (the
  // hover outline always is). Only this stickman sets the flag: it is written when it changes.
  const bool essential = isShooted && connectedObject;
  if (outline && (outline != essentialOf_ || essential != essentialSet_)) {
    outline->essential = essential;
    essentialOf_ = outline;
    essentialSet_ = essential;
  }
  NavMeshAgent* a = ownAgent();
  if (!a || !a->enabled() || hide) return;

  if (!world_) world_ = &world();
  float dt = world_->time().deltaTime;
  timer += dt;
  lookAgain(anim, anim_);
  Animator* animator = anim_.part;
  if (animator && animator->controller.get() != idsOf_) {
    idsOf_ = animator->controller.get();
    walkState_ = animator->stateId(kWalkState);
    isWalkingId_ = animator->parameterId(kIsWalking);
  }
  if (animator && walkState_ >= 0 && animator->isCurrentState(walkState_)) {
    // The dizzy effect is stopped once: until it is played again there is nothing to stop.
    if (lookAgain(dizzyVFX, dizzyVFX_)) dizzySettled_ = false;
    if (ParticleSystem* d = dizzyVFX_.part; d && !dizzySettled_) {
      d->stop();
      dizzySettled_ = true;
    }
    setWalking(*animator, true);
    if (lookAgain(rend, rend_)) rendObject_ = rend_.part ? &rend_.part->object() : nullptr;
    if (rend_.part) rendObject_->setLayer(kAimableLayer);
    a->speed = kWalkSpeed;
  }
  if (timer >= wanderTimer || a->remainingDistance() <= kArrivedDistance) {
    waiting = true;
    if (animator) setWalking(*animator, false);
    if (waitTime > kPauseSeconds) {
      if (animator) setWalking(*animator, true);
      waitTime = 0;
      waiting = false;
      // From the agent's point on the mesh: the stickman's own object stands baseOffset off it.
      Vec3 onMesh = transform().position() - Vec3(0, a->baseOffset, 0);
      Vec3 newPos = RandomNavSphere(onMesh, wanderRadius, -1);
      a->setDestination(newPos);
      timer = 0;
    }
  }
  if (waiting) waitTime += dt;
}

// ---- rag-doll

void Stickmans::EnableRagdoll() {
  if (NavMeshAgent* a = ownAgent()) a->setEnabled(false);
  if (dizzyVFX) dizzyVFX->play();
  dizzySettled_ = false;
  for (auto& c : ragdollColliders)
    if (c) c->setEnabled(true);
  for (auto& rb : _ragdollRigidbodies)
    if (rb) rb->setKinematic(false);
  // Joined where the bones are now, so the body keeps its pose as it starts to fall.
  for (auto& j : _ragdollJoints)
    if (j) j->setEnabled(true);
  if (_hipsBone)
    if (auto* c = _hipsBone->getComponent<Collider>()) c->setEnabled(false);
  if (Rigidbody* rb = body()) rb->setKinematic(true);
  if (anim) anim->setEnabled(false);
}

void Stickmans::DisableRagdoll() {
  for (auto& j : _ragdollJoints)
    if (j) j->setEnabled(false);
  for (auto& c : ragdollColliders)
    if (c) c->setEnabled(false);
  for (auto& rb : _ragdollRigidbodies)
    if (rb) {
      rb->setKinematic(true);
      rb->setVelocity(Vec3(0));
      rb->setAngularVelocity(Vec3(0));
    }
  if (_hipsBone)
    if (auto* c = _hipsBone->getComponent<Collider>()) c->setEnabled(true);
  if (Rigidbody* rb = body()) rb->setKinematic(false);
  if (anim) anim->setEnabled(true);
}

void Stickmans::AlignPositionToHips() {
  if (!_hipsBone) return;
  Vec3 originalHipsPosition = _hipsBone->transform().position();
  transform().setPosition(originalHipsPosition);
  if (PhysicsWorld* physics = physicsOf(world())) {
    if (physics->raycast(transform().position(), Vec3(0, -1, 0), kInfiniteDistance, kAllLayers)) {
      Vec3 p = transform().position();
      transform().setPosition({p.x, 0.f, p.z});
    }
  }
  _hipsBone->transform().setPosition(originalHipsPosition);
}

void Stickmans::PopulateBoneTransforms(std::vector<BoneTransform>& boneTransforms) {
  std::size_t n = std::min(boneTransforms.size(), _bones.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!_bones[i]) continue;
    boneTransforms[i].Position = _bones[i]->transform().localPosition();
    boneTransforms[i].Rotation = _bones[i]->transform().localRotation();
  }
}

void Stickmans::PopulateAnimationStartBoneTransforms(const std::string& clipName,
                                                     std::vector<BoneTransform>& boneTransforms) {
  Vec3 positionBeforeSampling = transform().position();
  Quat rotationBeforeSampling = transform().rotation();
  if (anim) {
    for (const auto& clip : anim->clips()) {
      if (clip && clip->displayName() == clipName) {
        anim->sampleClip(*clip, 0);
        PopulateBoneTransforms(boneTransforms);
        break;
      }
    }
  }
  transform().setPositionAndRotation(positionBeforeSampling, rotationBeforeSampling);
}

Vec3 Stickmans::OnWalkableGround(World& world, Vec3 pos) {
  auto* nav = world.system<NavMesh>();
  if (!nav || !nav->hasMesh()) return pos;
  for (float reach : {kNearGround, kAnyGround})
    if (auto hit = nav->samplePosition(pos, reach)) return {hit->position.x, pos.y, hit->position.z};
  return pos;
}

Routine Stickmans::ResettingBonesBehaviour() {
  float elapsed = 0;
  const float duration = 0.5f;
  Quat startRotation = transform().rotation();
  while (elapsed < duration) {
    float t = clamp01(elapsed / duration);
    std::size_t n = std::min({_bones.size(), _ragdollBoneTransforms.size(), _standUpBoneTransforms.size()});
    for (std::size_t i = 0; i < n; ++i) {
      if (!_bones[i]) continue;
      Transform& b = _bones[i]->transform();
      b.setLocalPosition(lerp(_ragdollBoneTransforms[i].Position, _standUpBoneTransforms[i].Position, t));
      b.setLocalRotation(nlerp(_ragdollBoneTransforms[i].Rotation, _standUpBoneTransforms[i].Rotation, t));
    }
    transform().setRotation(slerp(startRotation, identityRotation(), t));
    Vec3 p = transform().position();
    transform().setPosition({p.x, -0.2f - 0.7f * t, p.z});
    elapsed += world().time().deltaTime;
    co_await nextFrame();
  }
  std::size_t n = std::min(_bones.size(), _standUpBoneTransforms.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!_bones[i]) continue;
    _bones[i]->transform().setLocalPosition(_standUpBoneTransforms[i].Position);
    _bones[i]->transform().setLocalRotation(_standUpBoneTransforms[i].Rotation);
  }
  transform().setRotation(identityRotation());
  // It gets up where it can walk: a pair bumped over a hole or flung off the field stands on
  // the nearest walkable point.
  Vec3 p = OnWalkableGround(world(), transform().position());
  transform().setPosition({p.x, -0.9f, p.z});
  DisableRagdoll();
  if (Rigidbody* rb = body()) rb->setKinematic(true);
  if (NavMeshAgent* a = ownAgent()) a->setEnabled(true);
  if (anim) {
    anim->setEnabled(true);
    anim->play("GetUp", -1, 0.f);
  }
  co_await nextFrame();
  getUpRoutine_ = RoutineId{};
}

// ---- ties, bumps and the contact handler

void Stickmans::TieTo(SceneObject& other) {
  if (Rigidbody* rb = body()) {
    rb->setKinematic(false);
    rb->setMass(kTiedMass);
  }
  if (anim) anim->setBool("onRope", true);
  canMerge = false;
  if (NavMeshAgent* a = ownAgent()) {
    a->setEnabled(false);
    a->speed = 0;
  }
  connectedObject = &other;
  mergingWith_ = nullptr;
  if (rend) rend->object().setLayer(kTiedLayer);
}

void Stickmans::ClearMergeState() {
  canMerge = false;
  isShooted = false;
  connectedObject = nullptr;
  ropeConnect = nullptr;
  mergingWith_ = nullptr;
}

void Stickmans::BumpWith(Stickmans& other) {
  engine::audio::play(world(), "bump");
  if (ropeConnect) {
    ropeConnect->setActive(false);
    ropeConnect->transform().setParent(nullptr);
  }
  isShooted = false;
  AlignPositionToHips();
  other.AlignPositionToHips();
  EnableRagdoll();
  other.EnableRagdoll();
  PopulateBoneTransforms(_ragdollBoneTransforms);
  other.PopulateBoneTransforms(other._ragdollBoneTransforms);
  getUpRoutine_ = startRoutine(ResettingBonesBehaviour());
  other.getUpRoutine_ = other.startRoutine(other.ResettingBonesBehaviour());
  other.isShooted = false;
  if (other.anim) other.anim->setBool("onRope", false);
  if (anim) anim->setBool("onRope", false);
  for (Stickmans* s : {&other, this})
    if (Rigidbody* rb = s->body()) {
      rb->setKinematic(true);
      rb->setMass(kTiedMass);
    }
  for (Stickmans* s : {this, &other})
    if (Outline* h = s->hoverOutline()) h->setHighlighted(false);
  for (Stickmans* s : {this, &other})
    if (Outline* b = s->bodyOutline()) b->setHighlighted(true);
  for (Stickmans* s : {this, &other}) {
    if (s->rend) s->rend->object().setLayer(kAimableLayer);
    s->hide = false;
  }
}

void Stickmans::onPhysicalContact(const Contact& contact) {
  SceneObject* touched = contact.other.get();
  Stickmans* other = touched ? touched->getComponent<Stickmans>() : nullptr;
  if (!other) return;
  // The second half of a merge whose first half has run: the partner may already be back from
  // the pool as the successor, with clear merge state.
  if (mergingWith_ && mergingWith_.get() == touched) {
    mergingWith_ = nullptr;
    MergeWith(*other, contact, false);
    return;
  }
  // Only the two ends of one rope act on each other.
  bool tiedToIt = connectedObject.get() == touched && other->connectedObject.get() == &object();
  if (canMerge) {
    if (other->canMerge && tiedToIt) {
      other->mergingWith_ = &object();
      MergeWith(*other, contact, true);
    }
    return;
  }
  if (isShooted && other->isShooted && tiedToIt) BumpWith(*other);
}

void Stickmans::MergeWith(Stickmans& other, const Contact& contact, bool firstOfPair) {
  World& w = world();
  GameManager* gm = GameManager::instance.get();

  // Both contact handlers of a pair come here. The second cannot tell by its partner being
  // switched off: the pool may already have handed the partner out again as the successor.
  // One sound per pair, rising with the stage: two semitones a step.
  if (firstOfPair) engine::audio::play(w, "merge", 2.f * float(mergeCount));

  // Normal time again: the slow motion of the tie ends with its merge. The close-up is let go,
  // and ends once it has been seen.
  if (VirtualCameras* v = VirtualCameras::scr.get()) v->ReleaseMergeCam();
  SetSlowMotion(w, false);

  ParticleSystem* vfx = gm ? gm->mergeVFX.get() : nullptr;
  if (vfx) {
    if (rend && rend->sharedMaterial())
      if (auto* recolour = vfx->object().getComponent<VFXColor>())
        recolour->ChangeColor(rend->sharedMaterial()->getColor("_SColor"));
    vfx->object().setActive(true);
  }

  object().setActive(false);
  isShooted = false;
  other.isShooted = false;
  if (gm) {
    auto& list = gm->stickmanList;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const Ref<Stickmans>& r) { return r.get() == this; }),
               list.end());
  }

  // The successor. The pool may hand out this very stickman again (it was just switched off);
  // from here on `this` is then the new stickman.
  int limit = LevelSettings::scr ? LevelSettings::scr->mergePopAmount : 0;
  Stickmans* successor = nullptr;
  if (gm && gm->mergeBigger && mergeCount < limit)
    if (StickmanPool* pool = StickmanPool::SharedInstance.get()) {
      Vec3 at = contact.points.empty() ? transform().position() : contact.points.front().point;
      successor = pool->Spawn(at, stickmanType, mergeCount, *this, other);
    }

  // The burst plays once a pair, in the colour of the stickman it gives (or of the pair when
  // it only pops); the second handler replays it only if it is the one that spawned.
  if (vfx && (firstOfPair || successor)) {
    if (successor && successor->rend && successor->rend->sharedMaterial())
      if (auto* recolour = vfx->object().getComponent<VFXColor>())
        recolour->ChangeColor(successor->rend->sharedMaterial()->getColor("_SColor"));
    // Placed, then played: a burst emits where its object stands when it starts.
    vfx->transform().setPosition((transform().position() + other.transform().position()) * 0.5f + Vec3(0, 1, 0));
    vfx->play();
  }
  if (successor) {
    int k = int(successor->stickmanType);
    if (k >= 0 && k < int(successor->types.size()) && successor->types[std::size_t(k)])
      PopIn(*successor->types[std::size_t(k)]);
  }
  if (firstOfPair) ShakeCamera(w, kMergeShakeAmplitude, kMergeShakeSeconds);
  for (Stickmans* s : {&other, this})
    if (Rigidbody* rb = s->body()) rb->setMass(kTiedMass);

  if (gm && gm->stickmanList.empty()) {
    auto& save = StandardAssets::SA::SaveData;
    int blobEv = save ? save->currentBlobEv : 0;
    if (limit > 5 || limit != blobEv) {
      callAfter(kEndLevelDelay, [this] { EndLevel(); });
    } else {
      save->currentBlobEv = limit + 1;
      callAfter(kRevealDelay, [this] { EndLevel(); });
      std::size_t stage = std::size_t(save->currentBlobEv - 3);
      if (stage < gm->blobSpriteList.size() && gm->blobSpriteList[stage]) {
        // The revealed stickman in the colour its type wears in play: its body in 3D, turning,
        // in the picture's frame above the picture's ground shadow. The flat figure is kept
        // only when the body cannot be shown.
        SceneObject& picture = *gm->blobSpriteList[stage];
        std::size_t type = stage + 1;
        std::shared_ptr<Material> skin = type < rends.size() && rends[type] ? rends[type]->sharedMaterial() : nullptr;
        if (skin) StandardAssets::tintFigure(picture, skin->getColor("_SColor"));
        picture.setActive(true);
        if (RevealFigure::Show(w, StickmanType(type), skin, picture))
          for (engine::Transform* part : picture.transform().children())
            if (part->object().name().find("Shadow") == std::string::npos) part->object().setActive(false);
      }
      if (gm->blobCanvas) gm->blobCanvas->setActive(true);
      // Its title is the praise now: the word of the merge before would sit on it.
      StandardAssets::FeedbackScript::StopText();
      engine::audio::play(w, "reveal");
    }
  }

  // A praise word, unless the reveal of a new stage is up (see above).
  if (!(gm && gm->blobCanvas && gm->blobCanvas->activeSelf()))
    StandardAssets::FeedbackScript::StartText(StandardAssets::FeedbackScript::ColorType::White, 1, 8);

  if (Outline* h = hoverOutline()) h->setHighlighted(false);
  if (Outline* b = bodyOutline()) b->setHighlighted(true);
  if (Outline* b = other.bodyOutline()) b->setHighlighted(true);
  if (Outline* h = other.hoverOutline()) h->setHighlighted(false);

  for (Stickmans* s : {this, &other}) {
    if (s->rend) s->rend->object().setLayer(kAimableLayer);
    s->hide = false;
  }
}

void Stickmans::EndLevel() {
  using StandardAssets::SA;
  GameManager* gm = GameManager::instance.get();
  if (gm && gm->blobCanvas) gm->blobCanvas->setActive(false);
  // The reward belongs to a won game: with no game running (or one already ended) nothing
  // is paid twice or for nothing.
  bool running = SA::IsGame();
  SA::EndGame(true, 0, false, true);
  if (!running) {
    Log::warning("Stickmans: the level ended with no game running; no reward is paid", &object());
    return;
  }
  int reward = Reward(SA::GetLevel());
  if (!SA::SaveData) SA::SaveData = std::make_shared<StandardAssets::SaveData>();
  SA::SaveData->coins = StandardAssets::saturatingAdd(SA::SaveData->coins, reward);
  if (gm && gm->earnAmount) gm->earnAmount->text = std::to_string(reward);
  SA::Save();
  if (gm && gm->object().activeInHierarchy()) {
    // The counter catches up with the new total as the shower's coins land in it.
    if (auto* counter = gm->coinCounter()) counter->withhold(reward);
    gm->startRoutine(gm->spawnMoney());
  }
}

void registerStickmen(World& world) {
  world.registry().add<Stickmans>();
  nameLayers(world);  // the bodies' files name them
}

}  // namespace gameplay
