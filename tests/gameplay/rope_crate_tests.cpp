// The rope's placement and retirement, and the two crate bursts.
#include "gameplay/effects.h"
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

// Both bursts throw the pieces so that they visibly fly, in slow motion too: every piece leaves
// outwards and upwards at a few metres a second, the strong burst faster than the weak one.
TEST_F(RopeAndCrates, WeakAndStrongBurstsThrowThePiecesInNormalAndSlowMotion) {
  struct Case {
    bool strong, slow;
    float least, most;  // m/s, every piece
  };
  const Case cases[] = {{false, false, 2.5f, 6}, {true, false, 4.5f, 12}, {false, true, 2.5f, 6}, {true, true, 4.5f, 12}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.strong ? "strong" : "weak") + (k.slow ? " in slow motion" : ""));
    SetSlowMotion(*world, k.slow);
    SceneObject* crate = world->instantiate(*world->resources().load<engine::Template>("Templates/Shooting/Crate"));
    ASSERT_TRUE(crate);
    crate->transform().setPosition({0, -1, 5});
    SceneObject& held = world->createObject("Held", crate);
    held.transform().setPosition({0, -0.5f, 5});
    auto* c = crate->getComponent<Crate>();
    ASSERT_GE(c->pieces.size(), 8u);
    c->blob = &held;
    frame();
    if (k.strong) c->explode(3); else c->explode();
    EXPECT_FALSE(c->onePiece->activeSelf());
    EXPECT_FALSE(crate->getComponent<engine::Collider>()->enabled());
    std::vector<Vec3> before;
    for (auto& p : c->pieces) {
      EXPECT_TRUE(p->activeSelf());
      EXPECT_FALSE(p->getComponent<engine::Rigidbody>()->isKinematic());
      before.push_back(p->transform().position());
    }
    frame();
    Vec3 centre = crate->transform().position();
    for (std::size_t i = 0; i < c->pieces.size(); ++i) {
      Vec3 v = c->pieces[i]->getComponent<engine::Rigidbody>()->velocity();
      float speed = glm::length(v);
      EXPECT_GE(speed, k.least) << c->pieces[i]->name();
      EXPECT_LE(speed, k.most) << c->pieces[i]->name();
      EXPECT_GT(v.y, 0) << c->pieces[i]->name();
      Vec3 out = before[i] - centre;
      EXPECT_GT(v.x * out.x + v.z * out.z, 0) << c->pieces[i]->name() << " flies inwards";
    }
    EXPECT_EQ(held.transform().parent() == &settings->transform(), k.strong);
    EXPECT_LT(glm::distance(held.transform().position(), Vec3(0, -0.5f, 5)), 1e-4f);
    frames(k.slow ? 4 * 240 : 240);  // 4 s of game time
    EXPECT_FALSE(crate->activeSelf());
    EXPECT_EQ(held.activeInHierarchy(), k.strong);
  }
  SetSlowMotion(*world, false);
}

// A stickman still in play that sits in a crate is let out by any burst: hidden with the crate
// while still counted, it would leave the level impossible to win. Until then the crate holds it
// still (walking, it would leave through the walls); once out it may walk again.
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
  EXPECT_TRUE(inside.hide);
  c->explode();
  EXPECT_EQ(inside.transform().parent(), &settings->transform());
  EXPECT_FALSE(inside.hide);
  frames(240);  // 4 s: the crate is hidden
  EXPECT_FALSE(crate->activeSelf());
  EXPECT_TRUE(inside.object().activeInHierarchy());
}

}  // namespace
}  // namespace shootingtest
