// One whole headless frame of a shipped level in play, next to the same bodies, shapes, joints
// and agents in a bare Bullet world and a bare DetourCrowd.
//
// BM_LevelFrame: level 8 (three crates, stickmen of three body types) loaded through the game
// scene as the executable loads it, the play button tapped, the stickmen wandering (see
// level_in_play.h). Two pairs of stickmen are played with again and again: rope-balls fired at
// the first pair, of two body types, tie it (the rope shortens and drags them together until
// they bump), and when it is tied the second pair is bumped (both fall as rag-dolls and get up). The timed frames are those
// with the first pair on its rope and the second getting up; the frames in between run untimed.
// BM_LibrariesOnly: at such a frame the live Bullet bodies, their shapes, joints, masses and
// filters are copied into a bare btDiscreteDynamicsWorld, and the same agents into a bare dtCrowd
// on the same navigation mesh, with the game's avoidance sampling. Each frame the libraries are
// asked what the game asked of them in the same frame of its own play, recorded frame by frame
// after the copy: a wanderer's new destination (the nearest mesh point and a move target) on the
// frame the game picked it, and every other change of what the game's crowd holds for the agent
// (a still velocity once it reaches the end of its path, where the game's wanderers wait before
// picking the next; no target; a move target again), a frame later, as the game makes those
// after its crowd has stepped; the crowd steps, the
// wanderers' kinematic bodies follow their agents when they moved, the tied pair is pulled
// together, Bullet takes the same fixed step with the game's pair rules (no pair at all between
// two static or kinematic bodies, no narrow phase between one stickman's own parts nor between
// layers that do not meet), the aim ray is cast, the dynamic bodies are read back and the contacts walked;
// the bones of the stickmen getting up are set to the poses the game gave them frame by frame,
// and every other kinematic body (a walking stickman's animated hips bone) moved where the game
// moved it.
// It is copied afresh from the game every 30 frames (the time a rag-doll takes to get up; its
// first three frames, which make the new world's pairs and contact caches, untimed), so both see
// the same scene over the run. Agents the game enables during those frames (a rag-doll that has
// got up) join the bare crowd at the next copy.
// The /N forms put N stickmen in the same field.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/knotmerge.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/navigation/navigation.h"
#include "engine/navigation/navmesh_build.h"
#include "engine/physics/backend.h"
#include "engine/physics/physics.h"
#include "engine/ui/rect_transform.h"
#include "framework/sa.h"
#include "framework/save_data.h"
#include "gameplay/camera_control.h"
#include "gameplay/crate.h"
#include "gameplay/game_manager.h"
#include "gameplay/pools.h"
#include "gameplay/projectile.h"
#include "gameplay/shoot.h"
#include "gameplay/stickmans.h"
#include "level_in_play.h"

namespace {

using namespace engine;
using bench::LevelInPlay;
using bench::kFrame;
using gameplay::Stickmans;

// The timed frames alone, out of line so that a profiler can collect them by name
// (valgrind --tool=callgrind --toggle-collect='*timedFrame*').
[[gnu::noinline]] void timedFrame(LevelInPlay& run) { run.step(); }

void runLevelFrames(benchmark::State& state, int stickmen) {
  LogCapture quiet;  // the game's log lines are not the benchmark's output
  LevelInPlay run(stickmen);
  if (!run.error().empty()) return state.SkipWithError(run.error().c_str());
  long manifolds = 0, pairs = 0, frames = 0, walking = 0;
  // What the frame just stepped left: counted while the timer stands.
  auto count = [&] {
    const btDiscreteDynamicsWorld& bullet = physicsOf(run.world())->bulletWorld();
    manifolds += bullet.getDispatcher()->getNumManifolds();
    pairs += bullet.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs();
    walking += run.walkingAgents();
    ++frames;
  };
  bool stepped = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (stepped) count();
    bool ok = run.reachMeasuredState();
    state.ResumeTiming();
    if (!ok) return state.SkipWithError("the tied and bumped pairs never overlapped");
    timedFrame(run);
    stepped = true;
  }
  if (stepped) count();
  state.counters["stickmen"] = double(run.stickmanCount());
  if (frames) {
    state.counters["manifolds"] = double(manifolds) / double(frames);
    state.counters["pairs"] = double(pairs) / double(frames);
    state.counters["walkingAgents"] = double(walking) / double(frames);
  }
  state.counters["bulletObjects"] = physicsOf(run.world())->bulletWorld().getNumCollisionObjects();
}

