/*
 * Finds the launcher's Portuguese texts by number in a fixed table and encodes wide text as UTF-8.
 */
#include "UserInterface/LauncherStrings.h"

#include <utility>

#include "Shared/src/lib/Utf8.h"

namespace launcher {

namespace {

// Some entries are printf formats, so their placeholders fix the number, order and type of the
// arguments; in 4021 the comma is literal and the two parts of the figure are separate integers.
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
    {4024, L"O servidor de atualização está lento demais. Tente novamente mais tarde."},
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
    // Each wchar_t is taken as a whole code point; surrogates and values above 0x10FFFF have no
    // valid UTF-8 form and become U+FFFD, the replacement character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    quorvan::update::append_utf8(out, c);
  }
  return out;
}

}  // namespace launcher
