// The software paths of the drawing front ends: the graph's own MEMIMG onto the draw
// target through the memory-image blitters and the rotation and triangle renderer.
#include <cmath>
#include <initializer_list>

#include "core/numbers.h"
#include "graphics/draw_front.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_record.h"
#include "softrender/memimg_draw.h"
#include "softrender/rotate_blit.h"

namespace quelt {

int SoftDrawGraphAtPoint(int32_t x, int32_t y, GraphRecord* graph, int32_t transparent) {
  MemImgBlit(DrawScreenMemImg, &graph->memImg, x, y, transparent, BlendImage);
  return 0;
}

int SoftDrawGraphInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, GraphRecord* graph,
                        int32_t transparent) {
  const IntRect rect{x1, y1, x2, y2};
  MemImgStretchBlit(DrawScreenMemImg, &graph->memImg, &rect, transparent, BlendImage);
  return 0;
}

int SoftDrawGraphRotated(float x, float y, double scale, double angle, GraphRecord* graph,
                         int32_t transparent, int32_t turn) {
  if (std::isnan(x) || std::isnan(y)) return 0;  // a centre without a place
  // Truncated in 64 bits: a centre past the int range keeps its place (and its side), where
  // a picture zoomed far enough still reaches back onto the screen.
  MemImgRotateBlit(DrawScreenMemImg, &graph->memImg, TruncateToInt62(x), TruncateToInt62(y),
                   static_cast<float>(angle), static_cast<float>(scale),
                   transparent, turn, BlendImage);
  return 0;
}

int SoftDrawGraphFourCorners(float x1, float y1, float x2, float y2, float x3, float y3,
                             float x4, float y4, GraphRecord* graph, int32_t transparent) {
  // A corner without a value has no place (held to the range it would land on 0).
  for (float v : {x1, y1, x2, y2, x3, y3, x4, y4}) {
    if (std::isnan(v)) return 0;
  }
  // Held to the int range, not sent to its bottom: a corner far to the right or below must
  // stay on its own side of the screen.
  const int32_t corners[8] = {TruncateToInt32(x1), TruncateToInt32(y1), TruncateToInt32(x2),
                              TruncateToInt32(y2), TruncateToInt32(x3), TruncateToInt32(y3),
                              TruncateToInt32(x4), TruncateToInt32(y4)};
  return SoftDrawGraphQuad(corners, graph, transparent);
}

// The quad's two triangles read one copy of a graph drawn into itself.
int SoftDrawGraphQuad(const int32_t p[8], GraphRecord* graph, int32_t transparent) {
  MemImgQuad(DrawScreenMemImg, &graph->memImg, p, transparent, BlendImage);
  return 0;
}

}  // namespace quelt
