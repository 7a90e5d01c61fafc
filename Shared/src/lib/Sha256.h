#pragma once
// SHA-256 over memory and over files read in 64 KiB blocks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Shared/src/lib/Error.h"

namespace quorvan::update {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t size);
  // Lower-case hexadecimal digest; the object starts over afterwards.
  std::string finish_hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

std::string sha256_hex(const void* data, size_t size);

// Called between blocks while a file is hashed; returning false abandons the hash with "atualização
// cancelada", so that a stop request is honoured within one block even on a large file.
using StopCheck = std::function<bool()>;

// 64 lower-case hexadecimal digits, or "falha ao abrir <path>" with the system's reason, or a read error.
Result<std::string> sha256_file_hex(const std::filesystem::path& path, const StopCheck& keep_going = {});

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view s);

}  // namespace quorvan::update
