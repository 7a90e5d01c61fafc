#pragma once
// Space for vertices built on the CPU each frame: first from the renderer's transient buffer, then, when
// that runs short, from a pool of dynamic buffers with CPU copies, uploaded once at the end of the frame
// and dropped after a long idle spell.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bgfx/bgfx.h"

class VertexStream {
 public:
  static constexpr uint32_t kMinPooledVertices = 65536;
  static constexpr uint32_t kIdleFramesBeforeRelease = 240;

  struct Allocation {
    bgfx::TransientVertexBuffer transient{};
    bgfx::DynamicVertexBufferHandle pooled = BGFX_INVALID_HANDLE;  // invalid: the transient buffer
    uint32_t startVertex = 0;
    uint32_t count = 0;
  };

  struct PooledBuffer {
    bgfx::DynamicVertexBufferHandle handle = BGFX_INVALID_HANDLE;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t idleFrames = 0;
    std::unique_ptr<uint8_t[]> cpuCopy;
  };

  explicit VertexStream(const bgfx::VertexLayout* layout) : m_layout(layout) {}
  ~VertexStream() = default;
  VertexStream(const VertexStream&) = delete;
  VertexStream& operator=(const VertexStream&) = delete;

  // Room for count vertices, with reserveBytes left free in the transient buffer; null when none.
  void* Allocate(uint32_t count, Allocation& allocation, uint32_t reserveBytes);
  void Bind(const Allocation& allocation) const;
  void BeginFrame();
  void EndFrame();
  PooledBuffer* FindBuffer(uint32_t count);
  void Release();

  size_t GetPooledBufferCount() const { return m_buffers.size(); }
  const PooledBuffer& GetPooledBuffer(size_t i) const { return *m_buffers[i]; }

 private:
  const bgfx::VertexLayout* m_layout;
  std::vector<std::unique_ptr<PooledBuffer>> m_buffers;
  uint64_t m_firstCandidate = 0;
};
