// The rope package on the real world and physics, stepped headless: blueprints, the solver
// rule, attachments that pull bodies, and a shrinking rope that drags two bodies together.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_file.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/packages/rope/rope.h"
#include "engine/physics/physics.h"

using namespace engine;

namespace {

// Builds ropes between scene objects, steps them together with physics, and checks the particles
// and the bodies at the ends. The fixture keeps one solver object; tie() makes a rope with two
// attachments and a cursor and parents it below that solver, without which it is not simulated.
// Tests shorten a rope through its RopeCursor before a step and afterwards read positions,
// velocities or the time a Touch component recorded. The file test builds the same kinds of
// component from JSON in a World of its own.
constexpr float kFrame = 1.f / 60.f;

// An empty list returns true, so this says nothing about how many particles there are.
bool allFinite(const std::vector<Vec3>& ps) {
  for (const Vec3& p : ps)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

// Notes the game time of the first contact with one chosen partner; contacts with anything else,
// such as the ground, are ignored.
struct Touch : Component {
  KM_COMPONENT(Touch)
  Ref<SceneObject> partner;
  // Negative means no contact so far. Tests must check for that before subtracting a start time
  // from it.
  double touchedAt = -1;
  void onPhysicalContact(const Contact& c) override {
    if (touchedAt < 0 && c.other == partner) touchedAt = world().time().time;
  }
};

class RopeTest : public ::testing::Test {
 protected:
  RopeTest() {
    registerPhysics(world);
    registerRope(world);
    physics = world.system<PhysicsWorld>();
    solverObject = &world.createObject("Solver");
    solver = &solverObject->addComponent<RopeSolver>();
  }

  // A stickman-like body: a capsule standing on the ground, its rope ball a child at chest height.
  SceneObject& stickman(const std::string& name, Vec3 at) {
    SceneObject& o = world.createObject(name);
    // The capsule is 2 high and centred on the object, so lifting it by 1 puts its lower end at
    // the given point.
    o.transform().setPosition(at + Vec3(0, 1, 0));
    auto& cap = o.addComponent<CapsuleCollider>();
    cap.setRadius(0.4f);
    cap.setHeight(2);
    auto& rb = o.addComponent<Rigidbody>();
    rb.setMass(0.1f);
    // Keeps the capsule upright when the rope pulls at the ball, which sits above its centre.
    rb.setFreezeRotation(true);
    SceneObject& ball = world.createObject(name + "Ball", &o);
    // The ball has no Rigidbody of its own; a pull on it has to reach the body on its parent.
    ball.transform().setLocalPosition({0, 0.3f, 0});
    return o;
  }

  // Builds a rope between two anchors the way the game's rope tie does.
  Rope& tie(SceneObject& start, SceneObject& end, AttachmentType type = AttachmentType::Dynamic) {
    // Attachments are added start first, so getComponent<ParticleAttachment>() on the rope gives
    // the one at the start.
    SceneObject& r = world.createObject("Rope");
    auto& a1 = r.addComponent<ParticleAttachment>();
    auto& a2 = r.addComponent<ParticleAttachment>();
    auto& rope = r.addComponent<Rope>();
    Vec3 ps = start.transform().position(), pe = end.transform().position();
    // Position and rotation must be set before the blueprint is made, as its control points are in
    // the rope's local space. Anchors at (1, 0, 2) and (1, 0, 6) put the rope at (1, 0, 4) with
    // local x along world z, so the points become (-2, 0, 0) and (2, 0, 0).
    r.transform().setPosition((ps + pe) * 0.5f);
    r.transform().setRotation(fromToRotation({1, 0, 0}, pe - ps));
    auto bp = RopeBlueprint::straight(r.transform().inverseTransformPoint(ps), r.transform().inverseTransformPoint(pe));
    r.addComponent<RopeCursor>();
    a1.setAttachmentType(type);
    a2.setAttachmentType(type);
    rope.setBlueprint(bp);
    a1.setTarget(&start);
    a2.setTarget(&end);
    // Group 0 belongs to the first control point and group 1 to the last, so each attachment holds
    // the rope's end at its own target.
    a1.setParticleGroup(bp->group(0));
    a2.setParticleGroup(bp->group(1));
    r.transform().setParent(&solverObject->transform(), true);
    return rope;
  }

  void ground() {
    SceneObject& g = world.createObject("Ground");
    // Half of the box's height of 1 below zero, so its top is at y = 0 where the stickmen stand.
    g.transform().setPosition({0, -0.5f, 0});
    g.addComponent<BoxCollider>().setSize({60, 1, 60});
  }

  World world;
  PhysicsWorld* physics = nullptr;
  SceneObject* solverObject = nullptr;
  RopeSolver* solver = nullptr;
};

TEST_F(RopeTest, BlueprintLaysEvenParticlesAndOneGroupPerControlPoint) {
  auto bp = std::make_shared<RopeBlueprint>();
  // Particles per unit of length: 4 units give 16 gaps of 0.25 and so 17 particles.
  bp->resolution = 4;
  bp->addControlPoint({-2, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.1f, 0.1f, 1, 0xFFFF0001u, Color::white(), "start");
  bp->addControlPoint({2, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.1f, 0.1f, 1, 0xFFFF0001u, Color::white(), "end");
  bp->generate();
  EXPECT_EQ(bp->particleCount(), 0);  // nothing published yet
  // generate() works from published control points, so it has to run again after this call to lay
  // any particles.
  bp->publishChanges();
  bp->generate();
  ASSERT_EQ(bp->particleCount(), 17);
  EXPECT_NEAR(bp->restLength(), 4.f, 1e-3f);
  for (int i = 0; i < bp->particleCount(); ++i) {
    EXPECT_NEAR(bp->restPositions()[std::size_t(i)].x, -2.f + 0.25f * float(i), 2e-3f);
    // The inverse of the mass of 0.1 given to both control points.
    EXPECT_NEAR(bp->invMasses()[std::size_t(i)], 10.f, 1e-3f);
  }
  ASSERT_EQ(bp->groupCount(), 2);
  EXPECT_EQ(bp->group(0)->name, "start");
  EXPECT_EQ(bp->group(0)->particleIndices, std::vector<int>{0});
  EXPECT_EQ(bp->group(1)->particleIndices, std::vector<int>{16});
  // An index past the last group gives null.
  EXPECT_EQ(bp->group(2), nullptr);
}

TEST_F(RopeTest, AnchorsFourApartGiveARopeAlongItsLocalX) {
  SceneObject& a = world.createObject("A");
  a.transform().setPosition({1, 0, 2});
  SceneObject& b = world.createObject("B");
  b.transform().setPosition({1, 0, 6});
  Rope& rope = tie(a, b, AttachmentType::Static);
  Transform& t = rope.transform();
  EXPECT_TRUE(approximately(t.position(), Vec3(1, 0, 4)));
  EXPECT_TRUE(approximately(t.right(), Vec3(0, 0, 1)));
  const auto& cps = rope.blueprint()->controlPoints();
  EXPECT_TRUE(approximately(cps[0].position, Vec3(-2, 0, 0)));
  EXPECT_TRUE(approximately(cps[1].position, Vec3(2, 0, 0)));
  EXPECT_TRUE(approximately(cps[0].outTangent, Vec3(1, 0, 0)));
  EXPECT_NEAR(rope.calculateLength(), 4.f, 1e-3f);
  EXPECT_TRUE(approximately(rope.particlePositions().front(), Vec3(1, 0, 2)));
  EXPECT_TRUE(approximately(rope.particlePositions().back(), Vec3(1, 0, 6)));
  // The cursor's shortening step: 11/12 of a length of 12 is 11.
  rope.setRestLength(12);
  // 12 / 1.2 is 10, and half of the way from 12 to 10 is 11.
  rope.object().getComponent<RopeCursor>()->changeLength(12 + (12 / 1.2f - 12) * 0.5f);
  EXPECT_NEAR(rope.restLength(), 11.f, 1e-4f);
}

TEST_F(RopeTest, CoincidingAnchorsAreLoggedAndSimulateSafely) {
  LogCapture log;
  ground();
  SceneObject& a = stickman("Lone", {0, 0, 0});
  SceneObject& ball = a.transform().child(0)->object();
  // The same ball at both ends gives a rope of no length and no direction, the case where a
  // division by its length would yield NaN.
  Rope& rope = tie(ball, ball);
  EXPECT_EQ(log.count(LogLevel::warning, "Rope"), 1);
  EXPECT_EQ(log.entries().back().context, "Rope");
  EXPECT_EQ(rope.particleCount(), 2);
  for (int i = 0; i < 60; ++i) {
    // Shortens a rope that has hardly any length, so each step runs the solver on the degenerate
    // case again.
    rope.object().getComponent<RopeCursor>()->changeLength(rope.calculateLength() * 11 / 12.f);
    world.step(kFrame);
  }
  EXPECT_TRUE(allFinite(rope.particlePositions()));
  // The capsule's centre rests 1 above the ground; a rope tied from a body to itself must not lift
  // or push it.
  EXPECT_NEAR(a.transform().position().y, 1.f, 0.05f);
}

TEST(RopeFiles, BlueprintAssetAndRopeComponentsLoadFromFiles) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  fs::path dir = fs::temp_directory_path() / ("km_rope_files_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Ropes");
  std::ofstream(dir / "Ropes" / "Short.json") << R"({"type": "RopeBlueprint", "resolution": 2,
    "controlPoints": [
      {"name": "start", "position": [0, 0, 0], "outTangent": [1, 0, 0], "mass": 0.5},
      {"name": "end", "position": [3, 0, 0], "inTangent": [-1, 0, 0], "mass": 0.5}]})";
  {
    // The temporary folder is the resource root, so "Ropes/Short" in the scene finds the file
    // written above. The inner scope ends this World before the folder is removed.
    World world(WorldConfig{dir.string()});
    registerRope(world);
    LogCapture log;
    // The attachment names its target by the Hook's id, 1. There is just one attachment, so the
    // rope's far end hangs free.
    Json objects = Json::parse(R"([
      {"id": 1, "name": "Hook", "position": [0, 2, 0]},
      {"id": 2, "name": "Solver", "components": [{"type": "RopeSolver", "id": 3, "iterations": 20}],
       "children": [{"id": 4, "name": "Rope", "position": [0, 2, 0], "components": [
         {"type": "Rope", "id": 5, "blueprint": "Ropes/Short"},
         {"type": "ParticleAttachment", "id": 6, "attachmentType": "static", "target": 1, "particleGroup": 0},
         {"type": "RopeCursor", "id": 7, "minLength": 0.5}]}]}])");
    int errors = 0;
    auto roots = buildObjects(world, objects, "rope.scene", nullptr, nullptr, &errors);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(log.count(LogLevel::error), 0);
    ASSERT_EQ(roots.size(), 2u);
    SceneObject& ropeObject = roots[1]->transform().child(0)->object();
    Rope* rope = ropeObject.getComponent<Rope>();
    ASSERT_TRUE(rope->blueprint());
    // 3 units at resolution 2 are 6 gaps, so 7 particles.
    EXPECT_EQ(rope->particleCount(), 7);
    EXPECT_NEAR(rope->restLength(), 3.f, 1e-3f);
    EXPECT_EQ(rope->solver()->iterations, 20);
    // Asks for less than the cursor's minLength of 0.5, which is then the length set.
    ropeObject.getComponent<RopeCursor>()->changeLength(0.1f);
    EXPECT_FLOAT_EQ(rope->restLength(), 0.5f);
    world.stepFrames(120);
    // Hanging from the hook: the first particle stays, the free end has swung below it.
    EXPECT_TRUE(approximately(rope->particlePositions().front(), Vec3(0, 2, 0)));
    // With 0.5 of rope the free end can hang about 0.5 below the hook; more than 0.3 shows that it
    // fell.
    EXPECT_LT(rope->particlePositions().back().y, 2.f - 0.3f);
    EXPECT_TRUE(allFinite(rope->particlePositions()));
  }
  fs::remove_all(dir);
}

