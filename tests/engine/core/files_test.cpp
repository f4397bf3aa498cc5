// Field descriptions, scene and template files, the resource store and copies of objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/fields.h"
#include "engine/core/layer_names.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_file.h"
#include "engine/core/world.h"

using namespace engine;

namespace {

// Checks how JSON files become assets, objects and components, and what is logged when a file is
// wrong. The usual path is to write text into a temporary directory, load it as a Template through
// the world's resource store, instantiate it, and then compare the built objects and the captured
// log. Palette, Limb and Walker name their fields in describe, and those names are the keys in the
// JSON. The types have to be registered before a file that names them is loaded, and a LogCapture
// has to be open before the calls whose messages it collects.
enum class Mood { calm, angry };
}  // namespace

template <>
struct engine::EnumNames<Mood> {
  // The order must follow the enumerators, because a file may give a number instead of a name:
  // "mood": 1 has to mean angry, the entry at index 1.
  static constexpr const char* const list[] = {"calm", "angry"};
  static constexpr std::span<const char* const> names{list};
};

namespace {

struct Palette : Asset {
  KM_ASSET(Palette)
  Color main;
  int size = 1;
  void describe(Fields& f) override {
    f("main", main);
    f("size", size);
  }
};

// Neither an asset nor a component: its describe overrides nothing, and that is enough for a
// vector of them to be read from a JSON array and written back.
struct Limb {
  std::string bone;
  float length = 1;
  void describe(Fields& f) {
    f("bone", bone);
    f("length", length);
  }
};

struct Walker : Component {
  KM_COMPONENT(Walker)
  float speed = 1;
  int steps = 0;
  Mood mood = Mood::calm;
  Vec3 home{0};
  // A file gives the id of an object here and the id of a component in leader, so the two
  // references cover both kinds of target.
  Ref<SceneObject> buddy;
  Ref<Walker> leader;
  std::vector<Limb> limbs;
  std::shared_ptr<Palette> palette;
  bool leaderSeenAtCreation = false;
  void describe(Fields& f) override {
    f("speed", speed);
    f("steps", steps);
    f("mood", mood);
    f("home", home);
    f("buddy", buddy);
    f("leader", leader);
    f("limbs", limbs);
    f("palette", palette);
  }
  // Records whether leader was already set when creation ran. A Walker without a buddy counts as
  // true, so false means a buddy was there but the leader was not.
  void whenCreated() override { leaderSeenAtCreation = bool(leader) || !buddy; }
};

// Gives each test a new world and a directory of its own, with Palette and Walker already
// registered.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files. The name of a parameterised test contains a slash, which adds one more directory
    // level.
    dir = std::filesystem::temp_directory_path() / ("km-files-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    world.resources().setRoot(dir.string());
    world.resources().registerType<Palette>();
    world.registry().add<Walker>();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Takes the name as load expects it, without the extension. A name such as "Colors/Main" needs
  // its parent directory made first, since opening a stream creates none.
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir / name).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and a
    // load right after it reads the whole text.
    std::ofstream(dir / (name + ".json")) << text;
  }
  std::filesystem::path dir;
  World world;
};

// A refers to ids 4 and 5, which come later in the text, so its references cannot be resolved
// while A itself is being read.
const char* kTwoWalkers = R"({"type": "Template", "objects": [
  {"id": 1, "name": "Pack", "children": [
    {"id": 2, "name": "A", "layer": 3, "position": [1, 2, 3], "rotation": [0, 90, 0],
     "components": [{"type": "Walker", "id": 3, "speed": 2.5, "mood": "angry", "buddy": 4, "leader": 5,
                     "limbs": [{"bone": "Hips", "length": 0.5}], "palette": "Colors/Main"}]},
    {"id": 4, "name": "B", "components": [{"type": "Walker", "id": 5, "steps": 7, "home": [0, 1, 0]}]}
  ]}]})";

