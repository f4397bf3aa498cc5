// What the render system puts into a frame: outlines, shared materials, particles, rope tubes.
// Drawn headless; the frame is inspected as the GL device would receive it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <tuple>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/particles.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/render/rope_renderer.h"
#include "engine/render/showcase.h"

using namespace engine;

namespace {

class RenderScene : public ::testing::Test {
 protected:
  RenderScene() {
    registerRender(world, /*headless=*/true, 450, 800);
    SceneObject& c = world.createObject("Main Camera");
    c.transform().setPosition({0, 3, -10});
    cam = &c.addComponent<Camera>();
  }
  SceneFrame frame() { return RenderSystem::of(world)->buildFrame(*cam, false); }
  // Items of the frame drawn with an outline.
  int outlined() {
    int n = 0;
    for (const DrawItem& it : frame().items) n += it.outlineWidth > 0;
    return n;
  }
  MeshRenderer& box(const char* name, SceneObject* parent = nullptr) {
    SceneObject& o = world.createObject(name, parent);
    auto& r = o.addComponent<MeshRenderer>();
    r.mesh = world.resources().load<Mesh>("Box");
    return r;
  }
  World world;
  Camera* cam = nullptr;
};

}  // namespace

TEST_F(RenderScene, OutlineIsDrawnExactlyWhileItsFlagIsSet) {
  SceneObject& figure = buildStickFigure(world, {0, 0, 0}, Color(1, 0, 0));
  box("Crate");
  auto& hover = figure.addComponent<Outline>();  // on the root: covers the body renderer below
  EXPECT_EQ(frame().items.size(), 2u);
  EXPECT_EQ(outlined(), 0);
  hover.setHighlighted(true);
  EXPECT_EQ(outlined(), 1);  // the figure, not the crate
  hover.setEnabled(false);
  EXPECT_EQ(outlined(), 0);
  hover.setEnabled(true);
  EXPECT_EQ(outlined(), 1);
  hover.setHighlighted(false);
  EXPECT_EQ(outlined(), 0);
  // A hidden body draws nothing, outlined or not.
  hover.setHighlighted(true);
  figure.transform().child(0)->object().setActive(false);
  EXPECT_EQ(outlined(), 0);
}

TEST_F(RenderScene, RenderersHoldingOneMaterialChangeTogether) {
  auto shared = Material::make(Color(1, 0, 0));
  MeshRenderer& a = box("A");
  MeshRenderer& b = box("B");
  a.setSharedMaterial(shared);
  b.setSharedMaterial(shared);
  EXPECT_EQ(a.sharedMaterial(), b.sharedMaterial());
  shared->setColor("_Color", Color(0, 0, 1));
  SceneFrame f = frame();
  ASSERT_EQ(f.items.size(), 2u);
  for (const DrawItem& it : f.items) EXPECT_EQ(it.color, Color(0, 0, 1));
  // A copy is a different material: changing it leaves the first alone.
  b.setSharedMaterial(shared->clone());
  b.sharedMaterial()->setColor("_Color", Color(0, 1, 0));
  EXPECT_NE(a.sharedMaterial(), b.sharedMaterial());
  EXPECT_EQ(a.sharedMaterial()->getColor("_Color"), Color(0, 0, 1));
}

TEST_F(RenderScene, MaterialsLoadFromFilesWithNamedColours) {
  auto dir = std::filesystem::temp_directory_path() / ("km_render_materials-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "Materials");
  std::ofstream(dir / "Materials/Red.json")
      << R"({"type": "Material", "shader": "Toon", "colors": [{"name": "_SColor", "value": "#FF0000"}]})";
  std::ofstream(dir / "Materials/Odd.json") << R"({"type": "Material", "shader": "Chrome"})";
  world.resources().setRoot(dir.string());
  auto red = world.resources().load<Material>("Materials/Red");
  ASSERT_TRUE(red);
  EXPECT_EQ(red->getColor("_SColor"), Color(1, 0, 0, 1));
  EXPECT_EQ(red->mainColor(), Color(1, 0, 0, 1));  // "_SColor" is the colour drawn
  EXPECT_EQ(world.resources().load<Material>("Materials/Red"), red);  // one shared object
  LogCapture log;
  auto odd = world.resources().load<Material>("Materials/Odd");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->shader, "Toon");
  EXPECT_TRUE(log.contains("Chrome"));
}

