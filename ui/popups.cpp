// Popup sequences and the pop animation. See popups.h.
#include "ui/popups.h"

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "framework/sa.h"

namespace StandardAssets {

// Reveals a list by a self-renewing timer: each pass shows the group at currentIndex, moves the
// index on and schedules the next pass, until the index reaches the end. At a break point the pass
// stops, leaves the index in place and pushes the list on the shared breakPoints stack, from which
// RemoveLastBreakPoint takes it to go on. The pop animation is separate: a start sets t and the
// direction, then a step per frame scales the object along the curve until t passes its end.
std::vector<engine::Ref<AnimationPopupList>> AnimationPopupList::breakPoints;

void AnimationPopupList::describe(engine::Fields& f) {
  f("onlyAnimationList", onlyAnimationList);
  f("parentList", parentList);
}

void AnimationPopupList::whenEnabled() {
  if (onlyAnimationList)
    ActivateElementOld();
  else
    ActivateElement();
}

void AnimationPopupList::whenDisabled() {
  if (onlyAnimationList) {
    DisableAllChildrenOld();
    currentIndex = 0;
  } else {
    // currentIndex is kept, so the next enable goes on from that group instead of the first.
    DisableAllChildren();
  }
}

void AnimationPopupList::Reveal(ChildList& step) {
  for (const auto& ref : step.child) {
    if (engine::SceneObject* o = ref.get())
      o->setActive(true);
    else
      engine::Log::warning("SA: AnimationPopupList - Null GameObject", &object());
  }
}

void AnimationPopupList::ScheduleNext() {
  // Both modes continue in ActivateElement, so in a plain list only the pass run on enabling skips
  // the break point check.
  startRoutine(SA::Timer(0.125f, [this] { ActivateElement(); }));
}

void AnimationPopupList::ActivateElementOld() {
  auto& steps = parentList.childList;
  if (currentIndex >= int(steps.size())) return;
  if (currentIndex >= 0) Reveal(steps[std::size_t(currentIndex)]);
  ++currentIndex;
  ScheduleNext();
}

void AnimationPopupList::ActivateElement() {
  auto& steps = parentList.childList;
  if (currentIndex >= int(steps.size())) return;
  if (currentIndex >= 0) {
    ChildList& step = steps[std::size_t(currentIndex)];
    bool isBreak = step.isBreakPoint;
    step.activated = true;
    Reveal(step);
    if (isBreak) {
      AddBreakPoint();
      engine::Log::info("ret", &object());
      // Leaves before the increment: a break at index 2 keeps 2 until RemoveLastBreakPoint makes
      // it 3.
      return;
    }
  }
  ++currentIndex;
  ScheduleNext();
}

void AnimationPopupList::DisableAllChildrenOld() {
  for (auto& step : parentList.childList)
    for (const auto& ref : step.child)
      if (engine::SceneObject* o = ref.get()) o->setActive(false);
}

void AnimationPopupList::DisableAllChildren() {
  for (auto& step : parentList.childList) {
    // Groups already revealed keep their active state, so they show again with the parent.
    if (step.activated) continue;
    for (const auto& ref : step.child)
      if (engine::SceneObject* o = ref.get()) o->setActive(false);
  }
}

void AnimationPopupList::AddBreakPoint() { breakPoints.emplace_back(this); }

void AnimationPopupList::RemoveBreakPoint() {
  if (object().activeInHierarchy()) ActivateElement();
}

void AnimationPopupList::RemoveLastBreakPoint() {
  if (breakPoints.empty()) return;
  // The position is taken before resuming, which may push: [A, B] becomes [A, B, B], and erasing
  // index 1 leaves [A, B].
  std::size_t last = breakPoints.size() - 1;
  if (AnimationPopupList* list = breakPoints[last].get()) {
    ++list->currentIndex;
    list->RemoveBreakPoint();
  }
  // A list that paused again at once has pushed itself anew: it stays in the stack once.
  breakPoints.erase(breakPoints.begin() + std::ptrdiff_t(last));
}

// ---- pop animation

void AnimationPopup::describe(engine::Fields& f) {
  f("ownCurve", ownCurve);
  f("scaleCurve", scaleCurve);
}

void AnimationPopup::whenCreated() {
  tr = &transform();
  // The authored scale is the factor for every curve value, so it is read before ResetScale first
  // changes it.
  currentScale = tr->localScale();
}

void AnimationPopup::whenEnabled() {
  SetCurve();
  reverse = false;
  t = 0;
  startAnimation = true;
  ResetScale();
}

void AnimationPopup::StartPopup(bool reverseIt) {
  SetCurve();
  reverse = reverseIt;
  t = reverse ? lastKeyTime() : 0.f;
  startAnimation = true;
  ResetScale();
}

void AnimationPopup::SetCurve() {
  if (ownCurve) return;
  scaleCurve.Clear();
  scaleCurve.AddKey(0, 0);
  scaleCurve.AddKey(0.5f, 1.1f);
  scaleCurve.AddKey(1, 1);
}

void AnimationPopup::ResetScale() {
  if (tr) tr->setLocalScale(currentScale * scaleCurve.Evaluate(t));
}

void AnimationPopup::PopupAnimation() {
  if (!startAnimation) return;
  float dt = world().time().deltaTime;
  // Time runs fourfold: the default curve, 1 long, plays in 0.25 s of game time.
  t += dt * 4.f * (reverse ? -1.f : 1.f);
  ResetScale();
  if ((reverse && t <= 0) || (!reverse && t >= lastKeyTime())) startAnimation = false;
}

}  // namespace StandardAssets
