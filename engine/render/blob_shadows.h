// Soft round shadows under figures, for the quality tier that draws no shadow map.
#pragma once

#include "engine/render/render_device.h"

namespace engine {

// Appends a blob shadow for every opaque capsule figure of `frame` that casts shadows, while the
// frame's light casts them: a soft dark disc drawn with `quad` (the unit quad facing -z) lying
// flat just above the figure's lowest point and a little wider than the figure, transparent and
// sorted just behind it. Its darkness follows the light's shadow strength.
void addBlobShadows(SceneFrame& frame, MeshId quad);

}  // namespace engine