TEST_F(RenderScene, BurstPlaysWhenSwitchedOnAndSwitchesItselfOffWhenDone) {
  SceneObject& o = world.createObject("Burst");
  o.setActive(false);
  auto& burst = o.addComponent<ParticleSystem>();
  burst.burstCount = 12;
  burst.startLifetime = 0.5f;
  burst.lifetimeRandomness = 0;
  o.setActive(true);
  EXPECT_EQ(burst.particleCount(), 12u);
  world.stepFrames(20);  // 1/3 s
  EXPECT_TRUE(o.activeSelf());
  EXPECT_EQ(burst.particleCount(), 12u);
  world.stepFrames(12);  // past 0.5 s
  EXPECT_FALSE(o.activeSelf());
  // Switched on again, it plays again.
  burst.setStartColor(Color(0, 1, 0));
  o.setActive(true);
  EXPECT_EQ(burst.particleCount(), 12u);
  EXPECT_TRUE(burst.isPlaying());
}

TEST_F(RenderScene, BurstGroupWaitsForItsLongestEffect) {
  SceneObject& root = world.createObject("Merge Burst");
  root.setActive(false);
  auto& shortOne = root.addComponent<ParticleSystem>();
  shortOne.startLifetime = 0.2f;
  shortOne.lifetimeRandomness = 0;
  SceneObject& child = world.createObject("Sparks", &root);
  auto& longOne = child.addComponent<ParticleSystem>();
  longOne.startLifetime = 0.6f;
  longOne.lifetimeRandomness = 0;
  root.setActive(true);
  world.stepFrames(24);  // 0.4 s: the root's own particles are gone
  EXPECT_EQ(shortOne.particleCount(), 0u);
  EXPECT_TRUE(root.activeSelf());
  EXPECT_TRUE(child.activeSelf());
  world.stepFrames(18);  // 0.7 s
  EXPECT_FALSE(root.activeSelf());
  EXPECT_TRUE(child.activeSelf());  // the group is switched off at its top only
}

// A shockwave: a ring burst goes out evenly around the object's up axis, in its plane, and
// flat ring sprites lie in that plane, drawn as rings; a growing sprite grows fastest first.
TEST_F(RenderScene, RingBurstSpreadsEvenlyInItsPlaneWithFlatSprites) {
  SceneObject& o = world.createObject("Shockwave");
  o.setActive(false);
  o.transform().setPosition({1, 0.1f, 4});
  o.transform().setRotation(euler(0, 30, 0));
  auto& ring = o.addComponent<ParticleSystem>();
  ring.shape = ParticleShape::ring;
  ring.flat = true;
  ring.ringSprites = true;
  ring.burstCount = 24;
  ring.gravity = 0;
  ring.startSize = 1;
  ring.endSizeFactor = 9;
  ring.shapeRadius = 0;
  o.setActive(true);
  ASSERT_EQ(ring.particleCount(), 24u);
  std::vector<float> angles;
  for (const auto& p : ring.particles()) {
    EXPECT_NEAR(p.velocity.y, 0, 1e-4f);
    EXPECT_GT(glm::length(p.velocity), 0.5f * ring.startSpeed);
    angles.push_back(std::atan2(p.velocity.z, p.velocity.x));
  }
  std::sort(angles.begin(), angles.end());
  angles.push_back(angles.front() + 6.2831853f);
  for (std::size_t i = 1; i < angles.size(); ++i) EXPECT_LT(angles[i] - angles[i - 1], 2.f * 6.2831853f / 24);

  SceneFrame f = frame();
  ASSERT_EQ(f.items.size(), 1u);
  EXPECT_EQ(f.items[0].shading, Shading::particleRings);
  EXPECT_TRUE(f.items[0].transparent);
  for (const MeshVertex& v : ring.geometry().vertices) {
    EXPECT_NEAR(v.position.y, 0.1f, 1e-4f);
    EXPECT_NEAR(v.normal.y, 1, 1e-4f);
  }
  EXPECT_FLOAT_EQ(ring.sizeAt(0, 1), 1);
  EXPECT_FLOAT_EQ(ring.sizeAt(1, 1), 9);
  EXPECT_GT(ring.sizeAt(0.5f, 1), 5);  // past the linear midpoint
  ring.endSizeFactor = 0.2f;           // shrinking stays linear
  EXPECT_FLOAT_EQ(ring.sizeAt(0.5f, 1), 0.6f);
}

