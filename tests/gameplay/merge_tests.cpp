// Merging: the contact of a tied pair, the successor from the stickman pool, the end of the
// level with the blob-evolution reveal, the reward, and slow motion ending with a merge.
#include <unistd.h>

#include <filesystem>

#include "engine/audio/audio.h"
#include "engine/core/time.h"
#include "engine/render/particles.h"
#include "engine/services/data_folder.h"
#include "framework/save_data.h"
#include "gameplay/effects.h"
#include "gameplay/reveal_figure.h"
#include "tests/gameplay/shooting_fixture.h"

namespace shootingtest {
namespace {

class Merging : public ShootingTest {
 protected:
  void SetUp() override {
    ShootingTest::SetUp();
    // One folder per test: ctest runs them side by side.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name)
      if (ch == '/') ch = '-';
    dataDir = std::filesystem::path(::testing::TempDir()) / ("km-merge-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir);
    engine::services::setDataFolder(dataDir.string());
    world->registry().add<StickmanPool>();
    buildHub();
    settings->mergePopAmount = 3;
    auto& pool = world->createObject("Stickman Pool").addComponent<StickmanPool>();
    pool.objectToPool = world->resources().load<engine::Template>("Templates/Stickmen/normal");
    pool.amountToPool = 3;
    canvas = &world->createObject("Blob Canvas");
    canvas->setActive(false);
    gm->blobCanvas = canvas;
    for (int i = 0; i < 4; ++i) {
      SceneObject& stage = world->createObject("Stage " + std::to_string(i + 2), canvas);
      stage.setActive(false);
      gm->blobSpriteList.emplace_back(&stage);
    }
    SceneObject& burst = world->createObject("Merge VFX");
    gm->mergeVFX = &burst.addComponent<engine::ParticleSystem>();
    burst.setActive(false);
    frame();  // pools fill, stickmen join the list
  }
  void TearDown() override {
    ShootingTest::TearDown();
    std::filesystem::remove_all(dataDir);
  }

  // Two stickmen tied to each other, as the tying leaves them.
  void tie(Stickmans& a, Stickmans& b, bool mayMerge) {
    ballOn(a);
    ballOn(b);
    a.TieTo(b.object());
    b.TieTo(a.object());
    a.canMerge = b.canMerge = mayMerge;
  }
  // The engine's report of a new contact: both handlers, one after the other.
  static void touch(Stickmans& a, Stickmans& b, Vec3 at) {
    engine::Contact forA, forB;
    forA.other = &b.object();
    forB.other = &a.object();
    forA.points.push_back({at, Vec3(0, 0, 1), 0});
    forB.points.push_back({at, Vec3(0, 0, -1), 0});
    engine::Ref<Stickmans> keepB(&b);
    if (a.object().activeInHierarchy()) a.onPhysicalContact(forA);
    if (keepB && b.object().activeInHierarchy()) b.onPhysicalContact(forB);
  }
  bool listed(const Stickmans& s) const {
    for (auto& r : gm->stickmanList)
      if (r.get() == &s) return true;
    return false;
  }
  std::vector<Stickmans*> spawned() const {
    std::vector<Stickmans*> out;
    for (auto& o : StickmanPool::SharedInstance->pooledObjects)
      if (o && o->activeInHierarchy()) out.push_back(o->getComponent<Stickmans>());
    return out;
  }

  std::filesystem::path dataDir;
  SceneObject* canvas = nullptr;
};

struct MergeCase {
  const char* what;
  int type;            // of both stickmen
  bool mergeBigger;
  int expectSpawnType; // -1: none
};

class MergeSpawn : public Merging, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeSpawn, BothLeaveAndAtMostOneSuccessorEntersAtTheContactOnTheGround) {
  const MergeCase& c = GetParam();
  gm->mergeBigger = c.mergeBigger;
  Stickmans& a = stickman("A", {-1, -0.9f, 5}, c.type);
  Stickmans& b = stickman("B", {1, -0.9f, 5}, c.type);
  Stickmans& bystander = stickman("C", {4, -0.9f, 9});
  frame();
  ASSERT_EQ(gm->stickmanList.size(), 3u);
  tie(a, b, true);
  touch(a, b, {0.2f, 0.4f, 5.3f});
  EXPECT_FALSE(a.object().activeSelf());
  EXPECT_FALSE(b.object().activeSelf());
  EXPECT_FALSE(listed(a));
  EXPECT_FALSE(listed(b));
  EXPECT_TRUE(listed(bystander));
  EXPECT_FALSE(a.isShooted || b.isShooted);
  auto made = spawned();
  if (c.expectSpawnType < 0) {
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(gm->stickmanList.size(), 1u);
  } else {
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(int(made[0]->stickmanType), c.expectSpawnType);
    EXPECT_EQ(made[0]->mergeCount, c.expectSpawnType + 1);
    Vec3 p = made[0]->transform().position();
    EXPECT_FLOAT_EQ(p.x, 0.2f);
    EXPECT_FLOAT_EQ(p.y, -1.f);
    EXPECT_FLOAT_EQ(p.z, 5.3f);
    EXPECT_TRUE(listed(*made[0]));
    EXPECT_EQ(gm->stickmanList.size(), 2u);
  }
  // The burst went off between the two, a unit up, and both can be aimed at again.
  EXPECT_TRUE(gm->mergeVFX->object().activeSelf());
  EXPECT_GT(gm->mergeVFX->particleCount(), 0u);
  Vec3 burst = gm->mergeVFX->transform().position();
  EXPECT_NEAR(burst.y, (a.transform().position().y + b.transform().position().y) * 0.5f + 1, 1e-4);
  for (Stickmans* s : {&a, &b}) {
    EXPECT_EQ(s->rend->object().layer(), kStickmanLayer);
    EXPECT_FALSE(s->hide);
    EXPECT_FLOAT_EQ(s->body()->mass(), 0.1f);
  }
  // A merge with a successor or a bystander left never ends the level.
  frames(150);
  EXPECT_FALSE(canvas->activeSelf());
  EXPECT_EQ(SA::SaveData->coins, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeSpawn,
    ::testing::Values(MergeCase{"NormalsMakeALongLeg", 0, true, 1},
                      MergeCase{"AtTheMergeDepthThePairPops", 2, true, -1},
                      MergeCase{"WithoutMergeBiggerNothingSpawns", 0, false, -1}),
    [](const ::testing::TestParamInfo<MergeCase>& i) { return std::string(i.param.what); });

// The reward of a merge: the burst in the colour of the stickman it gives (played once for the
// pair), the newcomer squashed, then stretched, then exactly its own size again, the camera
// shaken, and the close-up kept on after the merge until it has been seen; the stickman's own
// scale, which the merge test compares, never changes.
TEST_F(Merging, TheNewcomerPopsInInItsColourWithAShakeAndTheCloseUpStaysToBeSeen) {
  auto& brain = fixedCamera().addComponent<engine::CameraBrain>();
  auto& recolour = gm->mergeVFX->object().addComponent<VFXColor>();
  recolour.particles = {gm->mergeVFX};
  SceneObject& closeUp = world->createObject("Merge Camera");
  auto& views = world->createObject("Views").addComponent<VirtualCameras>();
  views.mergeCam = &closeUp;
  closeUp.setActive(false);  // a level opens in the shooting view
  Stickmans& a = stickman("A", {-1, -0.9f, 5});
  Stickmans& b = stickman("B", {1, -0.9f, 5});
  frame();
  tie(a, b, true);
  views.ShowMergeCam();
  frames(3);
  touch(a, b, {0, 0.4f, 5});
  auto made = spawned();
  ASSERT_EQ(made.size(), 1u);
  Stickmans& newcomer = *made[0];
  ASSERT_TRUE(newcomer.rend && newcomer.rend->sharedMaterial());
  engine::Color want = newcomer.rend->sharedMaterial()->getColor("_SColor");
  ASSERT_NE(want, a.rend->sharedMaterial()->getColor("_SColor")) << "the fixture's colours must differ";
  ASSERT_GT(gm->mergeVFX->particleCount(), 0u);
  for (const auto& p : gm->mergeVFX->particles()) EXPECT_EQ(p.color, want);
  EXPECT_TRUE(brain.shaking());
  EXPECT_TRUE(closeUp.activeSelf());
  EXPECT_TRUE(views.mergeCamReleasing());

  SceneObject& body = *newcomer.types[std::size_t(newcomer.stickmanType)];
  const Vec3 rootScale = newcomer.transform().localScale();
  Vec3 first = body.transform().localScale();
  EXPECT_LT(first.y, first.x);  // squashed
  float tallest = 0;
  for (int i = 0; i < 60; ++i) {
    frame();
    Vec3 k = body.transform().localScale();
    tallest = std::max(tallest, k.y / k.x);
    EXPECT_EQ(newcomer.transform().localScale(), rootScale);
    EXPECT_TRUE(closeUp.activeSelf()) << "frame " << i << " after the merge";
  }
  EXPECT_GT(tallest, 1.05f);  // stretched on the way
  EXPECT_EQ(body.transform().localScale(), Vec3(1));
  frames(int(60 * views.mergeCamMaxHold));
  EXPECT_FALSE(closeUp.activeSelf());
}

// Switched off in the middle of its pop, a stickman keeps its own size for its next life.
TEST_F(Merging, APopCutShortRestoresTheOwnScale) {
  SceneObject& o = world->createObject("Body");
  o.transform().setLocalScale({1.2f, 1.5f, 1.2f});
  PopIn(o);
  frames(3);
  EXPECT_NE(o.transform().localScale(), Vec3(1.2f, 1.5f, 1.2f));
  o.setActive(false);
  EXPECT_EQ(o.transform().localScale(), Vec3(1.2f, 1.5f, 1.2f));
}

TEST_F(Merging, AThirdStickmanNotTiedToItDoesNothingEvenIfBothMayMerge) {
  Stickmans& a = stickman("A", {-1, -0.9f, 5});
  Stickmans& b = stickman("B", {1, -0.9f, 5});
  Stickmans& c = stickman("C", {0, -0.9f, 7});
  frame();
  tie(a, b, true);
  c.canMerge = true;
  touch(a, c, {0, 0.5f, 6});
  for (Stickmans* s : {&a, &b, &c}) {
    EXPECT_TRUE(s->object().activeSelf());
    EXPECT_TRUE(listed(*s));
  }
  EXPECT_TRUE(spawned().empty());
}

// A stickman left as a tie and a merge leave it: may merge, shot, its partner recorded.
void leftoverOfAnEarlierTie(Stickmans& s, Stickmans& partner) {
  s.canMerge = true;
  s.isShooted = true;
  s.connectedObject = &partner.object();
}

TEST_F(Merging, APooledStickmanComesBackUntiedAndUnshot) {
  Stickmans& t = stickman("T", {3, -0.9f, 5});
  frame();
  SceneObject* free = StickmanPool::SharedInstance->GetPooledObject();
  ASSERT_TRUE(free);
  Stickmans& p = *free->getComponent<Stickmans>();
  leftoverOfAnEarlierTie(p, t);
  ASSERT_EQ(StickmanPool::SharedInstance->Spawn({0, 0, 5}, Stickmans::StickmanType::normal, 1), &p);
  EXPECT_FALSE(p.canMerge);
  EXPECT_FALSE(p.isShooted);
  EXPECT_FALSE(p.connectedObject);
  EXPECT_FALSE(p.ropeConnect);
}

// Two stickmen from the pool merge: the pool hands one of them out again as the successor,
// fresh, and the other still leaves play. The second half of the merge, finding its partner
// active again, is still the second: the pair is heard once.
TEST_F(Merging, APairFromThePoolLeavesWhenOneOfThemComesBackAsTheSuccessor) {
  auto& audio = world->addSystem<engine::audio::AudioSystem>(*world, std::make_unique<engine::audio::RecordingBackend>());
  auto& rec = static_cast<engine::audio::RecordingBackend&>(audio.backend());
  StickmanPool& pool = *StickmanPool::SharedInstance;
  Stickmans* p1 = pool.Spawn({-1, 0, 5}, Stickmans::StickmanType::normal, 1);
  frame();
  Stickmans* p2 = pool.Spawn({1, 0, 5}, Stickmans::StickmanType::normal, 1);
  frame();
  ASSERT_TRUE(p1 && p2);
  ASSERT_EQ(gm->stickmanList.size(), 2u);
  tie(*p1, *p2, true);
  touch(*p1, *p2, {0, 0.5f, 5});
  ASSERT_EQ(gm->stickmanList.size(), 1u);
  Stickmans* next = gm->stickmanList.front().get();
  EXPECT_TRUE(next == p1 || next == p2);
  EXPECT_EQ(next->stickmanType, Stickmans::StickmanType::longBody);
  EXPECT_TRUE(next->object().activeSelf());
  EXPECT_FALSE(next->canMerge || next->isShooted || next->connectedObject);
  EXPECT_FALSE((next == p1 ? p2 : p1)->object().activeSelf());
  EXPECT_EQ(rec.names(), std::vector<std::string>{"merge"});
}

// A stickman that still holds another as its partner, while that one is tied elsewhere, is not
// a pair: the brush neither merges nor bumps, and the tie goes on.
TEST_F(Merging, OnlyTwoStickmenTiedToEachOtherMergeOrBump) {
  for (bool mayMerge : {true, false}) {
    SCOPED_TRACE(mayMerge);
    Stickmans& stale = stickman("Stale", {0, -0.9f, 7});
    Stickmans& t = stickman("T", {-1, -0.9f, 5});
    Stickmans& u = stickman("U", {1, -0.9f, 5});
    frame();
    tie(t, u, mayMerge);
    leftoverOfAnEarlierTie(stale, t);
    stale.canMerge = mayMerge;
    touch(t, stale, {0, 0.5f, 6});
    for (Stickmans* s : {&stale, &t, &u}) {
      EXPECT_TRUE(s->object().activeSelf()) << s->object().name();
      EXPECT_TRUE(listed(*s)) << s->object().name();
      EXPECT_FALSE(s->gettingUp()) << s->object().name();
    }
    EXPECT_TRUE(t.isShooted);
    EXPECT_EQ(t.connectedObject.get(), &u.object());
    EXPECT_TRUE(spawned().empty());
    for (Stickmans* s : {&stale, &t, &u}) world->destroy(s->object());
    frame();
  }
}

struct EndCase {
  const char* what;
  int mergePop, blobEv, level;
  bool reveal;
  int blobEvAfter;
  float delay;
  int reward;
};

class LevelEnd : public Merging, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LevelEnd, LastMergeRevealsTheStageOrNotThenEndsTheLevelAndPays) {
  const EndCase& c = GetParam();
  settings->mergePopAmount = c.mergePop;
  SA::SaveData->currentBlobEv = c.blobEv;
  SA::SaveData->level = c.level;
  SA::StartGame(false);
  // The last two stickmen, at the merge depth: nothing is spawned and the list empties.
  Stickmans& a = stickman("A", {-1, -0.9f, 5}, c.mergePop - 1);
  Stickmans& b = stickman("B", {1, -0.9f, 5}, c.mergePop - 1);
  frame();
  tie(a, b, true);
  touch(a, b, {0, 0.5f, 5});
  ASSERT_TRUE(gm->stickmanList.empty());
  EXPECT_EQ(SA::SaveData->currentBlobEv, c.blobEvAfter);
  EXPECT_EQ(canvas->activeSelf(), c.reveal);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(gm->blobSpriteList[std::size_t(i)]->activeSelf(), c.reveal && i == c.mergePop - 2) << "stage " << i + 2;

