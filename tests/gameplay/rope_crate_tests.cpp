// The rope's placement and retirement, and the two crate bursts.
#include "tests/gameplay/shooting_fixture.h"

namespace shootingtest {
namespace {

class RopeAndCrates : public ShootingTest {
 protected:
  void SetUp() override {
    ShootingTest::SetUp();
    buildHub();
    frame();
  }
};

TEST_F(RopeAndCrates, TheRopeSitsBetweenItsEndsAndRetiresWithEither) {
  SceneObject& one = world->createObject("One");
  one.transform().setPosition({1, 0, 2});
  SceneObject& two = world->createObject("Two");
  two.transform().setPosition({1, 0, 6});
  SceneObject* ropeObject = ObjectPool::SharedInstance->GetPooledObject();
  ASSERT_TRUE(ropeObject);
  auto* rope = ropeObject->getComponent<RopeBetweenTwoPoints>();
  rope->Generate(&one, &two);
  EXPECT_TRUE(ropeObject->activeInHierarchy());
  EXPECT_LT(glm::distance(ropeObject->transform().position(), Vec3(1, 0, 4)), 1e-5f);
  EXPECT_LT(glm::distance(ropeObject->transform().right(), Vec3(0, 0, 1)), 1e-5f);
  const auto& points = rope->blueprint()->controlPoints();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_LT(glm::distance(points[0].position, Vec3(-2, 0, 0)), 1e-5f);
  EXPECT_LT(glm::distance(points[1].position, Vec3(2, 0, 0)), 1e-5f);
  EXPECT_LT(glm::distance(points[0].outTangent, Vec3(1, 0, 0)), 1e-5f);
  EXPECT_EQ(points[0].filter, 0xFFFF0001u);
  auto* renderer = ropeObject->getComponent<engine::RopeExtrudedRenderer>();
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->material(), settings->ropeMat);
  frame();
  EXPECT_EQ(renderer->currentPoints().size(),
            std::size_t(ropeObject->getComponent<engine::Rope>()->particleCount()));

  one.setActive(false);
  frame();
  EXPECT_FALSE(ropeObject->activeSelf());
  EXPECT_FALSE(two.activeSelf());
}

TEST_F(RopeAndCrates, WeakAndStrongBursts) {
  struct Case { bool strong; };
  float weakMoved = 0;
  for (Case k : {Case{false}, Case{true}}) {
    SCOPED_TRACE(k.strong);
    SceneObject* crate = world->instantiate(*world->resources().load<engine::Template>("Templates/Shooting/Crate"));
    ASSERT_TRUE(crate);
    crate->transform().setPosition({0, -1, 5});
    SceneObject& held = world->createObject("Held", crate);
    held.transform().setPosition({0, -0.5f, 5});
    auto* c = crate->getComponent<Crate>();
    c->blob = &held;
    frame();
    if (k.strong) c->explode(3); else c->explode();
    EXPECT_FALSE(c->onePiece->activeSelf());
    EXPECT_FALSE(crate->getComponent<engine::Collider>()->enabled());
    for (auto& p : c->pieces) {
      EXPECT_TRUE(p->activeSelf());
      EXPECT_FALSE(p->getComponent<engine::Rigidbody>()->isKinematic());
    }
    Vec3 before = c->pieces[0]->transform().position();
    frames(3);
    // Strength 9 over radius 6 throws the pieces further than 0.01 over radius 2.
    float moved = glm::distance(c->pieces[0]->transform().position(), before);
    if (k.strong) EXPECT_GT(moved, weakMoved + 0.01f); else weakMoved = moved;
    EXPECT_EQ(held.transform().parent() == &settings->transform(), k.strong);
    EXPECT_LT(glm::distance(held.transform().position(), Vec3(0, -0.5f, 5)), 1e-4f);
    frames(240);  // 4 s
    EXPECT_FALSE(crate->activeSelf());
    EXPECT_EQ(held.activeInHierarchy(), k.strong);
  }
}

// A stickman still in play that sits in a crate is let out by any burst: hidden with the crate
// while still counted, it would leave the level impossible to win.
TEST_F(RopeAndCrates, WeakBurstLetsAHeldStickmanInPlayOut) {
  SceneObject* crate = world->instantiate(*world->resources().load<engine::Template>("Templates/Shooting/Crate"));
  ASSERT_TRUE(crate);
  crate->transform().setPosition({0, -1, 5});
  Stickmans& inside = stickman("Inside", {0, -0.55f, 5});
  inside.transform().setParent(&crate->transform(), true);
  auto* c = crate->getComponent<Crate>();
  c->blob = &inside.object();
  frames(2);
  ASSERT_NE(std::find(gm->stickmanList.begin(), gm->stickmanList.end(), engine::Ref<Stickmans>(&inside)),
            gm->stickmanList.end());
  c->explode();
  EXPECT_EQ(inside.transform().parent(), &settings->transform());
  frames(240);  // 4 s: the crate is hidden
  EXPECT_FALSE(crate->activeSelf());
  EXPECT_TRUE(inside.object().activeInHierarchy());
}

}  // namespace
}  // namespace shootingtest
