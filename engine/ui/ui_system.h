// The UI system: lays out every canvas once at the start of each frame (after the input) and
// routes the pointer to UI elements, then lays out again in the render phase and builds one
// UiBatch for the whole UI, drawn through the render system's overlay over the 3D scene. A
// layout finds first whether anything it reads has changed since the last one; a HUD that
// stands still keeps its layout for the cost of that check.
//
// Draw order: canvases by sort order (lowest first, ties in hierarchy order); within a
// canvas, hierarchy order (a parent before its children, siblings in order, the graphics of
// one object in component order). Hit tests go the other way: topmost first.
#pragma once

#include <vector>

#include "engine/core/object.h"
#include "engine/core/world.h"
#include "engine/render/render_device.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/ui_mesh.h"

namespace engine {

class Input;
class RectTransform;
class Text;

class UiSystem : public System {
 public:
  explicit UiSystem(World& world) : world_(world) {}

  static UiSystem* of(const World& world) { return world.system<UiSystem>(); }

  // ---- frame
  void beginFrame() override;  // layout, then pointer routing
  void sceneUnloaded(int buildIndex) override;

  // ---- canvases (kept by the canvases themselves while enabled)
  void addCanvas(Canvas& canvas);
  void removeCanvas(Canvas& canvas);

  // Lays every canvas out for a screen of `screen` pixels and collects the graphics in draw
  // order. The collected list is valid until the end of the frame. When nothing the last
  // layout read has changed (the screen, the hierarchy below the canvases, which objects and
  // components are on, the rectangles, their objects' local rotation and scale, the groups,
  // the sort orders and scalers), that layout is kept and only the texts are checked; when
  // only rectangles changed, those and what lies below them are laid out again.
  void layout(Vec2 screen);
  const std::vector<Graphic*>& graphics() const { return drawList_; }

  // ---- pointer
  // The topmost graphic catching input at `pixel` (last layout), or none.
  Graphic* raycast(Vec2 pixel) const;
  // Every graphic catching input at `pixel`, topmost first.
  std::vector<Graphic*> raycastAll(Vec2 pixel) const;
  // The pointer is over a graphic that catches input (as of this frame's start).
  bool pointerOverUi() const { return overUi_; }
  // The press held now (or released this frame) began over UI: gameplay ignores it.
  bool pressStartedOverUi() const { return pressOverUi_; }
  // Whether the groups above `object` let it react (buttons, input fields).
  static bool interactableInHierarchy(const SceneObject& object);

  // ---- selection (input fields)
  void select(Component* component);
  Component* selected() const { return selected_.get(); }

  // ---- drawing
  // Lays out and builds the frame's batch; textures come from `device` (none: texture 0).
  const UiBatch& buildBatch(Vec2 screen, RenderDevice* device);
  void draw(RenderDevice& device, Vec2 screen);
  const UiBatch& batch() const { return batch_; }
  UiTextureCache& textures() { return textures_; }
  Vec2 screenSize() const { return screen_; }
  // Draws through the render system's overlays once it exists (checked every frame until then).
  void hookOverlay();

 private:
  void visit(SceneObject& object, const UiRect& parentRect, const Affine2& parentToScreen, float alpha,
             bool blocks, float scale, bool isRoot, int place);
  void routePointer(const Input& input);
  void layOutAll(Vec2 screen);
  // Whether all the last full layout read, but the rectangles' own parts, is unchanged.
  bool sameAsLaidOut(Vec2 screen) const;
  // Lays out again the rectangle of placed_[first], those below it and their graphics.
  void placeAgain(std::size_t first);

  World& world_;
  std::vector<Canvas*> canvases_;
  std::vector<Canvas*> roots_;  // the last layout's outermost canvases, in draw order
  std::vector<Graphic*> drawList_;
  std::vector<float> drawScale_;  // canvas scale of each collected graphic
  UiBatch batch_;
  UiTextureCache textures_;
  Vec2 screen_{450, 800};
  bool overUi_ = false;
  bool pressOverUi_ = false;
  Ref<SceneObject> pressObject_;
  Vec2 pressPosition_{0};
  Ref<Component> selected_;
  bool overlayHooked_ = false;

  // What the last full layout read besides the rectangles (each keeps its own part).
  struct RootSeen {
    const Canvas* canvas;
    int sortingOrder;
    const CanvasScaler* scaler;  // the canvas's enabled scaler, or none
    ScaleMode mode;
    ScreenMatchMode match;
    float factor, matchWidthOrHeight;
    Vec2 reference;
    UiRect rect;  // the canvas's rectangle and its map to pixels
    Affine2 toScreen;
  };
  // A rectangle the last full layout placed; they are kept a parent before what lies below it.
  struct Placed {
    RectTransform* rect;
    int parent;               // the entry whose rectangle this one lies in; -1: its canvas's
    std::uint32_t root;       // its canvas in rootsSeen_
    std::uint32_t end;        // one past the last entry below this one
    std::uint32_t graphicsBegin, graphicsEnd;  // the graphics of its object and below, in drawList_
  };
  struct GroupSeen {
    const CanvasGroup* group;
    float alpha;
    bool blocksRaycasts, ignoreParentGroups;
  };
  bool laidOut_ = false;  // false: the next layout is a full one
  Vec2 laidOutScreen_{0};
  std::uint64_t hierarchySeen_ = 0, structureSeen_ = 0;
  std::vector<RootSeen> rootsSeen_;
  std::vector<GroupSeen> groupsSeen_;
  std::vector<Placed> placed_;
  std::vector<int> graphicPlace_;  // for each graphic drawn, the entry whose rectangle it takes; -1: its canvas's
  std::vector<Text*> texts_;  // laid out again at every layout: a text checks its own inputs
};

// Installs the UI system (hooked into the render system's overlays when there is one), the
// UI component types, the Font and Sprite asset types and three built-in assets: the font
// "Fonts/Default", the sliced sprite "UI/RoundedRect" (corner radius 32) and "UI/Circle".
void registerUiToolkit(World& world);

}  // namespace engine
