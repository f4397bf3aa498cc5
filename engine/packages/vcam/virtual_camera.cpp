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

CameraState VirtualCamera::state() const {
  CameraState s;
  s.position = follow ? follow->transform().position() + followOffset : transform().position();
  s.rotation = transform().rotation();
  if (lookAt) {
    Vec3 d = lookAt->transform().position() - s.position;
    if (glm::dot(d, d) > 1e-12f) s.rotation = lookRotation(d);
  }
  s.fieldOfView = fieldOfView;
  return s;
}

void CameraBrain::describe(Fields& f) {
  f("blendTime", blendTime);
  f("ignoreTimeScale", ignoreTimeScale);
}

void VirtualCameraSystem::add(VirtualCamera& v) {
  v.enableOrder_ = ++order_;
  cameras_.push_back(&v);
}

void VirtualCameraSystem::remove(VirtualCamera& v) {
  auto it = std::find(cameras_.begin(), cameras_.end(), &v);
  if (it != cameras_.end()) cameras_.erase(it);
}

void VirtualCameraSystem::sceneUnloaded(int) {
  live_.reset();
  blending_ = false;
}

VirtualCamera* VirtualCameraSystem::activeCamera() const {
  VirtualCamera* best = nullptr;
  for (VirtualCamera* v : cameras_)
    if (!best || v->priority > best->priority ||
        (v->priority == best->priority && v->enableOrder_ > best->enableOrder_))
      best = v;
  return best;
}

namespace {
float easeInOut(float t) { return t * t * (3.f - 2.f * t); }
}  // namespace

void VirtualCameraSystem::update() {
  Camera* cam = Camera::main(world_);
  VirtualCamera* best = activeCamera();
  if (!cam || !best) return;
  const CameraBrain* brain = cam->object().getComponent<CameraBrain>();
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
      duration_ = blendTime;
      dt = 0;  // the blend starts in this frame
    } else {
      blending_ = false;
    }
    live_ = best;
  }

  CameraState target = best->state();
  target.fieldOfView = best->fieldOfViewFor(cam->aspect());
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
}

void registerVirtualCameras(World& world) {
  world.registry().add<VirtualCamera>();
  world.registry().add<CameraBrain>();
  if (VirtualCameraSystem::of(world)) return;
  auto& sys = world.addSystem<VirtualCameraSystem>(world);
  if (auto* rs = RenderSystem::of(world)) {
    rs->beforeRender.subscribe([&sys] { sys.update(); });
    sys.hooked_ = true;
  }
}

}  // namespace engine