TEST_F(FilesTest, TemplateBuildsTreeWithFieldsAndReferencesResolvedBeforeCreation) {
  write("Pack", kTwoWalkers);
  write("Colors/Main", R"({"type": "Palette", "main": "#FF8000", "size": 3})");
  auto tmpl = world.resources().load<Template>("Pack");
  ASSERT_TRUE(tmpl);
  LogCapture log;
  SceneObject* pack = world.instantiate(*tmpl);
  ASSERT_NE(pack, nullptr);
  // The message after << is evaluated only if the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(log.entries().empty()) << log.entries().front().message;
  SceneObject& a = pack->transform().child(0)->object();
  SceneObject& b = pack->transform().child(1)->object();
  auto* wa = a.getComponent<Walker>();
  auto* wb = b.getComponent<Walker>();
  ASSERT_TRUE(wa && wb);
  EXPECT_EQ(a.layer(), 3);
  EXPECT_FLOAT_EQ(wa->speed, 2.5f);
  EXPECT_EQ(wa->mood, Mood::angry);
  EXPECT_EQ(wa->buddy.get(), &b);
  EXPECT_EQ(wa->leader.get(), wb);
  // A has a buddy, so this can be true only if leader pointed to B's Walker before whenCreated ran
  // on A.
  EXPECT_TRUE(wa->leaderSeenAtCreation);
  ASSERT_EQ(wa->limbs.size(), 1u);
  EXPECT_EQ(wa->limbs[0].bone, "Hips");
  ASSERT_TRUE(wa->palette);
  // The green byte of #FF8000 is hex 80, that is 128 of 255.
  EXPECT_FLOAT_EQ(wa->palette->main.g, 128.f / 255.f);
  EXPECT_EQ(wa->palette, world.resources().load<Palette>("Colors/Main")) << "assets are shared";
  EXPECT_EQ(wb->steps, 7);
  // The file turns A by 90 degrees about y, which brings its forward direction onto +x. The
  // tolerance allows for rounding in the rotation.
  EXPECT_NEAR(a.transform().forward().x, 1.f, 1e-5f);

  // A second instance is a separate copy whose references point into itself.
  SceneObject* again = world.instantiate(*tmpl);
  auto* wa2 = again->transform().child(0)->object().getComponent<Walker>();
  EXPECT_EQ(wa2->buddy.get(), &again->transform().child(1)->object());
}

// The kid lies inside the copied tree, so the root's reference to it must move to the copied kid.
// The outside object is not copied, so the reference to it must stay as it was.
TEST_F(FilesTest, CopyOfLiveObjectRemapsInnerReferencesAndKeepsOuterOnes) {
  SceneObject& outside = world.createObject("outside");
  SceneObject& root = world.createObject("root");
  SceneObject& kid = world.createObject("kid", &root);
  root.transform().setPosition(Vec3(5, 0, 0));
  auto& w = root.addComponent<Walker>();
  w.buddy = Ref<SceneObject>(kid);
  auto& wk = kid.addComponent<Walker>();
  wk.buddy = Ref<SceneObject>(outside);
  wk.speed = 9;
  SceneObject& copy = world.instantiate(root);
  auto* cw = copy.getComponent<Walker>();
  SceneObject& copyKid = copy.transform().child(0)->object();
  EXPECT_EQ(cw->buddy.get(), &copyKid);
  EXPECT_EQ(copyKid.getComponent<Walker>()->buddy.get(), &outside);
  EXPECT_FLOAT_EQ(copyKid.getComponent<Walker>()->speed, 9.f);
  EXPECT_NEAR(copy.transform().position().x, 5.f, 1e-6f);
  EXPECT_NE(&copy, &root);
}

// One faulty file: text becomes the whole of Bad.json, and label also supplies the name of the
// test.
struct BadCase {
  const char* label;
  const char* text;
  const char* expected;  // part of the error message
};

class BadFileTest : public FilesTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadFileTest, ErrorNamesFileObjectAndFieldAndLoaderGoesOn) {
  const BadCase& c = GetParam();
  write("Bad", c.text);
  LogCapture log;
  auto tmpl = world.resources().load<Template>("Bad");
  // Some faults already stop the load and leave no template, while others show up when the objects
  // are built. Both steps run under the same log, so a case need not say which one reports it.
  if (tmpl) world.instantiate(*tmpl);
  ASSERT_GE(log.count(LogLevel::error), 1) << c.label;
  bool found = false;
  // Further errors may follow from the same fault, so it is enough that one entry holds both the
  // expected part and the file name.
  for (auto& e : log.entries())
    if (e.message.find(c.expected) != std::string::npos && e.message.find("Bad.json") != std::string::npos)
      found = true;
  EXPECT_TRUE(found) << c.label << ": " << log.entries().front().message;
}