void BM_LevelFrame(benchmark::State& state) { runLevelFrames(state, 0); }
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

void BM_LevelFrameStickmen(benchmark::State& state) { runLevelFrames(state, int(state.range(0))); }
BENCHMARK(BM_LevelFrameStickmen)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// ---- the same in bare Bullet and DetourCrowd

// The physics world marks a trigger's shape in its user index (bit 8 above the layer).
bool isTrigger(const btCollisionShape* s) { return s->getUserIndex() >= 0 && (s->getUserIndex() & (1 << 8)); }

btCollisionShape* copyShape(const btCollisionShape* s, std::vector<std::unique_ptr<btCollisionShape>>& owned,
                            btTransform* offset) {
  btCollisionShape* out = nullptr;
  switch (s->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
      out = new btBoxShape(static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin());
      break;
    case SPHERE_SHAPE_PROXYTYPE:
      out = new btSphereShape(static_cast<const btSphereShape*>(s)->getRadius());
      break;
    case CAPSULE_SHAPE_PROXYTYPE: {
      auto* c = static_cast<const btCapsuleShape*>(s);
      float r = c->getRadius(), h = 2 * c->getHalfHeight();
      int up = c->getUpAxis();
      out = up == 0 ? static_cast<btCollisionShape*>(new btCapsuleShapeX(r, h))
            : up == 2 ? static_cast<btCollisionShape*>(new btCapsuleShapeZ(r, h))
                      : static_cast<btCollisionShape*>(new btCapsuleShape(r, h));
      break;
    }
    case COMPOUND_SHAPE_PROXYTYPE: {
      auto* c = static_cast<const btCompoundShape*>(s);
      // Triggers only answer ray casts here; a bare world would keep them out of its bodies.
      std::vector<int> solid;
      for (int i = 0; i < c->getNumChildShapes(); ++i)
        if (!isTrigger(c->getChildShape(i))) solid.push_back(i);
      if (solid.empty()) return nullptr;
      if (solid.size() == 1 && offset) {
        // One shape: used directly, its offset folded into the body's placement.
        *offset = c->getChildTransform(solid[0]);
        return copyShape(c->getChildShape(solid[0]), owned, nullptr);
      }
      auto* compound = new btCompoundShape(true, int(solid.size()));
      owned.emplace_back(compound);
      for (int i : solid) compound->addChildShape(c->getChildTransform(i), copyShape(c->getChildShape(i), owned, nullptr));
      return compound;
    }
    default:
      return nullptr;
  }
  // The collider's layer and the layers it meets, as the game keeps them on its shapes.
  out->setUserIndex(s->getUserIndex());
  out->setUserIndex2(s->getUserIndex2());
  owned.emplace_back(out);
  return out;
}

// The game's layer matrix between two colliders (a shape's user index is its layer, -1 for
// none; its second user index the mask of layers it meets). Between the children of compound
// shapes Bullet asks the game's own child-pair callback, which applies the same matrix.
bool layersMeet(const btCollisionShape* a, const btCollisionShape* b) {
  int ia = a->getUserIndex(), ib = b->getUserIndex();
  if (ia < 0 || ib < 0) return true;
  return (std::uint32_t(a->getUserIndex2()) >> (ib & 0xff)) & 1u;
}

// Pairs of one stickman (its body and its own bones) never collide, as in the game; nor do two
// bodies that are both static or kinematic, which, as in the game, never make a pair at all.
struct SameFigureFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
    if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) || !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
      return false;
    auto* oa = static_cast<btCollisionObject*>(a->m_clientObject);
    auto* ob = static_cast<btCollisionObject*>(b->m_clientObject);
    if (oa->isStaticOrKinematicObject() && ob->isStaticOrKinematicObject()) return false;
    int fa = oa->getUserIndex(), fb = ob->getUserIndex();
    return fa < 0 || fa != fb;
  }
};

