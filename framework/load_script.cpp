// Scene loading, the fade overlay, the fill bar and the black cover. See load_script.h.
#include "framework/load_script.h"

#include <algorithm>

#include "engine/core/fields.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/ui/image.h"
#include "events/event_script.h"
#include "framework/sa.h"

namespace StandardAssets {

// Carries the run from the loading scene into the game scene behind a fade. Parts that need time
// take a hold through AddLoadOperation() and release it later; when no hold is left, the
// coordinator raises loadEnd_ and the loader chosen by the settings fades to black and brings in
// scene 1. The fill bar is one such holder and reads the progress that the loader publishes. The
// current coordinator, overlay and bar are shared through static references, which each sets on
// creation and ClearHubs() resets.
engine::Ref<LoadScript> LoadScript::loadScript;
float LoadScript::loadProgress_ = 0;
int LoadScript::loadOperation_ = 0;
engine::Ref<FadeScript> FadeScript::fadeScript;
engine::Ref<LoadFillBar> LoadFillBar::loadFillBar;

namespace {
// The fallbacks here and below let fades and loading work with no settings present: 0.375 s,
// direct loading, black style.
float fadeTime() { return SA::Settings ? SA::Settings->otherSettings.fadeTime : 0.375f; }
LoadingType loadingType() { return SA::Settings ? SA::Settings->loadSettings.loadingType : LoadingType::directly; }
LoadingStyle loadingStyle() { return SA::Settings ? SA::Settings->loadSettings.loadingStyle : LoadingStyle::black; }
}  // namespace

// ---- the coordinator

void LoadScript::AddLoadOperation(bool add, const std::string& /*debug*/) {
  // For example, start-up's hold and the bar's make 2; the first release leaves 1, and the second
  // reaches 0 and raises loadEnd_ inside this very call.
  loadOperation_ += add ? 1 : -1;
  if (LoadScript* c = loadScript.get())
    c->CheckLoadOperations();
  else
    engine::Log::warning("SA: no loading coordinator; the hold count is " + std::to_string(loadOperation_));
}

void LoadScript::CheckLoadOperations() {
  if (loadOperation_ <= 0 && !loadEnd_.empty()) loadEnd_.raise();
}

void LoadScript::whenCreated() {
  // Set before the hold is taken, because AddLoadOperation() finds the coordinator through this
  // reference.
  loadScript = this;
  AddLoadOperation(true, "Init");
}

void LoadScript::beforeFirstFrame() { CheckLoadType(); }

void LoadScript::CheckLoadType() {
  engine::SceneObject& holder = world().createObject("Loader");
  if (loadingType() == LoadingType::async)
    holder.addComponent<AsyncLoad>();
  else
    holder.addComponent<DirectlyLoad>();
}

void LoadScript::ClearHubs() {
  loadScript = nullptr;
  loadProgress_ = 0;
  // The statics outlive the world, so holds left over from it would keep the next world's load
  // from ever ending.
  loadOperation_ = 0;
  FadeScript::fadeScript = nullptr;
  LoadFillBar::loadFillBar = nullptr;
}

// ---- the direct loader

void LoadScript::DirectlyLoad::whenCreated() {
  // The subscription keeps a reference rather than a bare pointer, since the event belongs to the
  // coordinator and may outlast this loader.
  if (LoadScript* c = loadScript.get()) c->loadEnd_ += [self = engine::Ref<DirectlyLoad>(this)] {
    if (DirectlyLoad* d = self.get()) d->Load();
  };
  // A direct load has no progress to follow, so it reports full at once and the bar runs on time
  // alone.
  loadProgress_ = 1;
  SA::Hide::Log("Load direct");
}

void LoadScript::DirectlyLoad::beforeFirstFrame() { FadeScript::StartFade(false, [] {}); }

void LoadScript::DirectlyLoad::Load() {
  // The scene changes in the fade's closing action, when the screen is already black.
  FadeScript::StartFade(true, [] {
    SA::LoadScene(1);
    EventScript::LoadSceneFinished();
  });
}

// ---- the background loader

void LoadScript::AsyncLoad::whenCreated() {
  engine::Log::info("SA: Loading async");
  if (LoadScript* c = loadScript.get()) c->loadEnd_ += [self = engine::Ref<AsyncLoad>(this)] {
    if (AsyncLoad* a = self.get()) a->Load();
  };
}

void LoadScript::AsyncLoad::beforeFirstFrame() {
  // The background load starts only after the opening fade has ended, so asyncLoad is empty until
  // then.
  FadeScript::StartFade(false, [self = engine::Ref<AsyncLoad>(this)] {
    AsyncLoad* a = self.get();
    if (!a) return;
    a->startRoutine(a->LoadYourAsyncScene());
    // Holds the loaded scene back until fadeOutAndActivate() has turned the screen black.
    if (a->asyncLoad) a->asyncLoad->allowActivation = false;
    // The holds may all have gone before the background load began (the black style holds
    // only for start-up's 0.25 s, less than the opening fade): fade out now.
    if (a->loadRequested_) a->fadeOutAndActivate();
  });
}

engine::Routine LoadScript::AsyncLoad::LoadYourAsyncScene() {
  asyncLoad = world().loadSceneInBackground(1);
  auto load = asyncLoad;
  while (load && !load->isDone()) co_await engine::nextFrame();
}

void LoadScript::AsyncLoad::afterEveryFrame() {
  // Rescaled so that 0.9 counts as full: 0.45 gives 0.5, and 0.9 gives 1, the value the bar waits
  // for.
  if (asyncLoad) loadProgress_ = asyncLoad->progress() / 0.9f;
}

void LoadScript::AsyncLoad::Load() {
  if (!asyncLoad) {
    // Remembered for the opening fade's action, which starts the fade-out once the background load
    // exists.
    loadRequested_ = true;
    return;
  }
  fadeOutAndActivate();
}

void LoadScript::AsyncLoad::fadeOutAndActivate() {
  loadRequested_ = false;
  // Captures the load itself instead of this component, so activation does not depend on the
  // loader still being there.
  FadeScript::StartFade(true, [load = asyncLoad] {
    if (load) load->allowActivation = true;
    EventScript::LoadSceneFinished();
  });
}

// ---- the fade overlay

void FadeScript::StartFade(bool fadeToBlack, std::function<void()> action) {
  FadeScript* f = fadeScript.get();
  if (!f) {
    // Without an overlay the change happens unfaded rather than never.
    engine::Log::warning("SA: no fade overlay in the scene; continuing without a fade");
    if (action) action();
    return;
  }
  // A fade begun during another restarts from its own first colour, and its action replaces the
  // waiting one, which then does not run.
  f->Init(fadeToBlack);
  f->action_ = std::move(action);
}

void FadeScript::whenCreated() {
  // Both the reference and the image link must be set before StartFade(), which finds the overlay
  // through the first and paints through the second at once.
  fadeScript = this;
  image_ = ImageLink::on(object());
  StartFade(false, nullptr);
}

void FadeScript::Init(bool fadeToBlack) {
  colorFrom_ = engine::Color(0, 0, 0, fadeToBlack ? 0.f : 1.f);
  colorTo_ = engine::Color(0, 0, 0, fadeToBlack ? 1.f : 0.f);
  color_ = colorFrom_;
  time_ = 0;
  animate_ = true;
  // The overlay catches pointer input for the whole fade, in either direction, and lets go when
  // the fade ends.
  catchesInput_ = true;
  apply();
}

void FadeScript::afterEveryFrame() {
  if (!animate_) return;
  // Unscaled time keeps the fade moving while game time is slowed or paused.
  time_ += world().time().unscaledDeltaTime;
  const float duration = fadeTime();
  // With 0.375 s, t is 0.4 after 0.15 s, so a fade from black has alpha 0.6. A duration of zero
  // skips the division and completes on the first update.
  const float t = duration > 0 ? std::clamp(time_ / duration, 0.f, 1.f) : 1.f;
  color_ = engine::Color(colorFrom_.r + (colorTo_.r - colorFrom_.r) * t,
                         colorFrom_.g + (colorTo_.g - colorFrom_.g) * t,
                         colorFrom_.b + (colorTo_.b - colorFrom_.b) * t,
                         colorFrom_.a + (colorTo_.a - colorFrom_.a) * t);
  if (time_ >= duration) {
    time_ = 0;
    // Cleared before the action runs; clearing it afterwards would stop a new fade started by that
    // action.
    animate_ = false;
    catchesInput_ = false;
    apply();
    if (action_) {
      auto action = action_;  // may start a new fade that replaces action_
      action();
    }
    return;
  }
  apply();
}

void FadeScript::apply() {
  if (!image_) return;
  image_.setColor(color_);
  image_.setRaycastTarget(catchesInput_);
}

// ---- the fill bar

void LoadFillBar::describe(engine::Fields& f) { f("fillImage", fillImage); }

void LoadFillBar::whenCreated() {
  loadFillBar = this;
  fillLink_ = ImageLink::of(fillImage.get());
  if (!fillLink_) {
    engine::Log::error("SA: Set fillImage in Load Scene.", &object());
    setEnabled(false);
    return;
  }
  setFill(0);
}

void LoadFillBar::beforeFirstFrame() {
  // This hold keeps the load from ending until finish() gives it back.
  LoadScript::AddLoadOperation(true, "Fill Bar");
  startRoutine(SA::Timer(0.1f, [self = engine::Ref<LoadFillBar>(this)] {
    if (LoadFillBar* b = self.get()) b->Now();
  }));
}

void LoadFillBar::Now() {
  // In the black style the cover hides the bar, so the hold is released without any animation.
  if (loadingStyle() == LoadingStyle::black) {
    finish();
    return;
  }
  SA::Hide::Log("Start Load");
  startFill_ = true;
  loadType_ = loadingType();
}

void LoadFillBar::afterEveryFrame() {
  if (!startFill_) return;
  const float dt = world().time().unscaledDeltaTime;
  const float progress = LoadScript::GetLoadProgress();
  if (loadType_ == LoadingType::directly) {
    time_ += dt;
    // The cubic curve starts slowly: 0.5 after 1 s and full after about 1.26 s. The clamp yields
    // exactly 1, which makes the equality test below dependable.
    setFill(progress * std::clamp(0.5f * time_ * time_ * time_, 0.f, 1.f));
    if (fill_ == 1.f) {
      SA::Hide::Log("Load Bar Finished");
      finish();
    }
  } else if (progress == 1.f) {
    // In a background load the bar stays empty until progress is exactly 1, and only then runs the
    // same curve.
    time_ += dt;
    setFill(progress * std::clamp(0.5f * time_ * time_ * time_, 0.f, 1.f));
    if (fill_ == 1.f) {
      engine::Log::info("LoadBarFinished()");
      finish();
    }
  }
}

void LoadFillBar::setFill(float amount) { fill_ = fillLink_.setFill(amount); }

void LoadFillBar::finish() {
  startFill_ = false;
  // May raise loadEnd_ and start the fade-out before it returns. startFill_ is already false, so
  // later frames cannot release the hold twice.
  LoadScript::AddLoadOperation(false, "Fill Bar");
  setEnabled(false);
}

// ---- the black cover

void LoadBlackImage::Init() {
  if (!SA::Settings) return;
  shown_ = SA::Settings->loadSettings.loadingStyle == LoadingStyle::black;
  color_ = SA::Settings->loadSettings.loadingColor;
  ImageLink image = ImageLink::on(object());
  if (!image) return;
  image.setEnabled(shown_);
  image.setColor(color_);
}

void LoadBlackImage::whenCreated() { Init(); }
// Runs again before the first frame to pick up settings that were not yet there at creation, when
// Init() would have left the image unchanged.
void LoadBlackImage::beforeFirstFrame() { Init(); }
void LoadBlackImage::everyFrame() {
  setEnabled(false);  // only the editor keeps following the settings
  Init();
}

}  // namespace StandardAssets
