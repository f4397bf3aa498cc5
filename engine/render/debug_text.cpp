// Developer overlay text through stb_easy_font's quads.
#include "engine/render/debug_text.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <vector>

namespace engine {

namespace {
// Wraps text to a width, has stb_easy_font turn it into quads, and adds those to a UI batch over a
// dark backdrop. Widths are measured in font pixels and multiplied by the scale, and the font's
// downward y is flipped to the batch's upward y.
constexpr float kPad = 4;  // backdrop margin around the text, in font pixels

float widthOf(const std::string& line, float scale) {
  return float(stb_easy_font_width(const_cast<char*>(line.c_str()))) * scale;
}
}  // namespace

// Breaks only after ", " or at a newline, so a single piece wider than maxWidth stays whole and
// overflows.
std::string wrapDebugText(const std::string& text, float scale, float maxWidth) {
  std::string out, line;
  auto flush = [&] {
    if (!out.empty()) out += '\n';
    out += line;
    line.clear();
  };
  std::size_t at = 0;
  // The end position itself is visited too: text ending in ", " needs that last empty piece to
  // flush its pending line.
  while (at <= text.size()) {
    std::size_t newline = text.find('\n', at), comma = text.find(", ", at);
    bool byComma = comma != std::string::npos && (newline == std::string::npos || comma < newline);
    std::size_t end = byComma ? comma + 2 : std::min(newline, text.size());
    std::string piece = text.substr(at, end - at);
    if (!line.empty() && widthOf(line + piece, scale) > maxWidth) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      flush();
    }
    line += piece;
    if (!byComma) {
      flush();
      if (newline == std::string::npos) break;
      end = newline + 1;
    }
    at = end;
  }
  return out;
}

Vec2 appendDebugText(UiBatch& batch, const std::string& text, Vec2 topLeft, float scale, float maxWidth, Color color) {
  // The margins come off both sides first: 300 wide at scale 2 leaves 284 for text.
  std::string lines = wrapDebugText(text, scale, maxWidth - 2 * kPad * scale);
  // Quads of 4 vertices of 16 bytes each (x, y, z, rgba), y growing downwards from 0.
  std::vector<char> quads(lines.size() * 70 * 4 * 16 + 64);
  int count = stb_easy_font_print(0, 0, const_cast<char*>(lines.c_str()), nullptr, quads.data(), int(quads.size()));
  Vec2 size(float(stb_easy_font_width(const_cast<char*>(lines.c_str()))) * scale + 2 * kPad * scale,
            float(stb_easy_font_height(const_cast<char*>(lines.c_str()))) * scale + 2 * kPad * scale);
  batch.addQuad(Vec2(topLeft.x, topLeft.y - size.y), Vec2(topLeft.x + size.x, topLeft.y), Vec2(0), Vec2(1),
                Color(0, 0, 0, 0.6f), 0);
  auto place = [&](const char* v) {
    const float* p = reinterpret_cast<const float*>(v);
    // At scale 2 from (10, 100), font point (3, 5) lands at (24, 82).
    return Vec2(topLeft.x + (p[0] + kPad) * scale, topLeft.y - (p[1] + kPad) * scale);
  };
  for (int q = 0; q < count; ++q) {
    const char* v = quads.data() + std::size_t(q) * 64;
    // The third vertex starts at byte 32. Flipping y puts the first corner above it, so min and
    // max restore the order addQuad is given for the backdrop.
    Vec2 a = place(v), c = place(v + 32);  // opposite corners
    batch.addQuad(glm::min(a, c), glm::max(a, c), Vec2(0), Vec2(1), color, 0);
  }
  return size;
}

}  // namespace engine
