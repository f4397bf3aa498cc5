// The quality tier follows the GL renderer's name: software rasterisers draw at low.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/render/gl_device.h"

using namespace engine;

TEST(RenderQuality, SoftwareRenderersDrawAtLowAndTheEnvironmentOverrides) {
  unsetenv("KM_RENDER_QUALITY");
  struct Case {
    const char* renderer;
    RenderQuality expected;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", RenderQuality::low},
      {"softpipe", RenderQuality::low},
      {"Software Rasterizer", RenderQuality::low},
      {"Google SwiftShader", RenderQuality::low},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", RenderQuality::high},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", RenderQuality::high},
      {"", RenderQuality::high},
  };
  for (const Case& c : cases) EXPECT_EQ(qualityForRenderer(c.renderer), c.expected) << c.renderer;
  setenv("KM_RENDER_QUALITY", "high", 1);
  EXPECT_EQ(qualityForRenderer("llvmpipe"), RenderQuality::high);
  setenv("KM_RENDER_QUALITY", "low", 1);
  EXPECT_EQ(qualityForRenderer("NVIDIA GeForce"), RenderQuality::low);
  setenv("KM_RENDER_QUALITY", "fancy", 1);  // not a tier: the renderer decides
  EXPECT_EQ(qualityForRenderer("NVIDIA GeForce"), RenderQuality::high);
  unsetenv("KM_RENDER_QUALITY");
}
