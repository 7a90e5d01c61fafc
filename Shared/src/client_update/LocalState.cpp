#include "Shared/src/client_update/LocalState.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <vector>

namespace quorvan::update {
namespace {

std::atomic<DiskStepHook> g_disk_step_hook{nullptr};

bool is_not_found(int e) { return e == ENOENT || e == ENOTDIR; }

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Error removal_error(const fs::path& path, int e) { return Error("falha ao remover " + path.string(), Error::System(e)); }

// Reads a local manifest's bytes; nothing when the file is not a readable manifest at all (a link, a
// folder, too large), an error when reading fails. The bytes go straight into one buffer of the size
// measured: a large manifest is neither copied nor moved as it is read.
Result<std::optional<std::string>> read_local_manifest_bytes(const fs::path& path, const Metadata& md) {
  if (md.type != EntryType::file || md.size > kLocalManifestLimit) return std::optional<std::string>();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ELOOP) return std::optional<std::string>();
    return Error("falha ao abrir " + path.string(), Error::System(errno));
  }
  // One byte more than measured, so that a file that grew since shows as such.
  std::string bytes(static_cast<size_t>(md.size) + 1, '\0');
  size_t filled = 0;
  while (filled <= kLocalManifestLimit) {
    if (filled == bytes.size()) bytes.resize(std::min<size_t>(bytes.size() * 2, kLocalManifestLimit + 1));
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Error("falha ao ler " + path.string(), Error::System(e));
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  // "manifesto local excede o tamanho permitido": the file grew past the limit after it was measured.
  if (filled > kLocalManifestLimit) return std::optional<std::string>();
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

// True when the file holds exactly `expected`, read through a small buffer: a stored manifest that is
// the one already in memory is recognised without a second copy of it.
bool file_holds(const fs::path& path, const Metadata& md, std::string_view expected) {
  if (md.type != EntryType::file || md.size != expected.size()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[65536];
  size_t at = 0;
  bool same = true;
  while (same) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && at == expected.size();
      break;
    }
    same = static_cast<size_t>(n) <= expected.size() - at &&
           std::memcmp(buffer, expected.data() + at, static_cast<size_t>(n)) == 0;
    at += static_cast<size_t>(n);
  }
  ::close(fd);
  return same;
}

}  // namespace

Result<std::vector<std::string>> list_folder(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Error("falha ao listar " + folder.string(), Error::System(errno));
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int e = errno;
  ::closedir(dir);
  if (e) return Error("falha ao listar " + folder.string(), Error::System(e));
  return names;
}

void set_disk_step_hook(DiskStepHook hook) { g_disk_step_hook = hook; }
void disk_step(const char* step) {
  if (DiskStepHook hook = g_disk_step_hook.load()) hook(step);
}

fs::path update_folder_of(const fs::path& game_folder) { return game_folder / kUpdateFolderName; }