TEST_F(RopeTest, OnlyRopesBelowASolverMove) {
  SceneObject& a = world.createObject("A");
  SceneObject& b = world.createObject("B");
  b.transform().setPosition({4, 0, 0});
  Rope& rope = tie(a, b, AttachmentType::Static);
  rope.transform().setParent(nullptr, true);  // out from under the solver
  std::vector<Vec3> before = rope.particlePositions();
  world.stepFrames(30);
  EXPECT_FALSE(rope.isSimulated());
  // Compared exactly: outside a solver the particles must not move at all in 30 steps.
  EXPECT_EQ(rope.particlePositions(), before);
  rope.transform().setParent(&solverObject->transform(), true);
  world.stepFrames(30);
  EXPECT_TRUE(rope.isSimulated());
  EXPECT_EQ(rope.particleCount(), int(before.size()));
  // Pinned ends, a sagging middle.
  EXPECT_TRUE(approximately(rope.particlePositions().front(), Vec3(0)));
  EXPECT_TRUE(approximately(rope.particlePositions().back(), Vec3(4, 0, 0)));
  // The middle particle; with both ends pinned at y = 0, gravity shows here.
  EXPECT_LT(rope.particlePositions()[before.size() / 2].y, -0.01f);
}

TEST_F(RopeTest, StaticEndHoldsABodyAtTheRopesLength) {
  SceneObject& hook = world.createObject("Hook");
  hook.transform().setPosition({0, 5, 0});
  SceneObject& weight = world.createObject("Weight");
  weight.transform().setPosition({2, 5, 0});
  weight.addComponent<SphereCollider>().setRadius(0.2f);
  weight.addComponent<Rigidbody>().setMass(0.5f);
  Rope& rope = tie(hook, weight);
  // Changes the first attachment, the one at the hook; the weight's stays dynamic so that the rope
  // can pull its body.
  rope.object().getComponent<ParticleAttachment>()->setAttachmentType(AttachmentType::Static);
  float maxDistance = 0, lowest = 5;
  for (int i = 0; i < 180; ++i) {
    world.step(kFrame);
    maxDistance = std::max(maxDistance, glm::length(weight.transform().position() - hook.transform().position()));
    lowest = std::min(lowest, weight.transform().position().y);
  }
  // It swung down through the bottom of its arc, never much beyond the rope's length.
  EXPECT_LT(maxDistance, 2.1f);
  // The weight starts 2 to the side at the hook's height, so on a rope of 2 the bottom of its
  // swing is at 5 - 2 = 3. The two bounds allow 0.1 either way.
  EXPECT_LT(lowest, 3.1f);
  EXPECT_GT(lowest, 2.9f);
  EXPECT_TRUE(approximately(hook.transform().position(), Vec3(0, 5, 0)));
}