TEST_F(RenderScene, LoopRunsUntilStoppedAndStaysOn) {
  SceneObject& o = world.createObject("Dizzy");
  auto& loop = o.addComponent<ParticleSystem>();
  loop.loop = true;
  loop.emissionRate = 30;
  loop.startLifetime = 0.5f;
  loop.play();
  world.stepFrames(60);
  EXPECT_GT(loop.particleCount(), 8u);
  loop.stop();
  world.stepFrames(60);
  EXPECT_EQ(loop.particleCount(), 0u);
  EXPECT_FALSE(loop.isPlaying());
  EXPECT_TRUE(o.activeSelf());
  // Idle, it is left out of the frame loop until it is played or emits again.
  EXPECT_TRUE(loop.everyFramePaused());
  loop.play();
  world.stepFrames(30);
  EXPECT_GT(loop.particleCount(), 4u) << "played again, it steps again";
}

TEST_F(RenderScene, StopReachesEveryEffectOfTheGroupThoughTheCalledOneIsIdle) {
  // A burst is idle right after it plays; a loop played with it, on its own object or on one
  // below, emits until the burst is told to stop.
  SceneObject& leaf = world.createObject("Bump");
  auto& burst = leaf.addComponent<ParticleSystem>();
  burst.loop = false;
  auto& beside = leaf.addComponent<ParticleSystem>();
  beside.loop = true;
  SceneObject& parent = world.createObject("Puff");
  auto& puff = parent.addComponent<ParticleSystem>();
  puff.loop = false;
  SceneObject& child = world.createObject("Stars");
  child.transform().setParent(&parent.transform());
  auto& below = child.addComponent<ParticleSystem>();
  below.loop = true;
  struct Case {
    ParticleSystem* called;
    ParticleSystem* loop;
  };
  for (Case c : {Case{&burst, &beside}, Case{&puff, &below}}) {
    SCOPED_TRACE(c.called->object().name());
    c.called->play();
    ASSERT_FALSE(c.called->isEmitting());
    ASSERT_TRUE(c.loop->isEmitting());
    c.called->stop();
    EXPECT_FALSE(c.loop->isEmitting());
  }
}

TEST_F(RenderScene, RopeTubeFollowsItsPoints) {
  SceneObject& o = world.createObject("Rope");
  auto& rope = o.addComponent<RopeExtrudedRenderer>();
  ASSERT_TRUE(rope.section);
  EXPECT_EQ(rope.section->name, "DefaultRopeSection");
  EXPECT_TRUE(frame().items.empty());  // no points, no tube
  rope.points = {{0, 1, 0}, {0, 1, 0}};
  EXPECT_TRUE(frame().items.empty());  // one distinct point has no direction
  rope.points = {{0, 1, 0}, {2, 1, 0}, {4, 2, 0}};
  ASSERT_EQ(frame().items.size(), 1u);
  // Every vertex lies one radius from the polyline.
  auto distanceToLine = [&](const Vec3& p) {
    float best = 1e9f;
    for (std::size_t i = 0; i + 1 < rope.points.size(); ++i) {
      Vec3 a = rope.points[i], b = rope.points[i + 1];
      float t = glm::clamp(glm::dot(p - a, b - a) / glm::dot(b - a, b - a), 0.f, 1.f);
      best = std::min(best, glm::distance(p, a + (b - a) * t));
    }
    return best;
  };
  ASSERT_FALSE(rope.geometry().vertices.empty());
  for (const MeshVertex& v : rope.geometry().vertices)
    EXPECT_LE(distanceToLine(v.position), rope.thickness * 1.05f);
  // A point source (the rope simulation) wins over the fixed points.
  std::vector<Vec3> simulated{{10, 0, 0}, {10, 0, 5}};
  rope.pointSource = [&] { return &simulated; };
  ASSERT_EQ(frame().items.size(), 1u);
  ASSERT_FALSE(rope.geometry().vertices.empty());
  for (const MeshVertex& v : rope.geometry().vertices) EXPECT_NEAR(v.position.x, 10, rope.thickness * 1.05f);
}

