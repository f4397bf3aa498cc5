// Choosing the live virtual camera and blending the main camera to it.
#include "engine/packages/vcam/virtual_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/registry.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"

namespace engine {

void VirtualCamera::describe(Fields& f) {
  f("priority", priority);
  f("fieldOfView", fieldOfView);
  f("lookAt", lookAt);
  f("follow", follow);
  f("followOffset", followOffset);
  f("designAspect", designAspect);
  f("frameTargets", frameTargets);
  f("frameMargin", frameMargin);
}

float VirtualCamera::fieldOfViewFor(float aspect) const {
  if (!(designAspect > 0) || !(aspect > 0) || aspect >= designAspect) return fieldOfView;
  float half = glm::radians(fieldOfView) / 2.f;
  return glm::degrees(2.f * std::atan(std::tan(half) * designAspect / aspect));
}

void VirtualCamera::whenEnabled() {
  if (auto* s = VirtualCameraSystem::of(world())) s->add(*this);
}

void VirtualCamera::whenDisabled() {
  if (auto* s = VirtualCameraSystem::of(world())) s->remove(*this);
}

CameraState VirtualCamera::state(float aspect) const {
  CameraState s;
  // followOffset is added as it stands, so it does not turn with the followed object.
  s.position = follow ? follow->transform().position() + followOffset : transform().position();
  s.rotation = transform().rotation();
  s.fieldOfView = fieldOfViewFor(aspect);
  if (!lookAt) return s;
  Vec3 look = lookAt->transform().position();
  Vec3 back = s.position - look;
  float distance = glm::length(back);
  // Standing on the look point gives no direction to divide by, so the object's own rotation stays
  // and framing is skipped. The negated test also stops a NaN distance.
  if (!(distance > 1e-6f)) return s;
  back /= distance;
  s.rotation = lookRotation(-back);
  if (frameTargets.empty()) return s;
  // Back away until every target fits: a point r from the look point stands
  // distance - dot(r, back) in front of the camera, and may be no farther to the side than
  // tan(half the view's angle) times that.
  float tanV = std::tan(glm::radians(std::clamp(s.fieldOfView, 1.f, 179.f)) * 0.5f);
  float tanH = tanV * (aspect > 0 && std::isfinite(aspect) ? aspect : 1.f);
  Vec3 right = s.rotation * axis::right, up = s.rotation * axis::up;
  float margin = std::max(0.f, frameMargin);
  // Starting from the present distance means framing can only back the view away, never bring it
  // closer.
  float needed = distance;
  for (const Ref<SceneObject>& t : frameTargets) {
    if (!t) continue;
    Vec3 r = t->transform().position() - look;
    float along = glm::dot(r, back);
    // Solves side + margin <= tan * (needed - along) for needed. A target 3 units to the side with
    // margin 1, tanH 0.5 and along 2 needs (3 + 1) / 0.5 + 2 = 10.
    needed = std::max(needed, (std::abs(glm::dot(r, right)) + margin) / tanH + along);
    needed = std::max(needed, (std::abs(glm::dot(r, up)) + margin) / tanV + along);
  }
  if (std::isfinite(needed)) s.position = look + back * needed;
  return s;
}

void CameraBrain::describe(Fields& f) {
  f("blendTime", blendTime);
  f("ignoreTimeScale", ignoreTimeScale);
}

void CameraBrain::shake(float amplitude, float seconds) {
  if (!(amplitude > 0) || !(seconds > 0)) return;
  // What is left of the running shake, faded linearly: amplitude 1 over 2 s with 0.5 s left counts
  // as 0.25, so a new shake of 0.2 is dropped and one of 0.25 or more takes over.
  float now = shakeLength_ > 0 ? shakeAmplitude_ * shakeLeft_ / shakeLength_ : 0.f;
  if (amplitude < now) return;
  shakeAmplitude_ = amplitude;
  shakeLength_ = shakeLeft_ = seconds;
}

// Time is taken off before the offset is worked out, so the call that uses up the shake returns
// exactly zero. The phase carries on from one shake to the next.
Vec3 CameraBrain::shakeOffset(float dt) {
  if (shakeLeft_ <= 0) return Vec3(0);
  shakeLeft_ = std::max(0.f, shakeLeft_ - std::max(0.f, dt));
  if (shakeLeft_ <= 0) return Vec3(0);
  shakePhase_ += std::max(0.f, dt);
  float fade = shakeLeft_ / shakeLength_;
  float a = shakeAmplitude_ * fade * fade;
  // Three unrelated frequencies, so the jitter does not read as a circle.
  float t = shakePhase_ * 6.2831853f;
  return a * Vec3(std::sin(t * 23.f), std::sin(t * 29.f + 1.3f) * 0.8f, std::sin(t * 17.f + 2.1f) * 0.4f);
}

void VirtualCameraSystem::add(VirtualCamera& v) {
  // The counter only rises, so no two cameras tie in activeCamera() and enabling one again makes
  // it the latest.
  v.enableOrder_ = ++order_;
  cameras_.push_back(&v);
}

void VirtualCameraSystem::remove(VirtualCamera& v) {
  auto it = std::find(cameras_.begin(), cameras_.end(), &v);
  if (it != cameras_.end()) cameras_.erase(it);
}

void VirtualCameraSystem::sceneUnloaded(int) {
  // With live_ empty, the next update() cuts to its camera instead of blending from a view of the
  // unloaded scene.
  live_.reset();
  blending_ = false;
}

// Scans the list on every call, so a changed priority takes effect at the next update().
VirtualCamera* VirtualCameraSystem::activeCamera() const {
  VirtualCamera* best = nullptr;
  for (VirtualCamera* v : cameras_)
    if (!best || v->priority > best->priority ||
        (v->priority == best->priority && v->enableOrder_ > best->enableOrder_))
      best = v;
  return best;
}

namespace {
// Starts and ends with zero slope: 0.25 gives 0.156, 0.5 gives 0.5.
float easeInOut(float t) { return t * t * (3.f - 2.f * t); }
}  // namespace

void VirtualCameraSystem::update() {
  Camera* cam = Camera::main(world_);
  VirtualCamera* best = activeCamera();
  // Without a main camera or an enabled virtual one, nothing moves and a running blend does not
  // advance.
  if (!cam || !best) return;
  CameraBrain* brain = cam->object().getComponent<CameraBrain>();
  float blendTime = brain ? brain->blendTime : 1.2f;
  bool realTime = brain && brain->ignoreTimeScale;
  const Time& time = world_.time();
  float dt = realTime ? time.unscaledDeltaTime : time.deltaTime;

  if (live_.get() != best) {
    if (live_ && blendTime > 0) {
      // Blend from wherever the camera is now (also from the middle of another blend).
      from_ = {cam->transform().position(), cam->transform().rotation(), cam->fieldOfView};
      blending_ = true;
      elapsed_ = 0;
      // Copied, so changing the brain's blendTime later does not disturb a blend under way.
      duration_ = blendTime;
      dt = 0;  // the blend starts in this frame
    } else {
      blending_ = false;
    }
    live_ = best;
  }

  // Evaluated afresh each frame, so a blend heads for where the virtual camera is now while from_
  // stays fixed.
  CameraState target = best->state(cam->aspect());
  if (blending_) {
    elapsed_ += dt;
    // A blend of n frames of 1/n s ends on its n-th frame despite float rounding.
    if (elapsed_ >= duration_ - 1e-4f) blending_ = false;
  }
  if (blending_) {
    float s = easeInOut(std::clamp(elapsed_ / duration_, 0.f, 1.f));
    cam->transform().setPosition(glm::mix(from_.position, target.position, s));
    cam->transform().setRotation(glm::slerp(from_.rotation, target.rotation, s));
    cam->fieldOfView = glm::mix(from_.fieldOfView, target.fieldOfView, s);
  } else {
    cam->transform().setPosition(target.position);
    cam->transform().setRotation(target.rotation);
    cam->fieldOfView = target.fieldOfView;
  }
  // Added after the position has been set anew, so offsets do not pile up from frame to frame. It
  // runs on unscaled time whatever ignoreTimeScale says.
  if (brain && brain->shaking()) {
    Vec3 offset = brain->shakeOffset(time.unscaledDeltaTime);
    cam->transform().setPosition(cam->transform().position() + cam->transform().rotation() * offset);
  }
}

void registerVirtualCameras(World& world) {
  world.registry().add<VirtualCamera>();
  world.registry().add<CameraBrain>();
  // A second call stops here, which prevents a second system and a double subscription.
  if (VirtualCameraSystem::of(world)) return;
  auto& sys = world.addSystem<VirtualCameraSystem>(world);
  if (auto* rs = RenderSystem::of(world)) {
    rs->beforeRender.subscribe([&sys] { sys.update(); });
    // Keeps render() from updating again in the same frame; without a render system it stays false
    // and render() does the work.
    sys.hooked_ = true;
  }
}

}  // namespace engine
