// The render device: the one interface through which the engine draws. The GL back end
// implements it over OpenGL 3.3 core (kept within OpenGL ES 3.0); headless mode uses the null
// device, which accepts everything and draws nothing.
//
// Two parts: textures and the screen-space quad batch that the UI layer draws through, and the
// 3D part (meshes and one scene frame per camera) that the render system fills in.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace engine {

using TextureId = std::uint32_t;  // 0: none (draws as plain white)

enum class TextureFilter { linear, nearest };

// How much a frame may cost. Software renderers (Mesa's llvmpipe and softpipe, SwiftShader, other
// "software" rasterisers) run every fragment on the CPU and draw at low: no multisampling, no
// shadow map (a soft blob under each figure instead), no scene depth pass for water, outlines
// only where they are essential (see Outline), coarser figures. Everything else draws at high.
enum class RenderQuality { high, low };

// One vertex of screen-space geometry, in pixels with the origin at the bottom-left corner.
struct UiVertex {
  Vec2 position;
  Vec2 uv;
  Color color;
};

// Triangles drawn in order after the 3D scene, each run with one texture and a clip rectangle.
struct UiDrawCommand {
  TextureId texture = 0;
  bool alphaTexture = false;   // the texture holds coverage only (font atlases): colour * alpha
  Vec4 clip{0, 0, 0, 0};       // x, y, width, height in pixels; zero width: no clipping
  std::uint32_t firstIndex = 0;
  std::uint32_t indexCount = 0;
  // Above 0 (with alphaTexture): the alpha channel is a distance field, and coverage is a
  // smooth step, one screen pixel wide, at this level (0..1).
  float distanceEdge = 0;
};

struct UiBatch {
  std::vector<UiVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<UiDrawCommand> commands;

  void clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
  }
  // Appends a quad (corners in pixels, uv from uvMin to uvMax), merging with the previous
  // command when texture and clip match.
  void addQuad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color, TextureId texture,
               bool alphaTexture = false, Vec4 clip = Vec4(0));
  // Appends any convex polygon as a fan (for rounded or rotated shapes).
  void addFan(const std::vector<UiVertex>& ring, TextureId texture, bool alphaTexture = false,
              Vec4 clip = Vec4(0));
};

// ---- 3D part

using MeshId = std::uint32_t;  // 0: none

struct MeshVertex {
  Vec3 position{0};
  Vec3 normal{0, 1, 0};
  Vec2 uv{0};
  Color color = Color::white();
};

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;  // triangles, clockwise seen from the front (left-handed)
  void clear() {
    vertices.clear();
    indices.clear();
  }
};

// How a surface is lit.
enum class Shading : std::uint8_t {
  toon,       // directional light in soft bands, ambient, shadows, a rim of light
  unlit,      // colour (times texture and vertex colour) as is
  water,      // animated transparent surface with highlights and shore foam
  particles,  // round soft sprites, vertex colour, alpha blended, no depth writes
  particleRings,  // the same, each sprite a soft ring instead of a disc (shockwaves)
};

inline bool isParticleShading(Shading s) { return s == Shading::particles || s == Shading::particleRings; }

// A capsule between two points in world space (a ball when they meet), drawn as an instance of
// one shared mesh, so a figure of many limbs is one draw with no geometry rebuilt.
struct CapsuleInstance {
  Vec3 a{0};
  float radius = 0.1f;
  Vec3 b{0};
  float detail = 0;  // 0: a limb; 1: a ball (a head), which may take a finer tessellation
};

struct DrawItem {
  MeshId mesh = 0;
  std::vector<CapsuleInstance> capsules;  // when given, drawn in place of the mesh (model ignored)
  Mat4 model{1};
  Color color = Color::white();  // the material's main colour
  Color secondColor = Color::white();  // water: deep colour
  TextureId texture = 0;
  Shading shading = Shading::toon;
  bool castShadows = true;
  bool receiveShadows = true;
  bool transparent = false;       // drawn after the opaque ones, back to front
  float outlineWidth = 0;         // pixels; 0: no outline
  Color outlineColor = Color::white();
  float sortDepth = 0;            // distance from the camera, filled in by the render system
};

struct SkyGradient {
  Color top{0.36f, 0.62f, 0.95f};
  Color horizon{0.80f, 0.91f, 1.0f};
  Color bottom{0.95f, 0.93f, 0.88f};
};

struct DirectionalLight {
  Vec3 direction = glm::normalize(Vec3(-0.35f, -0.85f, 0.4f));  // the way the light travels
  Color color{1.0f, 0.97f, 0.92f};
  float intensity = 1.0f;
  Color ambient{0.55f, 0.58f, 0.66f};
  float shadowStrength = 0.45f;
  bool shadows = true;
};

// Everything one camera sees in one frame.
struct SceneFrame {
  Mat4 view{1};
  Mat4 projection{1};
  Vec3 cameraPosition{0};
  Vec3 cameraForward{0, 0, 1};
  Vec4 viewport{0, 0, 450, 800};  // x, y, width, height in pixels from the bottom-left
  bool clearToSky = true;         // else clear to clearColor
  bool clear = true;              // else only depth is cleared and no sky drawn (over the UI)
  Color clearColor{0.2f, 0.25f, 0.3f};
  SkyGradient sky;
  DirectionalLight light;
  bool depthTexture = false;      // the camera asks for scene depth (water shore foam)
  float time = 0;                 // seconds, for animated surfaces
  Vec3 shadowCenter{0};           // the shadow map covers a box around this point
  float shadowRadius = 30;
  std::vector<DrawItem> items;
};

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;
  virtual bool headless() const = 0;
  // The tier frames are built for.
  virtual RenderQuality quality() const { return RenderQuality::high; }

  // rgba: width * height * 4 bytes, rows from the top; nullptr gives a cleared texture.
  // uv (0, 0) is the first texel of the first row (the image's top-left); updateTexture's y
  // counts rows from the top as well.
  virtual TextureId createTexture(int width, int height, const std::uint8_t* rgba,
                                  TextureFilter filter = TextureFilter::linear) = 0;
  virtual void updateTexture(TextureId id, int x, int y, int width, int height, const std::uint8_t* rgba) = 0;
  virtual void destroyTexture(TextureId id) = 0;

  // Draws a batch over the current frame; `screen` is the drawable size in pixels.
  virtual void drawUi(const UiBatch& batch, Vec2 screen) = 0;

  // ---- 3D part
  // Dynamic meshes are rewritten often (ropes, particles, stick figures); static ones rarely.
  virtual MeshId createMesh(const MeshData& data, bool dynamic = false) = 0;
  virtual void updateMesh(MeshId id, const MeshData& data) = 0;
  virtual void destroyMesh(MeshId id) = 0;

  // Starts a frame on a drawable of `screen` pixels (clears colour and depth).
  virtual void beginFrame(Vec2 screen) = 0;
  // Draws what one camera sees into its viewport.
  virtual void drawScene(const SceneFrame& frame) = 0;
  // The pixels drawn so far this frame, rgba rows from the top; false when there are none.
  virtual bool readPixels(int& width, int& height, std::vector<std::uint8_t>& rgba) = 0;
};

}  // namespace engine