Status write_all(int fd, const char* data, size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("falha ao gravar " + path.string(), Error::System(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status sync_and_close(int fd, const fs::path& path) {
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  const bool closed = ::close(fd) == 0;
  if (!synced) return Error("falha ao gravar " + path.string(), Error::System(sync_error));
  if (!closed) return Error("falha ao gravar " + path.string(), Error::System(errno));
  return {};
}

Status remove_entries(const fs::path& folder, const std::function<bool(const std::string&)>& which) {
  auto names = list_folder(folder);
  if (!names) return names.error();
  for (const auto& name : *names)
    if (which(name))
      if (auto s = remove_path(folder / name); !s) return s;
  return {};
}


fs::path with_extension(const fs::path& path, std::string_view extension) {
  fs::path out = path;
  out.replace_extension(std::string(".") + std::string(extension));
  return out;
}

UpdateLock::~UpdateLock() {
  if (m_fd >= 0) ::close(m_fd);
}

Result<std::optional<Metadata>> metadata_without_redirect(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (is_not_found(errno)) return std::optional<Metadata>();
    return Error("falha ao ler metadados de " + path.string(), Error::System(errno));
  }
  if (S_ISLNK(st.st_mode)) return Error("caminho redirecionado: " + path.string());
  Metadata md;
  md.type = S_ISDIR(st.st_mode) ? EntryType::folder : S_ISREG(st.st_mode) ? EntryType::file : EntryType::other;
  md.size = static_cast<uint64_t>(st.st_size);
  return std::optional<Metadata>(md);
}

Status remove_path(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a path that is not there counts as already removed; any other failure is reported.
    if (is_not_found(errno)) return {};
    return removal_error(path, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    auto names = list_folder(path);
    if (!names) return names.error();
    for (const auto& name : *names)
      if (auto s = remove_path(path / name); !s) return s;
    if (::rmdir(path.c_str()) != 0 && !is_not_found(errno)) return removal_error(path, errno);
  } else if (::unlink(path.c_str()) != 0 && !is_not_found(errno)) {
    // A link is unlinked itself, whatever it points at.
    return removal_error(path, errno);
  }
  disk_step("remove");
  return {};
}

Status ensure_real_directory(const fs::path& path) { return ensure_real_directory(path, nullptr); }

Status ensure_real_directory(const fs::path& path, bool* changed) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    if (changed) *changed = true;
    if (::unlink(path.c_str()) != 0 && !is_not_found(errno)) return removal_error(path, errno);
    disk_step("remove");
  } else if (!is_not_found(errno)) {
    return Error("falha ao ler metadados de " + path.string(), Error::System(errno));
  }
  if (changed) *changed = true;
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    return Error("falha ao criar a pasta " + path.string(), Error::System(errno));
  disk_step("mkdir");
  return {};
}

Status rename_replacing(const fs::path& source, const fs::path& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) {
    int e = errno;
    if (e != EISDIR && e != ENOTEMPTY && e != EEXIST)
      return Error("falha ao renomear " + source.string() + " para " + target.string(), Error::System(e));
    // rename() replaces files and links by itself, so what is in the way here is a folder. An empty one
    // is taken away; a folder with content is somebody's data and is never deleted for a file.
    auto names = list_folder(target);
    if (!names) return names.error();
    if (!names->empty()) return Error("pasta com conteúdo no lugar de " + target.string());
    if (::rmdir(target.c_str()) != 0 && !is_not_found(errno)) return removal_error(target, errno);
    if (::rename(source.c_str(), target.c_str()) != 0)
      return Error("falha ao renomear " + source.string() + " para " + target.string(), Error::System(errno));
  }
  sync_folder(target.parent_path());
  disk_step("rename");
  return {};
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (auto s = remove_path(target); !s) return s;
  }
  fs::path temp = with_extension(target, "new");
  if (auto s = remove_path(temp); !s) return s;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Error("falha ao criar " + temp.string(), Error::System(errno));
  if (auto s = write_all(fd, bytes.data(), bytes.size(), temp); !s) {
    ::close(fd);
    return s;
  }
  if (auto s = sync_and_close(fd, temp); !s) return s;
  disk_step("write");
  return rename_replacing(temp, target);
}

Result<fs::path> resolve_local_path(const fs::path& game_folder, std::string_view manifest_path,
                                    bool create_folders, bool* changed) {
  const std::string lower = ascii_lower(manifest_path);
  fs::path current = game_folder;
  size_t start = 0;
  for (size_t slash = lower.find('/'); slash != std::string::npos; slash = lower.find('/', start)) {
    current /= lower.substr(start, slash - start);
    start = slash + 1;
    if (create_folders) {
      if (auto s = ensure_real_directory(current, changed); !s) return s.error();
    } else {
      auto md = metadata_without_redirect(current);
      if (!md) return md.error();
      if (!*md) return game_folder / lower;
    }
  }
  current /= lower.substr(start);
  struct stat st;
  if (::lstat(current.c_str(), &st) != 0 && !is_not_found(errno))
    return Error("falha ao ler metadados de " + current.string(), Error::System(errno));
  return current;
}

Status remove_temp_files(const fs::path& update_folder) {
  for (const char* name : {"error.txt", "download.gz", "download.id", "game.download.gz", "game.download.id"}) {
    fs::path path = update_folder / name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (auto s = remove_path(path); !s) return s;
  }
  return {};
}

