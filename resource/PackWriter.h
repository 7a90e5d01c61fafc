#pragma once
// Builds ".qvp" pack archives: the header, every entry encrypted under its own nonce with its name as
// associated data (optionally LZ4-packed first), and the encrypted index after the bodies.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

enum class EPackCompression {
  Store,  // every entry stored as it is
  Lz4,    // every non-empty entry LZ4-packed
  Auto,   // LZ4 where it makes the entry smaller
};

class CQuorvanPackWriter {
 public:
  // Adds an entry from memory. The name is normalised as the pack manager looks paths up. False for an
  // empty name, one longer than 65535 bytes, a name already added, or more than 0xFFFFFFFF bytes.
  bool AddBytes(const std::string& name, std::vector<unsigned char> bytes, EPackCompression compression);
  // Adds an entry whose bytes are read from a disk file when the archive is written.
  bool AddDiskFile(const std::string& name, const std::string& diskPath, EPackCompression compression);
  // Adds every regular file under the folder, named by its path relative to the folder.
  bool AddFolder(const std::string& folder, EPackCompression compression, std::string* error = nullptr);

  size_t GetEntryCount() const { return m_inputs.size(); }

  // Writes the archive with the given 32-byte master key. The key-derivation label and the index suffix
  // come from the key settings. A disk entry that is the output file itself (an archive written into the
  // folder it packs) is left out.
  bool WriteFile(const std::string& path, const unsigned char* masterKey, std::string* error = nullptr) const;
  bool WriteToBuffer(std::vector<unsigned char>& out, const unsigned char* masterKey,
                     std::string* error = nullptr) const;

 private:
  struct SInput {
    std::string name;
    std::vector<unsigned char> bytes;
    std::string diskPath;
    EPackCompression compression = EPackCompression::Store;
  };
  bool AddInput(SInput input);
  // `output`, when given, is the file being written: disk entries naming it are left out.
  template <class Sink>
  bool WriteTo(Sink& sink, const unsigned char* masterKey, std::string* error,
               const std::string* output = nullptr) const;

  std::vector<SInput> m_inputs;
  std::unordered_set<std::string> m_names;
};
