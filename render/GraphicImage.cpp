/*
 * Holds images whose size is known at load time while the renderer texture is made later, on
 * demand. A texture comes from one of two places: an image source filled by CreateFromMemoryFile,
 * or a writable texture made by Create. GetUITexture picks between them and does the delayed
 * creation. CGraphicImage wraps this as a resource and adds the rectangle that tells which part is
 * shown.
 */
#include "render/GraphicImage.h"

#include "core/ErrorLog.h"
#include "core/MappedFileBlock.h"
#include "render/Renderer.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"

// ---- CGraphicTexture --------------------------------------------------------------------------------------

CGraphicTexture::~CGraphicTexture() = default;

void CGraphicTexture::Initialize() {
  m_empty = true;
  m_width = 0;
  m_height = 0;
}

void CGraphicTexture::Destroy() {
  // Drops this object's hold on both; a copy made by CopyFrom keeps its own hold on the image
  // source.
  m_uiTexture.reset();
  m_imageSource.reset();
  Initialize();
}

quorvan::bgfx_ui::TextureSlot& CGraphicTexture::GetUITexture() {
  // Without an image source the texture is the one Create made, or an empty slot.
  if (!m_imageSource) return m_uiTexture;
  quorvan::bgfx_ui::ImageSource& source = *m_imageSource;
  if (quorvan::bgfx_ui::IsDeviceCreated() && !source.creationAttempted) {
    // Set before the attempt, so a broken image is tried and logged once and not at each draw.
    // Before the device exists it stays false, and a later call can still succeed.
    source.creationAttempted = true;
    if (!source.bytes.empty()) {
      source.texture = quorvan::bgfx_ui::CreateTexture(source.bytes.data(), uint32_t(source.bytes.size()));
      // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
      std::vector<uint8_t>().swap(source.bytes);
    } else {
      CMappedFileBlock file;
      // The texture call takes a 32-bit size, so a larger file is refused instead of being cut
      // short by the cast.
      if (ReadFileThroughPacks(&file, source.fileName.c_str()) && file.GetSize() <= UINT32_MAX)
        source.texture = quorvan::bgfx_ui::CreateTexture(file.GetData(), uint32_t(file.GetSize()));
    }
    if (!source.texture) SysErrFormat("BGFX: unable to load UI image %s", source.fileName.c_str());
  }
  return source.texture;
}

// ---- CGraphicImageTexture ---------------------------------------------------------------------------------

bool CGraphicImageTexture::CreateFromMemoryFile(const char* fileName, const void* bytes, uint32_t size,
                                                bool keepBytes) {
  uint16_t width = 0, height = 0;
  // Reads just the dimensions. On failure the object keeps what it held before.
  if (!quorvan::bgfx_ui::GetImageSize(bytes, size, &width, &height)) return false;
  auto source = std::make_shared<quorvan::bgfx_ui::ImageSource>();
  source->fileName = fileName ? fileName : "";
  // Without kept bytes the file is read again by name at first use, so the name must still lead to
  // it then.
  if (keepBytes) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    source->bytes.assign(data, data + size);
  }
  m_imageSource = std::move(source);
  m_width = width;
  m_height = height;
  m_empty = false;
  return true;
}

bool CGraphicImageTexture::Create(uint32_t width, uint32_t height) {
  // The old content goes first, so a refused size leaves the texture empty. The limit of 65535
  // fits the 16-bit sizes passed on below.
  Destroy();
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return false;
  m_width = int32_t(width);
  m_height = int32_t(height);
  m_uiTexture = quorvan::bgfx_ui::CreateDynamicTexture(uint16_t(width), uint16_t(height));
  m_empty = !m_uiTexture;
  return m_uiTexture != nullptr;
}

void CGraphicImageTexture::CopyFrom(const CGraphicImageTexture& other) {
  m_width = other.m_width;
  m_height = other.m_height;
  // No pixels are copied. The image source is shared, so whichever copy draws first makes the
  // texture for both.
  m_uiTexture = other.m_uiTexture;
  m_imageSource = other.m_imageSource;
  m_empty = other.m_empty;
}

bool CGraphicImageTexture::Lock(void** pixels, uint32_t* pitch) {
  // Works on a texture made by Create; an image loaded from a file has its texture in the image
  // source, out of reach here.
  return m_uiTexture && m_uiTexture->Lock(pixels, pitch);
}

void CGraphicImageTexture::Unlock() {
  if (m_uiTexture) m_uiTexture->Update();
}

// ---- CGraphicImage ----------------------------------------------------------------------------------------

CGraphicImage::CGraphicImage(const char* fileName, bool allowDownload) : CResource(fileName, allowDownload) {}

CGraphicImage::~CGraphicImage() = default;

uint32_t CGraphicImage::Type() {
  static const uint32_t s_id = StringCRC32("CGraphicImage");
  return s_id;
}

bool CGraphicImage::OnLoad(uint32_t size, const void* data) {
  if (!data || size == 0) return false;
  if (!m_imageTexture.CreateFromMemoryFile(GetFileName(), data, size, IsDownloadAllowed())) {
    SysErrFormat("CGraphicImage::OnLoad: CreateFromMemoryFile: texture not found(%s)", GetFileName());
    return false;
  }
  // The whole image is shown; right and bottom are exclusive, so width is right - left.
  m_rect = {0, 0, m_imageTexture.GetWidth(), m_imageTexture.GetHeight()};
  return true;
}

void CGraphicImage::OnClear() {
  m_imageTexture.Destroy();
  m_rect = {};
}

bool CGraphicImage::OnIsEmpty() const { return m_imageTexture.IsEmpty(); }

bool CGraphicImage::OnIsType(uint32_t typeId) const { return typeId == Type() || MatchesType(typeId); }

CGraphicImage* GetResourceAsImage(const char* path) {
  CResourceManager* manager = CResourceManager::InstancePtr();
  CResource* resource = manager ? manager->GetResourcePointer(path) : nullptr;
  // The type check has to come before the static_cast, since a path may name another kind of
  // resource.
  if (!resource || !resource->CallOnIsType(CGraphicImage::Type())) return nullptr;
  return static_cast<CGraphicImage*>(resource);
}
