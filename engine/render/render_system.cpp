// The render system: frame building, drawing, screenshots and registration.
#include "engine/render/render_system.h"

#include <algorithm>
#include <cmath>

#include <stb_image.h>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/render/blob_shadows.h"
#include "engine/render/camera.h"
#include "engine/render/gl_device.h"
#include "engine/render/image_file.h"
#include "engine/render/mesh.h"
#include "engine/render/null_device.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/rope_renderer.h"
#include "engine/render/window.h"

namespace engine {

namespace {
// Removes the first match and does nothing when the item is absent. The rest keep their order,
// which matters: the first light in its list lights the scene, and cameras of equal depth draw in
// list order.
template <class T>
void eraseOne(std::vector<T*>& v, T* item) {
  auto it = std::find(v.begin(), v.end(), item);
  if (it != v.end()) v.erase(it);
}
}  // namespace

// A null `device` becomes the null device here, so `device_` can be used without a check from now
// on. The static counter gives the first system generation 1, the next 2 and so on, which lets a
// mesh tell a copy made on an earlier device from a current one.
RenderSystem::RenderSystem(World& world, std::unique_ptr<RenderDevice> device)
    : world_(world), device_(std::move(device)), link_(std::make_shared<DeviceLink>()), blobQuad_(shapes::quad()) {
  if (!device_) device_ = std::make_unique<NullRenderDevice>();
  static std::uint32_t generations = 0;
  link_->device = device_.get();
  link_->generation = ++generations;
}

RenderSystem::~RenderSystem() {
  // Device copies held by meshes and renderers die with the device.
  link_->device = nullptr;
  // Generations handed out start at 1, so 0 matches no system that was ever set up. Both fields
  // are reset before the members are destroyed, so whoever still holds the link finds no device to
  // call.
  link_->generation = 0;
}

void RenderSystem::setWindow(std::unique_ptr<Window> window) { window_ = std::move(window); }

void RenderSystem::addOverlay(std::function<void(RenderDevice&, Vec2)> overlay) {
  overlays_.push_back(std::move(overlay));
}

// A camera that is switched off and on again goes to the end of the list with a higher number, so
// it then draws after others of the same depth.
void RenderSystem::add(Camera& c) {
  c.enableOrder_ = ++cameraOrder_;
  cameras_.push_back(&c);
}
void RenderSystem::remove(Camera& c) { eraseOne(cameras_, &c); }
void RenderSystem::remove(Renderer& r) { eraseOne(renderers_, &r); }
void RenderSystem::remove(Outline& o) { eraseOne(outlines_, &o); }
void RenderSystem::remove(Light& l) { eraseOne(lights_, &l); }

// Loads an image on first use and answers from the map afterwards. Failures are stored too, as id
// 0, so a bad path is neither read nor logged again.
TextureId RenderSystem::texture(const std::string& path) {
  auto it = textures_.find(path);
  if (it != textures_.end()) return it->second;
  TextureId id = 0;
  if (auto bytes = world_.resources().readBytes(path)) {
    int w = 0, h = 0, n = 0;
    // The final 4 makes the decoder deliver rgba whatever the file holds, as createTexture
    // expects; `n` receives the file's own channel count and is not used.
    unsigned char* pixels = stbi_load_from_memory(bytes->data(), int(bytes->size()), &w, &h, &n, 4);
    if (pixels) {
      id = device_->createTexture(w, h, pixels);
      stbi_image_free(pixels);
    } else {
      Log::error("texture '" + path + "': " + stbi_failure_reason());
    }
  } else {
    Log::error("texture '" + path + "': file not found");
  }
  textures_[path] = id;  // a missing texture is reported once and drawn white
  return id;
}

// Fills the camera, sky and light settings first, then lets the renderers add their items. The
// order matters: the builder hands renderers this same frame, and mesh selection reads its view,
// projection and viewport.
SceneFrame RenderSystem::buildFrame(const Camera& camera, bool uploads) {
  SceneFrame frame;
  frame.view = camera.viewMatrix();
  frame.projection = camera.projectionMatrix();
  frame.cameraPosition = camera.transform().position();
  frame.cameraForward = camera.transform().forward();
  frame.viewport = Vec4(0, 0, screen_.x, screen_.y);
  frame.clearToSky = camera.clearFlags == CameraClear::skybox && !camera.overUi;
  frame.clear = !camera.overUi;
  frame.clearColor = camera.backgroundColor;
  // The low tier draws no scene depth for water's shore foam.
  const bool low = device_->quality() == RenderQuality::low;
  frame.depthTexture = camera.depthTextureMode != depth_texture::none && !low;
  frame.time = float(world_.time().time);
  if (skybox) {
    // A colour the material lacks keeps its default from SkyGradient, so a material may set just
    // one of the three.
    if (skybox->hasColor("_TopColor")) frame.sky.top = skybox->getColor("_TopColor");
    if (skybox->hasColor("_HorizonColor")) frame.sky.horizon = skybox->getColor("_HorizonColor");
    if (skybox->hasColor("_BottomColor")) frame.sky.bottom = skybox->getColor("_BottomColor");
  }
  // Ambient belongs to the system, not to a light, so it applies even with no light enabled; the
  // other light values then stay at the DirectionalLight defaults.
  frame.light.ambient = ambientColor;
  for (Light* l : lights_) {
    frame.light.direction = safeNormalize(l->transform().forward());
    frame.light.color = l->color;
    frame.light.intensity = l->intensity;
    frame.light.shadows = l->shadows;
    frame.light.shadowStrength = l->shadowStrength;
    break;
  }
  // Has to follow the light loop, which would otherwise switch shadows back on from the light's
  // own setting.
  if (camera.overUi) frame.light.shadows = false;
  // Shadows cover the ground where the camera looks.
  Vec3 f = frame.cameraForward;
  float ahead = 15;
  // Distance along the view to the ground plane y = 0. A camera 10 up with f.y = -0.5 gives 10 /
  // 0.5 = 20, hence a radius of 26. Near-level or upward views would meet the ground very far off
  // or not at all, so they keep 15, with a radius of 19.5.
  if (f.y < -0.05f) ahead = std::min(40.f, frame.cameraPosition.y / -f.y);
  frame.shadowCenter = frame.cameraPosition + f * ahead;
  frame.shadowCenter.y = 0;
  frame.shadowRadius = std::clamp(ahead * 1.3f, 12.f, 45.f);

  // Renderers under a visible outline get its colour and width.
  struct Mark {
    Color color;
    float width;
  };
  std::vector<std::pair<const Renderer*, Mark>> marks;
  // Outline widths are given for a view 800 pixels high: at 1600 a width of 4 becomes 8 pixels. A
  // zero height falls back to a scale of 1.
  float pixelScale = screen_.y > 0 ? screen_.y / 800.f : 1.f;
  for (Outline* o : outlines_) {
    if (!o->visible() || (low && !o->essential)) continue;
    for (Renderer* r : o->object().getComponentsInChildren<Renderer>())
      marks.push_back({r, {o->color, o->width * pixelScale}});
  }

  FrameBuilder builder(*this, camera, frame);
  builder.uploads = uploads;
  builder.lowDetail = low;
  // Collecting may not change the list, but copy in case a renderer switches something off.
  std::vector<Renderer*> list = renderers_;
  for (Renderer* r : list) {
    // The mask keeps the shift within 0 to 31; layer 33 would test bit 1.
    if (!((camera.cullingMask >> (r->object().layer() & 31)) & 1u)) continue;
    // Items from this index on are the ones the current renderer adds, however many that is,
    // including none.
    std::size_t first = frame.items.size();
    r->collect(builder);
    // Depth is measured along the view direction, not as straight-line distance: a centre 10 ahead
    // and 3 to the side has depth 10. All items of one renderer share it.
    float depth = glm::dot(r->center() - frame.cameraPosition, frame.cameraForward);
    for (std::size_t i = first; i < frame.items.size(); ++i) {
      DrawItem& item = frame.items[i];
      item.sortDepth = depth;
      if (isParticleShading(item.shading)) continue;
      // There is no break, so when a renderer lies under several visible outlines the last one in
      // the list wins.
      for (auto& [target, mark] : marks)
        if (target == r) {
          item.outlineColor = mark.color;
          item.outlineWidth = mark.width;
        }
    }
  }
  // The low tier has no shadow map: figures get a blob shadow, the rest none.
  if (low) {
    // Runs after the renderer loop, so outline marks and layer culling do not touch what it adds.
    // With uploads off the quad's id is 0.
    addBlobShadows(frame, builder.meshId(*blobQuad_));
    frame.light.shadows = false;
  }
  return frame;
}

// Draws in three passes: ordinary cameras, overlays, then cameras flagged overUi, whose frames
// clear depth but not colour so that the UI stays visible behind them.
void RenderSystem::drawFrame() {
  device_->beginFrame(screen_);
  std::vector<Camera*> order = cameras_;
  // The sort works on a copy, leaving the list in enable order. Being stable, it draws cameras of
  // depths 0, -1, 0 as the -1 first, then the two zeros in the order they were enabled.
  std::stable_sort(order.begin(), order.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
  for (Camera* c : order)
    if (!c->overUi) device_->drawScene(buildFrame(*c));
  for (auto& overlay : overlays_) overlay(*device_, screen_);
  for (Camera* c : order)
    if (c->overUi) device_->drawScene(buildFrame(*c));
}

// The event comes before the headless test, so its listeners run even when nothing is drawn. The
// path is cleared whether or not writing succeeds, so one request means one attempt.
void RenderSystem::render() {
  beforeRender.raise();
  if (headless()) return;
  drawFrame();
  ++framesDrawn_;
  if (!screenshotPath_.empty()) {
    writeScreenshot(screenshotPath_);
    screenshotPath_.clear();
  }
}

bool RenderSystem::captureScreenshot(const std::string& path) {
  if (headless()) {
    Log::error("screenshot '" + path + "': nothing is drawn without a window");
    return false;
  }
  // Draws without raising beforeRender or counting the frame, so objects moved by listeners stay
  // where the last render phase left them.
  drawFrame();
  return writeScreenshot(path);
}

bool RenderSystem::writeScreenshot(const std::string& path) {
  Image image;
  if (!device_->readPixels(image.width, image.height, image.rgba) || image.width <= 0) {
    Log::error("screenshot '" + path + "': the frame could not be read back");
    return false;
  }
  // Alpha is the fourth byte of each pixel: indices 3, 7, 11 and so on. Blending leaves other
  // values there, which would make the PNG partly see-through.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // the window is opaque
  if (!engine::writePng(path, image)) {
    Log::error("screenshot '" + path + "': could not write the file");
    return false;
  }
  Log::info("screenshot written to " + path);
  return true;
}

void registerRenderTypes(World& world) {
  auto& reg = world.registry();
  reg.add<Camera>();
  reg.add<MeshRenderer>();
  reg.add<SkinnedMeshRenderer>();
  reg.add<Outline>();
  reg.add<Light>();
  reg.add<ParticleSystem>();
  reg.add<RopeExtrudedRenderer>();
  auto& store = world.resources();
  store.registerType<Material>();
  store.registerType<Mesh>();
  store.registerType<RopeSection>();
  addBuiltinMeshes(store);
  // A project file of this name takes precedence; the eight-sided circle is added just when there
  // is none.
  if (!store.fileExists("DefaultRopeSection", ".json")) {
    auto section = RopeSection::circle(8);
    section->name = "DefaultRopeSection";
    store.add("DefaultRopeSection", section);
  }
}

void registerRender(World& world, bool headless, int width, int height, const std::string& title) {
  registerRenderTypes(world);
  std::unique_ptr<Window> window;
  std::unique_ptr<RenderDevice> device;
  if (!headless) {
    std::string error;
    window = Window::open(title, width, height, error);
    // The window comes first because it provides the OpenGL context the device draws with. If it
    // fails, `device` stays null and the RenderSystem constructor puts the null device in its
    // place.
    if (window) device = std::make_unique<GlRenderDevice>();
    else Log::error("no window: " + error + "; running without drawing");
  }
  auto& rs = world.addSystem<RenderSystem>(world, std::move(device));
  if (window) {
    // The drawable size can differ from the requested width and height, for instance on
    // high-density displays, and viewports are measured in real pixels.
    rs.setScreenSize(window->drawableSize());
    rs.setWindow(std::move(window));
  } else {
    rs.setScreenSize(Vec2(float(width), float(height)));
  }
}

}  // namespace engine
