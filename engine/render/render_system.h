// The render system: owns the render device (GL, or null when headless), knows the enabled
// cameras, renderers, outlines and lights, and draws one frame per world frame in the render
// phase: every enabled camera in depth order, then the overlays (the UI) on top.
//
// In headless mode nothing is drawn, but the phase still runs beforeRender, so cameras that
// follow other objects (virtual cameras) move exactly as with a window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/world.h"
#include "engine/render/render_device.h"

namespace engine {

class Camera;
class Renderer;
class Outline;
class Light;
class Material;
class Mesh;
class Window;

// What a device copy belongs to; meshes made on an earlier device are made again.
struct DeviceLink {
  RenderDevice* device = nullptr;
  std::uint32_t generation = 0;
};

class RenderSystem : public System {
 public:
  RenderSystem(World& world, std::unique_ptr<RenderDevice> device);
  ~RenderSystem() override;

  static RenderSystem* of(const World& world) { return world.system<RenderSystem>(); }

  RenderDevice& device() { return *device_; }
  bool headless() const { return device_->headless(); }
  World& world() const { return world_; }

  // The drawable size in pixels (the window loop keeps it current).
  Vec2 screenSize() const { return screen_; }
  void setScreenSize(Vec2 pixels) { screen_ = pixels; }

  // Drawn after the 3D scene every frame, in the order added.
  void addOverlay(std::function<void(RenderDevice&, Vec2 screen)> overlay);
  // Raised at the start of the render phase, before any camera is read.
  Event<> beforeRender;

  // ---- scene look
  std::shared_ptr<Material> skybox;  // "Skybox" material; none: the default gradient
  void setSkybox(std::shared_ptr<Material> material) { skybox = std::move(material); }
  Color ambientColor{0.55f, 0.58f, 0.66f};

  // ---- frames
  void render() override;
  // Everything `camera` sees now. With uploads false no device copies are made (tests).
  SceneFrame buildFrame(const Camera& camera, bool uploads = true);
  // The last frame drawn is written to `path` as PNG at the end of the next render phase.
  void requestScreenshot(std::string path) { screenshotPath_ = std::move(path); }
  // Draws the current state again and writes it as PNG; false (logged) when that fails.
  bool captureScreenshot(const std::string& path);
  int framesDrawn() const { return framesDrawn_; }

  // The window this system draws into, when there is one.
  Window* window() const { return window_.get(); }
  void setWindow(std::unique_ptr<Window> window);

  // ---- bookkeeping, used by the components
  const std::vector<Camera*>& cameras() const { return cameras_; }
  const std::vector<Renderer*>& renderers() const { return renderers_; }
  void add(Camera& c);
  void remove(Camera& c);
  void add(Renderer& r) { renderers_.push_back(&r); }
  void remove(Renderer& r);
  void add(Outline& o) { outlines_.push_back(&o); }
  void remove(Outline& o);
  void add(Light& l) { lights_.push_back(&l); }
  void remove(Light& l);
  const std::shared_ptr<DeviceLink>& deviceLink() const { return link_; }
  TextureId texture(const std::string& path);

 private:
  void drawFrame();
  bool writeScreenshot(const std::string& path);

  World& world_;
  std::unique_ptr<Window> window_;  // declared before the device: the context outlives it
  std::unique_ptr<RenderDevice> device_;
  std::shared_ptr<DeviceLink> link_;
  Vec2 screen_{450, 800};
  std::vector<std::function<void(RenderDevice&, Vec2)>> overlays_;
  std::vector<Camera*> cameras_;
  std::vector<Renderer*> renderers_;
  std::vector<Outline*> outlines_;
  std::vector<Light*> lights_;
  std::shared_ptr<Mesh> blobQuad_;  // the quad blob shadows are drawn with
  std::map<std::string, TextureId> textures_;
  std::string screenshotPath_;
  std::uint64_t cameraOrder_ = 0;
  int framesDrawn_ = 0;
};

// Installs the render system and the render component and asset types. Headless: the null
// device. Otherwise a window of `width` x `height` titled `title` with an OpenGL context (an
// offscreen one when there is no display); if neither can be had, the error is logged and the
// null device used.
void registerRender(World& world, bool headless, int width = 450, int height = 800,
                    const std::string& title = "Knot & Merge");
// The component and asset types alone (for tools and tests that install their own system).
void registerRenderTypes(World& world);

}  // namespace engine
