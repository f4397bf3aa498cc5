// OpenGL back end of the render device.
#include "engine/render/gl_device.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "engine/render/gl_api.h"

#include "engine/core/log.h"
#include "engine/render/draw_batches.h"
#include "engine/render/mesh.h"

namespace engine {

namespace {

// Shaders are GLSL 330 core; on OpenGL ES the first line becomes "#version 300 es" with
// default precisions, nothing else differs. Each program gets #defines of the quality tier
// (SHADOW_MAP, SCENE_DEPTH, SHADOW_TAPS) and of what it draws (CAPSULES, MODE, TEXTURED): a
// variant runs only the code its surfaces need. A software renderer runs every branch of a
// shader with the lanes masked, whatever a uniform says, so one shader for every kind of
// surface would cost each fragment the water's, the particles' and the shadow map's work.
const char* const kVersionCore = "#version 330 core\n";
// GLSL ES has no default precision for floats in fragment shaders, nor for sampler2DShadow in
// either stage, so without these lines the shaders would not compile there.
const char* const kVersionEs =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n";

// Instances. Capsules (CAPSULES 1): one unit capsule mesh (radius 1, its normal in aNormal, the
// end it belongs to in aPos.y - aNormal.y: 0 for end a, 2 for end b) placed between two points
// per instance; a capsule whose ends meet is a ball. Other meshes: the instance's model matrix.
// place() gives a vertex's world position and its normal (not normalised).
const char* const kInstanceVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 10) in vec4 aTint; // the instance's colour
layout(location = 11) in float aWidth; // outlines: the instance's outline width in pixels
#if CAPSULES
layout(location = 4) in vec4 aCapA;  // end a, radius
layout(location = 5) in vec4 aCapB;  // end b
void place(out vec3 p, out vec3 n) {
  vec3 d = aCapB.xyz - aCapA.xyz;
  float len = length(d);
  vec3 axis = len > 1e-5 ? d / len : vec3(0.0, 1.0, 0.0);
  vec3 helper = abs(axis.y) < 0.95 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
  vec3 u = normalize(cross(helper, axis));
  vec3 v = cross(axis, u);
  n = v * aNormal.x + axis * aNormal.y + u * aNormal.z;
  p = (aPos.y - aNormal.y > 1.0 ? aCapB.xyz : aCapA.xyz) + n * aCapA.w;
}
#else
layout(location = 6) in mat4 aModel; // 6 to 9
void place(out vec3 p, out vec3 n) {
  p = (aModel * vec4(aPos, 1.0)).xyz;
  // Normals go through the inverse transpose of the linear part: its cofactors over the
  // determinant, of which only the sign matters here.
  vec3 a = aModel[0].xyz, b = aModel[1].xyz, c = aModel[2].xyz;
  vec3 bc = cross(b, c);
  n = mat3(bc, cross(c, a), cross(a, b)) * aNormal * sign(dot(a, bc));
}
#endif
)";

// MODE: 0 toon, 1 unlit, 2 water, 3 particles, 4 particle rings.
const char* const kSceneVs = R"(
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform float uTime;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
#if SHADOW_MAP
out vec4 vLight;
#endif
void main() {
  vec3 pos, n;
  place(pos, n);
  vec4 world = vec4(pos, 1.0);
#if MODE == 2
  // Waves.
  float w1 = sin(world.x * 0.55 + uTime * 1.3) * 0.06;
  float w2 = sin(world.z * 0.75 - uTime * 1.7) * 0.05;
  world.y += w1 + w2;
  n = vec3(-0.55 * 0.06 * cos(world.x * 0.55 + uTime * 1.3), 1.0, 0.75 * 0.05 * cos(world.z * 0.75 - uTime * 1.7));
#endif
  vWorld = world.xyz;
  vNormal = normalize(n);
  vUv = aUv;
  vColor = aColor * aTint;
#if SHADOW_MAP
  vLight = uLightViewProj * world;
#endif
  gl_Position = uViewProj * world;
}
)";

const char* const kSceneFs = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform vec4 uSecond;
uniform sampler2D uTex;
#if SHADOW_MAP
in vec4 vLight;
uniform sampler2DShadow uShadow;
uniform int uShadows;
uniform vec2 uShadowTexel;
#endif
uniform float uShadowStrength;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform float uTime;
#if SCENE_DEPTH
uniform sampler2D uSceneDepth;
uniform int uHasSceneDepth;
uniform vec2 uProjAB;
uniform vec2 uScreen;
#endif
out vec4 fragColor;

#if SHADOW_MAP
float shadowAt(vec3 n) {
  if (uShadows == 0) return 1.0;
  vec3 p = vLight.xyz / vLight.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float bias = 0.0015 + 0.003 * (1.0 - clamp(dot(n, -uLightDir), 0.0, 1.0));
  // Each tap is a bilinear 2 x 2 comparison, so a few taps give a soft edge.
#if SHADOW_TAPS == 4
  vec2 o = uShadowTexel * 0.75;
  float sum = texture(uShadow, vec3(p.xy + vec2(-o.x, -o.y), p.z - bias)) +
              texture(uShadow, vec3(p.xy + vec2(o.x, -o.y), p.z - bias)) +
              texture(uShadow, vec3(p.xy + vec2(-o.x, o.y), p.z - bias)) +
              texture(uShadow, vec3(p.xy + vec2(o.x, o.y), p.z - bias));
  return sum * 0.25;
#else
  float sum = 0.0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x)
      sum += texture(uShadow, vec3(p.xy + vec2(x, y) * uShadowTexel * 1.2, p.z - bias));
  return sum / 9.0;
#endif
}
#else
float shadowAt(vec3 n) { return 1.0; }
#endif

// Whole powers by squaring: a few multiplications where pow() costs a logarithm and an
// exponential per fragment on a software renderer.
float pow2(float x) { return x * x; }
float pow8(float x) { return pow2(pow2(pow2(x))); }

#if SCENE_DEPTH
float linearDepth(float d) {
  float z = d * 2.0 - 1.0;
  return uProjAB.y / (z - uProjAB.x);
}
#endif

void main() {
  vec4 albedo = vColor;
#if TEXTURED
  albedo *= texture(uTex, vec2(vUv.x, 1.0 - vUv.y));
#endif
#if MODE == 3
  vec2 c = vUv * 2.0 - 1.0;
  float a = smoothstep(1.0, 0.55, length(c));
  fragColor = vec4(albedo.rgb * (1.0 + 0.25 * (1.0 - length(c))), albedo.a * a);
#elif MODE == 4
  float r = length(vUv * 2.0 - 1.0);
  float a = smoothstep(0.5, 0.82, r) * smoothstep(1.0, 0.88, r);
  fragColor = vec4(albedo.rgb * (1.0 + 0.4 * a), albedo.a * a);
#else
  vec3 toEye = uCamPos - vWorld;
  float dist = length(toEye);
  float fog = smoothstep(45.0, 140.0, dist);
#if MODE == 1
  fragColor = vec4(mix(albedo.rgb, uFogColor, fog), albedo.a);
#else
  vec3 n = normalize(vNormal);
  vec3 v = toEye / max(dist, 1e-6);
  if (!gl_FrontFacing) n = -n;
  float ndl = dot(n, -uLightDir);
  float wrap = ndl * 0.5 + 0.5;
  float band = smoothstep(0.42, 0.58, wrap);
  float vis = mix(1.0, shadowAt(n), uShadowStrength * 2.0);
  float lit = min(band, clamp(vis, 0.0, 1.0));
#if MODE == 2
    // Water: deep colour facing the viewer, shallow at grazing angles, sun glints, shore foam.
    float facing = 1.0 - clamp(dot(n, v), 0.0, 1.0);
    float fresnel = facing * facing * facing;
    vec3 water = mix(uSecond.rgb, albedo.rgb, 0.35 + 0.65 * fresnel);
    vec3 h = normalize(-uLightDir + v);
    float nh = max(dot(n, h), 0.0), nh2 = nh * nh, nh8 = pow8(nh), nh16 = nh8 * nh8;
    float specular = nh16 * nh16 * nh16 * nh16 * nh16 * nh8 * nh2 * 1.2;  // nh^90
    water = water * mix(uAmbient + 0.25, uLightColor, 0.5 + 0.5 * lit) + specular * uLightColor;
    float alpha = mix(albedo.a, 1.0, fresnel * 0.6);
#if SCENE_DEPTH
    if (uHasSceneDepth == 1) {
      vec2 sp = gl_FragCoord.xy / uScreen;
      float scene = linearDepth(texture(uSceneDepth, sp).r);
      float here = linearDepth(gl_FragCoord.z);
      float edge = 1.0 - smoothstep(0.0, 0.6, scene - here);
      float ripple = 0.5 + 0.5 * sin((scene - here) * 18.0 - uTime * 2.5);
      float foam = clamp(edge * (0.65 + 0.35 * ripple), 0.0, 1.0);
      water = mix(water, vec3(1.0), foam * 0.85);
      alpha = max(alpha, foam);
    }
#endif
    fragColor = vec4(mix(water, uFogColor, fog), alpha);
#else
  // Soft toon light: ambient in the shade, the light's colour in the light, a rim and a
  // small highlight, so shapes read at a glance.
  vec3 light = mix(uAmbient, uLightColor, lit);
  vec3 h = normalize(-uLightDir + v);
  float nh8 = pow8(max(dot(n, h), 0.0)), nh32 = pow2(pow2(nh8));
  float specular = smoothstep(0.55, 0.75, nh32 * nh8) * 0.18 * lit;  // nh^40
  float rim = pow2(pow2(1.0 - clamp(dot(n, v), 0.0, 1.0))) * 0.22;
  vec3 color = albedo.rgb * light + specular + rim * mix(uAmbient, vec3(1.0), 0.5);
  fragColor = vec4(mix(color, uFogColor, fog), albedo.a);
#endif
#endif
#endif
}
)";