// The numeric cases lie just past different limits: 3e9 is above the largest int, 2147483647; 1e39
// is above the largest float, about 3.4e38; 1e309 is above the largest double, about 1.8e308, so
// there the parser itself refuses the text. In the syntax case the fault stands after the line
// break, hence the 2 in the expected text.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadFileTest,
    ::testing::Values(
        BadCase{"syntax", "{\"type\": \"Template\",\n  \"objects\": [ {\"name\": } ]}", "Bad.json:2:"},
        BadCase{"unknown component",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Flier"}]}]})",
                "object \"X\", field \"components\": unknown component \"Flier\""},
        BadCase{"unknown field",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "sped": 1}]}]})",
                "object \"X\", field \"Walker.sped\": unknown field"},
        BadCase{"unnamed layer", R"({"type": "Template", "objects": [{"name": "X", "layer": "Ghosts"}]})",
                "object \"X\", field \"layer\": no layer is named \"Ghosts\""},
        BadCase{"dangling id",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "buddy": 99}]}]})",
                "field \"Walker.buddy\": reference to id 99, which is not in the file"},
        BadCase{"bad value",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "speed": "fast"}]}]})",
                "field \"Walker.speed\": expected a number"},
        BadCase{"bad enum",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "mood": "sad"}]}]})",
                "field \"Walker.mood\": unknown value"},
        BadCase{"number beyond double range", R"({"type": "Template", "objects": [{"name": "X", "position": [1e309, 0, 0]}]})",
                "Bad.json: malformed JSON"},
        BadCase{"whole number out of range",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "steps": 3e9}]}]})",
                "field \"Walker.steps\": expected a whole number from"},
        BadCase{"fraction for a whole number",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "steps": 2.5}]}]})",
                "field \"Walker.steps\": expected a whole number"},
        BadCase{"float out of range",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "speed": 1e39}]}]})",
                "field \"Walker.speed\": expected a number within the range"},
        BadCase{"vector out of range", R"({"type": "Template", "objects": [{"name": "X", "scale": [1, -1e200, 1]}]})",
                "field \"scale\": a number beyond the range"},
        BadCase{"enum number out of range",
                R"({"type": "Template", "objects": [{"name": "X", "components": [{"type": "Walker", "mood": 1e20}]}]})",
                "field \"Walker.mood\": expected a whole number"},
        BadCase{"template includes itself",
                R"({"type": "Template", "objects": [{"name": "X", "children": [{"template": "Bad"}]}]})",
                "template \"Bad\" includes itself: \"Bad\" -> \"Bad\""}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the spaces of the label are
      // replaced.
      std::string s = info.param.label;
      for (auto& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST_F(FilesTest, BrokenPieceIsSkippedAndTheRestIsBuilt) {
  write("Half", R"({"type": "Template", "objects": [{"name": "Root", "children": [
      {"name": "Good", "components": [{"type": "Walker", "steps": 2}]},
      {"name": "Odd", "components": [{"type": "Nope"}, {"type": "Walker", "steps": 3}]}]}]})");
  LogCapture log;
  SceneObject* root = world.instantiate(*world.resources().load<Template>("Half"));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->transform().childCount(), 2);
  // The unknown component stands before the Walker on the same object, so this shows that the rest
  // of the component list is still read after the skipped entry.
  EXPECT_EQ(root->transform().child(1)->object().getComponent<Walker>()->steps, 3);
  EXPECT_EQ(log.count(LogLevel::error), 1);
}

