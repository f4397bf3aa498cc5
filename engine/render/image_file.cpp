// PNG writing and image reading over stb.
#include "engine/render/image_file.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace engine {

bool writePng(const std::string& path, const Image& image) {
  // A buffer shorter than the size claims is refused, since stb would read past its end.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < std::size_t(image.width) * image.height * 4)
    return false;
  return stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
}

bool readImage(const std::string& path, Image& image) {
  image = Image{};
  int n = 0;
  // The final 4 makes stb convert every file to RGBA, whatever channel count it reports in n, so
  // the copy below relies on four bytes a pixel.
  unsigned char* p = stbi_load(path.c_str(), &image.width, &image.height, &n, 4);
  if (!p) {
    image.width = image.height = 0;
    return false;
  }
  image.rgba.assign(p, p + std::size_t(image.width) * image.height * 4);
  stbi_image_free(p);
  return true;
}

}  // namespace engine
