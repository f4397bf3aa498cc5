// Shots through the real input path: a release fires at the crate before the stickman in front
// of it, tied stickmen (layer 9) cannot be shot, and landings pair into ties with the merge
// test and the slow-motion budget.
#include "tests/gameplay/shooting_fixture.h"

#include "engine/core/time.h"

namespace shootingtest {
namespace {

class Shots : public ShootingTest {
 protected:
  void SetUp() override {
    ShootingTest::SetUp();
    buildHub();
    camera = &fixedCamera();
    auto& look = world->createObject("Look Target");
    controller = &camera->addComponent<CameraController>();
    controller->lookTarget = &look;
    world->createObject("Delta").addComponent<DeltaScript>();
    world->createObject("Settings").addComponent<Settings>();
    shoot = &world->createObject("Shoot").addComponent<Shoot>();
  }
  std::size_t ballsLeft() const { return BulletPool::SharedInstance->pooledObjects.size(); }
  SceneObject* camera = nullptr;
  CameraController* controller = nullptr;
  Shoot* shoot = nullptr;
};

TEST_F(Shots, ReleaseFiresAtTheCrateBehindAStickmanAndBurstsIt) {
  Stickmans& s = stickman("Front", {0, -1, 5});
  SceneObject* crate = world->instantiate(*world->resources().load<engine::Template>("Templates/Shooting/Crate"));
  ASSERT_TRUE(crate);
  crate->transform().setPosition({0, -0.2f, 10});
  frame();
  ASSERT_EQ(ballsLeft(), 4u);
  tap();
  EXPECT_EQ(ballsLeft(), 3u);
  EXPECT_FALSE(s.isShooted);
  auto* c = crate->getComponent<Crate>();
  EXPECT_TRUE(c->onePiece->activeSelf());
  frames(32);  // 0.5 s of flight and a little more
  EXPECT_FALSE(c->onePiece->activeSelf());
  EXPECT_TRUE(c->pieces[0]->activeSelf());
  EXPECT_FALSE(s.isShooted);
}

// The hover finds the nearest stickman along the aim whether or not something else is nearer:
// one cast serves both the trajectory (the nearest hit of all) and the hover.
TEST_F(Shots, TheHoverFindsTheStickmanAlongTheAimInFrontOfOrBehindACrate) {
  for (float crateZ : {5.f, 14.f}) {
    SCOPED_TRACE(crateZ);
    Stickmans& s = stickman("Aimed", {0, -1, 10});
    SceneObject* crate = world->instantiate(*world->resources().load<engine::Template>("Templates/Shooting/Crate"));
    ASSERT_TRUE(crate);
    crate->transform().setPosition({0, -0.2f, crateZ});
    frames(2);
    ASSERT_TRUE(s.hoverOutline());
    EXPECT_TRUE(s.hoverOutline()->highlighted());
    EXPECT_FALSE(s.bodyOutline()->highlighted());
    world->destroy(s.object());
    world->destroy(*crate);
    frame();
  }
}

TEST_F(Shots, AStickmanIsShotOnceAndATiedOneNever) {
  struct Case { int layer; bool shot; };
  for (Case k : {Case{kStickmanLayer, true}, Case{kTiedLayer, false}}) {
    SCOPED_TRACE(k.layer);
    Stickmans& s = stickman("Target", {0, -1, 6});
    frame();
    s.rend->object().setLayer(k.layer);
    std::size_t before = ballsLeft();
    tap();
    EXPECT_EQ(s.isShooted, k.shot);
    EXPECT_EQ(ballsLeft(), before - (k.shot ? 1 : 0));
    tap();  // a second shot at the same stickman uses no ball
    EXPECT_EQ(ballsLeft(), before - (k.shot ? 1 : 0));
    frames(32);
    EXPECT_EQ(bool(s.ropeConnect), k.shot);
    if (k.shot) {
      EXPECT_EQ(s.ropeConnect->transform().parent(), &s.transform());
      EXPECT_EQ(shoot->currentTarget, 1);
      EXPECT_EQ(shoot->targetOne.get(), s.ropeConnect.get());
    }
    world->destroy(s.object());
    shoot->currentTarget = 0;
    frame();
  }
}

// The marker is hidden during the merge close-up and the blend back: a release then fires
// nothing; back in the shooting view it fires again.
TEST_F(Shots, AReleaseAwayFromTheShootingViewFiresNothing) {
  Stickmans& s = stickman("Target", {0, -1, 6});
  SceneObject& shootCam = world->createObject("Shoot Camera");
  SceneObject& mergeCam = world->createObject("Merge Camera");
  auto& views = world->createObject("Views").addComponent<VirtualCameras>();
  views.shootCam = &shootCam;
  views.mergeCam = &mergeCam;  // on: the close-up
  frame();
  ASSERT_FALSE(views.canShoot);
  tap();
  EXPECT_EQ(ballsLeft(), 4u);
  EXPECT_FALSE(s.isShooted);

  mergeCam.setActive(false);
  shootCam.transform().setPosition(camera->transform().position() + Vec3(0, 2, -2));  // still blending
  tap();
  EXPECT_FALSE(views.canShoot);
  EXPECT_EQ(ballsLeft(), 4u);
  EXPECT_FALSE(s.isShooted);

  shootCam.transform().setPosition(camera->transform().position());
  frame();
  ASSERT_TRUE(views.canShoot);
  tap();
  EXPECT_EQ(ballsLeft(), 3u);
  EXPECT_TRUE(s.isShooted);
}

TEST_F(Shots, TwoLandingsTieAPairThatShortensAndComesTogether) {
  Stickmans& a = stickman("A", {-3, -1, 4});
  Stickmans& b = stickman("B", {3, -1, 4});
  frames(2);
  shoot->HitTarget(&ballOn(a));
  EXPECT_EQ(shoot->currentTarget, 1);
  shoot->HitTarget(&ballOn(b));
  EXPECT_EQ(shoot->currentTarget, 0);
  auto ropes = world->findComponents<RopeBetweenTwoPoints>();
  ASSERT_EQ(ropes.size(), 1u);
  auto* rope = ropes[0];
  EXPECT_EQ(rope->transform().parent(), &solver->transform());
  EXPECT_EQ(ObjectPool::SharedInstance->pooledObjects.size(), 1u);
  EXPECT_EQ(a.rend->object().layer(), kTiedLayer);
  EXPECT_EQ(b.rend->object().layer(), kTiedLayer);
  EXPECT_FALSE(a.body()->isKinematic());
  EXPECT_EQ(a.connectedObject.get(), &b.object());
  EXPECT_EQ(b.connectedObject.get(), &a.object());
  EXPECT_TRUE(a.canMerge && b.canMerge);
  EXPECT_FLOAT_EQ(world->time().timeScale, 0.25f);  // the first mergeable tie of stage 1

  auto* r = rope->object().getComponent<engine::Rope>();
  float gap = glm::distance(a.transform().position(), b.transform().position());
  float rest = 1e9f;
  for (int i = 0; i < 6; ++i) {
    frame();
    EXPECT_LT(r->restLength(), rest);
    rest = r->restLength();
    EXPECT_NEAR(rest, r->calculateLength() * 11.f / 12.f, 0.05f * rest + 1e-3f);
  }
  frames(30);
  EXPECT_LT(glm::distance(a.transform().position(), b.transform().position()), gap - 1.f);
  Vec3 mid = (a.ropeConnect->transform().position() + b.ropeConnect->transform().position()) * 0.5f;
  EXPECT_LT(glm::distance(mergeTarget->transform().position(), mid), 1e-3f);
}

// Ties that cannot come together by the rope alone still end, as a touch would end them (here
// a bump: the two are of different types). Balls on the stickmen's sides, on opposite sides of
// the line between them: the rope's ends meet while the bodies, which do not turn, still stand
// apart, and the short rope walks the bodies into each other. A wall between the two: the rope
// stops shortening, and after a while the tie ends all the same.
TEST_F(Shots, ATieThatTheRopeCannotCloseStillEnds) {
  struct Case {
    const char* what;
    float ballSide;  // z offset of A's ball; B's is the opposite
    bool wall;
    bool touching;   // the bodies end up touching
    float within;    // seconds
  };
  const Case cases[] = {
      {"the ends meet beside the bodies", 0.7f, false, true, 3.f},
      {"a wall between the two", 0.f, true, false, 1.f + RopeBetweenTwoPoints::kStalledSeconds + 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stickmans& a = stickman("A", {-2, -1, 4});
    Stickmans& b = stickman("B", {2, -1, 4}, 1);
    SceneObject* wall = nullptr;
    if (c.wall) {
      wall = &world->createObject("Wall");
      wall->transform().setPosition({0, 0, 4});
      wall->addComponent<engine::BoxCollider>().setSize({0.4f, 4, 6});
    }
    frames(2);
    SceneObject& ballA = ballOn(a);
    SceneObject& ballB = ballOn(b);
    ballA.transform().setPosition(a.transform().position() + Vec3(0, 1, c.ballSide));
    ballB.transform().setPosition(b.transform().position() + Vec3(0, 1, -c.ballSide));
    shoot->HitTarget(&ballA);
    shoot->HitTarget(&ballB);
    ASSERT_TRUE(a.isShooted && b.isShooted);
    int n = 0;
    while (a.isShooted && n < 600) {
      frame();
      ++n;
    }
    float apart = glm::distance(a.transform().position(), b.transform().position());
    EXPECT_FALSE(a.isShooted || b.isShooted) << "still tied after " << n << " frames, " << apart << " apart";
    EXPECT_TRUE(a.gettingUp() && b.gettingUp());
    EXPECT_LE(n / 60.f, c.within);
    EXPECT_EQ(apart < 0.8f + 0.05f, c.touching) << apart << " apart";  // two capsules of radius 0.4
    if (c.wall) {
      EXPECT_GT(std::fabs(a.transform().position().x - b.transform().position().x), 0.4f) << "through the wall";
    }
    for (SceneObject* o : {&a.object(), &b.object(), wall})
      if (o) world->destroy(*o);
    frames(2);
    gm->stickmanList.clear();
    BulletPool::SharedInstance->Fill();
    ObjectPool::SharedInstance->Fill();
  }
}

// A tied pair twelve metres apart, one of them knocked hard (as a squeeze between heavy pieces
// knocks it), or the frames coming at uneven lengths: the rope never lengthens after the knock,
// no body moves faster than the pull's cap, neither strays far from the line between them (the
// knocked one swings round its partner on the rope, less than half the rope's length), and the
// pair still meets in about the time it takes at a steady 60 frames a second.
TEST_F(Shots, ATiedPairStaysTogetherAndBoundedWhateverTheFrameTimeOrAKnock) {
  struct Case {
    const char* what;
    std::vector<float> frameTimes;  // repeated
    Vec3 knock;                     // velocity given to B on the fourth frame
  };
  const float cap = solver->getComponent<engine::RopeSolver>()->maxPullSpeed;
  const Case cases[] = {
      {"steady", {1.f / 60}, Vec3(0)},
      {"knocked sideways and up", {1.f / 60}, Vec3(-13, 17, 79)},
      {"knocked away from the partner", {1.f / 60}, Vec3(80, 5, 0)},
      {"fast frames", {1.f / 120}, Vec3(0)},
      {"slow frames", {1.f / 20}, Vec3(0)},
      {"uneven frames", {1.f / 120, 1.f / 15, 1.f / 40, 1.f / 3, 1.f / 60}, Vec3(0)},
  };
  float steadyMeet = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stickmans& a = stickman("A", {-6, -1, 4});
    Stickmans& b = stickman("B", {6, -1, 4});
    frames(2);
    shoot->HitTarget(&ballOn(a));
    shoot->HitTarget(&ballOn(b));
    ASSERT_TRUE(a.isShooted && b.isShooted);
    auto* rope = world->findComponents<RopeBetweenTwoPoints>()[0]->object().getComponent<engine::Rope>();
    float rest = rope->restLength(), fastest = 0, farthest = 0;
    double start = world->time().unscaledTime;
    int n = 0;
    for (; a.isShooted && n < 2000; ++n) {
      if (n == 3 && c.knock != Vec3(0)) b.body()->setVelocity(c.knock);
      frame(c.frameTimes[std::size_t(n) % c.frameTimes.size()]);
      if (!a.isShooted) break;
      EXPECT_LE(rope->restLength(), rest + 1e-4f) << "frame " << n;
      rest = rope->restLength();
      for (Stickmans* s : {&a, &b}) {
        Vec3 p = s->transform().position();
        fastest = std::max(fastest, glm::length(s->body()->velocity()));
        farthest = std::max(farthest, std::max(std::fabs(p.x) - 6, std::max(std::fabs(p.z - 4), std::fabs(p.y + 1))));
      }
    }
    float meet = float(world->time().unscaledTime - start);
    EXPECT_FALSE(a.isShooted) << "still tied after " << n << " frames";
    EXPECT_LE(fastest, cap * 1.01f);
    EXPECT_LT(farthest, 6.f) << "strayed from the line between the two";
    if (c.frameTimes.size() == 1 && c.frameTimes[0] == 1.f / 60 && c.knock == Vec3(0)) {
      steadyMeet = meet;
    } else if (c.knock == Vec3(0)) {
      EXPECT_NEAR(meet, steadyMeet, 0.25f * steadyMeet) << "met in " << meet << " s";
    }
    for (SceneObject* o : {&a.object(), &b.object()}) world->destroy(*o);
    frames(2);
    gm->stickmanList.clear();
    BulletPool::SharedInstance->Fill();
    ObjectPool::SharedInstance->Fill();
  }
  EXPECT_GT(steadyMeet, 0.f);
}

TEST_F(Shots, MergeTestAndSlowMotionBudget) {
  struct Case { Vec3 scaleB; int typeB; bool merge; };
  // Same type and scale within the vector tolerance, a scale a little off, another type.
  const Case cases[] = {{Vec3(1.000001f), 0, true}, {Vec3(1.01f), 0, false}, {Vec3(1), 1, false}};
  BulletPool::SharedInstance->amountToPool = 6;
  BulletPool::SharedInstance->Fill();
  ObjectPool::SharedInstance->amountToPool = 3;
  ObjectPool::SharedInstance->Fill();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typeB);
    world->time().timeScale = 1;
    Stickmans& a = stickman("A", {-2, -1, 4});
    Stickmans& b = stickman("B", {2, -1, 4}, k.typeB, k.scaleB);
    Stickmans& c = stickman("C", {-2, -1, 8});  // more than two in play
    frames(2);
    shoot->HitTarget(&ballOn(a));
    shoot->HitTarget(&ballOn(b));
    EXPECT_EQ(a.canMerge, k.merge);
    EXPECT_EQ(b.canMerge, k.merge);
    for (Stickmans* s : {&a, &b, &c}) world->destroy(s->object());
    frame();
    gm->stickmanList.clear();
  }
  // The stage-1 budget was used by the first case only.
  EXPECT_EQ(std::count(shoot->slowMotionMergeNumbers().begin(), shoot->slowMotionMergeNumbers().end(), 1), 0);
}

