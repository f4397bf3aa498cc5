// Pointer routing to UI elements (topmost first, blocking, press/release/click pairing),
// buttons and the text input field.
#include "tests/engine/ui_toolkit/ui_fixture.h"

using namespace engine;
using namespace uitest;

namespace {

// Writes every event it gets into a shared log as "<name>:<event>".
struct Recorder : Component, PointerDownHandler, PointerUpHandler, PointerClickHandler {
  KM_COMPONENT(Recorder)
  std::vector<std::string>* log = nullptr;
  // The log pointer is used without a check, so it has to be set as soon as the component is
  // added, before a pointer event can arrive.
  void onPointerDown(const PointerEvent&) override { log->push_back(name() + ":down"); }
  void onPointerUp(const PointerEvent&) override { log->push_back(name() + ":up"); }
  void onPointerClick(const PointerEvent&) override { log->push_back(name() + ":click"); }
};

// A covers 0 to 200 on both axes and B covers 100 to 300. So (150, 150) lies in both, (50, 50) in
// A alone and (250, 250) in B alone, and the tests choose their points accordingly.
struct PointerTest : UiFixture {
  std::vector<std::string> log;
  SceneObject* root = nullptr;
  Image* a = nullptr;
  Image* b = nullptr;

  void SetUp() override {
    // The base runs first because it sets the 720 x 1280 screen that the coordinates refer to.
    UiFixture::SetUp();
    root = &canvas();
    a = &box(*root, 0, 0, 200, 200, "A");
    b = &box(*root, 100, 100, 200, 200, "B");  // later sibling: drawn over A
    a->object().addComponent<Recorder>().log = &log;
    b->object().addComponent<Recorder>().log = &log;
  }
};

TEST_F(PointerTest, TheTopmostElementTakesTheClick) {
  tap({150, 150});  // where both overlap
  EXPECT_EQ(log, (std::vector<std::string>{"B:down", "B:up", "B:click"}));
  log.clear();
  tap({50, 50});  // A alone
  EXPECT_EQ(log, (std::vector<std::string>{"A:down", "A:up", "A:click"}));
  log.clear();
  tap({600, 1000});  // nothing there
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(ui.pointerOverUi());
}

TEST_F(PointerTest, ReleasingElsewhereSendsTheReleaseButNoClick) {
  // The pointer goes down on A and comes up over B. The release belongs to the element that was
  // pressed, so A hears it, and B, which never got the press, hears nothing.
  PointerScript(input).press({50, 50}).moveTo({250, 250}, 3).release().play(world);
  EXPECT_EQ(log, (std::vector<std::string>{"A:down", "A:up"}));
}

TEST_F(PointerTest, EventsBubbleToTheNearestHandlerAbove) {
  // Boxes are placed relative to their parent, so the icon covers 110 to 130 on the screen. The
  // tap at 115 hits it first and its events climb to B; A lies under the same point and must stay
  // silent.
  Image& icon = box(b->object(), 10, 10, 20, 20, "Icon");  // no handler of its own
  (void)icon;
  tap({115, 115});
  EXPECT_EQ(log, (std::vector<std::string>{"B:down", "B:up", "B:click"}));
}

TEST_F(PointerTest, FullScreenImageBlocksEverythingBelowAndMarksThePointerOverUi) {
  SceneObject& fadeCanvas = canvas(10);
  Image& fade = box(fadeCanvas, 0, 0, 720, 1280, "Fade");
  fade.color = Color::clear();  // invisible still blocks
  // Held for one frame without a release, so that both flags can be read while the press is still
  // going on.
  PointerScript(input).press({150, 150}).hold(1).play(world);
  EXPECT_TRUE(ui.pointerOverUi());
  EXPECT_TRUE(ui.pressStartedOverUi());
  PointerScript(input).release().play(world);
  EXPECT_TRUE(log.empty());

  fade.raycastTarget = false;  // a fade that lets the pointer through
  tap({150, 150});
  EXPECT_EQ(log.back(), "B:click");
}

TEST_F(PointerTest, GroupThatDoesNotBlockLetsThePointerThrough) {
  // The group sits on B itself, so B is passed over at a point where it is drawn on top, and A
  // receives the whole press, release and click.
  b->object().addComponent<CanvasGroup>().blocksRaycasts = false;
  tap({150, 150});
  EXPECT_EQ(log, (std::vector<std::string>{"A:down", "A:up", "A:click"}));
}

TEST_F(PointerTest, HigherSortOrderCanvasIsHitFirstWhateverTheCreationOrder) {
  // At (50, 50) A's canvas, with order 0, lies above this one, while at (600, 1000) only C is
  // there to be hit.
  SceneObject& under = canvas(-1);  // created last, drawn first
  Image& c = box(under, 0, 0, 720, 1280, "C");
  c.object().addComponent<Recorder>().log = &log;
  tap({50, 50});
  EXPECT_EQ(log.back(), "A:click");
  tap({600, 1000});
  EXPECT_EQ(log.back(), "C:click");
}

TEST_F(PointerTest, ButtonClicksOnlyWhenInteractable) {
  Image& img = box(*root, 400, 400, 100, 100, "Play");
  Button& button = img.object().addComponent<Button>();
  int clicks = 0;
  button.onClick += [&] { ++clicks; };

  // Press and release are played separately because the pressed state and its tint exist only in
  // between.
  PointerScript(input).press({450, 450}).hold(1).play(world);
  EXPECT_TRUE(button.pressed());
  EXPECT_EQ(img.tint, button.pressedColor);
  PointerScript(input).release().play(world);  // where the pointer is
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button.pressed());

