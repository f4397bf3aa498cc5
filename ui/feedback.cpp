// The praise word's animation. See feedback.h.
#include "ui/feedback.h"

#include "engine/core/world.h"

namespace StandardAssets {

// Plays one praise word at a time as a small state machine on the registered instance. Begin
// resets everything and sets phase 0; everyFrame then grows the word to 1.25 (phase 0), settles it
// to 1 (phase 1), holds it (phase 2) and fades it out (phase 3). `scale` switches the growing and
// fading on, while the hold is timed on its own, so stopping has to reset both the flag and the
// phase.
engine::Ref<FeedbackScript> FeedbackScript::scr;

// The value indexes the name table directly, so the table must keep the enum's order; a value past
// its end gives "?".
const char* colorTypeName(FeedbackScript::ColorType type) {
  auto names = engine::EnumNames<FeedbackScript::ColorType>::names;
  auto i = static_cast<std::size_t>(type);
  return i < names.size() ? names[i] : "?";
}

void FeedbackScript::MyColors::describe(engine::Fields& f) {
  f("name", name);
  f("colorType", colorType);
  f("color", color);
}

void FeedbackScript::describe(engine::Fields& f) {
  f("trScale", trScale);
  f("text", text);
  f("cg", cg);
  f("str", str);
  f("myColors", myColors);
}

void FeedbackScript::OnValidate() {
  for (auto& c : myColors) c.name = colorTypeName(c.colorType);
}

// The first entry of that type wins; a type without an entry is drawn in opaque black.
engine::Color FeedbackScript::GetColor(ColorType type) const {
  for (const auto& c : myColors)
    if (c.colorType == type) return c.color;
  return engine::Color(0, 0, 0, 1);
}

void FeedbackScript::StartText(const std::string& word, ColorType color, float showTime, float fadeOutSpeed) {
  if (FeedbackScript* f = scr.get()) f->Begin(word, color, showTime, fadeOutSpeed);
}

void FeedbackScript::StartText(ColorType color, float showTime, float fadeOutSpeed) {
  FeedbackScript* f = scr.get();
  if (!f) return;
  std::string word;
  // With an empty word list no random number is drawn and the animation runs with an empty word.
  if (!f->str.empty()) word = f->str[std::size_t(f->world().random().range(0, int(f->str.size())))];
  f->Begin(word, color, showTime, fadeOutSpeed);
}

void FeedbackScript::StopText() {
  FeedbackScript* f = scr.get();
  if (!f) return;
  if (engine::CanvasGroup* g = f->cg.get()) g->alpha = 0;
  f->scale = false;
  f->s = 0;
  f->t = 0;
}

void FeedbackScript::Begin(const std::string& word, ColorType color, float hold, float fade) {
  // Starting from zero makes a word that interrupts another one pop in afresh, not continue from
  // the old size.
  if (engine::SceneObject* o = trScale.get()) o->transform().setLocalScale(engine::Vec3(0));
  scale = true;
  s = 0;
  if (engine::CanvasGroup* g = cg.get()) g->alpha = 1;
  if (engine::Text* tx = text.get()) {
    tx->text = word;
    tx->color = GetColor(color);
  }
  showTime = hold;
  fadeOutSpeed = fade;
  t = 0;
}

void FeedbackScript::everyFrame() {
  float dt = world().time().deltaTime;
  if (scale) {
    engine::SceneObject* o = trScale.get();
    // Moves the container towards a uniform scale and enters `next` on arrival. Without a
    // container the phase is passed at once, so the hold and fade still run.
    auto grow = [&](float target, float speed, int next) {
      if (!o) {
        s = next;
        return;
      }
      engine::Vec3 goal(target);
      engine::Vec3 v = engine::moveTowards(o->transform().localScale(), goal, speed * dt);
      o->transform().setLocalScale(v);
      engine::Vec3 d = v - goal;
      if (glm::dot(d, d) < 1e-10f) s = next;
    };
    if (s == 0) {
      grow(1.25f, 16.f, 1);
    } else if (s == 1) {
      grow(1.f, 8.f, 2);
    } else if (s == 3) {
      engine::CanvasGroup* g = cg.get();
      // The speed is alpha per second: at 2, a full fade takes half a second. Without a group the
      // alpha counts as 0 and the phase ends immediately.
      float a = g ? engine::moveTowards(g->alpha, 0.f, fadeOutSpeed * dt) : 0.f;
      if (g) g->alpha = a;
      if (a == 0) {
        s = 0;
        if (FeedbackScript* r = scr.get()) r->scale = false;
      }
    }
  }
  // Checked after the phases above, so the frame that finishes settling already counts towards the
  // hold, and the fade begins one frame after the hold ends.
  if (s == 2) {
    t += dt;
    if (showTime <= t) {
      t = 0;
      s = 3;
    }
  }
}

}  // namespace StandardAssets
