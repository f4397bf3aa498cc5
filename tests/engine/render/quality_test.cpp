// The quality tier follows the GL renderer's name: software rasterisers draw at low, and the low
// tier's frames trade the shadow map for blob shadows and keep only the essential outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/blob_shadows.h"
#include "engine/render/camera.h"
#include "engine/render/gl_device.h"
#include "engine/render/null_device.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/render/showcase.h"

using namespace engine;

TEST(RenderQuality, SoftwareRenderersDrawAtLowAndTheEnvironmentOverrides) {
  unsetenv("KM_RENDER_QUALITY");
  struct Case {
    const char* renderer;
    RenderQuality expected;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", RenderQuality::low},
      {"softpipe", RenderQuality::low},
      {"Software Rasterizer", RenderQuality::low},
      {"Google SwiftShader", RenderQuality::low},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", RenderQuality::high},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", RenderQuality::high},
      {"", RenderQuality::high},
  };
  for (const Case& c : cases) EXPECT_EQ(qualityForRenderer(c.renderer), c.expected) << c.renderer;
  setenv("KM_RENDER_QUALITY", "high", 1);
  EXPECT_EQ(qualityForRenderer("llvmpipe"), RenderQuality::high);
  setenv("KM_RENDER_QUALITY", "low", 1);
  EXPECT_EQ(qualityForRenderer("NVIDIA GeForce"), RenderQuality::low);
  setenv("KM_RENDER_QUALITY", "fancy", 1);  // not a tier: the renderer decides
  EXPECT_EQ(qualityForRenderer("NVIDIA GeForce"), RenderQuality::high);
  unsetenv("KM_RENDER_QUALITY");
}

namespace {

DrawItem figureOf(std::vector<CapsuleInstance> parts) {
  DrawItem it;
  it.capsules = std::move(parts);
  return it;
}

}  // namespace

// Figures get a soft disc on the ground beneath them, shaped to their footprint.
TEST(BlobShadows, LieFlatUnderEachFigureShapedToItsFootprint) {
  const MeshId quad = 7;
  struct Case {
    const char* name;
    std::vector<CapsuleInstance> parts;
    float lowest;       // the figure's lowest point
    Vec2 centre;        // of its footprint on x-z
    bool longerAlongX;  // the blob is stretched along x (a figure lying that way)
  };
  const Case cases[] = {
      {"standing", {{Vec3(1, 0.1f, 2), 0.1f, Vec3(1, 1.6f, 2), 0}, {Vec3(1, 1.8f, 2), 0.2f, Vec3(1, 1.8f, 2), 1}}, 0.f,
       Vec2(1, 2), false},
      {"lying along x", {{Vec3(-1, 0.3f, 0), 0.15f, Vec3(1, 0.3f, 0), 0}}, 0.15f, Vec2(0, 0), true},
      {"in the air", {{Vec3(0, 3, 5), 0.1f, Vec3(0, 4, 5), 0}}, 2.9f, Vec2(0, 5), false},
  };
  for (const Case& c : cases) {
    SceneFrame f;
    f.items.push_back(figureOf(c.parts));
    addBlobShadows(f, quad);
    ASSERT_EQ(f.items.size(), 2u) << c.name;
    const DrawItem& blob = f.items[1];
    EXPECT_EQ(blob.mesh, quad) << c.name;
    EXPECT_TRUE(blob.transparent && !blob.castShadows && !blob.receiveShadows) << c.name;
    EXPECT_GT(blob.color.a, 0.f) << c.name;
    // The quad's corners land on a flat patch just above the lowest point, around the centre.
    Vec3 corners[4];
    int k = 0;
    for (float x : {-0.5f, 0.5f})
      for (float y : {-0.5f, 0.5f}) corners[k++] = Vec3(blob.model * Vec4(x, y, 0, 1));
    for (const Vec3& p : corners) {
      EXPECT_NEAR(p.y, c.lowest + 0.03f, 1e-4f) << c.name;
    }
    Vec3 mid = Vec3(blob.model * Vec4(0, 0, 0, 1));
    EXPECT_NEAR(mid.x, c.centre.x, 1e-4f) << c.name;
    EXPECT_NEAR(mid.z, c.centre.y, 1e-4f) << c.name;
    float sx = glm::distance(corners[0], corners[2]), sz = glm::distance(corners[0], corners[1]);
    EXPECT_EQ(sx > sz * 1.2f, c.longerAlongX) << c.name << ": " << sx << " x " << sz;
    // Wider than the figure's own footprint, since the disc fades towards its rim.
    float footprintX = 0;
    for (const CapsuleInstance& part : c.parts)
      footprintX = std::max(footprintX, std::fabs(part.b.x - part.a.x) + 2 * part.radius);
    EXPECT_GT(sx, footprintX) << c.name;
  }
}

