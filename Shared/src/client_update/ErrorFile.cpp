#include "Shared/src/client_update/ErrorFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Shared/src/client_update/LocalState.h"
#include "platform/os/EscapedText.h"

namespace quorvan::update {
namespace {

constexpr size_t kMessageLength = 1024;

// Drops a UTF-8 sequence the cut left without its end.
void drop_cut_sequence(std::string& text) {
  size_t start = text.size();
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
    --start;
  if (start == 0) return;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > text.size() - (start - 1)) text.resize(start - 1);
}

// The chain as the file keeps it. Its messages may hold a server's own words (a status's reason phrase):
// each is cut to its length and its control characters are escaped, so that the file stays one line of
// the program's own that no carriage return or terminal escape can overwrite.
std::string error_file_text(const Error& error) {
  std::string text;
  for (size_t i = 0; i < error.chain().size(); ++i) {
    if (i) text += ": ";
    std::string message;
    if (!os::AppendEscaped(message, error.chain()[i], kMessageLength, false)) {
      drop_cut_sequence(message);
      message += "...";
    }
    text += message;
  }
  return text;
}

}  // namespace

void write_error_file(const fs::path& executable_path, const Error& error) {
  const fs::path game_folder = executable_path.parent_path();
  if (game_folder.empty()) return;
  const fs::path folder = update_folder_of(game_folder);
  auto md = metadata_without_redirect(folder);
  if (!md || !*md || (*md)->type != EntryType::folder) return;
  const fs::path path = folder / "error.txt";
  auto file_md = metadata_without_redirect(path);
  if (!file_md) return;
  const std::string text = error_file_text(error) + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

}  // namespace quorvan::update