// Relies on place() from kInstanceVs, which program() puts before it when `instanced` is true. The
// normal is worked out but not used.
const char* const kDepthVs = R"(
uniform mat4 uViewProj;
void main() {
  vec3 pos, n;
  place(pos, n);
  gl_Position = uViewProj * vec4(pos, 1.0);
}
)";
// The colour goes nowhere, since depthTarget gives its framebuffer no draw buffer; what the pass
// keeps is the depth written by the rasteriser.
const char* const kDepthFs = R"(
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// The push is made in clip space and multiplied by clip.w, which the later perspective divide
// cancels, so the width stays the same at any distance. Width 3 on a screen 1200 wide moves a
// vertex by 3 * 2 / 1200 = 0.005 of the -1 to 1 range, which is 3 pixels. A normal pointing
// straight along the view has no screen direction, and its vertex stays put.
const char* const kOutlineVs = R"(
uniform mat4 uViewProj;
uniform vec2 uScreen;
out vec4 vTint;
void main() {
  vec3 pos, n;
  place(pos, n);
  vTint = aTint;
  vec4 clip = uViewProj * vec4(pos, 1.0);
  vec4 clipN = uViewProj * vec4(n, 0.0);
  vec2 dir = clipN.xy;
  float len = length(dir);
  dir = len > 1e-5 ? dir / len : vec2(0.0);
  clip.xy += dir * aWidth * 2.0 / uScreen * clip.w;
  gl_Position = clip;
}
)";
const char* const kOutlineFs = R"(
in vec4 vTint;
out vec4 fragColor;
void main() { fragColor = vTint; }
)";

// The view ray is worked out per corner. Through a perspective it is (far point - eye) times
// the far point's w, which is linear across the screen, so interpolating it is exact; through an
// orthographic projection it is the same everywhere.
const char* const kSkyVs = R"(
uniform mat4 uInvViewProj;
uniform vec3 uEye;
uniform int uOrtho;
out vec3 vRay;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vec4 a = uInvViewProj * vec4(p, -1.0, 1.0);
  vec4 b = uInvViewProj * vec4(p, 1.0, 1.0);
  vRay = uOrtho == 1 ? b.xyz / b.w - a.xyz / a.w : (b.xyz - uEye * b.w) * sign(b.w);
  gl_Position = vec4(p, 0.9999, 1.0);
}
)";
// The ray is normalised per fragment because interpolation changes its length. Below the horizon
// the bottom colour is reached at y = -0.25. uSunDir is the way the light travels, so the sun sits
// at its negative: the power 220 makes a small disc and the power 8 a wide glow around it.
const char* const kSkyFs = R"(
in vec3 vRay;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uBottom;
uniform vec3 uSunDir;
out vec4 fragColor;
void main() {
  vec3 dir = normalize(vRay);
  float y = dir.y;
  vec3 c = y > 0.0 ? mix(uHorizon, uTop, pow(smoothstep(0.0, 1.0, y), 0.6))
                   : mix(uHorizon, uBottom, smoothstep(0.0, 0.25, -y));
  float sun = pow(max(dot(dir, -uSunDir), 0.0), 220.0) * 0.8 + pow(max(dot(dir, -uSunDir), 0.0), 8.0) * 0.12;
  fragColor = vec4(c + sun * vec3(1.0, 0.95, 0.85), 1.0);
}
)";

// Positions are pixels from the bottom-left, so 0 maps to -1 and uScreen to 1. The style is flat
// because it holds switches that must not be blended between corners.
const char* const kUiVs = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec3 aStyle;  // textured, coverage only, distance-field edge
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
flat out vec3 vStyle;
void main() {
  vUv = aUv;
  vColor = aColor;
  vStyle = aStyle;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";
// The texture is read and its derivative taken before any branch, as both need neighbouring
// fragments to run the same code. With a distance-field edge, the alpha is sharpened over about a
// pixel, with w as half the transition. A coverage texture supplies alpha alone; otherwise texture
// and vertex colour multiply, and an untextured command multiplies by white.
const char* const kUiFs = R"(
in vec2 vUv;
in vec4 vColor;
flat in vec3 vStyle;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
  vec4 t = texture(uTex, vUv);
  if (vStyle.x < 0.5) t = vec4(1.0);
  float a = t.a;
  float w = max(fwidth(a) * 0.7, 0.002);
  if (vStyle.z > 0.0) a = smoothstep(vStyle.z - w, vStyle.z + w, a);
  fragColor = vStyle.y > 0.5 ? vec4(vColor.rgb, vColor.a * a) : vColor * t;
}
)";

// The lines every shader starts with: the version, precisions and the tier's #defines.
struct ShaderHeader {
  // The constructor may switch this to the ES version, which has to happen before the first
  // program is made.
  const char* version = kVersionCore;
  // Each define must end in a line break, as define() sees to, because the strings are joined
  // without a separator.
  std::string defines;
};

// Builds one shader from four strings that GL joins in order. The version must come first, and the
// defines before `extra`, since kInstanceVs tests CAPSULES. A failure is logged under `what` and
// the name is still returned, so program() goes on and reports the link failure too.
GLuint compile(GLenum type, const ShaderHeader& header, const char* extra, const char* body, const char* what) {
  GLuint s = glCreateShader(type);
  const char* parts[4] = {header.version, header.defines.c_str(), extra, body};
  glShaderSource(s, 4, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    Log::error(std::string("GL: shader '") + what + "' does not compile: " + log);
  }
  return s;
}

// `instanced`: the vertex shader places instances (kInstanceVs goes before it).
GLuint program(const ShaderHeader& header, const char* vs, const char* fs, const char* what, bool instanced = false) {
  // Attribute locations are written in the shaders themselves, so nothing has to be bound before
  // linking.
  GLuint p = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, header, instanced ? kInstanceVs : "", vs, what);
  GLuint f = compile(GL_FRAGMENT_SHADER, header, "", fs, what);
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    Log::error(std::string("GL: program '") + what + "' does not link: " + log);
  }
  // A deleted shader lives on while it is attached, so these go away together with the program and
  // need no further tracking.
  glDeleteShader(v);
  glDeleteShader(f);
  return p;
}

// The calls a frame makes and the triangles they draw, by pass, for KM_DRAW_STATS.
enum CountedPass { kSetup, kShadow, kDepth, kOpaque, kOutline, kSky, kTransparent, kUi, kCountedPasses };
// Indexed by CountedPass, so the names must stay in the order of the enum.
const char* const kCountedPassNames[kCountedPasses] = {"setup",   "shadow", "depth",       "opaque",
                                                       "outline", "sky",    "transparent", "ui"};
// Totals since the last log line. `pass` chooses the column that draws and uniform calls are added
// to, so passDone() has to run before the work it should be charged with.
struct CallCounts {
  std::uint64_t draws[kCountedPasses] = {};
  double seconds[kCountedPasses] = {};  // KM_DRAW_STATS=time: each pass finished and timed
  std::uint64_t uniforms[kCountedPasses] = {};
  std::uint64_t instances = 0;
  std::uint64_t triangles[kCountedPasses] = {};
  int pass = kSetup;
};