TEST(BlobShadows, OnlyOpaqueFiguresThatCastShadowsUnderALightThatCastsThem) {
  const MeshId quad = 7;
  DrawItem box;
  box.mesh = 3;
  DrawItem noCaster = figureOf({{Vec3(0), 0.1f, Vec3(0, 1, 0), 0}});
  noCaster.castShadows = false;
  DrawItem glass = figureOf({{Vec3(0), 0.1f, Vec3(0, 1, 0), 0}});
  glass.transparent = true;
  SceneFrame f;
  f.items = {box, noCaster, glass, figureOf({{Vec3(0), 0.1f, Vec3(0, 1, 0), 0}})};
  SceneFrame dark = f;
  dark.light.shadows = false;
  addBlobShadows(f, quad);
  addBlobShadows(dark, quad);
  ASSERT_EQ(f.items.size(), 5u);
  EXPECT_EQ(f.items[4].mesh, quad);
  EXPECT_EQ(dark.items.size(), 4u);
}

namespace {

// A headless world whose null device reports the tier a test sets, with a camera.
class Tiers : public ::testing::Test {
 protected:
  Tiers() {
    registerRender(world, /*headless=*/true, 450, 800);
    rs = RenderSystem::of(world);
    SceneObject& c = world.createObject("Main Camera");
    c.transform().setPosition({0, 3, -10});
    cam = &c.addComponent<Camera>();
  }
  SceneFrame frame(RenderQuality tier, bool uploads = false) {
    dynamic_cast<NullRenderDevice&>(rs->device()).tier = tier;
    return rs->buildFrame(*cam, uploads);
  }
  World world;
  RenderSystem* rs = nullptr;
  Camera* cam = nullptr;
};

}  // namespace

// What the render system hands a low-tier device: blobs instead of the shadow map, no scene
// depth, and only the essential outlines.
TEST_F(Tiers, LowTierFramesDrawBlobShadowsEssentialOutlinesAndNoSceneDepth) {
  cam->depthTextureMode = depth_texture::depth;
  SceneObject& hovered = buildStickFigure(world, {-1, 0, 0}, Color(1, 0, 0));
  SceneObject& plain = buildStickFigure(world, {1, 0, 0}, Color(0, 0, 1));
  SceneObject& crate = world.createObject("Crate");
  crate.addComponent<MeshRenderer>().mesh = world.resources().load<Mesh>("Box");
  auto& must = hovered.addComponent<Outline>();
  must.essential = true;
  must.setHighlighted(true);
  auto& rim = plain.addComponent<Outline>();
  rim.setHighlighted(true);

  struct Tier {
    RenderQuality quality;
    std::size_t items;
    int outlined;
    bool shadowMap, sceneDepth;
  };
  for (const Tier& t : {Tier{RenderQuality::high, 3, 2, true, true}, Tier{RenderQuality::low, 5, 1, false, false}}) {
    SceneFrame f = frame(t.quality);
    const char* name = qualityName(t.quality);
    EXPECT_EQ(f.items.size(), t.items) << name;
    int outlined = 0;
    for (const DrawItem& it : f.items) outlined += it.outlineWidth > 0;
    EXPECT_EQ(outlined, t.outlined) << name;
    EXPECT_EQ(f.light.shadows, t.shadowMap) << name;
    EXPECT_EQ(f.depthTexture, t.sceneDepth) << name;
    if (t.quality == RenderQuality::low) {
      // One blob under each figure, none under the crate, each drawn after what it lies under.
      int blobs = 0;
      for (const DrawItem& it : f.items)
        if (it.transparent && it.capsules.empty() && it.shading == Shading::particles) {
          ++blobs;
          float x = it.model[3].x;
          EXPECT_TRUE(std::fabs(x - 1) < 0.3f || std::fabs(x + 1) < 0.3f) << x;
        }
      EXPECT_EQ(blobs, 2);
    }
  }
}

