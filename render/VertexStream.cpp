/*
 * Serves vertex space for one frame at a time, so an Allocation must not be used after the next
 * BeginFrame. Allocate hands back memory to fill and Bind later points a draw at the same range.
 * BeginFrame rewinds the pool before the first request, and EndFrame uploads the filled part of
 * each pooled buffer, so writes must be finished by then.
 */
#include "render/VertexStream.h"

#include <algorithm>
#include <new>

void* VertexStream::Allocate(uint32_t count, Allocation& allocation, uint32_t reserveBytes) {
  const uint32_t stride = m_layout->getStride();
  if (count == 0 || stride == 0 || count > UINT32_MAX / stride) return nullptr;
  const uint32_t available = bgfx::getAvailTransientVertexBuffer(UINT32_MAX / stride, *m_layout);
  // Dividing the reserve by the stride compares vertices with vertices: 2 MiB at 32 bytes keeps
  // 65536 vertices free.
  if (available >= count && available - count >= reserveBytes / stride) {
    allocation.pooled = BGFX_INVALID_HANDLE;
    bgfx::allocTransientVertexBuffer(&allocation.transient, count, *m_layout);
    allocation.startVertex = 0;
    allocation.count = count;
    return allocation.transient.data;
  }
  PooledBuffer* buffer = FindBuffer(count);
  if (!buffer) return nullptr;
  allocation.pooled = buffer->handle;
  allocation.startVertex = buffer->used;
  allocation.count = count;
  buffer->used += count;
  return buffer->cpuCopy.get() + size_t(stride) * allocation.startVertex;
}

void VertexStream::Bind(const Allocation& allocation) const {
  if (!bgfx::isValid(allocation.pooled))
    bgfx::setVertexBuffer(0, &allocation.transient);
  else
    bgfx::setVertexBuffer(0, allocation.pooled, allocation.startVertex, allocation.count);
}

VertexStream::PooledBuffer* VertexStream::FindBuffer(uint32_t count) {
  for (uint64_t i = m_firstCandidate; i < m_buffers.size(); ++i) {
    PooledBuffer& b = *m_buffers[i];
    if (b.capacity - b.used >= count) return &b;
    // A buffer too full for one large request is also closed to smaller ones until BeginFrame,
    // which keeps the search short.
    ++m_firstCandidate;  // passed over: later searches of this frame skip it
  }
  const uint32_t stride = m_layout->getStride();
  auto buffer = std::make_unique<PooledBuffer>();
  buffer->capacity = std::max(count, kMinPooledVertices);
  buffer->cpuCopy.reset(new (std::nothrow) uint8_t[size_t(buffer->capacity) * stride]);
  if (!buffer->cpuCopy) return nullptr;
  buffer->handle = bgfx::createDynamicVertexBuffer(buffer->capacity, *m_layout, BGFX_BUFFER_NONE);
  if (!bgfx::isValid(buffer->handle)) return nullptr;
  m_buffers.push_back(std::move(buffer));
  return m_buffers.back().get();
}

void VertexStream::BeginFrame() {
  for (auto& b : m_buffers) {
    b->idleFrames = b->used > 0 ? 0 : b->idleFrames + 1;
    b->used = 0;
  }
  // Only the tail is released, so an idle buffer stays while a later one is still in use.
  while (!m_buffers.empty() && m_buffers.back()->idleFrames >= kIdleFramesBeforeRelease) {
    bgfx::destroy(m_buffers.back()->handle);
    m_buffers.pop_back();
  }
  m_firstCandidate = 0;
}

void VertexStream::EndFrame() {
  const uint32_t stride = m_layout->getStride();
  // Only the used vertices are copied, not the whole capacity.
  for (auto& b : m_buffers)
    if (b->used > 0) bgfx::update(b->handle, 0, bgfx::copy(b->cpuCopy.get(), b->used * stride));
}

void VertexStream::Release() {
  for (auto& b : m_buffers)
    if (bgfx::isValid(b->handle)) bgfx::destroy(b->handle);
  m_buffers.clear();
  m_firstCandidate = 0;
}