Result<UpdateLock> acquire_update_lock(const fs::path& game_folder) {
  fs::path folder = update_folder_of(game_folder);
  if (auto s = ensure_real_directory(folder); !s) return s.error();
  fs::path lock_path = folder / "lock";
  struct stat st;
  if (::lstat(lock_path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
    if (auto s = remove_path(lock_path); !s) return s.error();
  }
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Error("falha ao abrir " + lock_path.string(), Error::System(errno));
  // flock belongs to the open file, so a second acquisition fails even inside the same process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    return Error("já existe uma atualização em andamento", Error::System(e));
  }
  return UpdateLock(folder, fd);
}

Result<std::optional<StoredManifest>> load_local_manifest(const fs::path& update_folder,
                                                          std::string_view name,
                                                          std::string_view public_key_text,
                                                          const StoredManifest* decoded,
                                                          bool* same_as_decoded) {
  const fs::path path = update_folder / std::string(name);
  std::optional<std::string> bytes;
  auto md = metadata_without_redirect(path);
  if (md) {
    if (!*md) return std::optional<StoredManifest>();
    if (same_as_decoded && decoded && file_holds(path, **md, decoded->bytes)) {
      *same_as_decoded = true;
      return std::optional<StoredManifest>();
    }
    auto read = read_local_manifest_bytes(path, **md);
    // A read that fails says nothing about the content: report it and keep every staged file.
    if (!read) return read.error();
    bytes = std::move(*read);
  } else {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return md.error();
  }
  if (bytes) {
    auto manifest = decode_signed_manifest(*bytes, public_key_text, decoded);
    if (manifest) return std::optional<StoredManifest>(StoredManifest{std::move(*manifest), std::move(*bytes)});
  }
  // An invalid local manifest: start over from an empty update folder, keeping only the lock and the
  // version floor, which still refuses an older release.
  if (auto s = remove_entries(update_folder,
                              [](const std::string& name) { return name != "lock" && name != "version_floor"; });
      !s)
    return s.error();
  return std::optional<StoredManifest>();
}

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
// Reading leaves the access time alone where the system lets us (the files are the user's own); once
// refused, every later file is opened plainly.
std::atomic<bool> g_noatime_refused{false};

int open_for_reading(int folder_fd, const char* name) {
  if (!g_noatime_refused.load(std::memory_order_relaxed)) {
    const int fd = ::openat(folder_fd, name, kReadFlags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    g_noatime_refused.store(true, std::memory_order_relaxed);
  }
  return ::openat(folder_fd, name, kReadFlags);
}

}  // namespace

Result<bool> file_matches_entry_at(int folder_fd, const char* name, const PatchFile& entry,
                                   const StopCheck& keep_going, const std::function<fs::path()>& path_of) {
  // Opened without following a link and without waiting on a pipe, then looked at through the open file:
  // one look-up per file, which counts when thousands of small files are checked on every start.
  const int fd = open_for_reading(folder_fd, name);
  if (fd < 0) {
    const int e = errno;
    struct stat st;
    // Missing, a link, or not a regular file of the entry's size: simply not the file. One that is all
    // of that and still cannot be opened is an error.
    if (e == ENOENT || e == ENOTDIR || e == ELOOP || ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != entry.size)
      return false;
    return Error("falha ao abrir " + path_of().string(), Error::System(e));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != entry.size) {
    ::close(fd);
    return false;
  }
  Sha256Digest digest;
  const FdDigest hashed = sha256_fd_blocks(fd, digest, keep_going, entry.size);
  ::close(fd);
  if (hashed.stop == FdDigest::Stop::cancelled) return Error::Cancelled();
  if (hashed.stop == FdDigest::Stop::read_failed)
    return Error("falha ao ler " + path_of().string(), Error::System(hashed.error));
  return hashed.bytes == entry.size && digest_equals_hex(digest, entry.sha256);
}

Result<bool> file_matches_entry(const fs::path& path, const PatchFile& entry, const StopCheck& keep_going) {
  return file_matches_entry_at(AT_FDCWD, path.c_str(), entry, keep_going, [&] { return path; });
}

}  // namespace quorvan::update
