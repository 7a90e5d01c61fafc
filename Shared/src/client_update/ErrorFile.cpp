#include "Shared/src/client_update/ErrorFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Shared/src/client_update/LocalState.h"

namespace quorvan::update {

void write_error_file(const fs::path& executable_path, const Error& error) {
  const fs::path game_folder = executable_path.parent_path();
  if (game_folder.empty()) return;
  const fs::path folder = update_folder_of(game_folder);
  auto md = metadata_without_redirect(folder);
  if (!md || !*md || (*md)->type != EntryType::folder) return;
  const fs::path path = folder / "error.txt";
  auto file_md = metadata_without_redirect(path);
  if (!file_md) return;
  const std::string text = error.full_text() + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

}  // namespace quorvan::update
