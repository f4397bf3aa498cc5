// The UI system: layout, pointer routing, selection and the frame's batch.
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/ui/column_layout.h"
#include "engine/ui/font.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_kinds.h"
#include "engine/ui/widgets.h"

namespace engine {

namespace {

// Position of an object in the hierarchy: its root's place among the top-level objects, then
// sibling indices downwards.
std::vector<std::uint64_t> hierarchyKey(const SceneObject& object, const World& world) {
  // Built from the object upwards, then reversed so that the root's place compares first. Sibling
  // 2 of sibling 0 under a root with serial 5 that does not survive pushes 2, 0, 5, 0 and ends as
  // {0, 5, 0, 2}. Vectors compare element by element with a prefix first, so a parent sorts before
  // its descendants.
  std::vector<std::uint64_t> key;
  const Transform* t = &object.transform();
  while (t->parent()) {
    key.push_back(std::uint64_t(t->siblingIndex()));
    t = t->parent();
  }
  auto [survives, serial] = world.rootOrder(t->object());
  key.push_back(serial);
  key.push_back(survives ? 1 : 0);
  std::reverse(key.begin(), key.end());
  return key;
}

// A type other than the down and up handlers falls through to kClick, so a new handler kind needs
// its own branch here.
template <class H>
constexpr std::uint16_t kHandlerKind = std::is_same_v<H, PointerDownHandler> ? uikind::kDown
                                       : std::is_same_v<H, PointerUpHandler> ? uikind::kUp
                                                                             : uikind::kClick;

template <class H>
H* handlerOn(const SceneObject& object) {
  // The kind bit is tested before the cast, and an inactive or disabled handler does not end the
  // search: a later one on the same object can still answer.
  for (const auto& c : object.components())
    if ((uiKinds(*c) & kHandlerKind<H>) && c->isActiveAndEnabled()) return dynamic_cast<H*>(c.get());
  return nullptr;
}

// The nearest object, from `object` upwards, with an enabled handler of kind H.
template <class H>
SceneObject* handlerObject(SceneObject* object) {
  for (SceneObject* o = object; o; o = o->transform().parent() ? &o->transform().parent()->object() : nullptr)
    if (handlerOn<H>(*o)) return o;
  return nullptr;
}

// Floats compared as stored: the same bits lay out the same.
bool sameBits(float a, float b) {
  // Unlike ==, this tells 0 from -0, which costs at most a needless layout, and finds a NaN equal
  // to its own copy, so a NaN does not force a full layout in every frame.
  std::uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}
bool sameBits(Vec2 a, Vec2 b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y); }

// The canvas nearest above `object` (or on it), as getComponentInParent<Canvas> finds it.
Canvas* canvasInParent(const SceneObject& object) {
  for (const Transform* t = &object.transform(); t; t = t->parent())
    if (auto* c = uiComponent<Canvas>(t->object(), uikind::kCanvas)) return c;
  return nullptr;
}

}  // namespace

// Adding a canvas twice keeps one entry, but the next layout is a full one either way.
void UiSystem::addCanvas(Canvas& canvas) {
  if (std::find(canvases_.begin(), canvases_.end(), &canvas) == canvases_.end()) canvases_.push_back(&canvas);
  laidOut_ = false;
}

// The notes of the last layout hold plain pointers to canvases. Clearing laidOut_ makes
// sameAsLaidOut return before it follows them.
void UiSystem::removeCanvas(Canvas& canvas) {
  canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), &canvas), canvases_.end());
  laidOut_ = false;
}

// Drops what was noted about the scene's objects, so that no plain pointer to them outlives the
// scene. The canvas list is left alone, and the next layout starts from it.
void UiSystem::sceneUnloaded(int) {
  pressObject_.reset();
  selected_.reset();
  drawList_.clear();
  drawScale_.clear();
  laidOut_ = false;
  rootsSeen_.clear();
  groupsSeen_.clear();
  placed_.clear();
  graphicPlace_.clear();
  texts_.clear();
}

// Takes the full pass when anything that shapes the draw list has changed; otherwise only
// rectangles that moved, and what lies below them, are placed again.
void UiSystem::layout(Vec2 screen) {
  if (!sameAsLaidOut(screen)) return layOutAll(screen);
  // Entries stand parent before child, and `end` is one past an entry's subtree. If entry 1 with
  // end 4 has changed, entries 1 to 3 are placed together and the scan goes on at 4.
  for (std::size_t i = 0; i < placed_.size();) {
    if (placed_[i].rect->sameAsLaidOut()) {
      ++i;
    } else {
      placeAgain(i);
      i = placed_[i].end;
    }
  }
  // Each text compares what it was laid out from (string, font, sizes) and keeps its lines.
  for (Text* t : texts_) t->layOut();
}