// A program's uniforms: locations looked up once per name, values sent only when they change
// (a program keeps its uniforms between uses). Names are string literals, so their address is
// the key (no string is made per lookup).
class Uniforms {
 public:
  Uniforms() = default;
  Uniforms(GLuint p, CallCounts* counts) : p_(p), counts_(counts) {}
  void set(const char* name, int v) {
    // The cache holds floats, so integers compare exactly only up to 2^24; sampler units and flags
    // are far below that.
    float f[1] = {float(v)};
    if (changed(name, f, 1)) glUniform1i(slot_->loc, v);
  }
  void set(const char* name, float v) {
    if (changed(name, &v, 1)) glUniform1f(slot_->loc, v);
  }
  void set(const char* name, float x, float y) {
    float f[2] = {x, y};
    if (changed(name, f, 2)) glUniform2f(slot_->loc, x, y);
  }
  void set(const char* name, const Vec3& v) {
    // Passing the address of x relies on x, y and z lying one after the other in memory; the
    // colour and matrix versions do the same with 4 and 16 floats.
    if (changed(name, &v.x, 3)) glUniform3f(slot_->loc, v.x, v.y, v.z);
  }
  void set(const char* name, const Color& c) {
    if (changed(name, &c.r, 4)) glUniform4f(slot_->loc, c.r, c.g, c.b, c.a);
  }
  void set(const char* name, const Mat4& m) {
    if (changed(name, &m[0][0], 16)) glUniformMatrix4fv(slot_->loc, 1, GL_FALSE, &m[0][0]);
  }

 private:
  // The last value sent for one name. `size` doubles as a mark: 0 matches no real length, so the
  // first set always gets through, even for a value of all zeros.
  struct Slot {
    GLint loc = -1;
    int size = 0;  // 0: nothing sent yet
    float value[16] = {};
  };
  // Finds or makes the slot, leaves it in slot_ for the caller's glUniform call, and returns
  // whether that call is needed. The new value is stored before it is sent, so the program must
  // already be in use when set() is called: glUniform writes to the current program, and a value
  // sent to another one would still be remembered here as sent.
  bool changed(const char* name, const float* v, int n) {
    auto it = slots_.find(name);
    if (it == slots_.end()) {
      it = slots_.emplace(name, Slot{}).first;
      it->second.loc = glGetUniformLocation(p_, name);
    }
    slot_ = &it->second;
    // A variant that does not use a name has no location for it. This lets drawScene set the full
    // list of frame uniforms on any scene program, with the ones it lacks dropped.
    if (slot_->loc < 0) return false;
    // The comparison is by bytes, so 0 and -0 count as different and merely cost one more call.
    if (slot_->size == n && std::memcmp(slot_->value, v, sizeof(float) * std::size_t(n)) == 0) return false;
    slot_->size = n;
    std::memcpy(slot_->value, v, sizeof(float) * std::size_t(n));
    if (counts_) ++counts_->uniforms[counts_->pass];
    return true;
  }
  GLuint p_ = 0;
  CallCounts* counts_ = nullptr;
  Slot* slot_ = nullptr;
  // Hashes the pointer, not the text. Elements of an unordered_map do not move when it grows, so
  // slot_ stays valid after later insertions.
  std::unordered_map<const char*, Slot> slots_;
};
// One float attribute of an interleaved vertex: its component count and byte offset.
struct VertexAttribute {
  GLint components;
  std::size_t offset;
};

// A vertex array over a new vertex buffer and index buffer, with the attributes numbered in
// order from 0. The buffers stay bound to the array.
void makeVertexArray(GLuint& vao, GLuint& vbo, GLuint& ibo, GLsizei stride,
                     std::initializer_list<VertexAttribute> attributes) {
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ibo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  // The index buffer binding is recorded in the vertex array, so the array must be bound first.
  // The vertex buffer is recorded by each glVertexAttribPointer call instead.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  GLuint index = 0;
  for (const VertexAttribute& a : attributes) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, a.components, GL_FLOAT, GL_FALSE, stride, (void*)a.offset);
    ++index;
  }
  // Unbinding keeps a later index buffer binding from replacing this array's own.
  glBindVertexArray(0);
}

// A plain holder of GL names without a destructor, so it can be copied into the map freely; the
// names are released by destroyMesh or by the device's destructor.
struct GlMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
  bool dynamic = false;
  // The space allocated, which for a dynamic mesh may be more than its current data fills.
  std::size_t vboBytes = 0, iboBytes = 0;
  Vec3 boundsCentre{0};  // a sphere around the vertices
  float boundsRadius = 0;
  // No real offset is negative, so -1 makes drawBatch set the pointers on a mesh's first draw.
  std::intptr_t instanceOffset = -1;  // where its instance attributes point in the instance buffer
};

// One instance of an instanced draw: a mesh's model matrix, or a capsule's ends (a, radius in
// the first column, b and detail in the second), its colour, and for outlines their width.
struct InstanceRecord {
  // The placement takes bytes 0 to 63, the colour 64 to 79 and the width 80 to 83, giving a stride
  // of 84. drawBatch points the attributes by this layout and kInstanceVs reads them, so a change
  // here needs both to follow.
  float placement[16];
  float color[4];
  float width;
};

// A run of instances of one mesh.
struct InstancedDraw {
  // Points into Impl's mesh map or capsule array. It holds only while that mesh exists, which is
  // why drawScene rebuilds the list each time and nothing uses it afterwards.
  GlMesh* mesh = nullptr;
  bool capsules = false;
  std::uint32_t first = 0, count = 0;
};

// A batch of a pass: its first item (the one its shared state is read from) and its draws.
struct PassBatch {
  std::uint32_t item = 0;
  std::uint32_t firstDraw = 0, drawCount = 0;
};

// The size is kept as created, at least 1 each way.
struct GlTexture {
  GLuint id = 0;
  int width = 0, height = 0;
};

}  // namespace

// Holds the GL objects, the program variants and the scratch lists of a frame. For each pass,
// planPass fills `plan`, and addBatch turns it into entries of `instances` and `draws`, leaving
// out what the view does not show. After the last pass is planned uploadInstances sends the
// instances once, and drawBatch then plays the recorded draws back. The draws hold positions in
// that shared buffer, so no pass may be planned between the upload and the last draw.
struct GlRenderDevice::Impl {
  RenderQuality quality = RenderQuality::high;
  // Programs and their uniforms. Scene programs by shading mode, capsules or meshes, textured
  // or not; depth and outline programs by capsules or meshes. Made when first drawn with.
  struct Program {
    GLuint id = 0;
    Uniforms u;
  };
  static constexpr int kModes = 5;
  ShaderHeader header;  // the version and the tier's #defines
  // Scenes are indexed by mode, capsules and textured, which gives 5 * 2 * 2 = 20 possible
  // variants. An id of 0 marks one that has not been made.
  Program scenes[kModes][2][2], depths[2], outlines[2], sky, ui;
  // Remembers the last glUseProgram so that repeats are skipped. Code that changes the program in
  // any other way must reset this.
  GLuint programInUse = 0;
  GLuint emptyVao = 0;
  GLuint uiVao = 0, uiVbo = 0, uiIbo = 0, uiStyleVbo = 0;
  std::vector<Vec3> uiStyles;  // per UI vertex: how its command samples
  std::vector<UiRun> uiRuns;
  GLuint shadowFbo = 0, shadowTex = 0;
  int shadowSize = 2048;
  GLuint sceneDepthFbo = 0, sceneDepthTex = 0;
  Vec2 sceneDepthSize{0};
  Vec2 screen{0};
  std::unordered_map<MeshId, GlMesh> meshes;
  std::unordered_map<TextureId, GlTexture> textures;
  // One counter serves meshes and textures. It is raised before use, so the first id is 1 and 0
  // stays free to mean no texture.
  std::uint32_t lastId = 0;
  // Lets readPixels refuse until beginFrame has set a screen size.
  bool frameBegun = false;
  // The shared capsule meshes (limb and fine), and the frame's instances of every pass in one
  // buffer, uploaded once per frame.
  // The capsule mesh at three tessellations, coarse to fine, and their slice counts; limbs
  // draw with at most the middle one, balls (heads) with any, each by its size on the screen.
  static constexpr int kCapsuleLevels = 3, kFinestLimb = 1;
  GlMesh capsuleMesh[kCapsuleLevels];
  std::vector<int> capsuleSlices;
  std::vector<std::uint8_t> capsuleLevels;  // of each capsule of the batch being planned
  const ScreenSize* screenSize = nullptr;   // the frame's camera, for the levels
  GLuint instanceVbo = 0;
  std::vector<InstanceRecord> instances;
  std::vector<InstancedDraw> draws;
  // Scratch overwritten by each planPass; addBatch reads its order, so it is not valid once the
  // next pass is planned.
  BatchPlan plan;
  CallCounts counts;
  bool printCounts = false;
  bool timePasses = false;
  double passStart = 0;
  std::uint64_t countedFrames = 0;