  button.interactable = false;
  tap({450, 450});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(img.tint, button.disabledColor);

  button.interactable = true;
  // The button's own flag is on again here, so it is the group on the canvas above that has to
  // stop the click.
  root->addComponent<CanvasGroup>().interactable = false;
  tap({450, 450});
  EXPECT_EQ(clicks, 1);
}

struct InputFieldTest : UiFixture {
  InputField* field = nullptr;
  Text* label = nullptr;
  Text* hint = nullptr;
  std::vector<std::string> submitted, ended;

  void SetUp() override {
    UiFixture::SetUp();
    SceneObject& c = canvas();
    // Covers (100, 100) to (400, 160); the taps at (200, 130) fall inside it and (600, 1000) well
    // outside.
    Image& bg = box(c, 100, 100, 300, 60, "Field");
    label = &box(bg.object(), 0, 0, 300, 60, "Label").object().addComponent<Text>();
    hint = &world.createObject("Hint", &bg.object()).addComponent<Text>();
    hint->text = "Level";
    field = &bg.object().addComponent<InputField>();
    field->textComponent = label;
    field->placeholder = hint;
    field->onSubmit += [this](const std::string& s) { submitted.push_back(s); };
    field->onEndEdit += [this](const std::string& s) { ended.push_back(s); };
  }
  void type(const std::string& s) {
    // Fed text is picked up by the next frame, so every call steps one before the test looks at
    // the field.
    input.feedText(s);
    frame();
  }
  void key(Key k) {
    input.feedKeyDown(int(k));
    input.feedKeyUp(int(k));
    frame();
  }
};

TEST_F(InputFieldTest, ClickFocusesTypingEditsAndEnterSubmits) {
  type("ignored");  // not focused yet
  EXPECT_EQ(field->text, "");
  EXPECT_TRUE(hint->enabled());

  tap({200, 130});
  EXPECT_TRUE(field->isFocused());
  EXPECT_FALSE(hint->enabled());
  type("12");
  type("é");
  key(Key::backspace);  // removes the whole two-byte character
  EXPECT_EQ(field->text, "12");
  type("3");
  // Only the first three characters are compared, because the caret may or may not be showing
  // after them in this frame.
  EXPECT_EQ(label->text.substr(0, 3), "123");  // shown, with a blinking caret while focused

  key(Key::enter);
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(submitted, std::vector<std::string>{"123"});
  EXPECT_EQ(ended, std::vector<std::string>{"123"});
  EXPECT_EQ(label->text, "123");
  type("4");
  EXPECT_EQ(field->text, "123");
}

TEST_F(InputFieldTest, PressElsewhereEndsTheEditWithoutSubmitting) {
  tap({200, 130});
  type("7");
  // A press outside ends the edit and keeps what was typed: onEndEdit fires, onSubmit does not.
  // Enter, in the test above, fires both.
  tap({600, 1000});
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(submitted.empty());
  EXPECT_EQ(ended, std::vector<std::string>{"7"});
  tap({200, 130});
  tap({210, 130});  // pressing the focused field again keeps it focused
  EXPECT_TRUE(field->isFocused());
}

TEST_F(InputFieldTest, LimitAndNumberContentFilterTyping) {
  field->characterLimit = 3;
  field->contentType = InputContentType::integerNumber;
  tap({200, 130});
  // The letter and the space are dropped and do not use up the limit. The minus sign does, so "-",
  // "1" and "2" fill the three places and the final "34" is cut off.
  type("-1a2 34");
  EXPECT_EQ(field->text, "-12");
  // Hiding the field drops the focus without reporting an ended edit.
  field->object().setActive(false);
  EXPECT_FALSE(field->isFocused());
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(ui.selected(), nullptr);
}

}  // namespace