TEST_F(FilesTest, ResourceStoreGivesNoneWhenAbsentOrOfAnotherKind) {
  write("Colors/Main", R"({"type": "Palette", "size": 2})");
  LogCapture log;
  EXPECT_EQ(world.resources().load<Palette>("Colors/Missing"), nullptr);
  EXPECT_EQ(world.resources().load<Template>("Colors/Main"), nullptr);
  EXPECT_TRUE(log.entries().empty()) << "absent or of another kind is not an error";
  // Asking for the same name as a Template just before must not keep the palette from loading as
  // what it is.
  EXPECT_EQ(world.resources().load<Palette>("Colors/Main")->size, 2);
}

// Goes through a Json value without touching the disk. buildObjects takes a list of objects, so
// the single tree is wrapped in an array.
TEST_F(FilesTest, WrittenTreeReadsBackTheSame) {
  SceneObject& root = world.createObject("root");
  auto& w = root.addComponent<Walker>();
  w.speed = 3;
  w.mood = Mood::angry;
  w.limbs = {{"Leg", 2}};
  root.setLayer(9);
  Json tree = writeObjectTree(root);
  auto built = buildObjects(world, Json::array({tree}), "memory", nullptr);
  ASSERT_EQ(built.size(), 1u);
  auto* w2 = built[0]->getComponent<Walker>();
  // Enums are written by name, so a saved file does not depend on the numbers of the enumerators.
  EXPECT_EQ(tree["components"][0]["mood"], "angry");
  EXPECT_FLOAT_EQ(w2->speed, 3.f);
  EXPECT_EQ(w2->limbs[0].bone, "Leg");
  EXPECT_EQ(built[0]->layer(), 9);
}

// Instantiates a named template when created, as level markers do.
struct Spawner : Component {
  KM_COMPONENT(Spawner)
  std::string what;
  void describe(Fields& f) override { f("what", what); }
  // Places the new instance under its own object. This runs while the outer template is still
  // being instantiated, so the two instantiations are nested; a name that loads nothing is passed
  // over.
  void whenCreated() override {
    if (auto t = world().resources().load<Template>(what)) world().instantiate(*t, &object());
  }
};