  static double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  // Ends the pass being counted and starts `next`. Timing waits for the GPU to finish each pass
  // (a software renderer then rasterises pass by pass), so the frame gets slower but each
  // pass's share shows.
  void passDone(int next) {
    if (timePasses) {
      glFinish();
      double t = now();
      // The time goes to the pass that is ending, so this must come before `pass` is changed.
      counts.seconds[counts.pass] += t - passStart;
      passStart = t;
    }
    counts.pass = next;
  }

  void uploadMesh(GlMesh& m, const MeshData& d) {
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    std::size_t vb = d.vertices.size() * sizeof(MeshVertex), ib = d.indices.size() * sizeof(std::uint32_t);
    GLenum usage = m.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    // A dynamic buffer is reallocated only when it must grow. After 1000 bytes, an update of 600
    // overwrites the front and keeps the 1000, while one of 1200 allocates anew. A static buffer
    // is replaced on each upload.
    if (vb > m.vboBytes || !m.dynamic) {
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vb), d.vertices.data(), usage);
      m.vboBytes = vb;
    } else if (vb) {
      glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vb), d.vertices.data());
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    if (ib > m.iboBytes || !m.dynamic) {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ib), d.indices.data(), usage);
      m.iboBytes = ib;
    } else if (ib) {
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(ib), d.indices.data());
    }
    // The draw length comes from the new data, so leftovers at the end of a larger dynamic buffer
    // are never drawn.
    m.count = GLsizei(d.indices.size());
    Vec3 lo(0), hi(0);
    for (std::size_t i = 0; i < d.vertices.size(); ++i) {
      lo = i ? glm::min(lo, d.vertices[i].position) : d.vertices[i].position;
      hi = i ? glm::max(hi, d.vertices[i].position) : d.vertices[i].position;
    }
    // The centre is the middle of the bounding box and the radius reaches the farthest vertex from
    // it. That is not always the smallest sphere, but it encloses the whole mesh, which culling
    // depends on. A mesh without vertices gets radius 0 at the origin.
    m.boundsCentre = (lo + hi) * 0.5f;
    m.boundsRadius = 0;
    for (const MeshVertex& v : d.vertices)
      m.boundsRadius = std::max(m.boundsRadius, glm::length(v.position - m.boundsCentre));
    glBindVertexArray(0);
  }

  // A vertex array over a mesh vertex buffer (attributes 0 to 3).
  // A mesh's vertex array reads its instance attributes from the instance buffer: the model
  // matrix (6 to 9) for meshes, the ends (4, 5) for capsules, and the colour (10).
  GlMesh newMesh(bool dynamic, bool capsule = false) {
    // The instance attributes are only enabled here. Where they point is set in drawBatch, once it
    // is known at which offset a draw's instances begin.
    GlMesh m;
    m.dynamic = dynamic;
    makeVertexArray(m.vao, m.vbo, m.ibo, sizeof(MeshVertex),
                    {{3, offsetof(MeshVertex, position)},
                     {3, offsetof(MeshVertex, normal)},
                     {2, offsetof(MeshVertex, uv)},
                     {4, offsetof(MeshVertex, color)}});
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    // These numbers must match the locations in kInstanceVs, where a mat4 takes up four in a row,
    // here 6 to 9.
    static const GLuint capsuleAttributes[] = {4, 5, 10, 11}, meshAttributes[] = {6, 7, 8, 9, 10, 11};
    const GLuint* attributes = capsule ? capsuleAttributes : meshAttributes;
    for (int k = 0; k < (capsule ? 4 : 6); ++k) {
      glEnableVertexAttribArray(attributes[k]);
      // A divisor of 1 moves the attribute on once per instance; with the default 0 it would move
      // on with each vertex.
      glVertexAttribDivisor(attributes[k], 1);
    }
    glBindVertexArray(0);
    return m;
  }

  void createCapsuleMeshes() {
    // The slice counts depend on the tier, so the quality has to be settled before this runs.
    bool low = quality == RenderQuality::low;
    // Limbs are a few pixels wide on a phone screen; heads get more.
    const int slices[kCapsuleLevels] = {low ? 6 : 8, low ? 8 : 12, low ? 12 : 16};
    const int stacks[kCapsuleLevels] = {4, low ? 4 : 6, low ? 8 : 10};
    // capsuleLevel picks from these counts, so they must stay in step with the meshes, coarse to
    // fine.
    capsuleSlices.assign(slices, slices + kCapsuleLevels);
    for (int k = 0; k < kCapsuleLevels; ++k) {
      capsuleMesh[k] = newMesh(false, true);
      uploadMesh(capsuleMesh[k], shapes::unitCapsule(slices[k], stacks[k]));
    }
  }

  // Adds the instanced draws of one batch: one for a mesh, one per capsule detail for figures.
  // Outlines take the outline colour and width as the instance's. Instances wholly outside
  // `view` are left out.
  void addBatch(const SceneFrame& f, const DrawBatch& batch, DrawPass pass, const Frustum& view,
                std::vector<PassBatch>& out) {
    const DrawItem& head = f.items[plan.order[batch.first]];
    // firstDraw is the length of `draws` at this point; the draws added below follow it without a
    // gap, so start and count describe them.
    PassBatch pb{plan.order[batch.first], std::uint32_t(draws.size()), 0};
    auto colorOf = [&](const DrawItem& it) { return pass == DrawPass::outline ? it.outlineColor : it.color; };
    auto widthOf = [&](const DrawItem& it) { return pass == DrawPass::outline ? it.outlineWidth : 0.f; };
    if (head.capsules.empty()) {
      auto mesh = meshes.find(head.mesh);
      // An unknown or destroyed mesh, or one without indices, drops the whole batch, since its
      // items share the mesh.
      if (mesh == meshes.end() || mesh->second.count == 0) return;
      const GlMesh& m = mesh->second;
      // `first` is where the next instance will go. The loop appends nothing but this draw's
      // instances, so they form one unbroken run.
      InstancedDraw draw{&mesh->second, false, std::uint32_t(instances.size()), 0};
      for (std::uint32_t k = 0; k < batch.count; ++k) {
        const DrawItem& it = f.items[plan.order[batch.first + k]];
        Vec3 centre;
        float radius;
        Frustum::place(it.model, m.boundsCentre, m.boundsRadius, centre, radius);
        // Culled items take no record at all, so draw.count can be smaller than batch.count.
        if (view.outside(centre, radius)) continue;
        ++draw.count;
        InstanceRecord r;
        std::memcpy(r.placement, &it.model[0][0], sizeof r.placement);
        Color c = colorOf(it);
        std::memcpy(r.color, &c.r, sizeof r.color);
        r.width = widthOf(it);
        instances.push_back(r);
      }
      // With all its items culled, the batch adds no draw and drawCount below stays 0.
      if (draw.count) draws.push_back(draw);
    } else {
      // Each capsule's level (kCapsuleLevels: left out), then one draw per level.
      capsuleLevels.clear();
      for (std::uint32_t k = 0; k < batch.count; ++k)
        for (const CapsuleInstance& cap : f.items[plan.order[batch.first + k]].capsules) {
          Vec3 mid = (cap.a + cap.b) * 0.5f;
          std::uint8_t level = kCapsuleLevels;
          // The sphere is centred between the ends and reaches past either one: ends 2 apart with
          // radius 0.3 give 1 + 0.3 = 1.3.
          if (!view.outside(mid, glm::length(cap.b - cap.a) * 0.5f + cap.radius)) {
            // Without a camera the size counts as huge, which selects the finest level allowed.
            float pixels = screenSize ? screenSize->pixels(mid, cap.radius) : 1e9f;
            // Detail above 0.5 allows level 2; anything else stops at kFinestLimb, level 1.
            level = std::uint8_t(capsuleLevel(pixels, capsuleSlices, cap.detail > 0.5f ? kCapsuleLevels - 1 : kFinestLimb));
          }
          capsuleLevels.push_back(level);
        }
      for (int level = 0; level < kCapsuleLevels; ++level) {
        InstancedDraw draw{&capsuleMesh[level], true, std::uint32_t(instances.size()), 0};
        // Counts capsules over the whole batch in the same order as the loop that filled
        // capsuleLevels, so the two walks have to visit items and capsules alike.
        std::size_t index = 0;
        for (std::uint32_t k = 0; k < batch.count; ++k) {
          const DrawItem& it = f.items[plan.order[batch.first + k]];
          Color c = colorOf(it);
          float width = widthOf(it);
          for (const CapsuleInstance& cap : it.capsules) {
            // The index must advance for skipped capsules as well, so the increment sits inside
            // the test, before the `continue`.
            if (capsuleLevels[index++] != level) continue;
            InstanceRecord r{};
            // A capsule's ends, radius and detail fill the front of the placement and the rest
            // stays zero from the initialiser. The order of its fields has to match aCapA and
            // aCapB, which drawBatch reads from bytes 0 and 16.
            std::memcpy(r.placement, &cap, sizeof cap);
            std::memcpy(r.color, &c.r, sizeof r.color);
            r.width = width;
            instances.push_back(r);
            ++draw.count;
          }
        }
        if (draw.count) draws.push_back(draw);
      }
    }
    pb.drawCount = std::uint32_t(draws.size()) - pb.firstDraw;
    // A batch with nothing in view is not recorded, so drawScene can test for an empty pass and
    // skip its state changes.
    if (pb.drawCount) out.push_back(pb);
  }

  // Plans one pass seen through `view` into batches and their draws.
  void planPass(const SceneFrame& f, DrawPass pass, const Frustum& view, std::vector<PassBatch>& out) {
    out.clear();
    planBatches(f.items, pass, plan);
    for (const DrawBatch& b : plan.batches) addBatch(f, b, pass, view, out);
  }

  void uploadInstances() {
    // With no instances there are no draws either, so whatever the buffer still holds is not read.
    if (instances.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    // Asking for new storage each time lets the driver keep the old data for draws still running
    // instead of waiting for them.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(InstanceRecord)), instances.data(),
                 GL_STREAM_DRAW);
  }

  Program& made(Program& p, const char* vs, const char* fs, const char* what, bool instanced,
                const std::string& defines) {
    // The program is built on first use and returned unchanged afterwards. `defines` therefore has
    // to be the same on each call for a given slot, as sceneProgram ensures by indexing and
    // defining with the same values.
    if (p.id) return p;
    ShaderHeader h = header;
    h.defines += defines;
    p.id = program(h, vs, fs, what, instanced);
    // The uniforms keep a pointer to `counts`, which holds because Impl sits behind a unique_ptr
    // and does not move.
    p.u = Uniforms(p.id, &counts);
    return p;
  }
  static std::string define(const char* name, int value) {
    return std::string("#define ") + name + " " + std::to_string(value) + "\n";
  }
  Program& sceneProgram(int mode, bool capsules, bool textured) {
    // The bools serve as array indices and become 0 or 1 in the defines, which is what the #if
    // lines in the shaders test.
    return made(scenes[mode][capsules][textured], kSceneVs, kSceneFs, "scene", true,
                define("MODE", mode) + define("CAPSULES", capsules) + define("TEXTURED", textured));
  }
  Program& depthProgram(bool capsules) {
    return made(depths[capsules], kDepthVs, kDepthFs, "depth", true, define("CAPSULES", capsules));
  }
  Program& outlineProgram(bool capsules) {
    return made(outlines[capsules], kOutlineVs, kOutlineFs, "outline", true, define("CAPSULES", capsules));
  }
  // Puts `p` in use; true when it was not.
  bool use(const Program& p) {
    // The return value tells the caller that per-frame uniforms may be due, which drawSurfaces
    // uses to send them once per change of program.
    if (programInUse == p.id) return false;
    glUseProgram(p.id);
    programInUse = p.id;
    return true;
  }

  // Draws one batch's instanced draws, each with the program `choose(capsules)` puts in use.
  template <class Choose>
  void drawBatch(const PassBatch& batch, Choose&& choose) {
    for (std::uint32_t k = 0; k < batch.drawCount; ++k) {
      const InstancedDraw& d = draws[batch.firstDraw + k];
      // The program is chosen for each draw, because it depends on whether capsules or a mesh are
      // being placed.
      choose(d.capsules);
      GlMesh& m = *d.mesh;
      glBindVertexArray(m.vao);
      // Neither GL 3.3 nor ES 3.0 has a draw call with a first instance, so the attribute pointers
      // are moved instead: instance 10 starts at 10 * 84 = 840 bytes.
      auto offset = std::intptr_t(d.first) * std::intptr_t(sizeof(InstanceRecord));
      // The pointers are part of the mesh's vertex array and last across frames. As the instance
      // buffer keeps its name when refilled, the same offset needs no new calls.
      if (m.instanceOffset != offset) {
        // glVertexAttribPointer takes the buffer bound at the time of the call, so the instance
        // buffer must be bound before the pointers move.
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        auto at = [&](std::size_t bytes) { return (void*)std::uintptr_t(offset + std::intptr_t(bytes)); };
        const GLsizei stride = sizeof(InstanceRecord);
        if (d.capsules) {
          glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride, at(0));
          glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, stride, at(16));
        } else {
          // A matrix attribute is set as four columns of 16 bytes each.
          for (GLuint c = 0; c < 4; ++c) glVertexAttribPointer(6 + c, 4, GL_FLOAT, GL_FALSE, stride, at(16 * c));
        }
        glVertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(InstanceRecord, color)));
        glVertexAttribPointer(11, 1, GL_FLOAT, GL_FALSE, stride, at(offsetof(InstanceRecord, width)));
        m.instanceOffset = offset;
      }
      glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr, GLsizei(d.count));
      ++counts.draws[counts.pass];
      counts.instances += d.count;
      // Indices divided by 3 are the triangles of one instance, widened to 64 bits before the
      // product so that large crowds do not overflow.
      counts.triangles[counts.pass] += std::uint64_t(m.count / 3) * d.count;
    }
  }

  // Logs the mean calls and triangles per frame by pass every 120 frames when KM_DRAW_STATS is set.
  void countFrame() {
    if (!printCounts) return;
    if (++countedFrames % 120 != 0) return;
    std::string drawsLine, uniformsLine, trianglesLine, timesLine;
    std::uint64_t totalDraws = 0, totalUniforms = 0;
    for (int p = 0; p < kCountedPasses; ++p) {
      totalDraws += counts.draws[p];
      totalUniforms += counts.uniforms[p];
      // Integer division drops fractions: 300 draws in 120 frames print as 2.
      drawsLine += std::string(" ") + kCountedPassNames[p] + " " + std::to_string(counts.draws[p] / 120);
      uniformsLine += std::string(" ") + kCountedPassNames[p] + " " + std::to_string(counts.uniforms[p] / 120);
      trianglesLine += std::string(" ") + kCountedPassNames[p] + " " + std::to_string(counts.triangles[p] / 120);
      char ms[32];
      std::snprintf(ms, sizeof ms, " %s %.2f", kCountedPassNames[p], counts.seconds[p] / 120 * 1000);
      timesLine += ms;
    }
    Log::info("draw calls per frame " + std::to_string(totalDraws / 120) + ":" + drawsLine + "; uniform calls " +
              std::to_string(totalUniforms / 120) + ":" + uniformsLine + "; instances " +
              std::to_string(counts.instances / 120) + "; triangles" + trianglesLine +
              (timePasses ? "; ms" + timesLine : std::string()));
    // The totals start again from zero, but the current pass is carried over so that counting goes
    // on in the right column.
    int pass = counts.pass;
    counts = CallCounts{};
    counts.pass = pass;
  }

  // A depth texture of `width` x `height` as the only target of `fbo`: filtered and compared in
  // the shader for the shadow map, read texel by texel for scene depth.
  static void depthTarget(GLuint fbo, GLuint tex, GLsizei width, GLsizei height, bool compared) {
    // Sets both the storage and the framebuffer, and leaves the framebuffer bound: createShadowMap
    // checks its status straight away, and both callers then go back to the screen. It also
    // replaces the texture bound to the active unit.
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    // Linear filtering combined with comparison blends the results of four texels, which softens
    // the shadow's edge. Depths for water have to stay exact, since a blend across an edge would
    // belong to neither surface.
    GLint filter = compared ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (compared) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      // The lookup gives 1 where the fragment's depth is at most the stored one, so 1 means lit.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
    GLenum none = GL_NONE;
    // There is no colour attachment. Desktop GL 3.3 counts a framebuffer as incomplete if its draw
    // or read buffer names a missing attachment, so both are switched off.
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
  }

  void createShadowMap() {
    glGenFramebuffers(1, &shadowFbo);
    glGenTextures(1, &shadowTex);
    depthTarget(shadowFbo, shadowTex, shadowSize, shadowSize, true);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      Log::warning("GL: no shadow map on this device");
      glDeleteFramebuffers(1, &shadowFbo);
      // A framebuffer of 0 is how drawScene learns that there are no shadows. The texture name is
      // kept and released in the destructor.
      shadowFbo = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  void ensureSceneDepth(Vec2 size) {
    // Does nothing while the size stays the same. After a change the same texture gets new
    // storage, so its name and attachment carry on.
    if (sceneDepthFbo && sceneDepthSize == size) return;
    if (!sceneDepthFbo) {
      glGenFramebuffers(1, &sceneDepthFbo);
      glGenTextures(1, &sceneDepthTex);
    }
    sceneDepthSize = size;
    depthTarget(sceneDepthFbo, sceneDepthTex, GLsizei(size.x), GLsizei(size.y), false);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
};

namespace {
// Drops alpha and scales the rest: white with an intensity of 1.5 becomes (1.5, 1.5, 1.5).
Vec3 rgb(const Color& c, float k = 1) { return {c.r * k, c.g * k, c.b * k}; }

std::string glString(GLenum e) {
  // glGetString returns null when it fails, and building a string from null is undefined, hence
  // the "?".
  const GLubyte* s = glGetString(e);
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
}
}  // namespace

RenderQuality qualityForRenderer(const std::string& renderer) {
  // The environment is asked first and beats detection. Any value other than "high" or "low" is
  // ignored, and the renderer's name decides.
  if (const char* forced = std::getenv("KM_RENDER_QUALITY")) {
    if (std::strcmp(forced, "high") == 0) return RenderQuality::high;
    if (std::strcmp(forced, "low") == 0) return RenderQuality::low;
  }
  std::string r = renderer;
  // Lower case makes the search independent of spelling, so "SwiftShader" matches. The lambda
  // takes an unsigned char because tolower is undefined for negative values.
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader"})
    if (r.find(soft) != std::string::npos) return RenderQuality::low;
  // A renderer that matches none of the names is taken to be hardware.
  return RenderQuality::high;
}

const char* qualityName(RenderQuality quality) { return quality == RenderQuality::low ? "low" : "high"; }

GlRenderDevice::GlRenderDevice() : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  // The quality comes first because the shader defines, the capsule meshes and the shadow map all
  // follow from it. A GL context must already be current.
  d.quality = qualityForRenderer(glRendererName());
  bool low = d.quality == RenderQuality::low;
  d.shadowSize = 2048;
  // rfind with position 0 tests for a prefix, so it matches only when the version string starts
  // with these words.
  if (glString(GL_VERSION).rfind("OpenGL ES", 0) == 0) d.header.version = kVersionEs;
  // Depth passes (the shadow map, water's scene depth) are not drawn at the low tier.
  d.header.defines = Impl::define("SHADOW_MAP", !low) + Impl::define("SCENE_DEPTH", !low) +
                     Impl::define("SHADOW_TAPS", low ? 4 : 9);
  // The sky and UI programs have a single variant each and are made at once, after the header is
  // complete. The other programs wait until something is drawn with them.
  d.made(d.sky, kSkyVs, kSkyFs, "sky", false, "");
  d.made(d.ui, kUiVs, kUiFs, "ui", false, "");
  const char* drawStats = std::getenv("KM_DRAW_STATS");
  d.printCounts = drawStats != nullptr;
  // Any value turns the counting on; "time" also makes passDone wait for the GPU at the end of
  // each pass.
  d.timePasses = drawStats && std::strcmp(drawStats, "time") == 0;
  glGenVertexArrays(1, &d.emptyVao);
  glGenBuffers(1, &d.instanceVbo);
  // Needs the quality and the instance buffer's name, both set above.
  d.createCapsuleMeshes();

  makeVertexArray(d.uiVao, d.uiVbo, d.uiIbo, sizeof(UiVertex),
                  {{2, offsetof(UiVertex, position)}, {2, offsetof(UiVertex, uv)}, {4, offsetof(UiVertex, color)}});
  // The sampling style has a buffer of its own because UiVertex does not carry it; drawUi works it
  // out from the commands and uploads it beside the vertices.
  glGenBuffers(1, &d.uiStyleVbo);
  glBindVertexArray(d.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, d.uiStyleVbo);
  glEnableVertexAttribArray(3);
  // Attribute 3 follows the three that makeVertexArray numbered from 0, and matches aStyle in
  // kUiVs.
  glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
  glBindVertexArray(0);

  // Shadow map: a depth texture compared in the shader. The low tier has none (its frames
  // come with blob shadows instead).
  if (!low) d.createShadowMap();
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  Log::info("GL: " + description() + "; quality " + qualityName(d.quality) + ": " +
            (samples > 0 ? std::to_string(samples) + "x multisampling" : std::string("no multisampling")) +
            (d.shadowFbo ? ", shadow map " + std::to_string(d.shadowSize) : std::string(", blob shadows")));
}
GlRenderDevice::~GlRenderDevice() {
  // Releases the names GL handed out, so the context must still be current. Programs never drawn
  // with have id 0 and are skipped.
  Impl& d = *impl_;
  for (auto& [id, m] : d.meshes) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  for (auto& [id, t] : d.textures) glDeleteTextures(1, &t.id);
  for (auto& byMode : d.scenes)
    for (auto& byShape : byMode)
      for (Impl::Program& p : byShape)
        if (p.id) glDeleteProgram(p.id);
  for (Impl::Program* p : {&d.depths[0], &d.depths[1], &d.outlines[0], &d.outlines[1], &d.sky, &d.ui})
    if (p->id) glDeleteProgram(p->id);
  glDeleteVertexArrays(1, &d.emptyVao);
  for (GlMesh& m : d.capsuleMesh) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  glDeleteBuffers(1, &d.instanceVbo);
  glDeleteVertexArrays(1, &d.uiVao);
  glDeleteBuffers(1, &d.uiVbo);
  glDeleteBuffers(1, &d.uiIbo);
  glDeleteBuffers(1, &d.uiStyleVbo);
  if (d.shadowFbo) glDeleteFramebuffers(1, &d.shadowFbo);
  // Tested apart from the framebuffer, because a failed createShadowMap drops the framebuffer and
  // keeps the texture.
  if (d.shadowTex) glDeleteTextures(1, &d.shadowTex);
  if (d.sceneDepthFbo) {
    glDeleteFramebuffers(1, &d.sceneDepthFbo);
    glDeleteTextures(1, &d.sceneDepthTex);
  }
}