// A rope made much shorter than the distance pulls its body in at the solver's maxPullSpeed,
// never faster, whatever the over-stretch asks.
class PullSpeedTest : public RopeTest, public ::testing::WithParamInterface<float> {};

TEST_P(PullSpeedTest, TensionApproachesNoFasterThanTheCap) {
  solver->maxPullSpeed = GetParam();
  SceneObject& hook = world.createObject("Hook");
  SceneObject& weight = world.createObject("Weight");
  weight.transform().setPosition({12, 0, 0});
  weight.addComponent<SphereCollider>().setRadius(0.2f);
  auto& body = weight.addComponent<Rigidbody>();
  body.setMass(0.5f);
  // Without gravity the body's speed comes from the rope alone.
  body.setUseGravity(false);
  Rope& rope = tie(hook, weight);
  // The ends are 12 apart and the rope is now 1 long, a stretch large enough to ask for far more
  // than the cap.
  rope.object().getComponent<RopeCursor>()->changeLength(1);
  float fastest = 0;
  // Stops at distance 3, while the rope is still well over-stretched. From 12 that is 9 units:
  // about 2.25 s at a cap of 4, inside the 5 s allowed here.
  for (int i = 0; i < 300 && glm::length(weight.transform().position()) > 3; ++i) {
    world.step(kFrame);
    Vec3 towardsHook = -glm::normalize(weight.transform().position());
    // The part of the velocity that points at the hook, which is at the origin; sideways motion
    // does not count.
    fastest = std::max(fastest, glm::dot(body.velocity(), towardsHook));
  }
  EXPECT_LT(glm::length(weight.transform().position()), 3.f) << "pulled in";
  EXPECT_LE(fastest, GetParam() * 1.01f);
  // The cap must also nearly be reached, or a rope that pulled too weakly would pass the upper
  // limit.
  EXPECT_GE(fastest, GetParam() * 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Caps, PullSpeedTest, ::testing::Values(4.f, 12.f));

// Two tied bodies six units apart; the rope shrinks to 11/12 of its length every frame.
struct TieCase {
  const char* name;
  float timeScale;
  // Length of a physics step in game time. 0.0041666673 is 1/240 s, a quarter of a frame at normal
  // speed.
  float fixedStep;
};

class RopeTieTest : public RopeTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(RopeTieTest, ShrinkingRopeDragsTwoBodiesIntoContactAndStaysStable) {
  world.time().timeScale = GetParam().timeScale;
  world.time().fixedDeltaTime = GetParam().fixedStep;
  ground();
  SceneObject& a = stickman("A", {-3, 0, 0});
  SceneObject& b = stickman("B", {3, 0, 0});
  auto& touch = a.addComponent<Touch>();
  touch.partner = &b;
  world.stepFrames(5);  // settle on the ground
  // Game time, like Touch::touchedAt, so the limits below mean the same at every time scale; in
  // slow motion 3 s take about 720 frames.
  double tiedAt = world.time().time;
  Rope& rope = tie(a.transform().child(0)->object(), b.transform().child(0)->object());
  auto* cursor = rope.object().getComponent<RopeCursor>();
  const std::size_t particles = rope.particlePositions().size();
  double limit = tiedAt + 3.0;
  float highest = 0, farthest = 0;
  while (world.time().time < limit) {
    float length = rope.calculateLength();
    // Takes 11/12 of the length measured along the particles, not of the rest length, so each
    // request depends on how stretched the rope is.
    cursor->changeLength(length + (length / 1.2f - length) * 0.5f);
    world.step(kFrame);
    ASSERT_TRUE(allFinite(rope.particlePositions()));
    // Shortening must leave the number of particles alone.
    ASSERT_EQ(rope.particlePositions().size(), particles);
    highest = std::max({highest, a.transform().position().y, b.transform().position().y});
    farthest = std::max(farthest, glm::length(a.transform().position() - b.transform().position()));
  }
  // Has to stop the test here: an unset touchedAt of -1 would make the difference below negative
  // and pass as a quick contact.
  ASSERT_GE(touch.touchedAt, 0) << "never touched";
  EXPECT_LT(touch.touchedAt - tiedAt, 1.0);
  RecordProperty("secondsToContact", std::to_string(touch.touchedAt - tiedAt));
  // Pressed together since, neither thrown up nor apart.
  EXPECT_LT(highest, 1.5f);
  EXPECT_LE(farthest, 6.01f);
  // Two capsules of radius 0.4 touch with their centres 0.8 apart, so 1.0 means still pressed
  // together or nearly so.
  EXPECT_LT(glm::length(a.transform().position() - b.transform().position()), 1.0f);
  // Equal and opposite pulls: they met in the middle.
  EXPECT_NEAR((a.transform().position().x + b.transform().position().x) * 0.5f, 0.f, 0.2f);
}

// Slow motion shrinks frame and physics step alike, leaving about one physics step to a frame;
// fineSteps has about four to a frame, so the solver runs more often between two shortenings.
INSTANTIATE_TEST_SUITE_P(FixedSteps, RopeTieTest,
                         ::testing::Values(TieCase{"normal", 1.f, 0.01666667f},
                                           TieCase{"slowMotion", 0.25f, 0.0041666673f},
                                           TieCase{"fineSteps", 1.f, 0.0041666673f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rope-balls stuck on the far sides of the pair: the rope runs through both bodies and sags
// between them. Measured along its particles it must not stay stretched past its rest length,
// or shortening it to a fraction of that length stops before the pair is pulled together.
TEST_F(RopeTest, SaggingRopeWithEndsOnTheFarSidesStillPullsThePairTogether) {
  ground();
  SceneObject& a = stickman("A", {-2, 0, 0});
  SceneObject& b = stickman("B", {2, 0, 0});
  // Moves the rope's ends to x = -2.4 and 2.4, outside the pair, so the rope starts 4.8 long with
  // the bodies 4 apart.
  a.transform().child(0)->setLocalPosition({-0.4f, 0.6f, 0});
  b.transform().child(0)->setLocalPosition({0.4f, 0.6f, 0});
  auto& touch = a.addComponent<Touch>();
  touch.partner = &b;
  world.stepFrames(5);
  double tiedAt = world.time().time;
  Rope& rope = tie(a.transform().child(0)->object(), b.transform().child(0)->object());
  auto* cursor = rope.object().getComponent<RopeCursor>();
  while (world.time().time < tiedAt + 4.0 && touch.touchedAt < 0) {
    // Shortening works only while the measured length stays close to the rest length. At a rest
    // length of 3 and a measured 3.3, 11/12 gives 3.025, longer than before, and the rope would
    // stop shrinking.
    cursor->changeLength(rope.calculateLength() * 11.f / 12.f);
    world.step(kFrame);
    // Up to 2% over the rest length is allowed. When the ends themselves are farther apart than
    // that, the rope cannot be shorter than the straight line between them, so that distance is
    // the limit instead.
    ASSERT_LE(rope.calculateLength(), std::max(rope.restLength() * 1.02f,
                                               glm::distance(rope.particlePositions().front(),
                                                             rope.particlePositions().back()) + 0.01f));
  }
  // The loop also ends after 4 s of game time, and touchedAt is then still negative.
  EXPECT_GE(touch.touchedAt, 0) << "the pair stopped "
                                << glm::distance(a.transform().position(), b.transform().position()) << " apart";
}

}  // namespace