// A thrown rope lands sagging, snaps taut past the straight line and settles on it; it is
// braided from several strands, knotted at both ends, and draws thinner as it shortens, down
// to its least width.
TEST_F(RenderScene, AThrownRopeSagsSnapsTautAndThinsAsItShortens) {
  SceneObject& o = world.createObject("Rope");
  auto& rope = o.addComponent<RopeExtrudedRenderer>();
  rope.thickness = 0.1f;
  rope.strands = 3;
  rope.knots = true;
  rope.slackDepth = 0.15f;
  rope.slackHold = 0.1f;
  auto straight = [](float length) {
    std::vector<Vec3> p;
    for (int i = 0; i <= 8; ++i) p.push_back({length * float(i) / 8, 1, 0});
    return p;
  };
  rope.points = straight(6);
  rope.restartLook();
  world.step(1.f / 60);
  frame();
  // Sagging: the middle hangs about slackDepth x length below the line.
  float lowest = 1e9f;
  for (const MeshVertex& v : rope.geometry().vertices)
    if (std::abs(v.position.x - 3) < 0.3f) lowest = std::min(lowest, v.position.y);
  EXPECT_LT(lowest, 1 - 0.15f * 6 * 0.9f);
  EXPECT_GT(lowest, 1 - 0.15f * 6 - 0.2f);

  // The snap: held, then past straight (bowed up), then settled.
  EXPECT_FLOAT_EQ(rope.sagAt(0), 0.15f);
  EXPECT_FLOAT_EQ(rope.sagAt(0.1f), 0.15f);
  float mostUp = 0;
  for (float t = 0.1f; t < 0.5f; t += 0.01f) mostUp = std::min(mostUp, rope.sagAt(t));
  EXPECT_LT(mostUp, -0.01f);
  EXPECT_LT(std::abs(rope.sagAt(0.8f)), 0.15f * 0.02f);

  world.stepFrames(60);
  auto widest = [&](float length) {
    rope.points = straight(length);
    frame();
    float far = 0;
    std::set<std::tuple<float, float, float>> shades;
    for (const MeshVertex& v : rope.geometry().vertices) {
      shades.insert({v.color.r, v.color.g, v.color.b});
      // Away from the knots every vertex hugs the straight line.
      if (v.position.x > length * 0.25f && v.position.x < length * 0.75f)
        far = std::max(far, glm::length(Vec2(v.position.y - 1, v.position.z)));
    }
    EXPECT_GE(shades.size(), 3u) << "strands in their own shades";
    return far;
  };
  float full = widest(6);
  EXPECT_LE(full, 0.1f * 1.05f);
  EXPECT_GT(full, 0.1f * 0.9f);
  EXPECT_NEAR(widest(3), full * std::sqrt(0.5f), 0.01f);  // shorter: thinner
  EXPECT_NEAR(widest(1.5f), full * rope.minTightness, 0.01f);  // never thinner than this
  // The knots stand out at both ends.
  float knot = 0;
  for (const MeshVertex& v : rope.geometry().vertices)
    if (v.position.x < 0.05f) knot = std::max(knot, glm::length(Vec2(v.position.y - 1, v.position.z)));
  EXPECT_GT(knot, 0.1f * 1.5f);
}

TEST_F(RenderScene, HeadlessDrawsNothingButStillRunsTheRenderPhase) {
  int raised = 0;
  RenderSystem::of(world)->beforeRender.subscribe([&] { ++raised; });
  buildShowcase(world, 4);
  world.stepFrames(3);
  EXPECT_EQ(raised, 3);
  EXPECT_EQ(RenderSystem::of(world)->framesDrawn(), 0);
  EXPECT_FALSE(RenderSystem::of(world)->captureScreenshot("/nonexistent/never.png"));
}