// As in the game, no narrow phase between two single colliders whose layers do not meet.
struct LayersDispatcher : btCollisionDispatcher {
  using btCollisionDispatcher::btCollisionDispatcher;
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
    const btCollisionShape* sa = a->getCollisionShape();
    const btCollisionShape* sb = b->getCollisionShape();
    if (!sa->isCompound() && !sb->isCompound() && !layersMeet(sa, sb)) return false;
    return btCollisionDispatcher::needsCollision(a, b);
  }
};

class BareLevel {
 public:
  // A copy of what the game has live now.
  explicit BareLevel(LevelInPlay& game) {
    world_ = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher_, &broadphase_, &solver_, &config_);
    world_->getPairCache()->setOverlapFilterCallback(&filter_);
    world_->setForceUpdateAllAabbs(false);
    World& w = game.world();
    const btDiscreteDynamicsWorld& src = physicsOf(w)->bulletWorld();
    world_->setGravity(src.getGravity());
    std::map<const btCollisionObject*, btRigidBody*> copies;
    std::map<const SceneObject*, int> figures;
    const btCollisionObjectArray& objects = src.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
      const btRigidBody* from = btRigidBody::upcast(objects[i]);
      if (!from) continue;
      bool constrained = from->getNumConstraintRefs() > 0;
      bool dynamic = !from->isStaticOrKinematicObject();
      btTransform offset = btTransform::getIdentity();
      btCollisionShape* shape = copyShape(from->getCollisionShape(), shapes_, &offset);
      if (!shape) {
        if (!dynamic && !constrained) continue;  // nothing to collide with and nothing to hold
        shape = &empty_;
      }
      float invMass = from->getInvMass();
      btVector3 inertia(0, 0, 0);
      if (invMass > 0) {
        const btVector3& inv = from->getInvInertiaDiagLocal();
        inertia.setValue(inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0, inv.z() > 0 ? 1 / inv.z() : 0);
      }
      btRigidBody::btRigidBodyConstructionInfo info(invMass > 0 ? 1 / invMass : 0, nullptr, shape, inertia);
      info.m_startWorldTransform = from->getWorldTransform() * offset;
      info.m_friction = from->getFriction();
      info.m_restitution = from->getRestitution();
      info.m_linearDamping = from->getLinearDamping();
      info.m_angularDamping = from->getAngularDamping();
      auto body = std::make_unique<btRigidBody>(info);
      body->setCollisionFlags(from->getCollisionFlags());
      body->setLinearFactor(from->getLinearFactor());
      body->setAngularFactor(from->getAngularFactor());
      body->setLinearVelocity(from->getLinearVelocity());
      body->setAngularVelocity(from->getAngularVelocity());
      body->setActivationState(from->getActivationState());
      const btBroadphaseProxy* proxy = from->getBroadphaseHandle();
      world_->addRigidBody(body.get(), proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask);
      body->setGravity(from->getGravity());
      auto* entry = static_cast<const BodyEntry*>(from->getUserPointer());
      const SceneObject* owner = entry ? entry->owner : nullptr;
      body->setUserIndex(-1);
      for (const Transform* t = owner ? &owner->transform() : nullptr; t; t = t->parent())
        if (t->object().getComponent<Stickmans>()) {
          body->setUserIndex(figures.emplace(&t->object(), int(figures.size())).first->second);
          break;
        }
      copies[from] = body.get();
      bool follows = false;
      if (entry && entry->rb && from->isKinematicObject())
        if (auto* agent = owner->getComponent<NavMeshAgent>(); agent && agent->enabled()) {
          followers_.push_back({body.get(), agent, offset, -1});
          follows = true;
        }
      for (Stickmans* t : game.tied())
        if (owner == &t->object()) pulled_.push_back(body.get());
      // The bones of a stickman getting up are posed by its routine, not left to fall.
      if (dynamic && owner && entry->rb)
        for (const Transform* t = owner->transform().parent(); t; t = t->parent())
          if (auto* s = t->object().getComponent<Stickmans>()) {
            if (s->gettingUp()) posed_.push_back({body.get(), owner, offset, {}, false});
            break;
          }
      // Any other kinematic body goes where the game puts it (a walking stickman's hips bone
      // follows its animation).
      if (!follows && owner && entry->rb && from->isKinematicObject())
        posed_.push_back({body.get(), owner, offset, {}, true});
      bodies_.push_back(std::move(body));
    }
    for (int i = 0; i < src.getNumConstraints(); ++i) {
      const btTypedConstraint* c = const_cast<btDiscreteDynamicsWorld&>(src).getConstraint(i);
      btRigidBody* a = copies[&c->getRigidBodyA()];
      btRigidBody* b = copies[&c->getRigidBodyB()];
      if (!a || !b) continue;
      btTypedConstraint* copy = nullptr;
      if (c->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        auto* cone = static_cast<const btConeTwistConstraint*>(c);
        auto* n = new btConeTwistConstraint(*a, *b, cone->getAFrame(), cone->getBFrame());
        n->setLimit(cone->getSwingSpan1(), cone->getSwingSpan2(), cone->getTwistSpan());
        copy = n;
      } else if (c->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        auto* hinge = static_cast<const btHingeConstraint*>(c);
        auto* n = new btHingeConstraint(*a, *b, hinge->getAFrame(), hinge->getBFrame());
        if (hinge->hasLimit()) n->setLimit(hinge->getLowerLimit(), hinge->getUpperLimit());
        copy = n;
      }
      if (!copy) continue;
      bool noCollision = !c->getRigidBodyA().checkCollideWithOverride(&c->getRigidBodyB());
      world_->addConstraint(copy, noCollision);
      constraints_.emplace_back(copy);
    }
    copyCrowd(w);
    if (auto* gm = gameplay::GameManager::instance.get(); gm && gm->shootPoint) {
      Vec3 from = gm->shootPoint->transform().position();
      aimFrom_ = btVector3(from.x, from.y, from.z);
      aimTo_ = aimFrom_ + btVector3(0, -0.2f, 1) * 100.f;
    }
  }
  ~BareLevel() {
    for (auto& c : constraints_) world_->removeConstraint(c.get());
    for (auto& b : bodies_) world_->removeRigidBody(b.get());
    if (crowd_) dtFreeCrowd(crowd_);
    if (query_) dtFreeNavMeshQuery(query_);
    if (mesh_) dtFreeNavMesh(mesh_);
  }

  // What the game asks of the libraries in its next frame (called once per frame to come): the
  // poses it gives the posed bones, and each wanderer's new destination or stop, if any.
  void recordFrame() {
    for (Posed& p : posed_) {
      const Transform& t = p.owner->transform();
      Vec3 o = t.position();
      Quat r = t.rotation();
      p.poses.push_back(btTransform(btQuaternion(r.x, r.y, r.z, r.w), btVector3(o.x, o.y, o.z)) * p.offset);
    }
    for (Follower& f : followers_) {
      Request q;
      q.to = f.recordedTo;
      q.kind = f.requests.empty() ? f.kind : f.requests.back().kind;
      if (const dtCrowdAgent* ca = f.agent->enabled() ? f.agent->crowdAgent() : nullptr) {
        q.newDestination = f.agent->destination() != f.recordedTo;
        q.to = f.agent->destination();
        q.kind = kindOf(*ca);
        q.velocity = Vec3(ca->targetPos[0], ca->targetPos[1], ca->targetPos[2]);
      }
      f.recordedTo = q.to;
      f.requests.push_back(q);
    }
  }
  // One frame: crowd, followers, posed bones, the rope's pull, one fixed step, the aim ray,
  // read-back, contacts.
  void frame() {
    for (Posed& p : posed_)
      if (frame_ < p.poses.size()) {
        if (p.kinematic) {
          // As the game does: a kinematic body is moved only when its pose changed, and Bullet
          // takes its velocity from the move.
          const btTransform& now = p.body->getWorldTransform();
          if (!(now.getOrigin() == p.poses[frame_].getOrigin() && now.getBasis() == p.poses[frame_].getBasis()))
            p.body->setWorldTransform(p.poses[frame_]);
          continue;
        }
        p.body->setWorldTransform(p.poses[frame_]);
        p.body->setInterpolationWorldTransform(p.poses[frame_]);
        p.body->activate(true);
      }
    requestMoves();
    ++frame_;
    crowd_->update(kFrame, nullptr);
    countWalking();
    for (Follower& f : followers_) {
      if (f.crowdIndex < 0) continue;
      const float* p = crowd_->getAgent(f.crowdIndex)->npos;
      btTransform t = f.body->getWorldTransform();
      btVector3 to = btVector3(p[0], p[1] + f.baseOffset, p[2]) + t.getBasis() * f.offset.getOrigin();
      if ((to - t.getOrigin()).length2() <= 1e-10f) continue;  // still: the game leaves it as it is
      t.setOrigin(to);
      f.body->setWorldTransform(t);
    }
    if (pulled_.size() == 2) {
      btVector3 d = pulled_[1]->getCenterOfMassPosition() - pulled_[0]->getCenterOfMassPosition();
      btVector3 pull = d * 2.f;
      pulled_[0]->applyCentralForce(pull);
      pulled_[1]->applyCentralForce(-pull);
      pulled_[0]->activate(true);
      pulled_[1]->activate(true);
    }
    world_->stepSimulation(kFrame, 0, kFrame);
    // The aim ray the shooter casts every frame.
    btCollisionWorld::ClosestRayResultCallback aim(aimFrom_, aimTo_);
    world_->rayTest(aimFrom_, aimTo_, aim);
    benchmark::DoNotOptimize(aim.m_closestHitFraction);
    for (auto& b : bodies_)
      if (!b->isStaticOrKinematicObject()) readBack_ += b->getWorldTransform().getOrigin().x();
    int touching = 0;
    manifolds_ += dispatcher_.getNumManifolds();
    pairs_ += world_->getPairCache()->getNumOverlappingPairs();
    for (int i = 0; i < dispatcher_.getNumManifolds(); ++i) {
      btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
      for (int k = 0; k < m->getNumContacts(); ++k)
        if (m->getContactPoint(k).getDistance() <= 0.01f) {
          ++touching;
          break;
        }
    }
    benchmark::DoNotOptimize(touching);
    benchmark::DoNotOptimize(readBack_);
  }
  int bodyCount() const { return int(bodies_.size()); }
  // Per frame stepped so far: agents walking a path, and the moves asked of the crowd.
  double walkingPerFrame() const { return frame_ ? double(walking_) / double(frame_) : 0; }
  double requestsPerFrame() const { return frame_ ? double(requests_) / double(frame_) : 0; }
  double manifoldsPerFrame() const { return frame_ ? double(manifolds_) / double(frame_) : 0; }
  double pairsPerFrame() const { return frame_ ? double(pairs_) / double(frame_) : 0; }
  int agentCount() const {
    int n = 0;
    for (const Follower& f : followers_) n += f.crowdIndex >= 0 ? 1 : 0;
    return n;
  }

 private:
  // What the game's crowd holds for an agent: no target, a still (or given) velocity, or a move
  // target (asked for, waiting for its path, or walking it).
  enum class Kind { none, velocity, target };
  static Kind kindOf(const dtCrowdAgent& ca) {
    switch (ca.targetState) {
      case DT_CROWDAGENT_TARGET_NONE:
      case DT_CROWDAGENT_TARGET_FAILED:
        return Kind::none;
      case DT_CROWDAGENT_TARGET_VELOCITY:
        return Kind::velocity;
      default:
        return Kind::target;
    }
  }
  // One agent in one frame of the game: a new destination picked by the gameplay in that frame,
  // and what the crowd held for the agent at the frame's end.
  struct Request {
    bool newDestination = false;
    Vec3 to{0};
    Kind kind = Kind::none;
    Vec3 velocity{0};
  };
  struct Follower {
    btRigidBody* body;
    const NavMeshAgent* agent;  // read only while copying and recording
    btTransform offset;
    int crowdIndex;
    float baseOffset = 0;
    Vec3 destination{0};
    float height = 0;
    Kind kind = Kind::none;           // what the bare crowd was last asked for this agent
    Vec3 recordedTo{0};               // the game's destination at the last frame recorded
    std::vector<Request> requests{};  // one a frame
  };

  void copyCrowd(World& w) {
    NavMesh* nav = w.system<NavMesh>();
    auto roots = w.rootObjects();
    auto built = nav_detail::buildNavMesh(nav->collect(roots), nav->settings());
    mesh_ = built.mesh;
    query_ = dtAllocNavMeshQuery();
    query_->init(mesh_, 2048);
    crowd_ = dtAllocCrowd();
    crowd_->init(std::max(nav->settings().maxAgents, int(followers_.size()) + 1), nav->settings().maxAgentRadius, mesh_);
    // The game's crowd samples avoidance velocities more coarsely than Detour's default.
    dtObstacleAvoidanceParams avoid = *crowd_->getObstacleAvoidanceParams(0);
    avoid.velBias = 0.5f;
    avoid.adaptiveDivs = 5;
    avoid.adaptiveRings = 2;
    avoid.adaptiveDepth = 2;
    crowd_->setObstacleAvoidanceParams(0, &avoid);
    for (Follower& f : followers_) {
      const NavMeshAgent& a = *f.agent;
      dtCrowdAgentParams p{};
      p.radius = a.radius;
      p.height = a.height;
      p.maxAcceleration = a.acceleration;
      p.maxSpeed = a.speed;
      p.collisionQueryRange = p.radius * 12.f;
      p.pathOptimizationRange = p.radius * 30.f;
      p.separationWeight = 2.f;
      p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION |
                      DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
      Vec3 at = a.transform().position() - Vec3(0, a.baseOffset, 0);
      float pos[3] = {at.x, at.y, at.z};
      f.baseOffset = a.baseOffset;
      f.crowdIndex = crowd_->addAgent(pos, &p);
      f.height = a.height;
      f.destination = a.destination();
      f.recordedTo = f.destination;
      // The crowd starts where the game's stands: walking to the same destination, held still, or
      // without a target.
      const dtCrowdAgent* ca = a.crowdAgent();
      Request now;
      now.kind = ca ? kindOf(*ca) : Kind::none;
      if (ca) now.velocity = Vec3(ca->targetPos[0], ca->targetPos[1], ca->targetPos[2]);
      if (f.crowdIndex >= 0) ask(f, now);
    }
  }
  // The crowd request the game makes for a destination (the nearest mesh point and a move target
  // there), a velocity, or none.
  void ask(Follower& f, const Request& q) {
    f.kind = q.kind;
    if (q.kind == Kind::none) {
      crowd_->resetMoveTarget(f.crowdIndex);
      return;
    }
    if (q.kind == Kind::velocity) {
      const float v[3] = {q.velocity.x, q.velocity.y, q.velocity.z};
      crowd_->requestMoveVelocity(f.crowdIndex, v);
      return;
    }
    float r = std::max(crowd_->getAgent(f.crowdIndex)->params.radius, 0.1f);
    const float ext[3] = {2.f + 2.f * r, std::max(4.f, 2.f * f.height), 2.f + 2.f * r};
    float dest[3] = {f.destination.x, f.destination.y, f.destination.z}, nearest[3];
    dtPolyRef ref = 0;
    query_->findNearestPoly(dest, ext, crowd_->getFilter(0), &ref, nearest);
    if (ref)
      crowd_->requestMoveTarget(f.crowdIndex, ref, nearest);
    else
      crowd_->resetMoveTarget(f.crowdIndex);
  }
  // The game's requests for this frame, replayed: first what its crowd came to hold at the end of
  // the last frame (an arrival, made after the crowd stepped), then a destination picked in this
  // frame's gameplay, before the crowd steps.
  void requestMoves() {
    for (Follower& f : followers_) {
      if (f.crowdIndex < 0) continue;
      if (frame_ > 0 && frame_ - 1 < f.requests.size()) {
        const Request& last = f.requests[frame_ - 1];
        if (last.kind != f.kind && !(last.kind == Kind::target && last.newDestination)) {
          ++requests_;
          ask(f, last);
        }
      }
      if (frame_ < f.requests.size() && f.requests[frame_].newDestination) {
        const Request& q = f.requests[frame_];
        ++requests_;
        f.destination = q.to;
        Request walk = q;
        walk.kind = Kind::target;
        ask(f, walk);
      }
    }
  }
  // Agents walking a path this frame.
  void countWalking() {
    for (Follower& f : followers_)
      if (f.crowdIndex >= 0 && crowd_->getAgent(f.crowdIndex)->targetState == DT_CROWDAGENT_TARGET_VALID) ++walking_;
  }
  btDefaultCollisionConfiguration config_;
  LayersDispatcher dispatcher_{&config_};
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  SameFigureFilter filter_;
  btEmptyShape empty_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  std::vector<std::unique_ptr<btCollisionShape>> shapes_;
  std::vector<std::unique_ptr<btRigidBody>> bodies_;
  std::vector<std::unique_ptr<btTypedConstraint>> constraints_;
  std::vector<Follower> followers_;
  struct Posed {
    btRigidBody* body;
    const SceneObject* owner;  // read only while recording
    btTransform offset;
    std::vector<btTransform> poses;
    bool kinematic;  // moved to each pose; else a dynamic bone held to it
  };
  std::vector<Posed> posed_;
  std::size_t frame_ = 0;
  long walking_ = 0, requests_ = 0, manifolds_ = 0, pairs_ = 0;
  std::vector<btRigidBody*> pulled_;
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  dtCrowd* crowd_ = nullptr;
  float readBack_ = 0;
  btVector3 aimFrom_{0, 1, 0}, aimTo_{0, 0, 100};
};

