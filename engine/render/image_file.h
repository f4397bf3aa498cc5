// PNG files: writing frames and reading them back (screenshots and their tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top
};

bool writePng(const std::string& path, const Image& image);
// False (and an empty image) when the file is missing or not an image.
bool readImage(const std::string& path, Image& image);

}  // namespace engine
