#include "Shared/src/lib/Base64.h"

#include <sodium.h>

namespace quorvan::update {

Result<std::vector<uint8_t>> base64_decode_strict(std::string_view text) {
  if (sodium_init() < 0) return Error("falha ao iniciar a biblioteca criptográfica");
  if (text.size() % 4 != 0) return Error("comprimento de Base64 inválido");
  // An empty text decodes to nothing; the decoder must not be handed an empty (null) output buffer.
  if (text.empty()) return std::vector<uint8_t>{};
  std::vector<uint8_t> out(text.size() / 4 * 3);
  size_t written = 0;
  const char* end = nullptr;
  // The original variant demands padding; the decoder also refuses non-zero leftover bits. Reading the
  // end position ourselves makes any character it did not consume an error.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Error("Base64 inválido");
  }
  out.resize(written);
  return out;
}

std::string base64_encode(const uint8_t* data, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace quorvan::update