// Going forward through the subtree means a parent's rectangle is already up to date when its
// children read it.
void UiSystem::placeAgain(std::size_t first) {
  const Placed& top = placed_[first];
  for (std::size_t j = first; j < top.end; ++j) {
    const Placed& p = placed_[j];
    // No placed rectangle lies above this entry: it hangs from the root canvas, whose own
    // rectangle is kept in rootsSeen_ and not in placed_.
    if (p.parent < 0) {
      const RootSeen& r = rootsSeen_[p.root];
      p.rect->layOut(r.rect, r.toScreen);
    } else {
      const RectTransform& parent = *placed_[std::size_t(p.parent)].rect;
      p.rect->layOut(parent.rect(), parent.localToScreen());
    }
  }
  // Every graphic below takes the rectangle of an entry of this one's (its own or nearer).
  for (std::size_t k = top.graphicsBegin; k < top.graphicsEnd; ++k) {
    // Only the placement is renewed. Group alpha, pointer blocking and canvas scale still hold,
    // since a change to them makes sameAsLaidOut fail and leads to the full pass.
    const RectTransform& r = *placed_[std::size_t(graphicPlace_[k])].rect;
    drawList_[k]->setPlacement(r.rect(), r.localToScreen());
  }
}

bool UiSystem::sameAsLaidOut(Vec2 screen) const {
  // The revisions first: when they moved, the objects noted below may be gone.
  if (!laidOut_ || !sameBits(screen, laidOutScreen_) || world_.hierarchyRevision() != hierarchySeen_ ||
      world_.structureRevision() != structureSeen_)
    return false;
  for (const RootSeen& r : rootsSeen_) {
    if (r.canvas->sortingOrder != r.sortingOrder) return false;
    if (const CanvasScaler* sc = r.scaler;
        sc && (sc->uiScaleMode != r.mode || sc->screenMatchMode != r.match || !sameBits(sc->scaleFactor, r.factor) ||
               !sameBits(sc->matchWidthOrHeight, r.matchWidthOrHeight) || !sameBits(sc->referenceResolution, r.reference)))
      return false;
  }
  // `interactable` is not compared because no layout result depends on it; interactableInHierarchy
  // reads it from the groups when asked.
  for (const GroupSeen& g : groupsSeen_)
    if (!sameBits(g.group->alpha, g.alpha) || g.group->blocksRaycasts != g.blocksRaycasts ||
        g.group->ignoreParentGroups != g.ignoreParentGroups)
      return false;
  return true;
}

