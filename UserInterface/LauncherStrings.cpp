#include "UserInterface/LauncherStrings.h"

#include <utility>

#include "Shared/src/lib/Utf8.h"

namespace launcher {

namespace {

const std::pair<int, const wchar_t*> kStrings[] = {
    {4001, L"Conferindo\natualizações"},
    {4002, L"Verificando\narquivos"},
    {4003, L"Baixando\natualização"},
    {4004, L"Preparando\no jogo"},
    {4005, L"Falha na\natualização"},
    {4006, L"O jogo precisa dos arquivos verificados para iniciar."},
    {4007, L"Tentar novamente"},
    {4008, L"Abra o Quorvan Games novamente para concluir a atualização."},
    {4015, L"O jogo abre ao concluir."},
    {4016, L"Minimizar"},
    {4017, L"Fechar"},
    {4018, L"%llu de %llu arquivos"},
    {4019, L"%llu %ls / %llu %ls"},
    {4020, L"%llu KB/s"},
    {4021, L"%llu,%llu MB/s"},
    {4022, L"Aguardando\nconexão"},
    {4023, L"O download será retomado automaticamente."},
};

}  // namespace

std::wstring LoadLauncherString(int id) {
  for (const auto& [number, text] : kStrings)
    if (number == id) return std::wstring(text).substr(0, 255);
  return {};
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wc : text) {
    auto c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    quorvan::update::append_utf8(out, c);
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    uint32_t c;
    size_t extra;
    uint32_t minimum;
    if (b < 0x80) {
      c = b, extra = 0, minimum = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3, minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + extra >= text.size()) return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
      const auto n = static_cast<uint8_t>(text[i + k]);
      if ((n & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (n & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace launcher
