// Font files from the packs: arbitrary bytes as the interface's regular face, from which a font of some
// size and style is made and a row of characters of several scripts is drawn into its glyph atlas.
// The first byte chooses the file: 0 takes the rest as the whole file; any other value takes the rest as
// a change to a sound face installed with the client's fonts, so that short inputs reach past the
// headers (two bytes of length change, four of offset, then the bytes written there).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "render/tests/RecordingDevice.h"
#include "resource/TivorPackManager.h"
#include "ui/FontTexture.h"
#include "ui/tests/TextFiles.h"

namespace {

// A sound face with the input's change applied in place and taken back after the run, so that an input
// costs the bytes it changes rather than a copy of the whole file.
class CChangedFace {
 public:
  explicit CChangedFace(std::vector<uint8_t> sound) : m_sound(std::move(sound)), m_file(m_sound) {}
  // The file as the change leaves it: shorter, or longer by zeros, and with the bytes written at the
  // offset. The view lasts until Restore.
  std::pair<const uint8_t*, size_t> Apply(const uint8_t* bytes, size_t size) {
    if (size < 6 || m_sound.empty()) return {m_file.data(), m_file.size()};
    const int32_t delta = int16_t(bytes[0] | bytes[1] << 8);
    const size_t length = size_t(std::max<int64_t>(0, int64_t(m_sound.size()) + delta));
    if (length > m_file.size()) m_file.resize(length, 0);
    if (length == 0) return {m_file.data(), 0};
    m_at = (uint32_t(bytes[2]) | uint32_t(bytes[3]) << 8 | uint32_t(bytes[4]) << 16 | uint32_t(bytes[5]) << 24) %
           length;
    m_count = std::min(size - 6, length - m_at);
    std::memcpy(m_file.data() + m_at, bytes + 6, m_count);
    return {m_file.data(), length};
  }
  void Restore() {
    const size_t kept = std::min(m_at + m_count, m_sound.size());
    if (m_at < kept) std::memcpy(m_file.data() + m_at, m_sound.data() + m_at, kept - m_at);
    if (m_file.size() > m_sound.size()) m_file.resize(m_sound.size());
    m_at = m_count = 0;
  }

 private:
  const std::vector<uint8_t> m_sound;
  std::vector<uint8_t> m_file;
  size_t m_at = 0, m_count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static render_test::RecordingDevice device{64, 64, false};
  // The regular face is served from the input's bytes through the pack manager, as the packs serve it.
  static std::pair<const uint8_t*, size_t> served;
  static CTivorPackManager* packs =
      new CTivorPackManager([](const std::string& path, CMappedFileBlock* block) {
        if (path != kRegularFontFile) return false;
        if (block) block->AttachMemory(uint32_t(served.second), served.first);
        return true;
      });
  (void)packs;
  // The client's own faces: a compact one (CFF outlines) and a TrueType one.
  static CChangedFace* faces[2] = {
      new CChangedFace(ui_test::ReadDiskFile("/usr/share/fonts/opentype/inter/Inter-Medium.otf")),
      new CChangedFace(ui_test::ReadDiskFile(ui_test::kDejaVuSans))};
  const uint8_t mode = data[0];
  const uint8_t style = data[1];
  data += 2, size -= 2;
  CChangedFace& face = *faces[mode & 1];
  served = mode == 0 ? std::make_pair(data, size) : face.Apply(data, size);
  // Sizes of the interface's fonts, one with glyphs larger than an atlas page among them.
  static const uint32_t kSizes[] = {1, 9, 12, 14, 16, 24, 60, 512};
  {
    CGraphicFontTexture font;
    if (font.Create("Arial", kSizes[style & 7], style & 8, style & 16, style & 32, style & 64)) {
      static const char16_t kText[] = u"Ag ?\b\u00e9\u0416\u05d0\u0627\u0e01\u1100\uac00\u4e00\u3042\uff21\ufffd\uffff";
      for (const char16_t* p = kText; *p; ++p) font.GetCharacterInfo(65001, *p);
      font.GetCharacterInfo(949, u'A');
      font.GetTextWidth(65001, u"Wide text\nover two lines");
      font.UpdateTexture();
    }
  }
  if (mode != 0) face.Restore();
  quorvan::bgfx_ui::BeginFrame(64, 64, false, 0);
  quorvan::bgfx_ui::EndFrame();
  bgfx::recording::clearFrames();
  return 0;
}
