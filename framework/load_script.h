// Scene loading: the coordinator LoadScript counts holds on the scene change and, once none is
// left, tells its loader to fade out and load the game scene (build index 1). The loader is
// DirectlyLoad (one step) or AsyncLoad (in the background, activated after the closing fade),
// chosen by the loading type setting. The loading scene's visuals are the fade overlay
// (FadeScript), the fill bar (LoadFillBar) and the black cover (LoadBlackImage). All their
// timers run on real time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "framework/settings_data.h"

#include "framework/image_link.h"

namespace engine {
class Image;
class SceneLoad;
}  // namespace engine

namespace StandardAssets {

class LoadScript : public engine::Component {
  KM_COMPONENT(LoadScript)
 public:
  static engine::Ref<LoadScript> loadScript;

  // Takes (add) or releases one hold, then checks whether the scene change may go.
  static void AddLoadOperation(bool add = false, const std::string& debug = "");
  static float GetLoadProgress() { return loadProgress_; }
  static int LoadOperationCount() { return loadOperation_; }
  void CheckLoadOperations();

  void whenCreated() override;
  void beforeFirstFrame() override;

  // Loads the game scene in one step after a fade to black.
  class DirectlyLoad : public engine::Component {
    KM_COMPONENT(DirectlyLoad)
   public:
    void whenCreated() override;
    void beforeFirstFrame() override;
    void Load();
  };

  // Loads the game scene in the background once the opening fade has finished, and lets it
  // replace the loading scene after the closing fade.
  class AsyncLoad : public engine::Component {
    KM_COMPONENT(AsyncLoad)
   public:
    std::shared_ptr<engine::SceneLoad> asyncLoad;
    void whenCreated() override;
    void beforeFirstFrame() override;
    void afterEveryFrame() override;
    void Load();

   private:
    engine::Routine LoadYourAsyncScene();
    void fadeOutAndActivate();
    bool loadRequested_ = false;
  };

  // Back to the start-up state (when the world of the hubs is gone).
  static void ClearHubs();

 private:
  friend class DirectlyLoad;
  friend class AsyncLoad;
  void CheckLoadType();
  engine::Event<> loadEnd_;
  static float loadProgress_;
  static int loadOperation_;
};

// The full-screen fade overlay: fades from or to black over fadeTime real seconds, then runs
// its completion. The newest overlay is the registered one.
class FadeScript : public engine::Component {
  KM_COMPONENT(FadeScript)
 public:
  static engine::Ref<FadeScript> fadeScript;

  // Starts (or restarts) a fade on the registered overlay; `action` runs when it completes.
  static void StartFade(bool fadeToBlack, std::function<void()> action = nullptr);

  void whenCreated() override;
  void afterEveryFrame() override;
  void Init(bool fadeToBlack);

  // The overlay's current colour and whether it is catching pointer input (also without an
  // image attached).
  engine::Color color() const { return color_; }
  bool catchesInput() const { return catchesInput_; }
  bool animating() const { return animate_; }

 private:
  void apply();
  std::function<void()> action_;
  engine::Color colorFrom_ = engine::Color::black();
  engine::Color colorTo_ = engine::Color::clear();
  engine::Color color_ = engine::Color::black();
  bool catchesInput_ = false;
  bool animate_ = false;
  float time_ = 0;
  ImageLink image_;
};

// The loading bar: fills along 0.5·t³ once the scene is ready, holding the scene change until
// it is full. With the black loading style it releases its hold at once.
class LoadFillBar : public engine::Component {
  KM_COMPONENT(LoadFillBar)
 public:
  static engine::Ref<LoadFillBar> loadFillBar;
  engine::Ref<engine::Image> fillImage;  // the bar's fill; without it the bar disables itself

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void beforeFirstFrame() override;
  void afterEveryFrame() override;
  void Now();
  float fillAmount() const { return fill_; }

 private:
  void setFill(float amount);
  void finish();
  ImageLink fillLink_;
  LoadingType loadType_ = LoadingType::directly;
  bool startFill_ = false;
  float time_ = 0;
  float fill_ = 0;
};

// The plain loading cover: shown only with the black loading style, in the loading colour.
class LoadBlackImage : public engine::Component {
  KM_COMPONENT(LoadBlackImage)
 public:
  void whenCreated() override;
  void beforeFirstFrame() override;
  void everyFrame() override;
  void Init();
  bool shown() const { return shown_; }
  engine::Color color() const { return color_; }

 private:
  bool shown_ = false;
  engine::Color color_ = engine::Color::black();
};

}  // namespace StandardAssets
