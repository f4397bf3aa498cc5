// The game manager: the scene's gameplay hub, the haptic gate and the money shower.
#include "gameplay/game_manager.h"

#include <algorithm>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/packages/haptics/haptics.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "framework/sa.h"
#include "gameplay/pools.h"
#include "ui/game_widgets.h"

namespace gameplay {

using StandardAssets::SA;

engine::Ref<GameManager> GameManager::instance;
bool GameManager::canPlayHaptic = false;

namespace {
constexpr float kHapticSpacing = 0.1f;     // seconds of game time between two patterns
constexpr float kMoneyFlight = 0.25f;      // seconds a pickup flies to the coin counter
constexpr float kMoneySpread = 100.f;      // pixels around the icon the pickups appear in

// The pivot of `rt` in its parent's own units, with the mapping of those units to pixels.
bool parentFrame(const engine::SceneObject& object, const engine::RectTransform*& parent,
                 engine::Vec2& anchorPoint) {
  const engine::RectTransform* rt = object.getComponent<engine::RectTransform>();
  engine::Transform* up = object.transform().parent();
  parent = up ? up->object().getComponent<engine::RectTransform>() : nullptr;
  if (!rt || !parent) return false;
  const engine::UiRect& r = parent->rect();
  engine::Vec2 anchor = rt->anchorMin + (rt->anchorMax - rt->anchorMin) * rt->pivot;
  anchorPoint = r.min + r.size * anchor;
  return true;
}
}  // namespace

engine::Vec3 placeOf(const engine::SceneObject& object) {
  const engine::RectTransform* parent = nullptr;
  engine::Vec2 anchorPoint;
  if (!parentFrame(object, parent, anchorPoint)) return object.transform().position();
  const auto* rt = object.getComponent<engine::RectTransform>();
  engine::Vec2 p = parent->localToScreen().apply(anchorPoint + rt->anchoredPosition);
  return {p.x, p.y, 0};
}

void placeAt(engine::SceneObject& object, const engine::Vec3& point) {
  const engine::RectTransform* parent = nullptr;
  engine::Vec2 anchorPoint;
  if (!parentFrame(object, parent, anchorPoint)) {
    object.transform().setPosition(point);
    return;
  }
  engine::Affine2 toLocal;
  if (!parent->localToScreen().inverse(toLocal)) return;  // a parent scaled to nothing
  auto* rt = object.getComponent<engine::RectTransform>();
  rt->anchoredPosition = toLocal.apply({point.x, point.y}) - anchorPoint;
}

void installHapticGate() {
  // Open: let this pattern through and close until the game manager reopens the gate. Asked
  // for every request, None included.
  engine::haptics::setGate([] {
    if (!GameManager::canPlayHaptic) return false;
    GameManager::canPlayHaptic = false;
    return true;
  });
}

void GameManager::describe(engine::Fields& f) {
  f("solver", solver);
  f("blobSpriteList", blobSpriteList);
  f("mergeVFX", mergeVFX);
  f("hitVFX", hitVFX);
  f("mergeBigger", mergeBigger);
  f("mergeSameColor", mergeSameColor);
  f("shootPoint", shootPoint);
  f("mergeCamTarget", mergeCamTarget);
  f("gunBall", gunBall);
  f("gun", gun);
  f("coinText", coinText);
  f("earnAmount", earnAmount);
  f("moneyUI", moneyUI);
  f("moneyIcon", moneyIcon);
  f("moneyCanvas", moneyCanvas);
  f("blobCanvas", blobCanvas);
}

void GameManager::whenCreated() {
  instance = this;
  stickmanList.clear();
}

void GameManager::beforeFirstFrame() {
  BindScreens();
  engine::Ref<GameManager> self(this);
  SA::onStart += [self] {
    if (self) self->GameStart();
  };
  SA::onEnd += [self](bool win) {
    if (self) self->GameEnd(win);
  };
}

void GameManager::everyFrame() { CheckHaptic(); }

void GameManager::CheckHaptic() {
  if (canPlayHaptic) return;
  hapticTime += world().time().deltaTime;
  if (hapticTime >= kHapticSpacing) {
    canPlayHaptic = true;
    hapticTime = 0;
  }
}

void GameManager::GameStart() { EventLevelStart(); }

void GameManager::GameEnd(bool win) { EventLevelEnd(win); }

// The level events' reports (level start and end to the three analytics services, tutorial
// steps) are built in gameplay/level_events.cpp.

StandardAssets::CoinCounterText* GameManager::coinCounter() const {
  return coinText ? coinText->object().getComponent<StandardAssets::CoinCounterText>() : nullptr;
}

engine::Routine GameManager::spawnMoney() {
  // Counted in 64 bits: a level near the largest one must not overflow.
  const int count = int(std::min<std::int64_t>(2 * std::int64_t(SA::GetLevel()) + 2, 1000000));
  // The coins the counter withholds are shared out among the pickups; each one counts its
  // share in as it lands, and whatever the shower cannot show lands at once.
  int unshared = 0;
  if (auto* counter = coinCounter()) unshared = counter->withheld();
  for (int i = 0; i < count; ++i) {
    MoneyPool* pool = MoneyPool::SharedInstance.get();
    engine::SceneObject* money = pool ? pool->GetPooledObject() : nullptr;
    if (!money) break;  // every pickup is flying: the shower ends here
    int share = unshared / (count - i);
    unshared -= share;
    engine::Vec3 centre = moneyIcon ? placeOf(*moneyIcon) : engine::Vec3(0);
    placeAt(*money, centre + world().random().insideUnitSphere() * kMoneySpread);
    money->setActive(true);
    startRoutine(moneyAnimation(engine::Ref<engine::SceneObject>(money), share));
    float wait = std::clamp(1.6f / float(SA::GetLevel() + 1), 0.00001f, 0.1f);
    co_await engine::waitSeconds(wait);
  }
  if (auto* counter = coinCounter()) counter->land(unshared);
}

engine::Routine GameManager::moneyAnimation(engine::Ref<engine::SceneObject> money, int coins) {
  float elapsed = 0;
  const float duration = kMoneyFlight;
  engine::Vec3 start = money ? placeOf(*money) : engine::Vec3(0);
  while (money && elapsed < duration) {
    engine::Vec3 target = moneyUI ? placeOf(*moneyUI) : start;
    placeAt(*money, start + (target - start) * std::min(1.f, std::max(0.f, elapsed / duration)));
    elapsed += world().time().deltaTime;
    co_await engine::nextFrame();
  }
  if (auto* counter = coinCounter()) counter->land(coins);
  if (!money) co_return;
  money->setActive(false);  // free in its pool again
  engine::audio::play(world(), "coin");
}

void GameManager::BindScreens() {
  engine::World& w = world();
  auto findObject = [&w](const char* name) -> engine::SceneObject* { return w.find(name, true); };
  auto findText = [&](const char* name) -> engine::Text* {
    engine::SceneObject* o = findObject(name);
    return o ? o->getComponent<engine::Text>() : nullptr;
  };
  if (!coinText) coinText = findText("CoinText");
  if (!earnAmount) earnAmount = findText("EarnAmount");
  if (!moneyUI) moneyUI = findObject("CoinIcon");
  if (!moneyIcon) moneyIcon = findObject("RewardCoin");
  if (!blobCanvas) blobCanvas = findObject("BlobCanvas");
  if (blobSpriteList.empty())
    if (engine::SceneObject* stages = findObject("BlobStages"))
      for (engine::Transform* t : stages->transform().children()) blobSpriteList.emplace_back(&t->object());
}

}  // namespace gameplay
