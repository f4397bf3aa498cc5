// Physics costs: one aim ray cast in an arena of 50 colliders (target: at most 2 us), and one
// 60 fps frame of a level in play: sixteen capsule stickmen wandering as navigation agents,
// two more tied by a shrinking rope, and two 11-bone rag-dolls, with physics steps, crowd
// update and rope (target: at most 0.5 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/navigation/navigation.h"
#include "engine/packages/rope/rope.h"
#include "engine/physics/physics.h"

namespace {

using namespace engine;

SceneObject& staticBox(World& w, const char* name, Vec3 pos, Vec3 size, int layer) {
  SceneObject& o = w.createObject(name);
  o.transform().setPosition(pos);
  o.setLayer(layer);
  o.addComponent<BoxCollider>().setSize(size);
  return o;
}

// A stickman: kinematic capsule body on layer 3 with an aim collider on layer 10.
SceneObject& stickman(World& w, Vec3 at, bool kinematic) {
  SceneObject& o = w.createObject("Stickman");
  // The root sits 1 above the given point because the capsule is 2 high and centred on it: given y
  // 0, it spans y 0 to 2 and stands on the ground.
  o.transform().setPosition(at + Vec3(0, 1, 0));
  auto& rb = o.addComponent<Rigidbody>();
  rb.setKinematic(kinematic);
  rb.setMass(0.1f);
  // Without this a non-kinematic stickman could topple when the rope pulls it.
  rb.setFreezeRotation(true);
  // The colliders sit on child objects because each needs a layer of its own, while the one
  // Rigidbody stays on the root.
  SceneObject& rend = w.createObject("Rend", &o);
  rend.setLayer(3);
  auto& cap = rend.addComponent<CapsuleCollider>();
  cap.setRadius(0.4f);
  cap.setHeight(2);
  SceneObject& aim = w.createObject("Aim", &o);
  aim.setLayer(10);
  auto& s = aim.addComponent<SphereCollider>();
  s.setRadius(0.8f);
  s.setTrigger(true);
  return o;
}

// The arena: ground, four walls, twelve crates (layer 7), sixteen stickmen of two colliders
// each, one more prop: 50 colliders.
void buildArena(World& w, int stickmen = 16) {
  staticBox(w, "Ground", {0, -0.5f, 0}, {30, 1, 30}, 0);
  staticBox(w, "WallN", {0, 1, 15}, {30, 2, 1}, 0);
  staticBox(w, "WallS", {0, 1, -15}, {30, 2, 1}, 0);
  staticBox(w, "WallE", {15, 1, 0}, {1, 2, 30}, 0);
  staticBox(w, "WallW", {-15, 1, 0}, {1, 2, 30}, 0);
  for (int i = 0; i < 12; ++i) {
    // 0.5236 is about 2 pi / 12, so the twelve crates stand 30 degrees apart on a circle of radius
    // 10, outside the stickmen's circle of radius 6.
    float a = float(i) * 0.5236f;
    staticBox(w, "Crate", {10 * std::cos(a), 0.5f, 10 * std::sin(a)}, {1, 1, 1}, 7);
  }
  for (int i = 0; i < stickmen; ++i) {
    // The step is about 2 pi / 16 and does not follow the parameter: sixteen stickmen close the
    // circle, fewer leave a gap, and a seventeenth would land on the first.
    float a = float(i) * 0.3927f;
    stickman(w, {6 * std::cos(a), 0, 6 * std::sin(a)}, true);
  }
  staticBox(w, "Gun", {0, 0.5f, -12}, {1, 1, 1}, 0);
}

void BM_PhysicsRaycastArena50(benchmark::State& state) {
  World world;
  registerPhysics(world);
  buildArena(world);
  world.step(1.f / 60.f);
  auto* physics = world.system<PhysicsWorld>();
  std::vector<Vec3> dirs;
  for (int i = 0; i < 64; ++i) {
    float a = float(i) * 0.0982f;
    // Each direction runs from the ray origin (0, 6, -12) to a ground point on the stickmen's
    // circle: (6 cos a, 0, 6 sin a) minus the origin gives these components. With 64 steps to the
    // turn against 16 stickmen, every fourth ray aims at a stickman's foot point and the rest pass
    // between.
    dirs.push_back(glm::normalize(Vec3(6 * std::cos(a), -6, 6 * std::sin(a) + 12)));
  }
  std::size_t k = 0, hits = 0;
  for (auto _ : state) {
    // The mask 63 wraps the index and works because the number of directions, 64, is a power of
    // two; change both together. The final 8 is 1 << 3, the bit of layer 3, where the stickmen's
    // capsules are.
    auto hit = physics->raycast({0, 6, -12}, dirs[k++ & 63], kInfiniteDistance, 8);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hitRate"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_PhysicsRaycastArena50);

// Keeps a plain pointer to the root bone, enough to drop the rag-doll again later; the World that
// created the object must outlive it.
struct Ragdoll {
  SceneObject* hips = nullptr;
};

// Builds the bones in table order. A parent index must name an earlier row, since it is looked up
// among the bones already made. Offsets add up along the chain: with the hips at y 2 the spine is
// at 2.35, the chest at 2.7 and the head at 3.1.
Ragdoll buildRagdoll(World& world, Vec3 at) {
  struct Bone {
    const char* name;
    int parent;
    Vec3 local;
  };
  const Bone bones[] = {{"Hips", -1, {0, 0, 0}},           {"Spine", 0, {0, 0.35f, 0}},
                        {"Chest", 1, {0, 0.35f, 0}},       {"Head", 2, {0, 0.4f, 0}},
                        {"UpperArmL", 2, {-0.3f, 0.2f, 0}}, {"LowerArmL", 4, {-0.35f, 0, 0}},
                        {"UpperArmR", 2, {0.3f, 0.2f, 0}},  {"LowerArmR", 6, {0.35f, 0, 0}},
                        {"UpperLegL", 0, {-0.15f, -0.1f, 0}}, {"LowerLegL", 8, {0, -0.45f, 0}},
                        {"UpperLegR", 0, {0.15f, -0.1f, 0}}};
  std::vector<SceneObject*> made;
  for (const Bone& b : bones) {
    SceneObject* parent = b.parent < 0 ? nullptr : made[std::size_t(b.parent)];
    SceneObject& o = world.createObject(b.name, parent);
    o.setLayer(8);
    if (!parent) o.transform().setPosition(at);
    else o.transform().setLocalPosition(b.local);
    auto& cap = o.addComponent<CapsuleCollider>();
    cap.setRadius(0.08f);
    cap.setHeight(0.3f);
    o.addComponent<Rigidbody>();
    if (parent) {
      auto& j = o.addComponent<CharacterJoint>();
      // The parent's Rigidbody already exists here, because its row was finished in an earlier
      // pass.
      j.connectedBody = parent->getComponent<Rigidbody>();
      j.axis = {0, 1, 0};
    }
    made.push_back(&o);
  }
  return {made[0]};
}

void BM_PhysicsFrameStickmenRagdollsRope(benchmark::State& state) {
  World world;
  registerPhysics(world);
  registerRope(world);
  registerNavigation(world);
  buildArena(world, 16);  // sixteen wandering, and two more tied by the rope
  NavMesh& nav = *world.system<NavMesh>();
  NavMeshBuildInput floor;
  floor.addBox({0, -0.5f, 0}, {30, 1, 30});
  for (int i = 0; i < 12; ++i) {
    // Same angles, radius and size as the crates of buildArena, so that the mesh is blocked where
    // the crates stand; change the two together.
    float a = float(i) * 0.5236f;
    floor.addObstacle({10 * std::cos(a), 0.5f, 10 * std::sin(a)}, {1, 1, 1}, identityRotation());
  }
  nav.build(floor);
  std::vector<NavMeshAgent*> walkers;
  // This must run before the tied pair is created: those two are also root objects named
  // "Stickman" and would otherwise get agents as well.
  for (auto* o : world.rootObjects())
    if (o->name() == "Stickman") {
      auto& agent = o->addComponent<NavMeshAgent>();
      agent.radius = 0.4f;
      agent.speed = 2.5f;
      // Matches the height of 1 at which stickman() puts the root above the ground.
      agent.baseOffset = 1;
      walkers.push_back(&agent);
    }
  // Not kinematic, so that the rope can drag the two together.
  SceneObject& a = stickman(world, {-3, 0, 3}, false);
  SceneObject& b = stickman(world, {3, 0, 3}, false);
  Ragdoll r1 = buildRagdoll(world, {-4, 2, -4});
  Ragdoll r2 = buildRagdoll(world, {4, 2, -4});

  SceneObject& solverObject = world.createObject("Solver");
  solverObject.addComponent<RopeSolver>();
  SceneObject& ropeObject = world.createObject("Rope", &solverObject);
  auto& att1 = ropeObject.addComponent<ParticleAttachment>();
  auto& att2 = ropeObject.addComponent<ParticleAttachment>();
  auto& rope = ropeObject.addComponent<Rope>();
  auto& cursor = ropeObject.addComponent<RopeCursor>();
  // Puts the pair back 6 apart and gives the rope a fresh straight blueprint between them. The
  // rope object is moved first because the blueprint's ends are in its local space: centred at (0,
  // 1, 3) with no turn, they come out at (-3, 0, 0) and (3, 0, 0). The particle groups must come
  // from the same blueprint that the rope was given.
  auto tie = [&] {
    a.transform().setPosition({-3, 1, 3});
    b.transform().setPosition({3, 1, 3});
    Vec3 ps = a.transform().position(), pe = b.transform().position();
    ropeObject.transform().setPosition((ps + pe) * 0.5f);
    ropeObject.transform().setRotation(fromToRotation({1, 0, 0}, pe - ps));
    auto bp = RopeBlueprint::straight(ropeObject.transform().inverseTransformPoint(ps),
                                      ropeObject.transform().inverseTransformPoint(pe));
    att1.setAttachmentType(AttachmentType::Dynamic);
    att2.setAttachmentType(AttachmentType::Dynamic);
    rope.setBlueprint(bp);
    att1.setTarget(&a);
    att2.setTarget(&b);
    att1.setParticleGroup(bp->group(0));
    att2.setParticleGroup(bp->group(1));
  };
  tie();
  auto* physics = world.system<PhysicsWorld>();
  long frame = 0;
  for (auto _ : state) {
    // Every two seconds: the pair is tied again and the rag-dolls are dropped again, so
    // that nothing falls asleep.
    if (++frame % 120 == 0) {
      tie();
      r1.hips->transform().setPosition({-4, 2, -4});
      r2.hips->transform().setPosition({4, 2, -4});
    }
    // The wanderers walk (kinematic bodies moved by their agents), each to a new point
    // whenever it arrives.
    for (NavMeshAgent* agent : walkers)
      if (!agent->pathPending() && agent->remainingDistance() <= 0.1f) {
        Vec3 p = agent->transform().position() + world.random().insideUnitSphere() * 8.f;
        // The random point may lie above or below the floor, so it is moved to the mesh first. If
        // no mesh point is found, the agent keeps its old destination and tries again next frame.
        if (auto hit = nav.samplePosition(p, 8.f)) agent->setDestination(hit->position);
      }
    float len = rope.calculateLength();
    // Goes half of the way from the current length to that length divided by 1.2, which is a
    // factor of 11/12 a frame: a length of 6 aims at 5 and is set to 5.5. It starts from the
    // measured length, so a rope held taut by its bodies shrinks more slowly.
    cursor.changeLength(len + (len / 1.2f - len) * 0.5f);
    world.step(1.f / 60.f);
  }
  // No step is taken before the timed loop, so both counts cover the same frames.
  state.counters["steps/frame"] = double(physics->stepCount()) / double(frame);
  state.counters["bodies"] = physics->bodyCount();
  state.counters["agents"] = double(nav.crowdSize());
}
BENCHMARK(BM_PhysicsFrameStickmenRagdollsRope)->Unit(benchmark::kMicrosecond);

// The rope's share: the same tie alone (two bodies on a ground), rope included, against the
// same scene without the rope.
void BM_PhysicsFrameTiedPair(benchmark::State& state) {
  const bool withRope = state.range(0) != 0;
  World world;
  registerPhysics(world);
  registerRope(world);
  staticBox(world, "Ground", {0, -0.5f, 0}, {30, 1, 30}, 0);
  SceneObject& a = stickman(world, {-3, 0, 0}, false);
  SceneObject& b = stickman(world, {3, 0, 0}, false);
  SceneObject& solverObject = world.createObject("Solver");
  solverObject.addComponent<RopeSolver>();
  SceneObject& ropeObject = world.createObject("Rope", &solverObject);
  ropeObject.transform().setPosition({0, 1, 0});
  auto& att1 = ropeObject.addComponent<ParticleAttachment>();
  auto& att2 = ropeObject.addComponent<ParticleAttachment>();
  auto& rope = ropeObject.addComponent<Rope>();
  // The ends are local to the rope object at (0, 1, 0), which puts them at the centres of the two
  // bodies.
  auto bp = RopeBlueprint::straight({-3, 0, 0}, {3, 0, 0});
  att1.setAttachmentType(AttachmentType::Dynamic);
  att2.setAttachmentType(AttachmentType::Dynamic);
  rope.setBlueprint(bp);
  att1.setTarget(&a);
  att2.setTarget(&b);
  att1.setParticleGroup(bp->group(0));
  att2.setParticleGroup(bp->group(1));
  // Only the rope object is switched off; both variants build the same objects and run the same
  // loop body, so the difference between them is the rope's work.
  if (!withRope) ropeObject.setActive(false);
  long frame = 0;
  for (auto _ : state) {
    if (++frame % 60 == 0) {
      a.transform().setPosition({-3, 1, 0});
      b.transform().setPosition({3, 1, 0});
      // Once every 60 frames the rest length returns to 6, the distance between the bodies just
      // put back at x -3 and 3.
      rope.setRestLength(6);
    }
    float len = rope.calculateLength();
    // The same 11/12 shrink per frame as in the full scene, set on the rope directly instead of
    // through a cursor.
    rope.setRestLength(len * 11 / 12.f);
    world.step(1.f / 60.f);
  }
  state.counters["particles"] = rope.particleCount();
}
// Argument 0 runs without the rope and 1 with it.
BENCHMARK(BM_PhysicsFrameTiedPair)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