TEST_F(RenderScene, FigureIsOneItemOfCapsulesBetweenItsBones) {
  SceneObject& figure = buildStickFigure(world, {2, 0, 0}, Color(1, 0, 0));
  Transform& body = *figure.transform().child(0);
  auto* skin = body.object().getComponent<SkinnedMeshRenderer>();
  ASSERT_TRUE(skin);
  Transform& hips = *body.child(0);
  hips.setPosition({2, 3, 0});  // the skeleton moves: the next frame follows it
  SceneFrame f = frame();
  ASSERT_EQ(f.items.size(), 1u);
  const std::vector<CapsuleInstance>& parts = f.items[0].capsules;
  ASSERT_EQ(parts.size(), 16u);  // 15 limbs below the hips and the head
  int fromHips = 0;
  for (const CapsuleInstance& c : parts)
    if (glm::distance(c.a, hips.position()) < 1e-4f) ++fromHips;
  EXPECT_EQ(fromHips, 3);  // spine and both legs
  EXPECT_EQ(parts.back().a, parts.back().b);  // the head is a ball
  EXPECT_GT(parts.back().detail, 0.5f);
  // The CPU geometry made from the same capsules lies on their surfaces.
  skin->rebuild();
  ASSERT_FALSE(skin->geometry().vertices.empty());
  for (const MeshVertex& v : skin->geometry().vertices) {
    float best = 1e9f;
    for (const CapsuleInstance& c : parts) {
      Vec3 d = c.b - c.a;
      float t = glm::dot(d, d) > 0 ? glm::clamp(glm::dot(v.position - c.a, d) / glm::dot(d, d), 0.f, 1.f) : 0.f;
      best = std::min(best, std::fabs(glm::distance(v.position, c.a + d * t) - c.radius));
    }
    EXPECT_LE(best, 1e-3f);
  }
}

// A camera draws only the layers of its culling mask; one over the UI keeps what is on the
// screen (no clear, no sky) and casts no shadows.
TEST_F(RenderScene, ACameraDrawsItsLayersAndOneOverTheUiClearsOnlyDepth) {
  box("Ground");
  MeshRenderer& shown = box("Shown");
  shown.object().setLayer(30);
  SceneObject& l = world.createObject("Sun");
  l.addComponent<Light>().shadows = true;
  SceneFrame all = frame();
  EXPECT_EQ(all.items.size(), 2u);
  EXPECT_TRUE(all.clear && all.clearToSky && all.light.shadows);
  cam->cullingMask = 1u << 30;
  cam->overUi = true;
  SceneFrame over = frame();
  ASSERT_EQ(over.items.size(), 1u);
  EXPECT_EQ(over.items[0].model[3], Vec4(shown.transform().position(), 1));
  EXPECT_FALSE(over.clear || over.clearToSky || over.light.shadows);
  cam->cullingMask = ~(1u << 30);
  EXPECT_EQ(frame().items.size(), 1u);
}

// A braid is sampled by its length and twist, not by how densely its points were given: a line
// of a thousand points draws about as one of eleven; sampled more sparsely it draws in fewer
// triangles, while its twist still gets at least eight samples a turn.
TEST(RopeBraid, SampledByLengthAndTwistNotByItsPoints) {
  auto line = [](int n) {
    std::vector<Vec3> p;
    for (int i = 0; i <= n; ++i) p.push_back({4.f * float(i) / float(n), 0, 0});
    return p;
  };
  const std::vector<Vec2> ring = RopeSection::circle(8)->vertices;
  const std::vector<Color> shades{Color::white()};
  auto triangles = [&](int points, float turns, float spacing) {
    MeshData m;
    shapes::appendBraid(m, line(points), ring, 0.1f, 3, turns, shades, spacing);
    return m.indices.size() / 3;
  };
  const double sparse = double(triangles(10, 0.5f, 0.6f));
  EXPECT_NEAR(double(triangles(1000, 0.5f, 0.6f)), sparse, sparse * 0.15);
  EXPECT_LT(triangles(10, 0.5f, 1.5f), triangles(10, 0.5f, 0.6f) * 0.6);
  // Tight twist (5 turns a unit): the spacing of 1.5 radii gives way to eight samples a turn.
  EXPECT_EQ(triangles(10, 5.f, 1.5f), triangles(10, 5.f, 0.25f));
}
