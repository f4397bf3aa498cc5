// Popup sequences. AnimationPopupList reveals groups of objects one after another, 0.125 s of
// real time apart, each time its object becomes active; a group marked as a break point pauses
// the reveal until RemoveLastBreakPoint resumes the list paused most recently. AnimationPopup
// scales its object along a curve whenever it becomes active (pop in), or backwards (pop out).
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "ui/curve.h"

namespace StandardAssets {

class AnimationPopupList : public engine::Component {
  KM_COMPONENT(AnimationPopupList)
 public:
  struct ChildList {
    std::vector<engine::Ref<engine::SceneObject>> child;
    bool isBreakPoint = false;
    bool activated = false;
    void describe(engine::Fields& f) {
      f("child", child);
      f("isBreakPoint", isBreakPoint);
      f("activated", activated);
    }
  };
  struct Parent {
    std::vector<ChildList> childList;
    void describe(engine::Fields& f) { f("childList", childList); }
  };

  bool onlyAnimationList = true;  // plain mode: every disable hides all and rewinds
  Parent parentList;
  // Lists paused at a break point, most recent last; shared by all lists of the run.
  static std::vector<engine::Ref<AnimationPopupList>> breakPoints;

  void describe(engine::Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  void AddBreakPoint();
  void RemoveBreakPoint();
  static void RemoveLastBreakPoint();

  int index() const { return currentIndex; }

 private:
  void ActivateElementOld();
  void ActivateElement();
  void DisableAllChildrenOld();
  void DisableAllChildren();
  void ScheduleNext();
  void Reveal(ChildList& step);
  int currentIndex = 0;
};

class AnimationPopup : public engine::Component {
  KM_COMPONENT(AnimationPopup)
 public:
  bool ownCurve = false;  // use scaleCurve as authored instead of the default pop
  AnimationCurve scaleCurve;

  void describe(engine::Fields& f) override;
  void whenCreated() override;
  void whenEnabled() override;
  void afterEveryFrame() override { PopupAnimation(); }

  void StartPopup(bool reverse);
  bool running() const { return startAnimation; }
  float curveTime() const { return t; }

 private:
  void SetCurve();
  void ResetScale();
  void PopupAnimation();
  float lastKeyTime() const { return scaleCurve.keys.empty() ? 0.f : scaleCurve.keys.back().time; }

  engine::Transform* tr = nullptr;
  bool reverse = false;
  engine::Vec3 currentScale{1};
  bool startAnimation = false;
  float t = 0;
};

}  // namespace StandardAssets
