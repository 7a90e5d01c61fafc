/*
 * Rebuilds the triangles and lines of the interface view from a recorded frame, so that tests can
 * check positions. For each draw it first makes a list of vertex numbers, from the index buffer or
 * by counting up, then cuts that list into groups of two or three and reads each corner from the
 * vertex buffer. The results keep pointers to the recorded draws, which must outlive them.
 */
#include "UserInterface/client/tests/UiDraws.h"

#include <cstdint>
#include <cstring>

#include "render/Renderer.h"

namespace shelltest {

std::vector<SUiPrimitive> UiPrimitives(const bgfx::recording::Frame& frame) {
  std::vector<SUiPrimitive> primitives;
  const std::vector<const bgfx::recording::Draw*> draws = frame.drawsOf(quorvan::bgfx_ui::VIEW_UI);
  for (size_t d = 0; d < draws.size(); ++d) {
    const bgfx::recording::Draw& draw = *draws[d];
    const uint16_t stride = draw.layout.getStride();
    // The position is read as two floats at the start of a vertex, so a shorter stride cannot hold
    // one. Skipped draws still use up their number, so drawIndex can have gaps.
    if (draw.vertexSource != bgfx::recording::Source::Dynamic || stride < sizeof(float) * 2) continue;
    const std::vector<uint8_t> vertices =
        bgfx::recording::bufferData(bgfx::DynamicVertexBufferHandle{draw.vertexHandle});
    std::vector<uint32_t> order;
    if (draw.indexSource == bgfx::recording::Source::Dynamic) {
      const std::vector<uint8_t> indices =
          bgfx::recording::bufferData(bgfx::DynamicIndexBufferHandle{draw.indexHandle});
      for (uint32_t i = 0; i < draw.numIndices; ++i) {
        uint16_t index = 0;
        // With firstIndex 6 and i 2, the index is read at byte 16.
        const size_t offset = (size_t(draw.firstIndex) + i) * sizeof index;
        if (offset + sizeof index <= indices.size())
          std::memcpy(&index, indices.data() + offset, sizeof index);
        order.push_back(index);
      }
    } else {
      for (uint32_t i = 0; i < draw.numVertices; ++i) order.push_back(i);
    }
    SUiPrimitive primitive;
    primitive.draw = &draw;
    primitive.drawIndex = d;
    primitive.corners = (draw.state & BGFX_STATE_PT_MASK) == BGFX_STATE_PT_LINES ? 2 : 3;
    // An incomplete group at the end is dropped: seven indices give two triangles.
    for (size_t i = 0; i + primitive.corners <= order.size(); i += primitive.corners) {
      for (size_t k = 0; k < primitive.corners; ++k) {
        float xy[2] = {-2.0f, 2.0f};
        const uint32_t index = order[i + k];
        const size_t offset = (size_t(draw.startVertex) + index) * stride;
        if (index < draw.numVertices && offset + sizeof xy <= vertices.size())
          std::memcpy(xy, vertices.data() + offset, sizeof xy);
        primitive.x[k] = xy[0];
        primitive.y[k] = xy[1];
      }
      primitives.push_back(primitive);
    }
  }
  return primitives;
}

}  // namespace shelltest