TEST_F(Tiers, LowTierDrawsRoundShapesThroughTheirCoarserStandIns) {
  for (const char* round : {"Sphere", "Capsule", "Cylinder"}) {
    auto mesh = world.resources().load<Mesh>(round);
    ASSERT_TRUE(mesh && mesh->lowDetail) << round;
    EXPECT_LE(mesh->lowDetail->data.indices.size() * 2, mesh->data.indices.size()) << round;  // half or fewer
  }
  world.createObject("Ball").addComponent<MeshRenderer>().mesh = world.resources().load<Mesh>("Sphere");
  world.createObject("Crate").addComponent<MeshRenderer>().mesh = world.resources().load<Mesh>("Box");
  auto meshes = [&](RenderQuality q) {
    std::vector<MeshId> out;
    for (const DrawItem& it : frame(q, true).items) out.push_back(it.mesh);
    return out;
  };
  std::vector<MeshId> high = meshes(RenderQuality::high), low = meshes(RenderQuality::low);
  ASSERT_EQ(high.size(), 2u);
  ASSERT_GE(low.size(), 2u);
  EXPECT_NE(low[0], high[0]);  // the ball through its stand-in
  EXPECT_EQ(low[1], high[1]);  // the box has none
  EXPECT_EQ(meshes(RenderQuality::high), high);  // and back again
}

// At the low tier a round shape small on the screen takes a smaller stand-in still, whether
// it is far or scaled down; near, or at the high tier, it does not.
TEST_F(Tiers, LowTierDrawsRoundShapesSmallOnTheScreenThroughASmallerStandIn) {
  auto sphere = world.resources().load<Mesh>("Sphere");
  ASSERT_TRUE(sphere && sphere->lowDetail && sphere->lowDetail->small);
  EXPECT_LT(sphere->lowDetail->small->data.indices.size(), sphere->lowDetail->data.indices.size());
  SceneObject& ball = world.createObject("Ball");
  ball.addComponent<MeshRenderer>().mesh = sphere;
  const std::uint32_t generation = rs->deviceLink()->generation;
  const MeshId full = sphere->upload(rs->device(), generation),
               coarse = sphere->lowDetail->upload(rs->device(), generation),
               small = sphere->lowDetail->small->upload(rs->device(), generation);
  struct Case {
    const char* name;
    Vec3 at;
    float scale;
    RenderQuality tier;
    MeshId expected;
  };
  // The camera at (0, 3, -10) looks along +z through 60 degrees of an 800 pixel high screen:
  // a ball of radius 0.5 spans 115 pixels at 3 units, 4.3 at 80.
  const Case cases[] = {
      {"near", {0, 3, -7}, 1, RenderQuality::low, coarse},
      {"far", {0, 3, 70}, 1, RenderQuality::low, small},
      {"near but scaled down", {0, 3, -7}, 0.03f, RenderQuality::low, small},
      {"far at the high tier", {0, 3, 70}, 1, RenderQuality::high, full},
  };
  for (const Case& c : cases) {
    ball.transform().setPosition(c.at);
    ball.transform().setLocalScale(Vec3(c.scale));
    SceneFrame f = frame(c.tier, true);
    ASSERT_EQ(f.items.size(), 1u) << c.name;
    EXPECT_EQ(f.items[0].mesh, c.expected) << c.name;
  }
}