void UiSystem::layOutAll(Vec2 screen) {
  // The screen and revisions are noted before the pass, so a change to the hierarchy made while it
  // runs shows up as a difference at the next layout.
  screen_ = screen;
  laidOut_ = true;
  laidOutScreen_ = screen;
  hierarchySeen_ = world_.hierarchyRevision();
  structureSeen_ = world_.structureRevision();
  rootsSeen_.clear();
  groupsSeen_.clear();
  placed_.clear();
  graphicPlace_.clear();
  texts_.clear();
  drawList_.clear();
  drawScale_.clear();
  // Only outermost canvases are roots; a canvas inside another is part of it.
  std::vector<Canvas*>& roots = roots_;
  roots.clear();
  for (Canvas* c : canvases_) {
    // The search starts at the parent because canvasInParent would otherwise find this canvas
    // itself. A canvas below an inactive or disabled one counts as a root.
    Transform* p = c->object().transform().parent();
    Canvas* outer = p ? canvasInParent(p->object()) : nullptr;
    if (!outer || !outer->isActiveAndEnabled()) roots.push_back(c);
  }
  // By sort order; canvases of one order in hierarchy order (keys made only for those).
  std::stable_sort(roots.begin(), roots.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  // Walks runs of equal sorting order. With orders 0, 1, 1, 2 the runs are [0,1), [1,3) and [3,4),
  // and only the middle one needs keys.
  for (std::size_t begin = 0, end; begin < roots.size(); begin = end) {
    for (end = begin + 1; end < roots.size() && roots[end]->sortingOrder == roots[begin]->sortingOrder;) ++end;
    if (end - begin < 2) continue;
    std::vector<std::pair<std::vector<std::uint64_t>, Canvas*>> keyed;
    for (std::size_t i = begin; i < end; ++i) keyed.push_back({hierarchyKey(roots[i]->object(), world_), roots[i]});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = begin; i < end; ++i) roots[i] = keyed[i - begin].second;
  }
  for (Canvas* c : roots) {
    auto* scaler = uiComponent<CanvasScaler>(c->object(), uikind::kScaler);
    if (scaler && !scaler->enabled()) scaler = nullptr;
    float scale = scaler ? scaler->factorFor(screen) : 1.f;
    // The entry must exist before visit runs, which takes the last index of rootsSeen_ as its
    // root. The reference stays good because visit adds nothing to that vector.
    RootSeen& seen = rootsSeen_.emplace_back(RootSeen{c, c->sortingOrder, scaler, {}, {}, 0, 0, Vec2(0), {}, {}});
    if (scaler) {
      seen.mode = scaler->uiScaleMode;
      seen.match = scaler->screenMatchMode;
      seen.factor = scaler->scaleFactor;
      seen.matchWidthOrHeight = scaler->matchWidthOrHeight;
      seen.reference = scaler->referenceResolution;
    }
    // Written as a negation so that NaN is caught along with zero and negative factors, before the
    // division below. At scale 2 a 1920 x 1080 screen becomes 960 x 540 units, and toScreen
    // doubles them back to pixels.
    if (!(scale > 0)) scale = 1;
    c->setScaleFactor(scale);
    seen.rect = UiRect{Vec2(0), screen / scale};
    seen.toScreen = Affine2::scaling(Vec2(scale));
    visit(c->object(), seen.rect, seen.toScreen, 1.f, true, scale, true, -1);
  }
}

// Walks the tree depth first, an object's graphics before its children, which gives the draw list
// its back-to-front order. Alpha and blocks are passed by value, so a group affects its own object
// and those below but not its siblings. `place` is the index in placed_ of the nearest rectangle
// above, or -1 directly under a root.
void UiSystem::visit(SceneObject& object, const UiRect& parentRect, const Affine2& parentToScreen, float alpha,
                     bool blocks, float scale, bool isRoot, int place) {
  // One pass over the components finds the rectangle, applies the groups and notes the kinds
  // for the graphics' pass (the graphics take the alpha of every group on the object).
  const auto& components = object.components();
  // The kinds of the first eight components are kept on the stack for the second loop; those of
  // later components are looked up again.
  constexpr std::size_t kKept = 8;
  std::uint16_t kept[kKept];
  RectTransform* rt = nullptr;
  bool rectSeen = false, hasGraphic = false;
  for (std::size_t i = 0; i < components.size(); ++i) {
    Component& c = *components[i];
    std::uint16_t kinds = uiKinds(c);
    if (i < kKept) kept[i] = kinds;
    if ((kinds & uikind::kRect) && !rectSeen) {
      rectSeen = true;
      rt = liveOrFound<RectTransform>(c);
    }
    if (kinds & uikind::kGroup) {
      if (auto* g = static_cast<const CanvasGroup*>(&c); g->enabled()) {
        // A group of alpha 0.5 inside another of 0.5 gives 0.25, or 0.5 if it ignores its parents.
        // Blocking needs every group in the chain to agree, unless one ignores those above it.
        alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
        blocks = g->ignoreParentGroups ? g->blocksRaycasts : blocks && g->blocksRaycasts;
        groupsSeen_.push_back({g, g->alpha, g->blocksRaycasts, g->ignoreParentGroups});
      }
    }
    hasGraphic = hasGraphic || (kinds & uikind::kGraphic);
  }
  UiRect rect = parentRect;
  Affine2 toScreen = parentToScreen;
  int here = place;  // the entry whose rectangle this object's graphics and children take
  if (rt) {
    // A root canvas takes the whole screen rectangle as given and gets no entry in placed_, so
    // `here` stays -1 for what hangs directly from it.
    if (isRoot) {
      rt->setLayout(parentRect, parentToScreen);
    } else {
      rt->layOut(parentRect, parentToScreen);
      here = int(placed_.size());
      // The two zeros are the subtree's ends, unknown until the children have been visited; they
      // are filled in at the bottom.
      placed_.push_back({rt, place, std::uint32_t(rootsSeen_.size() - 1), 0, std::uint32_t(drawList_.size()), 0});
      rect = rt->rect();
      toScreen = rt->localToScreen();
    }
  }
  alpha = clamp01(alpha);
  if (hasGraphic) {
    for (std::size_t i = 0; i < components.size(); ++i) {
      Component& c = *components[i];
      std::uint16_t kinds = i < kKept ? kept[i] : uiKinds(c);
      if (!(kinds & uikind::kGraphic)) continue;
      if (auto* g = static_cast<Graphic*>(&c); g->enabled()) {
        // The rectangle has to be set before the text is laid out, because wrapping and best fit
        // read it.
        g->setLayout(rect, toScreen, alpha, blocks, scale);
        if (kinds & uikind::kText) {
          static_cast<Text*>(g)->layOut();
          texts_.push_back(static_cast<Text*>(g));
        }
        // drawList_, drawScale_ and graphicPlace_ run in parallel: index i means the same graphic
        // in all three, so they must grow together.
        drawList_.push_back(g);
        drawScale_.push_back(scale);
        graphicPlace_.push_back(here);
      }
    }
  }
  for (Transform* child : object.transform().children()) {
    SceneObject& o = child->object();
    if (o.activeSelf() && !o.destroyQueued()) visit(o, rect, toScreen, alpha, blocks, scale, false, here);
  }
  // True exactly when this call added an entry. It is reached by index, since the children's
  // entries may have moved the vector's storage.
  if (here != place) {
    placed_[std::size_t(here)].end = std::uint32_t(placed_.size());
    placed_[std::size_t(here)].graphicsEnd = std::uint32_t(drawList_.size());
  }
}

