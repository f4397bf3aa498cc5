// PNG writing for UI tools, kept apart: the render layer's image record shares its name with
// the UI image component.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/image_file.h"

namespace StandardAssets {

bool writeUiPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  engine::Image image;
  image.width = width;
  image.height = height;
  image.rgba = rgba;
  return engine::writePng(path, image);
}

}  // namespace StandardAssets