constexpr int kBareWarmUp = 3;

[[gnu::noinline]] void timedFrame(BareLevel& bare) { bare.frame(); }

void runBareFrames(benchmark::State& state, int stickmen) {
  LogCapture quiet;
  LevelInPlay game(stickmen);
  if (!game.error().empty()) return state.SkipWithError(game.error().c_str());
  std::unique_ptr<BareLevel> bare;
  int framesLeft = 0, bodies = 0, agents = 0;
  double walking = 0, requests = 0, manifolds = 0, pairs = 0;
  int copies = 0;
  for (auto _ : state) {
    if (framesLeft == 0) {
      state.PauseTiming();
      game.step();  // the next copy is taken at a later moment of play
      bool ok = game.reachMeasuredState();
      if (ok) {
        if (bare) {
          walking += bare->walkingPerFrame();
          requests += bare->requestsPerFrame();
          manifolds += bare->manifoldsPerFrame();
          pairs += bare->pairsPerFrame();
          ++copies;
        }
        bare.reset();
        bare = std::make_unique<BareLevel>(game);
        for (int i = 0; i < 30; ++i) {
          game.step();
          bare->recordFrame();
        }
        // A fresh world's first steps make its pairs and contact caches: not the steady cost.
        for (int i = 0; i < kBareWarmUp; ++i) bare->frame();
        bodies = bare->bodyCount();
        agents = bare->agentCount();
        framesLeft = 30 - kBareWarmUp;
      }
      state.ResumeTiming();
      if (!ok) return state.SkipWithError("the tied and bumped pairs never overlapped");
    }
    timedFrame(*bare);
    --framesLeft;
  }
  state.counters["bulletObjects"] = bodies;
  state.counters["agents"] = agents;
  if (copies) {
    state.counters["walkingAgents"] = walking / copies;
    state.counters["movesPerFrame"] = requests / copies;
    state.counters["manifolds"] = manifolds / copies;
    state.counters["pairs"] = pairs / copies;
  }
}

void BM_LibrariesOnly(benchmark::State& state) { runBareFrames(state, 0); }
BENCHMARK(BM_LibrariesOnly)->Unit(benchmark::kMicrosecond);

void BM_LibrariesOnlyStickmen(benchmark::State& state) { runBareFrames(state, int(state.range(0))); }
BENCHMARK(BM_LibrariesOnlyStickmen)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
