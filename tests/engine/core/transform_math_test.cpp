// Transforms, parenting and the math conventions of the world.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/core/math.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

// Compares each component by absolute difference, so the tolerance does not grow with large
// coordinates, and a NaN in any component fails.
void expectVec(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(MathTest, LeftHandedAxesAndRotations) {
  // +90 about y turns forward (+z) onto right (+x); +90 about x turns forward down.
  expectVec(angleAxis(90, axis::up) * axis::forward, axis::right);
  expectVec(angleAxis(90, axis::right) * axis::forward, -axis::up);
  expectVec(angleAxis(90, axis::forward) * axis::right, axis::up);
  // The helper takes x first and w last, while glm's own quaternion constructor takes w first by
  // default; mixing the two up compiles but gives another rotation.
  Quat q = quatXYZW(0.1f, 0.2f, 0.3f, 0.9f);
  EXPECT_FLOAT_EQ(q.x, 0.1f);
  EXPECT_FLOAT_EQ(q.w, 0.9f);
}

TEST(MathTest, EulerTurnsZThenXThenY) {
  Vec3 e(30, 45, 60);
  // Quaternion products act from right to left on a vector, so the z turn stands last to be
  // applied first.
  Quat expected = angleAxis(45, axis::up) * angleAxis(30, axis::right) * angleAxis(60, axis::forward);
  Quat q = euler(e);
  // q and -q are the same rotation, so the dot product may come out as 1 or -1; only its size
  // counts.
  EXPECT_NEAR(std::abs(glm::dot(q, expected)), 1.f, 1e-6f);
  expectVec(eulerAngles(q), e, 1e-3f);
  // Angles come back in the range from 0 up to 360, so -10 is read as 350.
  expectVec(eulerAngles(euler(Vec3(-10, 200, 0))), Vec3(350, 200, 0), 1e-3f);
}

TEST(MathTest, LookRotationKeepsUpAndFromToIsShortest) {
  Quat q = lookRotation(Vec3(1, 0, 1));
  expectVec(q * axis::forward, glm::normalize(Vec3(1, 0, 1)));
  expectVec(q * axis::up, axis::up);
  Quat down = lookRotation(Vec3(0, -1, 0));  // up parallel to forward: still a rotation onto it
  expectVec(down * axis::forward, Vec3(0, -1, 0));
  Quat ft = fromToRotation(axis::forward, axis::right);
  expectVec(ft * axis::forward, axis::right);
  // 90 degrees is the least turn that brings forward onto right; a rotation with an added twist
  // about the target would measure more.
  EXPECT_NEAR(angleBetween(ft, identityRotation()), 90.f, 1e-3f);
  // Opposite vectors have a zero cross product and so give no axis of their own. Any half turn at
  // right angles to up will do, so only the resulting direction is checked.
  Quat opposite = fromToRotation(axis::up, -axis::up);
  expectVec(opposite * axis::up, -axis::up);
}

TEST(MathTest, InterpolationsAndMoveTowards) {
  EXPECT_FLOAT_EQ(lerp(0.f, 10.f, 1.5f), 10.f);
  EXPECT_FLOAT_EQ(lerpUnclamped(0.f, 10.f, 1.5f), 15.f);
  expectVec(moveTowards(Vec3(0), Vec3(10, 0, 0), 3), Vec3(3, 0, 0));
  // The target is 1 away and the allowed step is 3: the result stops on the target instead of
  // passing it.
  expectVec(moveTowards(Vec3(0), Vec3(1, 0, 0), 3), Vec3(1, 0, 0));
  EXPECT_FLOAT_EQ(moveTowards(5.f, 0.f, 2.f), 3.f);
  Quat a = identityRotation(), b = angleAxis(90, axis::up);
  EXPECT_NEAR(angleBetween(slerp(a, b, 0.5f), a), 45.f, 1e-3f);
  EXPECT_NEAR(angleBetween(nlerp(a, b, 0.5f), a), 45.f, 1e-3f);
  // -b is the same rotation as b with the opposite sign. Blending a and -b as they stand would end
  // 135 degrees from a, so nlerp has to flip one sign first to reach 45.
  EXPECT_NEAR(angleBetween(nlerp(a, -b, 0.5f), a), 45.f, 1e-3f) << "nlerp takes the short way";
}

// The offsets sit on either side of the limit: 9e-6 squared is about 8e-11 and counts as equal,
// 2e-5 squared is about 4e-10 and does not.
TEST(MathTest, VectorEqualityUsesTheSquaredTolerance) {
  EXPECT_TRUE(approximately(Vec3(1, 2, 3), Vec3(1, 2, 3 + 9e-6f)));
  EXPECT_FALSE(approximately(Vec3(1, 2, 3), Vec3(1, 2, 3 + 2e-5f)));
}

TEST(TransformTest, WorldValuesFollowParentAndSetParentKeepsOrResets) {
  World world;
  SceneObject& p = world.createObject("p");
  SceneObject& c = world.createObject("c");
  p.transform().setPosition(Vec3(10, 0, 0));
  p.transform().setRotation(angleAxis(90, axis::up));
  p.transform().setLocalScale(Vec3(2));
  c.transform().setPosition(Vec3(0, 0, 1));

  c.transform().setParent(&p.transform(), true);  // keeps the world placement
  expectVec(c.transform().position(), Vec3(0, 0, 1));
  // The parent has scale 2, so keeping the world scale at 1 means the child's local scale has
  // become 0.5.
  expectVec(c.transform().lossyScale(), Vec3(1));
  expectVec(c.transform().localPosition(), Vec3(-0.5f, 0, -5));  // (-10,0,1) turned back by -90, halved

  // Detaching with the world placement kept brings the local scale back to 1 and leaves no
  // rotation, so the next attachment starts from plain local values.
  c.transform().setParent(nullptr, true);
  c.transform().setLocalPosition(Vec3(0, 0, 1));
  c.transform().setParent(&p.transform(), false);  // keeps the local values
  // Local (0, 0, 1) is doubled to (0, 0, 2), turned by 90 about y to (2, 0, 0), then moved by the
  // parent's (10, 0, 0).
  expectVec(c.transform().position(), Vec3(12, 0, 0));
  expectVec(c.transform().forward(), axis::right);
  expectVec(c.transform().inverseTransformPoint(c.transform().transformPoint(Vec3(1, 2, 3))), Vec3(1, 2, 3));
}

TEST(TransformTest, CannotParentUnderOwnDescendant) {
  World world;
  SceneObject& a = world.createObject("a");
  SceneObject& b = world.createObject("b", &a);
  b.transform().setPosition(Vec3(1, 0, 0));
  // The request would make a loop of parents. It is ignored as a whole: both parent links stay as
  // they were.
  a.transform().setParent(&b.transform());
  EXPECT_EQ(a.transform().parent(), nullptr);
  EXPECT_EQ(b.transform().parent(), &a.transform());
}

TEST(RandomTest, SeedReproducesAndRangesHold) {
  Random a(42), b(42);
  for (int i = 0; i < 100; ++i) {
    // The upper bound is excluded for integers, so this gives 3 to 6.
    int x = a.range(3, 7);
    EXPECT_EQ(x, b.range(3, 7));
    EXPECT_GE(x, 3);
    EXPECT_LT(x, 7);
    Vec3 p = a.insideUnitSphere();
    // The result is not needed, but b must make the same draws as a; otherwise the two sequences
    // part and the comparison of x fails in the next round.
    b.insideUnitSphere();
    EXPECT_LE(glm::length(p), 1.f);
  }
  // An empty range is allowed and gives its lower bound.
  EXPECT_EQ(a.range(5, 5), 5);
}

}  // namespace

