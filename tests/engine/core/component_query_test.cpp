// Component queries by class: base classes, classes mixed in beside Component, order, and the
// same answers on every later query.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

struct Shape : Component {
  KM_COMPONENT(Shape)
};
struct Box : Shape {
  KM_COMPONENT(Box)
};
struct Ball : Shape {
  KM_COMPONENT(Ball)
};
struct Plain : Component {
  KM_COMPONENT(Plain)
};
// A class that is not a component, mixed in after Component and before it: the component's
// address and the mixed-in part's differ, in either direction.
struct Tagged {
  virtual ~Tagged() = default;
  int tag = 7;
};
struct TaggedAfter : Component, Tagged {
  KM_COMPONENT(TaggedAfter)
};
struct TaggedBefore : Tagged, Shape {
  KM_COMPONENT(TaggedBefore)
};
template <int N>
struct Numbered : Shape {
  KM_COMPONENT(Numbered)
};

class ComponentQueryTest : public ::testing::Test {
 protected:
  World world;
};

TEST_F(ComponentQueryTest, QueriesByClassAnswerAsTheClassHierarchyDoesOnEveryAsking) {
  SceneObject& o = world.createObject("o");
  auto& plain = o.addComponent<Plain>();
  auto& after = o.addComponent<TaggedAfter>();
  auto& ball = o.addComponent<Ball>();
  auto& before = o.addComponent<TaggedBefore>();
  auto& box = o.addComponent<Box>();
  SceneObject& other = world.createObject("other");
  auto& lone = other.addComponent<Box>();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(o.getComponent<Component>(), &plain);
    EXPECT_EQ(o.getComponent<Plain>(), &plain);
    EXPECT_EQ(o.getComponent<Shape>(), &ball);
    EXPECT_EQ(o.getComponent<Box>(), &box);
    EXPECT_EQ(o.getComponents<Shape>(), (std::vector<Shape*>{&ball, &before, &box}));
    Tagged* tagged = o.getComponent<Tagged>();
    ASSERT_EQ(tagged, static_cast<Tagged*>(&after));
    EXPECT_EQ(tagged->tag, 7);
    EXPECT_EQ(o.getComponents<Tagged>(),
              (std::vector<Tagged*>{static_cast<Tagged*>(&after), static_cast<Tagged*>(&before)}));
    EXPECT_EQ(other.getComponent<Tagged>(), nullptr);
    EXPECT_EQ(other.getComponent<Ball>(), nullptr);
    EXPECT_EQ(other.getComponent<Shape>(), &lone);
    EXPECT_EQ(componentAs<TaggedBefore>(static_cast<Component*>(&before)), &before);
    EXPECT_EQ(componentAs<Tagged>(static_cast<const Component*>(&ball)), nullptr);
  }
  world.destroy(ball);
  world.step(1.f / 60.f);
  EXPECT_EQ(o.getComponent<Shape>(), &before);
}

// More classes meet one query than any table keeps: each still gets its own answer.
template <int... N>
void addNumbered(World& world, std::vector<std::pair<SceneObject*, Shape*>>& out,
                 std::integer_sequence<int, N...>) {
  ((out.emplace_back(&world.createObject("n"), nullptr),
    out.back().second = &out.back().first->template addComponent<Numbered<N>>()),
   ...);
}

TEST_F(ComponentQueryTest, ManyClassesMeetingOneQueryEachGetTheirOwnAnswer) {
  std::vector<std::pair<SceneObject*, Shape*>> objects;
  addNumbered(world, objects, std::make_integer_sequence<int, 100>());
  for (int round = 0; round < 2; ++round)
    for (auto& [object, shape] : objects) {
      EXPECT_EQ(object->getComponent<Shape>(), shape);
      EXPECT_EQ(object->getComponent<Box>(), nullptr);
      EXPECT_EQ(object->getComponent<Numbered<42>>() != nullptr, shape == objects[42].second);
    }
}

}  // namespace
