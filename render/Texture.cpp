/*
 * Builds bgfx textures from image bytes and carries pixel edits from CPU memory to the GPU once
 * per frame. Creation looks at the first four bytes to choose between passing the file on and
 * decoding it. For dynamic textures, a writer fills the memory from Lock and calls Update, which
 * only widens a dirty rectangle and queues the texture in a shared list. FlushTextureUpdates
 * empties that list through Upload, and DiscardTextureUpdates empties it without sending.
 */
#include "render/Texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bgfx/bimg.h"
#include "render/Renderer.h"

namespace quorvan::bgfx_ui {

namespace {

constexpr uint8_t kDdsMagic[4] = {'D', 'D', 'S', ' '};
constexpr uint64_t kClampUV = BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP;

uint32_t MaxTextureSize() {
  const bgfx::Caps* caps = bgfx::getCaps();
  // A limit of 0 makes FitsRenderer reject every size, so without caps no texture passes the size
  // checks.
  return caps ? caps->limits.maxTextureSize : 0;
}

bool FitsRenderer(uint32_t width, uint32_t height, uint32_t maxSize) {
  return width != 0 && height != 0 && width <= maxSize && height <= maxSize;
}

// Textures whose CPU copy changed since the last frame, in the order of their first change.
std::vector<Texture*>& PendingUploads() {
  // The list holds bare pointers and owns nothing. m_uploadPending mirrors membership, which keeps
  // a texture from being listed twice.
  static std::vector<Texture*> pending;
  return pending;
}

void FreeDecodedImage(void*, void* image) { bimg::imageFree(static_cast<bimg::ImageContainer*>(image)); }

bgfx::TextureHandle CreateFromDds(const uint8_t* bytes, uint32_t size, uint64_t flags, uint32_t maxSize,
                                  uint16_t* width, uint16_t* height) {
  bimg::ImageContainer header;
  if (!bimg::imageParse(header, bytes, size)) return BGFX_INVALID_HANDLE;
  bimg::ImageMip lastMip;
  // The mip count is tested before the last level is requested, because a count of 0 would turn
  // into level 255 in the uint8_t cast.
  if (header.m_cubeMap || header.m_depth >= 2 || header.m_numLayers != 1 ||
      !FitsRenderer(header.m_width, header.m_height, maxSize) || header.m_numMips < 1 ||
      !bimg::imageGetRawData(header, 0, uint8_t(header.m_numMips - 1), bytes, size, lastMip))
    return BGFX_INVALID_HANDLE;
  // The renderer gets its own copy, so the caller may release the file bytes as soon as this
  // returns.
  bgfx::TextureHandle handle = bgfx::createTexture(bgfx::copy(bytes, size), flags);
  if (bgfx::isValid(handle)) {
    *width = uint16_t(header.m_width);
    *height = uint16_t(header.m_height);
  }
  return handle;
}

bgfx::TextureHandle CreateFromDecoded(const uint8_t* bytes, uint32_t size, uint64_t flags, uint32_t maxSize,
                                      uint16_t* width, uint16_t* height) {
  // Static because the decoded image outlives this call: FreeDecodedImage returns its memory
  // later, when the renderer is done with it.
  static bx::DefaultAllocator allocator;
  bimg::ImageContainer* image = bimg::imageParse(&allocator, bytes, size, bimg::TextureFormat::RGBA8);
  if (!image) return BGFX_INVALID_HANDLE;
  // Computed in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32 bits and pass the size checks
  // below.
  const uint64_t pixelBytes = uint64_t(image->m_width) * image->m_height * 4;
  if (image->m_cubeMap || image->m_depth >= 2 || image->m_numLayers != 1 ||
      !FitsRenderer(image->m_width, image->m_height, maxSize) || !image->m_data ||
      pixelBytes >= (1ull << 32) || pixelBytes > image->m_size) {
    bimg::imageFree(image);
    return BGFX_INVALID_HANDLE;
  }
  // Read before the image is handed over, since the release callback may free it once the texture
  // call has the memory.
  const uint16_t w = uint16_t(image->m_width), h = uint16_t(image->m_height);
  // The decoded pixels go to the renderer as they are and are freed once uploaded.
  const bgfx::Memory* mem = bgfx::makeRef(image->m_data, uint32_t(pixelBytes), &FreeDecodedImage, image);
  bgfx::TextureHandle handle = bgfx::createTexture2D(w, h, false, 1, bgfx::TextureFormat::RGBA8, flags, mem);
  if (bgfx::isValid(handle)) {
    *width = w;
    *height = h;
  }
  return handle;
}

}  // namespace

Texture::Texture(bgfx::TextureHandle handle, uint16_t width, uint16_t height, CpuCopy cpuCopy)
    : m_handle(handle), m_cpuCopy(std::move(cpuCopy)), m_width(width), m_height(height) {}

Texture::~Texture() {
  // A listed pointer must go before the object does, or the next flush would call Upload on freed
  // memory. The flag guarantees that find succeeds.
  if (m_uploadPending) {
    std::vector<Texture*>& pending = PendingUploads();
    pending.erase(std::find(pending.begin(), pending.end(), this));
  }
  // After the renderer has shut down the handle means nothing any more.
  if (bgfx::isValid(m_handle) && IsDeviceCreated()) bgfx::destroy(m_handle);
}

// The texture keeps ownership of the memory, and writing to it marks nothing dirty: the change is
// sent only after an Update.
bool Texture::Lock(void** pixels, uint32_t* pitch) {
  if (!m_cpuCopy) return false;
  *pixels = m_cpuCopy.get();
  *pitch = uint32_t(m_width) * 4;
  return true;
}

void Texture::Update() { Update(0, 0, m_width, m_height); }

void Texture::Update(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  if (!bgfx::isValid(m_handle) || !m_cpuCopy || !IsDeviceCreated()) return;
  // The sum is clipped before it is narrowed: x 65000 plus width 1000 gives 66000, which would
  // become 464 in 16 bits.
  const uint16_t right = uint16_t(std::min<uint32_t>(uint32_t(x) + width, m_width));
  const uint16_t bottom = uint16_t(std::min<uint32_t>(uint32_t(y) + height, m_height));
  if (x >= right || y >= bottom) return;
  if (m_dirtyLeft >= m_dirtyRight) {
    m_dirtyLeft = x, m_dirtyTop = y, m_dirtyRight = right, m_dirtyBottom = bottom;
  } else {
    // Grows to the bounding box: 10 x 10 updates at (0, 0) and (50, 50) send one 60 x 60
    // rectangle, including the unchanged texels between them.
    m_dirtyLeft = std::min(m_dirtyLeft, x), m_dirtyTop = std::min(m_dirtyTop, y);
    m_dirtyRight = std::max(m_dirtyRight, right), m_dirtyBottom = std::max(m_dirtyBottom, bottom);
  }
  if (m_uploadPending) return;
  m_uploadPending = true;
  PendingUploads().push_back(this);
}

void Texture::Upload() {
  // The flag and rectangle are reset before the early return, so a skipped upload still leaves the
  // texture able to queue again.
  m_uploadPending = false;
  const uint32_t x = m_dirtyLeft, y = m_dirtyTop, width = m_dirtyRight - x, height = m_dirtyBottom - y;
  m_dirtyLeft = m_dirtyTop = m_dirtyRight = m_dirtyBottom = 0;
  if (!bgfx::isValid(m_handle) || !IsDeviceCreated() || width == 0 || height == 0) return;
  const size_t pitch = size_t(m_width) * 4;
  // With a 256-wide texture, x 10 and y 2 start at byte 2 * 1024 + 40 = 2088.
  const uint8_t* first = m_cpuCopy.get() + y * pitch + x * 4;
  const bgfx::Memory* mem = nullptr;
  // Clipping keeps the right edge within m_width, so a full width also means x is 0.
  if (width == m_width) {
    // Whole rows lie one after the other in the copy.
    mem = bgfx::copy(first, uint32_t(height * pitch));
  } else {
    // A narrower rectangle is packed row by row, because the update call is given no pitch and
    // expects rows without gaps.
    const size_t rowBytes = size_t(width) * 4;
    mem = bgfx::alloc(uint32_t(rowBytes * height));
    for (uint32_t row = 0; row < height; ++row)
      std::memcpy(mem->data + row * rowBytes, first + row * pitch, rowBytes);
  }
  bgfx::updateTexture2D(m_handle, 0, 0, uint16_t(x), uint16_t(y), uint16_t(width), uint16_t(height), mem);
}

void FlushTextureUpdates() {
  std::vector<Texture*> pending;
  // Swapping leaves the shared list empty before the uploads clear their flags, ready for the next
  // frame's updates.
  pending.swap(PendingUploads());
  for (Texture* texture : pending) texture->Upload();
}

void DiscardTextureUpdates() {
  for (Texture* texture : PendingUploads()) {
    // Were the flag left set, later Update calls would return before queueing and the texture
    // would never upload again.
    texture->m_uploadPending = false;
    texture->m_dirtyLeft = texture->m_dirtyTop = texture->m_dirtyRight = texture->m_dirtyBottom = 0;
  }
  PendingUploads().clear();
}

bgfx::TextureHandle CreateTextureFromMemory(const void* bytes, uint32_t size, uint64_t samplerFlags,
                                            uint16_t* width, uint16_t* height) {
  // The signature comparison below reads four bytes.
  if (!bytes || size < 4) return BGFX_INVALID_HANDLE;
  const uint32_t maxSize = MaxTextureSize();
  const auto* data = static_cast<const uint8_t*>(bytes);
  if (std::memcmp(data, kDdsMagic, 4) == 0)
    return CreateFromDds(data, size, samplerFlags, maxSize, width, height);
  return CreateFromDecoded(data, size, samplerFlags, maxSize, width, height);
}

bool GetImageSize(const void* bytes, uint32_t size, uint16_t* width, uint16_t* height) {
  if (!bytes || size < 4) return false;
  bimg::ImageContainer header;
  if (!bimg::imageParse(header, bytes, size)) return false;
  // The limits are those of the uint16_t results, not of the renderer, so a size reported here can
  // still be refused at creation.
  if (header.m_cubeMap || header.m_depth >= 2 || header.m_numLayers != 1 || header.m_width < 1 ||
      header.m_width > 65535 || header.m_height < 1 || header.m_height > 65535)
    return false;
  *width = uint16_t(header.m_width);
  *height = uint16_t(header.m_height);
  return true;
}

TextureSlot CreateTexture(const void* bytes, uint32_t size) {
  uint16_t width = 0, height = 0;
  bgfx::TextureHandle handle = CreateTextureFromMemory(bytes, size, kClampUV, &width, &height);
  if (!bgfx::isValid(handle)) return nullptr;
  // Made without a CPU copy, so Lock returns false and Update does nothing.
  return std::make_shared<Texture>(handle, width, height);
}

TextureSlot CreateDynamicTexture(uint16_t width, uint16_t height) {
  if (!IsDeviceCreated() || !FitsRenderer(width, height, MaxTextureSize())) return nullptr;
  bgfx::TextureHandle handle =
      bgfx::createTexture2D(width, height, false, 1, bgfx::TextureFormat::BGRA8, kClampUV, nullptr);
  if (!bgfx::isValid(handle)) return nullptr;
  // calloc takes pages the system hands out zeroed as they are, so a large copy is not written twice;
  // the renderer starts a texture made without data zeroed too, so the two agree from the start.
  Texture::CpuCopy cpuCopy(static_cast<uint8_t*>(std::calloc(size_t(width) * height, 4)));
  // No Texture owns the handle yet, so it has to be destroyed here by hand.
  if (!cpuCopy) {
    bgfx::destroy(handle);
    return nullptr;
  }
  return std::make_shared<Texture>(handle, width, height, std::move(cpuCopy));
}

uint16_t GetTextureHandle(const TextureSlot& slot) {
  // SubmitUIBatch draws an invalid handle with its white texture, so an empty slot shows plain
  // vertex colours.
  return slot ? slot->GetHandle().idx : bgfx::kInvalidHandle;
}

}  // namespace quorvan::bgfx_ui
