// FeedbackScript: the praise word ("AMAZING!", "WONDERFUL!", ...) that pops in over play,
// grows past full size, settles, holds and fades out, all in scaled game time (slow motion
// slows it). One instance registers itself before its first frame; StartText acts on it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/text.h"

namespace StandardAssets {

class FeedbackScript : public engine::Component {
  KM_COMPONENT(FeedbackScript)
 public:
  enum class ColorType { White = 0, Blue = 1, Red = 2, Orange = 3, Yellow = 4 };
  struct MyColors {
    std::string name;
    ColorType colorType = ColorType::White;
    engine::Color color = engine::Color::white();
    void describe(engine::Fields& f);
  };

  engine::Ref<engine::SceneObject> trScale;  // the word's container, scaled
  engine::Ref<engine::Text> text;
  engine::Ref<engine::CanvasGroup> cg;       // faded
  std::vector<std::string> str{"AMAZING!", "WONDERFUL!", "AWESOME!",  "GOOD!",  "FANTASTIC!", "NICE!",
                               "WOW!",     "GOOD JOB!",  "GREAT!",    "EXCELLENT!", "SUPER!"};
  std::vector<MyColors> myColors;

  void describe(engine::Fields& f) override;
  void beforeFirstFrame() override { scr = this; }
  void everyFrame() override;
  // Editor hook: labels every colour entry with its colour's name.
  void OnValidate();

  static void StartText(const std::string& word, ColorType color, float showTime, float fadeOutSpeed);
  static void StartText(ColorType color, float showTime, float fadeOutSpeed);
  // Takes the word off the screen at once (a screen that comes up over it).
  static void StopText();
  static FeedbackScript* registered() { return scr.get(); }

  // The running state, for tests and tools.
  bool animating() const { return scale; }
  int phase() const { return s; }

 private:
  void Begin(const std::string& word, ColorType color, float showTime, float fadeOutSpeed);
  engine::Color GetColor(ColorType type) const;

  static engine::Ref<FeedbackScript> scr;
  bool scale = false;
  int s = 0;
  float fadeOutSpeed = 0;
  float t = 0;
  float showTime = 0;
};

const char* colorTypeName(FeedbackScript::ColorType type);

}  // namespace StandardAssets

namespace engine {
template <>
struct EnumNames<StandardAssets::FeedbackScript::ColorType> {
  static constexpr const char* const values[] = {"White", "Blue", "Red", "Orange", "Yellow"};
  static constexpr std::span<const char* const> names{values};
};
}  // namespace engine