namespace {

// World values are kept between changes: every kind of change to an ancestor shows in a
// grandchild read at once, compared with the matrices multiplied out from the local values,
// whichever of the world values were read (and so kept) before the change.
struct ChainChange {
  // Becomes part of the test's name, so it may hold only letters and digits and must differ from
  // the others in its list.
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything; whatever they need has
  // to be reached through the four transforms.
  void (*apply)(Transform& root, Transform& middle, Transform& leaf, Transform& other);
};
struct EarlierRead {
  const char* name;
  void (*read)(const Transform& leaf);
};

// Each change is combined with each earlier read, 18 by 5, because which values were kept
// beforehand decides what a change has to mark as out of date.
class CachedWorldValues : public ::testing::TestWithParam<std::tuple<ChainChange, EarlierRead>> {};

TEST_P(CachedWorldValues, FollowEveryChangeAboveThem) {
  World world;
  SceneObject& root = world.createObject("Root");
  SceneObject& middle = world.createObject("Middle", &root);
  SceneObject& leaf = world.createObject("Leaf", &middle);
  SceneObject& other = world.createObject("Other");
  root.transform().setLocalPosition({1, 2, 3});
  middle.transform().setLocalPosition({0, 1, 0});
  middle.transform().setLocalRotation(angleAxis(30, axis::up));
  leaf.transform().setLocalPosition({0, 0, 2});
  other.transform().setLocalPosition({-4, 0, 0});
  other.transform().setLocalScale({2, 2, 2});
  // The read must come before the change: it fills the kept values that the change then has to
  // invalidate. In the other order nothing stale could show.
  std::get<1>(GetParam()).read(leaf.transform());
  std::get<0>(GetParam()).apply(root.transform(), middle.transform(), leaf.transform(), other.transform());
  Mat4 expected(1);
  Vec3 expectedScale(1);
  // Walks up the parents as they are after the change, so new parents are covered too. In the case
  // RootMoved, the leaf's (0, 0, 2) turned by 30 is (1, 0, 1.732), the middle adds (0, 1, 0) and
  // the root (5, 0, 0), giving (6, 1, 1.732).
  for (const Transform* t = &leaf.transform(); t; t = t->parent()) {
    // Each parent's matrix goes on the left, since the loop runs from the leaf upwards and the
    // root has to act last.
    expected = trsMatrix(t->localPosition(), t->localRotation(), t->localScale()) * expected;
    expectedScale *= t->localScale();
  }
  expectVec(leaf.transform().lossyScale(), expectedScale);
  // glm stores matrices by column, so index 3 is the translation.
  expectVec(leaf.transform().position(), Vec3(expected[3]));
  expectVec(leaf.transform().transformPoint({1, 0, 0}), Vec3(expected * Vec4(1, 0, 0, 1)));
  expectVec(leaf.transform().inverseTransformPoint(Vec3(expected[3])), Vec3(0));
  // With w = 0 the translation drops out, and normalizing removes the scale. The changes use
  // scales that are uniform or leave the leaf's forward alone: {1, 3, 1} stretches y while that
  // forward lies in the xz plane. A new case with a scale that skews it would need another
  // comparison.
  expectVec(leaf.transform().forward(), glm::normalize(Vec3(expected * Vec4(axis::forward, 0))));
}

// The changes run from a single setter to sequences with reads, destruction and switched-off
// objects in between. The final comparison is the same for all, so a new case needs only a name
// and the steps to apply.
INSTANTIATE_TEST_SUITE_P(
    Changes, CachedWorldValues,
    ::testing::Combine(::testing::Values(
        ChainChange{"RootMoved", [](Transform& r, Transform&, Transform&, Transform&) { r.setLocalPosition({5, 0, 0}); }},
        ChainChange{"RootTurned", [](Transform& r, Transform&, Transform&, Transform&) { r.rotate({0, 90, 0}); }},
        ChainChange{"RootScaled", [](Transform& r, Transform&, Transform&, Transform&) { r.setLocalScale({1, 3, 1}); }},
        ChainChange{"MiddlePlacedInWorld",
                    [](Transform&, Transform& m, Transform&, Transform&) { m.setPosition({7, 7, 7}); }},
        ChainChange{"MiddleTurnedInWorld",
                    [](Transform&, Transform& m, Transform&, Transform&) { m.setEulerAngles({10, 20, 30}); }},
        ChainChange{"MiddleMovedUnderAnotherParent",
                    [](Transform&, Transform& m, Transform&, Transform& o) { m.setParent(&o, false); }},
        ChainChange{"LeafMovedUnderAnotherParentKeepingItsPlace",
                    [](Transform&, Transform&, Transform& l, Transform& o) { l.setParent(&o, true); }},
        ChainChange{"MiddleMadeTopLevel", [](Transform&, Transform& m, Transform&, Transform&) { m.setParent(nullptr, false); }},
        // A change walks only into the children read since the last one: those lists follow
        // new parents and destruction.
        ChainChange{"LeafReadUnderAnotherParentThenThatParentMoved",
                    [](Transform&, Transform&, Transform& l, Transform& o) {
                      // The leaf's place is kept, then read under its new parent, so it has a
                      // current value again when that parent turns; the turn has to reach it
                      // there.
                      l.setParent(&o, true);
                      (void)l.rotation();
                      o.setLocalEulerAngles({0, 60, 0});
                    }},
        ChainChange{"LeafMovedAwayAndBackThenMiddleMoved",
                    [](Transform&, Transform& m, Transform& l, Transform& o) {
                      l.setParent(&o, false);
                      (void)l.position();
                      l.setParent(&m, false);
                      (void)l.lossyScale();
                      // The leaf sits at local (0, 0, 2), so doubling x does not move it. The
                      // change shows in its scale and in transformPoint({1, 0, 0}).
                      m.setLocalScale({2, 1, 1});
                    }},
        ChainChange{"ReadSiblingDestroyedThenMiddleMoved",
                    [](Transform&, Transform& m, Transform&, Transform&) {
                      // The world is reached through the object because this lambda cannot capture
                      // the one in the test body.
                      World& w = m.object().world();
                      SceneObject& sibling = w.createObject("Sibling", &m.object());
                      (void)sibling.transform().position();
                      w.destroy(sibling);
                      // Ends the frame so that the sibling is really gone before its former parent
                      // moves and visits its children.
                      w.step(1 / 60.f);
                      m.setLocalPosition({0, 3, 0});
                    }},
        // The one that leaves lies between others read before and after it.
        ChainChange{"ReadSiblingsOneDestroyedThenMiddleMoved",
                    [](Transform&, Transform& m, Transform& l, Transform&) {
                      World& w = m.object().world();
                      (void)l.position();
                      SceneObject& first = w.createObject("First", &m.object());
                      SceneObject& second = w.createObject("Second", &m.object());
                      (void)first.transform().rotation();
                      (void)second.transform().forward();
                      w.destroy(first);
                      w.step(1 / 60.f);
                      // Replaces the middle's earlier turn of 30 about y, so its forward goes from
                      // (0.5, 0, 0.866) back to (0, 0, 1). The forward read from the second
                      // sibling above is then out of date.
                      m.setLocalEulerAngles({0, 0, 40});
                      // The second sibling has no rotation of its own, so it must face the way the
                      // middle does. The test body compares only the leaf, so this sibling is
                      // checked here.
                      expectVec(second.transform().forward(), m.forward());
                    }},
        ChainChange{"RootMovedAfterAReadInBetween",
                    [](Transform& r, Transform&, Transform& l, Transform&) {
                      r.setLocalPosition({0, 5, 0});
                      (void)l.position();
                      // The read above made the leaf's values current again, so this second change
                      // to the root must mark them once more.
                      r.setLocalEulerAngles({0, 45, 0});
                    }},
        // Below a switched-off object changes are marked lazily: read while off, or once on.
        ChainChange{"RootMovedWhileMiddleIsOff",
                    [](Transform& r, Transform& m, Transform&, Transform&) {
                      m.object().setActive(false);
                      r.setLocalPosition({5, 0, 0});
                    }},
        ChainChange{"RootMovedWhileMiddleIsOffThenOn",
                    [](Transform& r, Transform& m, Transform&, Transform&) {
                      m.object().setActive(false);
                      r.rotate({0, 90, 0});
                      // Switched on after the change it missed: the leaf must not show the values
                      // kept from before it.
                      m.object().setActive(true);
                    }},
        ChainChange{"RootMovedWhileLeafIsOffWithAReadInBetween",
                    [](Transform& r, Transform&, Transform& l, Transform&) {
                      l.object().setActive(false);
                      r.setLocalPosition({0, 5, 0});
                      (void)l.position();
                      // The leaf is still off but was read after the first move, so it holds
                      // current values that this change makes stale again.
                      r.setLocalScale({1, 2, 1});
                    }},
        ChainChange{"MiddleAndRootChangedWhileRootIsOffLeafStaysOff",
                    [](Transform& r, Transform& m, Transform& l, Transform&) {
                      l.object().setActive(false);
                      r.object().setActive(false);
                      m.setLocalPosition({3, 0, 0});
                      r.setLocalEulerAngles({0, 30, 0});
                      (void)m.position();
                      // The middle was read just above while the root was off, so it is current
                      // while the leaf below it is not; this move must still reach both.
                      r.setLocalPosition({0, 0, 4});
                      r.object().setActive(true);
                    }},
        ChainChange{"MiddleMovedUnderAnotherParentWhileOff",
                    [](Transform& r, Transform& m, Transform&, Transform& o) {
                      m.object().setActive(false);
                      r.setLocalPosition({5, 0, 0});
                      // The middle changes parent while it is off and after the old root has
                      // moved; from here on only the other object's changes count, including the
                      // one that follows.
                      m.setParent(&o, false);
                      o.setLocalPosition({0, -2, 0});
                    }}),
                       ::testing::Values(
                           EarlierRead{"AfterAllWereRead",
                                       [](const Transform& l) {
                                         (void)l.position();
                                         (void)l.rotation();
                                         (void)l.lossyScale();
                                         (void)l.worldToLocal();
                                       }},
                           EarlierRead{"AfterTheRotationWasRead", [](const Transform& l) { (void)l.rotation(); }},
                           EarlierRead{"AfterTheScaleWasRead", [](const Transform& l) { (void)l.lossyScale(); }},
                           EarlierRead{"AfterThePositionWasRead", [](const Transform& l) { (void)l.position(); }},
                           EarlierRead{"AfterTheParentsMatrixWasRead",
                                       [](const Transform& l) { (void)l.parent()->localToWorld(); }})),
    [](const auto& info) {
      // Joins the two names, as in RootMovedAfterTheScaleWasRead, so a failing test tells both the
      // change and the earlier read.
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

}  // namespace

// Where a transform was at the last two syncs is worked out from the local values it kept,
// bit for bit what reading it then gave, through every kind of change between syncs: none,
// several, on any link of the chain, in world or local terms, and new parents (the old one
// destroyed afterwards).
namespace {

// Uses == on each component with no tolerance, so a difference in the last digit fails; as usual
// for floats, 0 equals -0 and a NaN equals nothing.
bool sameBits(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool sameBits(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// At each sync the live placements of the chain are recorded, then more changes follow, and
// placementAtSync() must still give the recorded values for this sync and the one before it.
TEST(TransformPastPlacements, MatchWhatWasReadAtTheLastTwoSyncs) {
  World world;
  SceneObject& root = world.createObject("Root");
  SceneObject& hips = world.createObject("Hips", &root);
  SceneObject& spine = world.createObject("Spine", &hips);
  SceneObject& hand = world.createObject("Hand", &spine);
  // A pointer rather than a reference, since one of the changes replaces the holder by a new
  // object.
  SceneObject* holder = &world.createObject("Holder");
  root.transform().setLocalScale({1.5f, 1.5f, 1.5f});
  spine.transform().setLocalPosition({0, 0.4f, 0});
  hand.transform().setLocalPosition({0.3f, 0.2f, 0.1f});
  holder->transform().setPosition({3, 1, -2});
  holder->transform().setLocalScale({0.5f, 2, 1});

  Transform* chain[] = {&root.transform(), &hips.transform(), &spine.transform(), &hand.transform()};
  // One entry per transform is added at each counted sync, so sync n lies at index n - 1. Counting
  // a sync anywhere else in this test would shift the two against each other.
  std::vector<std::pair<Vec3, Quat>> seen[4];  // by sync, from 1
  // The fixed seed makes the run repeatable, so a failure at a given sync comes back on the next
  // run.
  Random random(7);
  auto change = [&](int op) {
    // Any link of the chain may be picked, from the root to the hand, so a change can lie above,
    // at or below the transform being compared.
    Transform& t = *chain[random.range(0, 4)];
    switch (op) {
      case 0:
        t.setLocalPosition(t.localPosition() + Vec3(random.range(-1.f, 1.f), 0.25f, 0));
        break;
      case 1:
        // Multiplied on the right, so the turn is about the transform's own up axis.
        t.setLocalRotation(t.localRotation() * angleAxis(random.range(5.f, 40.f), axis::up));
        break;
      case 2:
        t.rotate({random.range(-20.f, 20.f), 0, 10});
        break;
      case 3:
        t.setPosition(t.position() + Vec3(0, 0, random.range(0.1f, 0.5f)));
        break;
      case 4:
        // Multiplied on the left, so the turn is about the world's x axis, and the setter has to
        // work out a new local rotation from the parent's.
        t.setRotation(angleAxis(random.range(0.f, 90.f), axis::right) * t.rotation());
        break;
      case 5:
        t.setLocalScale(Vec3(random.range(0.5f, 2.f)));
        break;
      case 6:
        t.setLocalEulerAngles({0, random.range(0.f, 360.f), 0});
        break;
      case 7: {
        // The hand goes to the holder and back, keeping its place or its local values.
        Transform& h = hand.transform();
        h.setParent(h.parent() == &spine.transform() ? &holder->transform() : &spine.transform(),
                    random.range(0, 2) == 0);
        break;
      }
      case 8: {
        // The spine (and the hand below it) to a new holder; the old one is destroyed.
        SceneObject& fresh = world.createObject("Holder");
        fresh.transform().setLocalPosition({random.range(-2.f, 2.f), 1, 0});
        // The hand may hang from the old holder. It and the spine are moved off before the destroy
        // below, so no link of the chain is left under the object that goes.
        if (hand.transform().parent() == &holder->transform()) hand.transform().setParent(&fresh.transform(), true);
        // The spine goes to the new holder or back to the hips, each with an even chance, and
        // keeps either its world placement or its local values.
        spine.transform().setParent(random.range(0, 2) ? &fresh.transform() : &hips.transform(),
                                    random.range(0, 2) == 0);
        world.destroy(*holder);
        // From here on the hand's moves use the new holder; the old one must not be touched again,
        // as it goes at the end of a frame.
        holder = &fresh;
        break;
      }
    }
  };
  for (int interval = 0; interval < 300; ++interval) {
    // 0 to 3 changes before the next sync: intervals without any, and several in one.
    int changes = random.range(0, 4);
    for (int i = 0; i < changes; ++i) change(random.range(0, 9));
    // True for intervals 3, 10, 17 and so on, so past placements are asked for both while an old
    // parent still waits to be destroyed and after it is gone.
    if (interval % 7 == 3) world.step(1 / 60.f);               // destroyed holders go at the end of a frame
    if (interval % 3 == 0) (void)hand.transform().position();  // reads between syncs change nothing
    // Counted after this interval's changes and before the live values are read, so the recorded
    // placements belong to exactly this sync.
    world.countTransformSync();
    std::uint64_t now = world.transformSyncs();
    for (int i = 0; i < 4; ++i) seen[i].push_back({chain[i]->position(), chain[i]->rotation()});
    // Changes after the sync are not part of it.
    for (int i = random.range(0, 3); i > 0; --i) change(random.range(0, 9));
    for (int i = 0; i < 4; ++i)
      for (std::uint64_t sync : {now, now - 1}) {
        // In the first interval now is 1, so the sync before it would be 0, for which nothing was
        // recorded.
        if (sync == 0) continue;
        Vec3 p;
        Quat r;
        chain[i]->placementAtSync(sync, p, r);
        const auto& [livePosition, liveRotation] = seen[i][sync - 1];
        // ASSERT ends the test at the first mismatch, so one wrong placement does not bury the
        // report under failures from later intervals.
        ASSERT_TRUE(sameBits(p, livePosition) && sameBits(r, liveRotation))
            << chain[i]->object().name() << " at sync " << sync << " of " << now;
      }
  }
}

}  // namespace
