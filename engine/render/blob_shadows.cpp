// Blob shadows under figures.
#include "engine/render/blob_shadows.h"

#include <algorithm>
#include <limits>

namespace engine {

namespace {
// The disc is dark out to a little over half its radius and fades to nothing at the rim, so it
// is made wider than the figure's footprint.
constexpr float kSpread = 1.35f;
constexpr float kSmallest = 0.25f;   // half-width of the disc under the thinnest figure
constexpr float kRoundness = 0.7f;   // the shorter axis is at least this share of the longer
constexpr float kLift = 0.03f;       // above the lowest point, clear of the ground it stands on
}  // namespace

void addBlobShadows(SceneFrame& frame, MeshId quad) {
  if (!frame.light.shadows) return;
  float alpha = std::clamp(frame.light.shadowStrength * 0.9f, 0.f, 0.7f);
  if (alpha <= 0) return;
  Color tint(frame.light.ambient.r * 0.25f, frame.light.ambient.g * 0.25f, frame.light.ambient.b * 0.3f, alpha);
  const std::size_t count = frame.items.size();
  for (std::size_t i = 0; i < count; ++i) {
    const DrawItem& figure = frame.items[i];
    if (figure.capsules.empty() || !figure.castShadows || figure.transparent) continue;
    Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const CapsuleInstance& c : figure.capsules)
      for (const Vec3& end : {c.a, c.b}) {
        lo = glm::min(lo, end - Vec3(c.radius));
        hi = glm::max(hi, end + Vec3(c.radius));
      }
    float hx = std::max(kSmallest, (hi.x - lo.x) * 0.5f), hz = std::max(kSmallest, (hi.z - lo.z) * 0.5f);
    float longer = std::max(hx, hz);
    hx = std::max(hx, longer * kRoundness) * kSpread;
    hz = std::max(hz, longer * kRoundness) * kSpread;
    DrawItem blob;
    blob.mesh = quad;
    // The quad's x along world x, its y along world z, its facing up.
    blob.model = Mat4(Vec4(2 * hx, 0, 0, 0), Vec4(0, 0, 2 * hz, 0), Vec4(0, -1, 0, 0),
                      Vec4((lo.x + hi.x) * 0.5f, lo.y + kLift, (lo.z + hi.z) * 0.5f, 1));
    blob.color = tint;
    blob.shading = Shading::particles;
    blob.castShadows = false;
    blob.receiveShadows = false;
    blob.transparent = true;
    blob.sortDepth = figure.sortDepth + 0.01f;
    frame.items.push_back(blob);
  }
}

}  // namespace engine