TEST_F(FilesTest, TemplateThatComesBackThroughAComponentAndAChildEndsWithTheChainNamed) {
  world.registry().add<Spawner>();
  // B -> (component) A -> (child) B: both ways of using a template inside another.
  write("A", R"({"type": "Template", "objects": [{"name": "a", "children": [{"template": "B"}]}]})");
  write("B", R"({"type": "Template", "objects": [{"name": "b", "components": [{"type": "Spawner", "what": "A"}]}]})");
  for (int round = 0; round < 2; ++round) {  // nothing of the chain is left behind by the first
    LogCapture log;
    SceneObject* b = world.instantiate(*world.resources().load<Template>("B"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->transform().childCount(), 1) << "the part before the loop is built";
    EXPECT_EQ(b->transform().child(0)->object().name(), "a");
    // Object a lists B as its child, but B is still being built further out, so that child is
    // refused and a stays empty.
    EXPECT_EQ(b->transform().child(0)->childCount(), 0);
    // The log is new in each round, so one error per round means the second round reports the loop
    // afresh.
    ASSERT_EQ(log.count(LogLevel::error), 1);
    EXPECT_NE(log.entries()[0].message.find(R"(template "B" includes itself: "B" -> "A" -> "B")"), std::string::npos)
        << log.entries()[0].message;
  }
}

TEST_F(FilesTest, NestingTooDeepIsRefusedWithoutExhaustingTheStack) {
  struct Case {
    int depth;
    const char* expected;
  };
  // The two depths meet different limits. With 220 objects the text nests 442 braces and brackets,
  // two per object and two around them, which is below 512, so it parses and the limit of 200
  // objects stops it. With 10000 objects the limit of 512 is passed first.
  for (Case c : {Case{220, "objects nested deeper than 200 levels"}, Case{10000, "nested deeper than 512 levels"}}) {
    std::string text = R"({"type": "Template", "objects": [)";
    for (int i = 0; i < c.depth; ++i) text += R"({"name": "n", "children": [)";
    for (int i = 0; i < c.depth; ++i) text += "]}";
    text += "]}";
    write("Deep", text);
    // Both rounds use the same name, and the store shares what it has loaded, so the first text
    // must be dropped before the second can be read.
    world.resources().forget("Deep");
    LogCapture log;
    auto tmpl = world.resources().load<Template>("Deep");
    if (tmpl) world.instantiate(*tmpl);
    ASSERT_GE(log.count(LogLevel::error), 1) << c.depth;
    EXPECT_NE(log.entries()[0].message.find(c.expected), std::string::npos) << log.entries()[0].message;
  }
}

TEST_F(FilesTest, NumbersAtTheEdgesOfTheirFieldsAreKept) {
  write("Edge", R"({"type": "Template", "objects": [{"name": "X", "components": [
      {"type": "Walker", "steps": -2147483648, "speed": 3.0e38, "mood": 1}]}]})");
  LogCapture log;
  SceneObject* x = world.instantiate(*world.resources().load<Template>("Edge"));
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(log.entries().empty()) << log.entries().front().message;
  auto* w = x->getComponent<Walker>();
  // The digits 2147483648 do not fit an int, so the literal has a wider type and steps is widened
  // for the comparison.
  EXPECT_EQ(w->steps, -2147483648);
  EXPECT_FLOAT_EQ(w->speed, 3.0e38f);
  EXPECT_EQ(w->mood, Mood::angry);
}

}  // namespace

namespace {
// Gives the same component name as SecondShared, so two distinct classes compete for one entry in
// the registry.
struct FirstShared : Component {
  KM_COMPONENT(Shared)
};
struct SecondShared : Component {
  KM_COMPONENT(Shared)
};
}  // namespace

TEST(ComponentNames, ATakenNameIsRefusedNamingBothClasses) {
  World world;
  LogCapture capture;
  EXPECT_TRUE(world.registry().add<FirstShared>());
  EXPECT_TRUE(world.registry().add<FirstShared>()) << "the same class again is no conflict";
  EXPECT_FALSE(world.registry().add<SecondShared>());
  ASSERT_EQ(capture.count(LogLevel::error, "\"Shared\""), 1);
  const std::string message = capture.entries().back().message;
  EXPECT_NE(message.find("FirstShared"), std::string::npos) << message;
  EXPECT_NE(message.find("SecondShared"), std::string::npos) << message;
  auto made = world.registry().create("Shared");
  // Both classes go by the same name, so only the dynamic type tells which of them the registry
  // made.
  EXPECT_NE(dynamic_cast<FirstShared*>(made.get()), nullptr) << "the first class keeps the name";
}

TEST_F(FilesTest, LayersAreNamedPerWorldForFilesToUse) {
  write("Named", R"({"type": "Template", "objects": [{"name": "X", "layer": "Crates"}]})");
  // The name has to be known before the file that uses it is loaded; a name nobody gave is an
  // error, as the "Ghosts" case shows.
  nameLayer(world, "Crates", 7);
  auto tmpl = world.resources().load<Template>("Named");
  ASSERT_TRUE(tmpl);
  SceneObject* o = world.instantiate(*tmpl);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->layer(), 7);
  World other;
  EXPECT_FALSE(layerNamed(other, "Crates")) << "names belong to the world that gave them";
}