// Searches upwards from the object: the first enabled group that is not interactable decides
// against it, and an interactable one that ignores its parents ends the search. Without groups the
// answer is true.
bool UiSystem::interactableInHierarchy(const SceneObject& object) {
  for (const Transform* t = &object.transform(); t; t = t->parent()) {
    for (const auto& c : t->object().components()) {
      if (!(uiKinds(*c) & uikind::kGroup)) continue;
      if (auto* g = static_cast<const CanvasGroup*>(c.get()); g->enabled()) {
        if (!g->interactable) return false;
        if (g->ignoreParentGroups) return true;
      }
    }
  }
  return true;
}

Graphic* UiSystem::raycast(Vec2 pixel) const {
  // Backwards through the draw list, so the graphic drawn last, the topmost, is found first.
  for (auto it = drawList_.rbegin(); it != drawList_.rend(); ++it)
    if ((*it)->catchesPointer() && (*it)->containsScreenPoint(pixel)) return *it;
  return nullptr;
}

std::vector<Graphic*> UiSystem::raycastAll(Vec2 pixel) const {
  std::vector<Graphic*> hits;
  for (auto it = drawList_.rbegin(); it != drawList_.rend(); ++it)
    if ((*it)->catchesPointer() && (*it)->containsScreenPoint(pixel)) hits.push_back(*it);
  return hits;
}

void UiSystem::hookOverlay() {
  // Without a RenderSystem nothing is hooked and beginFrame tries again each frame; the flag keeps
  // the overlay from being added, and so drawn, twice.
  if (overlayHooked_) return;
  if (RenderSystem* rs = RenderSystem::of(world_)) {
    rs->addOverlay([this](RenderDevice& device, Vec2 screen) { draw(device, screen); });
    overlayHooked_ = true;
  }
}

void UiSystem::beginFrame() {
  hookOverlay();
  const Input* input = world_.system<Input>();
  Vec2 screen = input ? input->screenSize() : screen_;
  // Layout comes before the pointer, so hits are tested against this frame's rectangles. Without
  // an Input the last laid-out screen size is used.
  layout(screen);
  if (input) routePointer(*input);
}

