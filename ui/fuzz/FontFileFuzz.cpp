// Font files from the packs: arbitrary bytes as the interface's regular face, from which a font of some
// size and style is made and a row of characters of several scripts is drawn into its glyph atlas.
// The first byte chooses the file: 0 takes the rest as the whole file; any other value takes the rest as
// a change to a sound face installed with the client's fonts, so that short inputs reach past the
// headers (two bytes of length change, four of offset, then the bytes written there).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/tests/RecordingDevice.h"
#include "ui/FontTexture.h"
#include "ui/tests/TextFiles.h"

namespace {

std::vector<uint8_t> Changed(const std::vector<uint8_t>& sound, const uint8_t* bytes, size_t size) {
  if (size < 6 || sound.empty()) return sound;
  const int32_t delta = int16_t(bytes[0] | bytes[1] << 8);
  std::vector<uint8_t> file = sound;
  file.resize(size_t(std::max<int64_t>(0, int64_t(sound.size()) + delta)));
  if (file.empty()) return file;
  const size_t at =
      (uint32_t(bytes[2]) | uint32_t(bytes[3]) << 8 | uint32_t(bytes[4]) << 16 | uint32_t(bytes[5]) << 24) %
      file.size();
  for (size_t i = 6; i < size && at + i - 6 < file.size(); ++i) file[at + i - 6] = bytes[i];
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static render_test::RecordingDevice device{64, 64, false};
  static ui_test::CTextFiles* files = new ui_test::CTextFiles(false);
  // The pack's own faces: a compact one (CFF outlines) and a TrueType one.
  static const std::vector<uint8_t> faces[2] = {
      ui_test::ReadDiskFile("/usr/share/fonts/opentype/inter/Inter-Medium.otf"),
      ui_test::ReadDiskFile(ui_test::kDejaVuSans)};
  const uint8_t mode = data[0];
  const uint8_t style = data[1];
  data += 2, size -= 2;
  files->files[kRegularFontFile] =
      mode == 0 ? std::vector<uint8_t>(data, data + size) : Changed(faces[mode & 1], data, size);
  static const uint32_t kSizes[] = {1, 9, 12, 16, 40, 120, 300, 512};
  {
    CGraphicFontTexture font;
    if (font.Create("Arial", kSizes[style & 7], style & 8, style & 16, style & 32, style & 64)) {
      static const char16_t kText[] = u"Ag ?\b\u00e9\u0416\u05d0\u0627\u0e01\u1100\uac00\u4e00\u3042\uff21\ufffd\uffff";
      for (uint32_t codePage : {65001u, 949u})
        for (const char16_t* p = kText; *p; ++p) font.GetCharacterInfo(codePage, *p);
      font.GetTextWidth(65001, u"Wide text\nover two lines");
      font.UpdateTexture();
    }
  }
  quorvan::bgfx_ui::BeginFrame(64, 64, false, 0);
  quorvan::bgfx_ui::EndFrame();
  bgfx::recording::clearFrames();
  return 0;
}