std::string GlRenderDevice::description() const { return glString(GL_VERSION) + ", " + glRendererName(); }

RenderQuality GlRenderDevice::quality() const { return impl_->quality; }

// ---- textures

TextureId GlRenderDevice::createTexture(int width, int height, const std::uint8_t* rgba, TextureFilter filter) {
  GlTexture t;
  t.width = std::max(1, width);
  t.height = std::max(1, height);
  glGenTextures(1, &t.id);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<std::uint8_t> cleared;
  // GL leaves a texture created from null undefined, so transparent black is uploaded instead. An
  // atlas filled piece by piece with updateTexture then shows nothing in its unused parts.
  if (!rgba) {
    cleared.assign(std::size_t(t.width) * t.height * 4, 0);
    rgba = cleared.data();
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  GLint f = filter == TextureFilter::nearest ? GL_NEAREST : GL_LINEAR;
  // GL's default minifying filter expects mipmaps, and without them the texture would count as
  // incomplete, so the filter must be set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  TextureId id = ++impl_->lastId;
  impl_->textures[id] = t;
  return id;
}

void GlRenderDevice::updateTexture(TextureId id, int x, int y, int width, int height, const std::uint8_t* rgba) {
  auto it = impl_->textures.find(id);
  // An unknown id or null pixels make this a no-op. The rectangle is not checked here, so the
  // caller has to keep it inside the texture.
  if (it == impl_->textures.end() || !rgba) return;
  glBindTexture(GL_TEXTURE_2D, it->second.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

void GlRenderDevice::destroyTexture(TextureId id) {
  auto it = impl_->textures.find(id);
  if (it == impl_->textures.end()) return;
  glDeleteTextures(1, &it->second.id);
  // Items or commands that still name this id draw untextured from now on, as the lookups in
  // drawSurfaces and drawUi no longer find it.
  impl_->textures.erase(it);
}

// ---- meshes

MeshId GlRenderDevice::createMesh(const MeshData& data, bool dynamic) {
  // Takes in the new vertex array with its instance attributes already enabled, so a mesh can be
  // drawn instanced straight away.
  GlMesh m = impl_->newMesh(dynamic);
  impl_->uploadMesh(m, data);
  MeshId id = ++impl_->lastId;
  impl_->meshes[id] = m;
  return id;
}

void GlRenderDevice::updateMesh(MeshId id, const MeshData& data) {
  auto it = impl_->meshes.find(id);
  // The id stays valid and the bounds are computed again, so culling follows the new shape.
  if (it != impl_->meshes.end()) impl_->uploadMesh(it->second, data);
}

void GlRenderDevice::destroyMesh(MeshId id) {
  auto it = impl_->meshes.find(id);
  if (it == impl_->meshes.end()) return;
  // Deletes the names before the entry is erased, as the entry holds the only record of them.
  glDeleteVertexArrays(1, &it->second.vao);
  glDeleteBuffers(1, &it->second.vbo);
  glDeleteBuffers(1, &it->second.ibo);
  impl_->meshes.erase(it);
}

// ---- frames

void GlRenderDevice::beginFrame(Vec2 screen) {
  // Counts before anything of the new frame is drawn, so a log line covers finished frames only.
  impl_->countFrame();
  // Restarting the clock keeps the time between frames out of the first pass.
  if (impl_->timePasses) impl_->passStart = Impl::now();
  impl_->screen = screen;
  impl_->frameBegun = true;
  impl_->programInUse = ~0u;  // whatever is in use, the next program is put in use
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, GLsizei(screen.x), GLsizei(screen.y));
  // Clearing obeys both the scissor box and the depth mask, so both are reset first or parts of
  // the last frame could remain.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GlRenderDevice::drawScene(const SceneFrame& f) {
  Impl& d = *impl_;
  const Mat4 viewProj = f.projection * f.view;
  d.passDone(kSetup);
  d.programInUse = ~0u;  // the first program of each kind gets this frame's uniforms

  // Light's view of the area around the shadow centre.
  Vec3 L = safeNormalize(f.light.direction);
  // A direction that does not normalise to a unit vector falls back to light from straight above.
  if (glm::length(L) < 0.5f) L = Vec3(0, -1, 0);
  // lookAt needs an up vector that is not parallel to the view, so light that falls almost
  // vertically uses z instead of y.
  Vec3 up = std::fabs(L.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
  float r = f.shadowRadius;
  // The eye stands 2 r back from the centre and the depth range ends at 4 r, so the centre lies
  // midway. For r = 20 that is 40 units back and a range of 0.1 to 80.
  Mat4 lightView = glm::lookAtLH(f.shadowCenter - L * (r * 2.f), f.shadowCenter, up);
  Mat4 lightProj = glm::orthoLH_NO(-r, r, -r, r, 0.1f, r * 4.f);
  Mat4 lightViewProj = lightProj * lightView;
  bool shadows = f.light.shadows && d.shadowFbo != 0;
  if (shadows) {
    shadows = false;
    // Without a single caster the shadow pass is skipped, and uShadows then stops the shaders from
    // reading a map left from an earlier scene.
    for (const DrawItem& it : f.items) shadows |= drawnIn(it, DrawPass::shadow);
  }
  bool waterDepth = false;
  // The scene's depth is worth an extra pass only for the foam and shoreline of water, so it is
  // drawn only when the frame holds some.
  if (f.depthTexture && d.quality == RenderQuality::high)
    for (const DrawItem& it : f.items) waterDepth |= it.shading == Shading::water;

  // Every pass's instances go into one buffer before anything is drawn.
  d.instances.clear();
  d.draws.clear();
  std::vector<PassBatch> shadowPass, depthPass, opaquePass, outlinePass, transparentPass;
  const Frustum view(viewProj);
  const ScreenSize screenSize(f.projection, viewProj, f.viewport.w);
  // Points to a local, so it is cleared below once planning is done. The shadow pass is planned
  // with the camera's sizes as well, so a figure and its shadow get levels by the same measure.
  d.screenSize = &screenSize;
  // Culled with the light's volume, since an item outside the camera's view can still cast a
  // shadow into it.
  if (shadows) d.planPass(f, DrawPass::shadow, Frustum(lightViewProj), shadowPass);
  if (waterDepth) d.planPass(f, DrawPass::depth, view, depthPass);
  d.planPass(f, DrawPass::opaque, view, opaquePass);
  d.planPass(f, DrawPass::outline, view, outlinePass);
  d.planPass(f, DrawPass::transparent, view, transparentPass);
  d.uploadInstances();
  d.screenSize = nullptr;

  glEnable(GL_DEPTH_TEST);
  // LEQUAL lets a surface pass at a depth equal to the stored one, such as the same geometry drawn
  // twice.
  glDepthFunc(GL_LEQUAL);
  // Clockwise triangles are front faces here. Culling, the outline pass and gl_FrontFacing in the
  // scene shader all depend on this.
  glFrontFace(GL_CW);
  glDisable(GL_BLEND);

  auto drawDepth = [&](GLuint fbo, Vec2 size, const Mat4& vp, const std::vector<PassBatch>& batches, bool shadowCasters) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, GLsizei(size.x), GLsizei(size.y));
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Both sides are drawn, so thin or open meshes leave a depth from either direction.
    glDisable(GL_CULL_FACE);
    if (shadowCasters) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      // Pushes the stored depths slightly away from the light, more on slopes, so that lit
      // surfaces do not shade themselves. It is switched off after the batches so that later
      // passes are not shifted.
      glPolygonOffset(1.5f, 2.f);
    }
    auto choose = [&](bool capsules) {
      Impl::Program& p = d.depthProgram(capsules);
      d.use(p);
      // Set for each draw, though sent only on a change; the shadow and the water depth pass share
      // these programs with different matrices.
      p.u.set("uViewProj", vp);
    };
    for (const PassBatch& b : batches) d.drawBatch(b, choose);
    glDisable(GL_POLYGON_OFFSET_FILL);
  };

  if (shadows) {
    d.passDone(kShadow);
    drawDepth(d.shadowFbo, Vec2(float(d.shadowSize)), lightViewProj, shadowPass, true);
  }
  if (waterDepth) {
    d.passDone(kDepth);
    d.ensureSceneDepth(Vec2(f.viewport.z, f.viewport.w));
    drawDepth(d.sceneDepthFbo, Vec2(f.viewport.z, f.viewport.w), viewProj, depthPass, false);
  }

  d.passDone(kOpaque);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(GLint(f.viewport.x), GLint(f.viewport.y), GLsizei(f.viewport.z), GLsizei(f.viewport.w));
  glEnable(GL_SCISSOR_TEST);
  // glClear ignores the viewport, so the scissor box confines it to this scene's part of the
  // screen.
  glScissor(GLint(f.viewport.x), GLint(f.viewport.y), GLsizei(f.viewport.z), GLsizei(f.viewport.w));
  glClearColor(f.clearColor.r, f.clearColor.g, f.clearColor.b, 1);
  glDepthMask(GL_TRUE);
  // Depth is cleared even when colour is kept, so this scene draws over an earlier picture without
  // being hidden by it.
  glClear(f.clear ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  // Fog fades to the colour behind the scene, so far objects melt into the horizon instead of
  // standing out.
  Color fog = f.clearToSky ? f.sky.horizon : f.clearColor;

  // Surfaces. Each program gets the frame's uniforms when put in use (sent only if changed).
  auto frameUniforms = [&](Uniforms& u) {
    u.set("uViewProj", viewProj);
    u.set("uLightViewProj", lightViewProj);
    u.set("uLightDir", L);
    u.set("uLightColor", rgb(f.light.color, f.light.intensity));
    u.set("uAmbient", rgb(f.light.ambient));
    u.set("uCamPos", f.cameraPosition);
    u.set("uFogColor", rgb(fog));
    u.set("uTime", f.time);
    u.set("uShadowStrength", f.light.shadowStrength);
    // The size of one texel in texture coordinates, 1 / 2048 by default, by which shadowAt spaces
    // its taps.
    u.set("uShadowTexel", 1.f / float(d.shadowSize), 1.f / float(d.shadowSize));
    u.set("uScreen", f.viewport.z, f.viewport.w);
    // Eye depth from window depth: z_ndc = A + B / depth (a perspective with depth -1..1).
    u.set("uProjAB", f.projection[2][2], f.projection[3][2]);
    u.set("uTex", 0);
    u.set("uShadow", 1);
    u.set("uSceneDepth", 2);
    u.set("uHasSceneDepth", waterDepth ? 1 : 0);
  };
  // Unit 0 holds the surface's texture, 1 the shadow map and 2 the scene depth, matching the
  // sampler uniforms above. Unit 0 is made active again because the glBindTexture calls below act
  // on the active unit.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, d.shadowTex);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, waterDepth ? d.sceneDepthTex : 0);
  glActiveTexture(GL_TEXTURE0);

  // No texture has this name, so the first textured batch binds its own. The record lasts for this
  // scene alone.
  GLuint boundTexture = ~0u;
  auto drawSurfaces = [&](const PassBatch& b) {
    // The batch's first item speaks for all of them, as sameBatch has checked that shading,
    // texture, received shadows and water's second colour agree.
    const DrawItem& it = f.items[b.item];
    int mode = it.shading == Shading::unlit ? 1 : it.shading == Shading::water ? 2
               : it.shading == Shading::particles ? 3 : it.shading == Shading::particleRings ? 4 : 0;
    auto tex = d.textures.find(it.texture);
    // An unknown id picks the variant without texture code, so the stale binding on unit 0 is
    // never sampled.
    bool textured = tex != d.textures.end();
    if (textured && tex->second.id != boundTexture) {
      glBindTexture(GL_TEXTURE_2D, tex->second.id);
      boundTexture = tex->second.id;
    }
    auto choose = [&](bool capsules) {
      Impl::Program& p = d.sceneProgram(mode, capsules, textured);
      if (d.use(p)) frameUniforms(p.u);
      // Outside the `if`, because batches that follow each other with the same program can still
      // differ in these two values.
      p.u.set("uShadows", shadows && it.receiveShadows ? 1 : 0);
      if (it.shading == Shading::water) p.u.set("uSecond", it.secondColor);
    };
    d.drawBatch(b, choose);
  };

  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  for (const PassBatch& b : opaquePass) drawSurfaces(b);

  // Outlines: back faces pushed out along their normals by each instance's number of pixels.
  if (!outlinePass.empty()) {
    d.passDone(kOutline);
    auto choose = [&](bool capsules) {
      Impl::Program& p = d.outlineProgram(capsules);
      d.use(p);
      p.u.set("uViewProj", viewProj);
      p.u.set("uScreen", f.viewport.z, f.viewport.w);
    };
    // With front faces culled the enlarged back faces remain, and the depth already drawn hides
    // them except for a rim around the shape.
    glCullFace(GL_FRONT);
    for (const PassBatch& b : outlinePass) d.drawBatch(b, choose);
    glCullFace(GL_BACK);
  }

  // The sky after the opaque surfaces: it is shaded only where nothing else was drawn.
  if (f.clearToSky && f.clear) {
    d.passDone(kSky);
    d.use(d.sky);
    Uniforms& ku = d.sky.u;
    ku.set("uInvViewProj", glm::inverse(viewProj));
    ku.set("uEye", f.cameraPosition);
    // In glm's column-major order, [3][3] = 1 with [2][3] = 0 means w does not depend on depth,
    // which marks an orthographic projection.
    ku.set("uOrtho", f.projection[3][3] == 1.f && f.projection[2][3] == 0.f ? 1 : 0);
    ku.set("uTop", rgb(f.sky.top));
    ku.set("uHorizon", rgb(f.sky.horizon));
    ku.set("uBottom", rgb(f.sky.bottom));
    ku.set("uSunDir", L);
    // The triangle's corners (-1, -1), (3, -1) and (-1, 3) run counter-clockwise, which is a back
    // face here, so culling would remove the sky.
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    // The core profile refuses to draw without a vertex array, even though the corners come from
    // gl_VertexID alone.
    glBindVertexArray(d.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++d.counts.draws[kSky];
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
  }

  // Transparent surfaces, far to near.
  if (!transparentPass.empty()) {
    d.passDone(kTransparent);
    glEnable(GL_BLEND);
    // Alpha is blended by its own factors so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 *
    // 0.5 = 0.75, where the colour factors would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Transparent surfaces are still hidden by opaque ones but store no depth, so they do not cut
    // out others drawn after them.
    glDepthMask(GL_FALSE);
    bool culling = true;
    glEnable(GL_CULL_FACE);
    for (const PassBatch& b : transparentPass) {
      // Particles are drawn from both sides; the flag spares GL calls while neighbours agree.
      bool cull = !isParticleShading(f.items[b.item].shading);
      if (cull != culling) {
        if (cull) glEnable(GL_CULL_FACE);
        else glDisable(GL_CULL_FACE);
        culling = cull;
      }
      drawSurfaces(b);
    }
    // The mask must be back on before a later depth clear, which would otherwise do nothing.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  glDisable(GL_CULL_FACE);
  glBindVertexArray(0);
  // Closes the last pass, so time spent outside the scene is not charged to it.
  d.passDone(kSetup);
}

void GlRenderDevice::drawUi(const UiBatch& batch, Vec2 screen) {
  Impl& d = *impl_;
  if (batch.commands.empty() || batch.indices.empty()) return;
  d.passDone(kUi);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, GLsizei(screen.x), GLsizei(screen.y));
  // The UI is layered by command order alone, without depth.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Has to come before the two sets below, as glUniform writes to the program in use.
  d.use(d.ui);
  d.ui.u.set("uScreen", screen.x, screen.y);
  d.ui.u.set("uTex", 0);
  // Bound before the index buffer, whose binding belongs to the current vertex array.
  glBindVertexArray(d.uiVao);
  glBindBuffer(GL_ARRAY_BUFFER, d.uiVbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.vertices.size() * sizeof(UiVertex)), batch.vertices.data(),
               GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.uiIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(batch.indices.size() * sizeof(std::uint32_t)),
               batch.indices.data(), GL_STREAM_DRAW);
  // How each vertex samples, from its command; then runs of commands drawn as one.
  auto hasTexture = [&](TextureId id) { return d.textures.count(id) != 0; };
  // Vertices that no command uses keep zero, the untextured style.
  d.uiStyles.assign(batch.vertices.size(), Vec3(0));
  for (const UiDrawCommand& c : batch.commands) {
    // The edge counts only for coverage textures; elsewhere 0 turns off the distance-field step in
    // the shader.
    Vec3 style(hasTexture(c.texture) ? 1.f : 0.f, c.alphaTexture ? 1.f : 0.f, c.alphaTexture ? c.distanceEdge : 0.f);
    // Clamping to the buffer's end, and testing each vertex index below, keeps a command that
    // reaches too far from writing outside uiStyles.
    std::uint32_t end = std::min<std::uint32_t>(c.firstIndex + c.indexCount, std::uint32_t(batch.indices.size()));
    for (std::uint32_t k = c.firstIndex; k < end; ++k)
      if (batch.indices[k] < d.uiStyles.size()) d.uiStyles[batch.indices[k]] = style;
  }
  glBindBuffer(GL_ARRAY_BUFFER, d.uiStyleVbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.uiStyles.size() * sizeof(Vec3)), d.uiStyles.data(), GL_STREAM_DRAW);
  planUiRuns(batch, hasTexture, d.uiRuns);
  glActiveTexture(GL_TEXTURE0);
  GLuint boundTexture = ~0u;
  bool scissor = false;
  // A run is clipped only when its width is above 0, so this box equals none of them and the first
  // clipped run sets its own.
  Vec4 scissorBox(-1);
  for (const UiRun& c : d.uiRuns) {
    auto tex = d.textures.find(c.texture);
    GLuint texture = tex != d.textures.end() ? tex->second.id : 0;
    if (texture != boundTexture) {
      glBindTexture(GL_TEXTURE_2D, texture);
      boundTexture = texture;
    }
    // A width of 0 or less means no clipping. GL keeps the box while the test is off, so an equal
    // clip later needs only the test switched on again.
    if (c.clip.z > 0) {
      if (!scissor) glEnable(GL_SCISSOR_TEST);
      scissor = true;
      if (c.clip != scissorBox) {
        glScissor(GLint(c.clip.x), GLint(c.clip.y), GLsizei(std::max(0.f, c.clip.z)), GLsizei(std::max(0.f, c.clip.w)));
        scissorBox = c.clip;
      }
    } else if (scissor) {
      glDisable(GL_SCISSOR_TEST);
      scissor = false;
    }
    // With an index buffer bound the pointer is a byte offset: index 300 starts at 1200.
    glDrawElements(GL_TRIANGLES, GLsizei(c.indexCount), GL_UNSIGNED_INT,
                   (void*)(std::uintptr_t(c.firstIndex) * sizeof(std::uint32_t)));
    ++d.counts.draws[kUi];
  }
  // Leaves the scissor and blending off and the depth test on, so the next pass or frame does not
  // inherit the UI's state.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glBindVertexArray(0);
  d.passDone(kSetup);
}

bool GlRenderDevice::readPixels(int& width, int& height, std::vector<std::uint8_t>& rgba) {
  // Before the first beginFrame there is no screen size to read by, so the outputs are left
  // untouched.
  if (!impl_->frameBegun) return false;
  width = int(impl_->screen.x);
  height = int(impl_->screen.y);
  if (width <= 0 || height <= 0) return false;
  rgba.assign(std::size_t(width) * height * 4, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL reads rows from the bottom; the image wants them from the top.
  std::vector<std::uint8_t> row(std::size_t(width) * 4);
  // Swaps rows from both ends towards the middle. With a height of 5, rows 0 and 4 and rows 1 and
  // 3 change places, and row 2 is already right.
  for (int y = 0; y < height / 2; ++y) {
    std::uint8_t* a = &rgba[std::size_t(y) * width * 4];
    std::uint8_t* b = &rgba[std::size_t(height - 1 - y) * width * 4];
    std::memcpy(row.data(), a, row.size());
    std::memcpy(a, b, row.size());
    std::memcpy(b, row.data(), row.size());
  }
  return glGetError() == GL_NO_ERROR;
}

}  // namespace engine