TEST_F(Shots, ALaterMergeableTieOfAUsedStageIsNormalUnlessItIsTheLastPair) {
  ObjectPool::SharedInstance->amountToPool = 3;
  ObjectPool::SharedInstance->Fill();
  BulletPool::SharedInstance->amountToPool = 6;
  BulletPool::SharedInstance->Fill();
  std::vector<Stickmans*> s;
  for (int i = 0; i < 6; ++i) {
    std::string name = "S";
    name += std::to_string(i);  // appended: GCC 12 warns falsely on "S" + to_string
    s.push_back(&stickman(name, {float(i % 2) * 4 - 2, -1, 4.f + 4 * (i / 2)}));
  }
  frames(2);
  ASSERT_EQ(gm->stickmanList.size(), 6u);
  auto tie = [&](int i) {
    world->time().timeScale = 1;
    world->time().fixedDeltaTime = engine::Time::kDefaultFixedStep;
    shoot->HitTarget(&ballOn(*s[i]));
    shoot->HitTarget(&ballOn(*s[i + 1]));
    return world->time().timeScale;
  };
  EXPECT_FLOAT_EQ(tie(0), 0.25f);
  EXPECT_FLOAT_EQ(world->time().fixedDeltaTime, 0.0041666673f);
  EXPECT_FLOAT_EQ(tie(2), 1.f);
  gm->stickmanList.erase(gm->stickmanList.begin(), gm->stickmanList.begin() + 4);  // merged away
  EXPECT_FLOAT_EQ(tie(4), 0.25f);
}

}  // namespace
}  // namespace shootingtest