  // EndLevel runs on the merged stickman, switched off by then, after the delay.
  float waited = 0;
  while (SA::IsGame() && waited < 3) {
    frame();
    waited += 1.f / 60;
  }
  EXPECT_NEAR(waited, c.delay, 1.5f / 60);
  EXPECT_FALSE(a.object().activeSelf());
  EXPECT_FALSE(canvas->activeSelf());
  EXPECT_EQ(SA::GetLevel(), c.level + 1);
  EXPECT_EQ(SA::SaveData->coins, c.reward);
  // Saved with the new stage and the coins.
  auto read = StandardAssets::save_file::load(SA::Hide::savePath());
  ASSERT_EQ(read.status, StandardAssets::save_file::LoadStatus::loaded) << read.error;
  const StandardAssets::SaveData& onDisk = read.data;
  EXPECT_EQ(onDisk.coins, c.reward);
  EXPECT_EQ(onDisk.level, c.level + 1);
  EXPECT_EQ(onDisk.currentBlobEv, c.blobEvAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelEnd,
    ::testing::Values(EndCase{"StageThreeRevealedOnTheTutorial", 3, 3, 0, true, 4, 2.f, 100},
                      EndCase{"StageAlreadySeenEndsSooner", 3, 4, 4, false, 4, 0.35f, 300},
                      EndCase{"RewardNearTheTopLevelStopsAtTheLargestCount", 3, 4, 2147483645, false, 4, 0.35f,
                              2147483647},
                      EndCase{"DepthSixRevealsNothing", 6, 6, 0, false, 6, 0.35f, 100}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.what); });

// The reveal shows the new stage's own body in its colour, turning, for display only: it is no
// stickman of the level, nothing of it is in the physics world, only its own camera (over the
// UI) draws it, and it goes with the reveal screen.
TEST_F(Merging, TheRevealShowsTheNewStagesBodyForDisplayOnly) {
  settings->mergePopAmount = 3;
  SA::SaveData->currentBlobEv = 3;
  SA::SaveData->level = 0;
  SA::StartGame(false);
  Stickmans& a = stickman("A", {-1, -0.9f, 5}, 2);
  Stickmans& b = stickman("B", {1, -0.9f, 5}, 2);
  frame();
  tie(a, b, true);
  touch(a, b, {0, 0.5f, 5});
  ASSERT_TRUE(canvas->activeSelf());
  auto* reveal = world->findComponent<RevealFigure>();
  ASSERT_TRUE(reveal && reveal->figure() && reveal->camera());
  SceneObject& body = *reveal->figure();
  EXPECT_EQ(body.name(), "longBody");  // the stage reached: a merge of two stage-2 stickmen
  EXPECT_EQ(body.getComponentInChildren<Stickmans>(true), nullptr);
  EXPECT_TRUE(gm->stickmanList.empty());
  EXPECT_TRUE(body.activeInHierarchy());
  auto renderers = body.getComponentsInChildren<engine::Renderer>(true);
  ASSERT_FALSE(renderers.empty());
  int skinned = 0;
  for (auto* r : renderers) {
    EXPECT_EQ(r->object().layer(), RevealFigure::kRevealLayer) << r->object().name();
    if (r->object().getComponent<engine::SkinnedMeshRenderer>()) {
      ++skinned;
      EXPECT_EQ(r->sharedMaterial(), a.rends[2]->sharedMaterial()) << r->object().name();
    }
  }
  EXPECT_GT(skinned, 0);
  for (auto* c : body.getComponentsInChildren<engine::Collider>(true)) EXPECT_FALSE(c->isActiveAndEnabled());
  for (auto* rb : body.getComponentsInChildren<engine::Rigidbody>(true)) EXPECT_FALSE(rb->isActiveAndEnabled());
  frame();
  Vec3 above = RevealFigure::kPlace + Vec3(0, 20, 0);
  EXPECT_FALSE(engine::physicsOf(*world)->raycast(above, Vec3(0, -1, 0), 40.f, ~0u)) << "the figure is in physics";
  engine::Camera& cam = *reveal->camera();
  EXPECT_TRUE(cam.overUi && cam.isActiveAndEnabled());
  EXPECT_EQ(cam.cullingMask, 1u << RevealFigure::kRevealLayer);
  EXPECT_NE(engine::Camera::main(*world), &cam);

  Vec3 facing = body.transform().forward();
  frames(60);
  EXPECT_NEAR(reveal->turned(), RevealFigure::kTurnDegreesPerSecond * 61 / 60, 1.f);
  EXPECT_LT(glm::dot(facing, body.transform().forward()), 0.9f);  // it turns

  while (SA::IsGame()) frame();  // the level ends, and the reveal screen with it
  frame();
  EXPECT_FALSE(body.activeInHierarchy());
  EXPECT_FALSE(cam.isActiveAndEnabled());
}

TEST_F(Merging, WithNoGameRunningTheLevelEndPaysNothing) {
  Stickmans& a = stickman("A", {-1, -0.9f, 5}, 2);
  Stickmans& b = stickman("B", {1, -0.9f, 5}, 2);
  frame();
  tie(a, b, true);
  touch(a, b, {0, 0.5f, 5});
  frames(40);
  EXPECT_EQ(SA::SaveData->coins, 0);
  EXPECT_EQ(SA::GetLevel(), 3);
  EXPECT_EQ(capture->count(engine::LogLevel::warning, "no reward"), 1);
}

TEST_F(Merging, SlowMotionEndsWithAMergeButNotWithABump) {
  Stickmans& a = stickman("A", {-1, -0.9f, 5});
  Stickmans& b = stickman("B", {1, -0.9f, 5}, 1);
  Stickmans& c = stickman("C", {-1, -0.9f, 9});
  Stickmans& d = stickman("D", {1, -0.9f, 9});
  frame();
  SetSlowMotion(*world, true);
  tie(a, b, false);
  touch(a, b, {0, 0.5f, 5});
  EXPECT_FALSE(a.isShooted || b.isShooted);  // bumped
  EXPECT_FLOAT_EQ(world->time().timeScale, kSlowTimeScale);
  EXPECT_FLOAT_EQ(world->time().fixedDeltaTime, kSlowFixedStep);
  tie(c, d, true);
  touch(c, d, {0, 0.5f, 9});
  EXPECT_FLOAT_EQ(world->time().timeScale, 1.f);
  EXPECT_FLOAT_EQ(world->time().fixedDeltaTime, kNormalFixedStep);
}

TEST_F(Merging, TwoPairsMergingInOneStepEachGetTheirSuccessor) {
  Stickmans& a = stickman("A", {-2, -0.9f, 5});
  Stickmans& b = stickman("B", {-1, -0.9f, 5});
  Stickmans& c = stickman("C", {1, -0.9f, 5});
  Stickmans& d = stickman("D", {2, -0.9f, 5});
  frame();
  tie(a, b, true);
  tie(c, d, true);
  touch(a, b, {-1.5f, 0.5f, 5});
  touch(c, d, {1.5f, 0.5f, 5});
  auto made = spawned();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_FLOAT_EQ(made[0]->transform().position().x, -1.5f);
  EXPECT_FLOAT_EQ(made[1]->transform().position().x, 1.5f);
  EXPECT_EQ(gm->stickmanList.size(), 2u);
  // Without a pair, a request inside the cooldown is still dropped.
  EXPECT_EQ(StickmanPool::SharedInstance->Spawn({0, 0, 0}, Stickmans::StickmanType::normal, 1), nullptr);
  frame();
  EXPECT_NE(StickmanPool::SharedInstance->Spawn({0, 0, 0}, Stickmans::StickmanType::normal, 1), nullptr);
}

TEST_F(Merging, AnEmptyPoolSkipsTheSuccessorWithOneWarningAndTheMergeFinishes) {
  StickmanPool::SharedInstance->pooledObjects.clear();
  Stickmans& a = stickman("A", {-1, -0.9f, 5});
  Stickmans& b = stickman("B", {1, -0.9f, 5});
  Stickmans& c = stickman("C", {0, -0.9f, 9});
  frame();
  tie(a, b, true);
  touch(a, b, {0, 0.5f, 5});
  EXPECT_FALSE(listed(a) || listed(b));
  EXPECT_FALSE(a.object().activeSelf() || b.object().activeSelf());
  EXPECT_EQ(gm->stickmanList.size(), 1u);
  EXPECT_TRUE(listed(c));
  EXPECT_EQ(capture->count(engine::LogLevel::warning, "no free stickman"), 1);
}

}  // namespace
}  // namespace shootingtest