void UiSystem::routePointer(const Input& input) {
  // The flag outlasts the press through the frame of the release, so code asking in that frame
  // still learns where the press began.
  if (!input.pointerHeld() && !input.pointerReleased()) pressOverUi_ = false;
  Vec2 p = input.pointerPosition();
  Graphic* hit = raycast(p);
  overUi_ = hit != nullptr;
  SceneObject* hitObject = hit ? &hit->object() : nullptr;

  if (input.pointerPressed()) {
    pressOverUi_ = overUi_;
    pressPosition_ = p;
    PointerEvent e{p, p, hitObject};
    SceneObject* down = handlerObject<PointerDownHandler>(hitObject);
    // The nearest down handler takes the press; a click handler is looked for only when there is
    // none. The object found is remembered for the release.
    SceneObject* target = down ? down : handlerObject<PointerClickHandler>(hitObject);
    // A press anywhere but on the selected element ends its selection.
    if (Component* sel = selected_.get(); sel && (!target || target != &sel->object())) select(nullptr);
    pressObject_ = target;
    if (down)
      if (auto* h = handlerOn<PointerDownHandler>(*down)) h->onPointerDown(e);
  }
  if (input.pointerReleased()) {
    SceneObject* pressed = pressObject_.get();
    // Cleared before any handler runs, so the press is over whatever the handlers do, and also
    // when the object is gone or inactive.
    pressObject_.reset();
    if (pressed && pressed->activeInHierarchy()) {
      PointerEvent e{p, pressPosition_, hitObject};
      if (auto* h = handlerOn<PointerUpHandler>(*pressed)) h->onPointerUp(e);
      // The release handler may have changed the UI: test again what lies under the pointer.
      SceneObject* click = handlerObject<PointerClickHandler>(hitObject);
      // A click needs the nearest click handler under the release to be on the pressed object, so
      // dragging off cancels it. If the press went to a down handler on a child without a click
      // handler, a click handler on its parent is not called.
      if (click == pressed)
        if (auto* h = handlerOn<PointerClickHandler>(*pressed)) h->onPointerClick(e);
    }
  }
}

void UiSystem::select(Component* component) {
  Component* previous = selected_.get();
  if (previous == component) return;
  // Set before onDeselect is called, so a handler that asks for the selection sees the new one.
  // Selecting the current component again does nothing; null only clears.
  selected_ = component;
  if (previous)
    if (auto* d = dynamic_cast<DeselectHandler*>(previous)) d->onDeselect();
}

const UiBatch& UiSystem::buildBatch(Vec2 screen, RenderDevice* device) {
  // The device comes first, as switching drops the old one's textures, and textures without pixels
  // are freed before new ones are made. Layout runs again because handlers may have changed the UI
  // since beginFrame; if nothing changed, it only compares.
  textures_.setDevice(device);
  textures_.collect();
  layout(screen);
  batch_.clear();
  UiDrawContext ctx{&batch_, &textures_, 1.f};
  for (std::size_t i = 0; i < drawList_.size(); ++i) {
    Graphic* g = drawList_[i];
    // Fully transparent graphics add no geometry but stay in the draw list, which raycast reads
    // too.
    if (g->color.a * g->groupAlpha() <= 0) continue;
    ctx.canvasScale = drawScale_[i];
    g->buildMesh(ctx);
  }
  return batch_;
}

void UiSystem::draw(RenderDevice& device, Vec2 screen) {
  buildBatch(screen, &device);
  if (!batch_.commands.empty()) device.drawUi(batch_, screen);
}

void registerUiToolkit(World& world) {
  // Components and assets first, so scene files can name them whatever else is installed.
  ComponentRegistry& reg = world.registry();
  reg.add<RectTransform>();
  reg.add<Canvas>();
  reg.add<CanvasScaler>();
  reg.add<CanvasGroup>();
  reg.add<Image>();
  reg.add<Text>();
  reg.add<TextShadow>();
  reg.add<TextOutline>();
  reg.add<Button>();
  reg.add<InputField>();
  reg.add<ColumnLayout>();
  ResourceStore& store = world.resources();
  store.registerType<Font>();
  store.registerType<Sprite>();
  // Built-in assets for scenes to name, unless the asset folder has its own.
  if (!store.fileExists("Fonts/Default", ".json")) store.add("Fonts/Default", Font::defaultFont(&store));
  if (!store.fileExists("UI/RoundedRect", ".json")) store.add("UI/RoundedRect", Sprite::roundedRect(32));
  if (!store.fileExists("UI/Circle", ".json")) store.add("UI/Circle", Sprite::circle(128));
  // A second call stops here, so a world has one UiSystem and its canvases are not gathered again.
  if (UiSystem::of(world)) return;
  UiSystem& ui = world.addSystem<UiSystem>(world);
  // Hooks at once if the renderer is already there; otherwise beginFrame does it later.
  ui.hookOverlay();
  // Canvases enabled before the system existed.
  for (Canvas* c : world.findComponents<Canvas>())
    if (c->isActiveAndEnabled()) ui.addCanvas(*c);
}

}  // namespace engine
