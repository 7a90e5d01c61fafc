#include "Shared/src/client_update/Check.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/src/client_update/Download.h"
#include "Shared/src/client_update/Install.h"
#include "Shared/src/client_update/LocalState.h"
#include "Shared/src/client_update/VerifyAhead.h"

namespace quorvan::update {
namespace {

// `same_as_decoded`, when given, is set for a document of exactly `decoded`'s bytes, which is then
// neither decoded nor copied: the result is empty and the caller takes `decoded` itself.
// `answered` tells whether the server answered the request.
Result<StoredManifest> manifest_attempt(HttpClient& client, const std::string& base_url,
                                        std::string_view public_key_text, ProgressReporter& reporter,
                                        const StoredManifest* decoded, bool* same_as_decoded,
                                        std::optional<std::chrono::milliseconds> deadline, bool& answered) {
  auto response =
      client.send_request(base_url + "/client/manifest.json", std::nullopt, reporter.still_going(), deadline);
  answered = bool(response);
  if (!response) return response.error();
  HttpResponse& r = **response;
  const int status = r.status();
  if (status >= 400 && status <= 599) return Error("falha ao obter o manifesto", Error::HttpStatus(status, r.reason()));
  if (status != 200) return Error("resposta de manifesto inesperada: " + r.status_text());
  const Error too_large("manifesto excede o tamanho permitido",
                        Error("mais de " + std::to_string(kRemoteManifestLimit) + " bytes"));
  // An announced length past the limit is refused before any of the body is read.
  auto length = r.content_length();
  if (length && *length > kRemoteManifestLimit) return too_large;
  std::string bytes;
  // An announced length is room taken at once: a large manifest is not moved as it arrives.
  if (length) bytes.reserve(static_cast<size_t>(*length));
  char buffer[65536];
  for (;;) {
    auto n = r.read(buffer, sizeof buffer, reporter.still_going());
    if (!n) {
      if (n.error().is_cancelled()) return n.error();
      return Error::ConnectionInterrupted(n.error());
    }
    if (*n == 0) break;
    bytes.append(buffer, *n);
    if (bytes.size() > kRemoteManifestLimit) return too_large;
  }
  if (same_as_decoded && decoded && decoded->bytes == bytes) {
    *same_as_decoded = true;
    return StoredManifest{};
  }
  auto manifest = decode_signed_manifest(bytes, public_key_text, decoded);
  if (!manifest) return manifest.error();
  return StoredManifest{std::move(*manifest), std::move(bytes)};
}

Result<StoredManifest> fetch_manifest(HttpClient& client, const std::string& base_url,
                                      std::string_view public_key_text, ProgressReporter& reporter,
                                      const StoredManifest* decoded, bool* same_as_decoded) {
  if (auto s = reporter.report(kPhaseManifest, 0, 0, 0); !s) return s.error();
  auto wait = kFirstBackoff;
  std::optional<Error> last_failure;
  // The manifest is small: a server that takes longer than the deadline over it is holding the update.
  TransferBudget budget(client, client.options().manifest_deadline);
  for (;;) {
    bool answered = false;
    auto manifest = manifest_attempt(client, base_url, public_key_text, reporter, decoded, same_as_decoded,
                                     budget.start_attempt(), answered);
    if (manifest) return manifest;
    if (manifest.error().is_cancelled() && last_failure) return Error::Cancelled(*last_failure);
    if (!manifest.error().is_retryable()) return manifest;
    last_failure = budget.failed_attempt(answered, manifest.error());
    if (!last_failure->is_retryable()) return *last_failure;
    if (auto s = reporter.backoff_wait(wait, 0, 0, 0); !s) return Error::Cancelled(*last_failure);
    wait = next_backoff(wait);
  }
}

bool is_staged_name(const std::string& name) {
  if (name == "pending.json" || name == "game.next" || name == "game.part" || name == "download.gz" ||
      name == "download.id" || name == "game.download.gz" || name == "game.download.id")
    return true;
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos) return false;
  for (size_t i = 0; i < dot; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  const std::string ext = name.substr(dot);
  return ext == ".next" || ext == ".part";
}

// A staged file kept from a release that was given up, named after the SHA-256 of its content, so that a
// later release listing the same content takes it instead of fetching it again.
fs::path kept_path(const fs::path& folder, const PatchFile& entry) {
  return folder / (ascii_lower(entry.sha256) + ".kept");
}

bool is_kept_name(const std::string& name) {
  if (name.size() != 64 + 5 || name.compare(64, 5, ".kept") != 0) return false;
  for (size_t i = 0; i < 64; ++i)
    if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
  return true;
}

// The index in a release of `count` entries that a staged ".next" name stands for; nothing for another name.
std::optional<size_t> staged_index(const std::string& name, size_t count) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || name.substr(dot) != ".next" || dot > 9) return std::nullopt;
  size_t index = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    index = index * 10 + size_t(name[i] - '0');
  }
  if (index >= count) return std::nullopt;
  return index;
}

// A prepared release the server no longer serves can never finish: forget it, so that the run starts
// again from the server's current manifest. Its staged files that still verify are kept under their
// digest for the release that takes its place; partial downloads stay too, as they are checked against
// the object they belong to before they are resumed.
Status discard_prepared_release(const fs::path& folder, const Manifest& pending,
                                const StopCheck& keep_going) {
  auto exe = find_launch_executable(pending);
  auto keep = [&](const fs::path& staged, const PatchFile& entry) -> Result<bool> {
    auto matches = file_matches_entry(staged, entry, keep_going);
    if (!matches) return matches.error();
    if (!*matches) return false;
    if (auto s = rename_replacing(staged, kept_path(folder, entry)); !s) return s.error();
    return true;
  };
  auto names = list_folder(folder);
  if (!names) return names.error();
  for (const std::string& name : *names) {
    if (!is_staged_name(name) || name.starts_with("download.") || name.starts_with("game.download."))
      continue;
    const fs::path path = folder / name;
    Result<bool> kept = false;
    if (auto index = staged_index(name, pending.files.size()))
      kept = keep(path, pending.files[*index]);
    else if (name == "game.next" && exe)
      kept = keep(path, exe->second);
    if (!kept) return kept.error();
    if (!*kept)
      if (auto s = remove_path(path); !s) return s;
  }
  return {};
}

// Moves a kept file with the entry's content to `target`, where the download checks it like any staged
// file before it fetches anything.
Status adopt_kept_file(const fs::path& folder, const PatchFile& entry, const fs::path& target) {
  const fs::path kept = kept_path(folder, entry);
  auto md = metadata_without_redirect(kept);
  if (md && !*md) return {};
  if (!md || (*md)->type != EntryType::file) return remove_path(kept);
  return rename_replacing(kept, target);
}

Status remove_kept_files(const fs::path& folder) { return remove_entries(folder, is_kept_name); }

Result<int> prepare_release(const fs::path& executable_path, const fs::path& game_folder, const fs::path& folder,
                            const std::string& base_url, HttpClient& client, ProgressReporter& reporter,
                            const StoredManifest* installed, const StoredManifest& offered,
                            bool offered_is_prepared) {
  const Manifest* installed_manifest = installed ? &installed->manifest : nullptr;
  if (auto s = check_version_rules(installed_manifest, offered.manifest, read_version_floor(folder)); !s)
    return s.error();
  auto exe = find_launch_executable(offered.manifest);
  if (!exe) return exe.error();
  const auto& [exe_index, exe_entry] = *exe;
  const uint64_t n = offered.manifest.files.size();
  if (auto s = reporter.report(kPhaseVerify, 0, n, 0); !s) return s.error();

  auto exe_current = file_matches_entry(executable_path, exe_entry, reporter.still_going());
  if (!exe_current) return exe_current.error();
  if (!*exe_current) {
    if (auto s = adopt_kept_file(folder, exe_entry, folder / "game.next"); !s) return s.error();
    UpdateProgress progress{0, exe_entry.compressed_size, 0};
    if (auto s = download_object(client, base_url, exe_entry, folder / "game.next", folder / "game.download.gz",
                                 progress, reporter);
        !s)
      return s.error();
    if (auto s = reporter.report(kPhaseInstall, progress.done, progress.total, progress.received); !s) return s.error();
    if (auto s = write_file_atomically(folder / "pending.json", offered.bytes); !s) return s.error();
    return 2;
  }

  std::vector<DownloadJob> jobs;
  uint64_t ordinal = 0;
  std::string last_folder;
  std::string lower;  // the entry's lower-cased path, in a buffer kept for the whole walk
  const StopCheck still_going = reporter.still_going();
  // The files are read and hashed on worker threads ahead of the walk below, which reports, makes the
  // folders real and decides in order, as if it did every comparison itself.
  VerifyAhead ahead(game_folder, offered.manifest.files, exe_index, VerifyAhead::worker_count(n - 1));
  for (size_t i = 0; i < offered.manifest.files.size(); ++i) {
    if (i == exe_index) continue;
    const PatchFile& entry = offered.manifest.files[i];
    if (auto s = reporter.report(kPhaseVerify, ++ordinal, n, 0); !s) return s.error();
    // The folders on the way are made real once per run: entries of one folder follow one another, so
    // the last folder walked is remembered and its files skip the walk.
    lower.assign(entry.path);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const size_t slash = lower.rfind('/');
    const std::string_view parent = std::string_view(lower).substr(0, slash == std::string::npos ? 0 : slash);
    fs::path local;
    // Within the last folder walked, `local` stays empty until the file turns out to need fetching.
    if (slash == std::string::npos || parent != last_folder) {
      bool changed = false;
      auto resolved = resolve_local_path(game_folder, entry.path, true, &changed);
      if (changed) ahead.disk_changed();
      if (!resolved) return resolved.error();
      local = std::move(*resolved);
      last_folder = parent;
    }
    auto matches = ahead.take(i, still_going);
    if (!matches) return matches.error();
    if (!*matches) {
      if (local.empty()) local = game_folder / lower;
      jobs.push_back({folder / (std::to_string(i) + ".next"), entry, std::move(local)});
    }
  }
  for (const auto& job : jobs)
    if (auto s = adopt_kept_file(folder, job.entry, job.staging_path); !s) return s.error();

  UpdateProgress progress;
  for (const auto& job : jobs) progress.total += job.entry.compressed_size;
  for (const auto& job : jobs) {
    if (auto s = download_object(client, base_url, job.entry, job.staging_path, folder / "download.gz", progress,
                                 reporter);
        !s)
      return s.error();
  }
  if (auto s = reporter.report(kPhaseInstall, progress.done, progress.total, progress.received); !s) return s.error();

  if (jobs.empty() && installed && manifests_equal(installed->manifest, offered.manifest)) {
    auto pending = metadata_without_redirect(folder / "pending.json");
    if (!pending) return pending.error();
    if (!*pending) {
      if (auto s = remove_temp_files(folder); !s) return s.error();
      if (auto s = remove_kept_files(folder); !s) return s.error();
      return 1;
    }
  }
  // A release read from "pending.json" in this run is already recorded there, byte for byte, and so is
  // one that "installed.json" already holds.
  if (!offered_is_prepared)
    if (auto s = write_file_atomically(folder / "pending.json", offered.bytes); !s) return s.error();
  const bool record_is_current = installed && (installed == &offered || installed->bytes == offered.bytes);
  if (auto s = commit_update(game_folder, folder, offered, installed_manifest, jobs, reporter.still_going(),
                             record_is_current);
      !s)
    return s.error();
  if (auto s = remove_kept_files(folder); !s) return s.error();
  return 1;
}

}  // namespace

Status check_base_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.empty()) return Error("configuração update_base_url ausente em configs/keys");
  if (url.substr(0, scheme.size()) != scheme)
    return Error("o endereço do servidor de atualização deve começar por https://: " + std::string(url));
  const std::string_view rest = url.substr(scheme.size());
  bool clean = !rest.empty() && rest.front() != '/' && url.back() != '/';
  for (unsigned char c : rest) clean = clean && c > 0x20 && c != 0x7f && c != '?' && c != '#' && c != '\\';
  if (!clean) return Error("endereço do servidor de atualização inválido: " + std::string(url));
  return {};
}

Result<StoredManifest> fetch_remote_manifest(HttpClient& client, const std::string& base_url,
                                             std::string_view public_key_text, ProgressReporter& reporter,
                                             const StoredManifest* decoded) {
  return fetch_manifest(client, base_url, public_key_text, reporter, decoded, nullptr);
}

Result<int> check_and_prepare_update(const fs::path& executable_path, const std::string& base_url,
                                     std::string_view public_key_text, UpdateCallback callback, void* user,
                                     const HttpOptions& http_options, const ProgressReporter::Sleep& sleep) {
  const fs::path game_folder = executable_path.parent_path();
  if (game_folder.empty()) return Error("executável sem pasta");
  auto lock = acquire_update_lock(game_folder);
  if (!lock) return lock.error();
  const fs::path& folder = lock->folder();
  if (auto s = check_base_url(base_url); !s) return s.error();
  auto loaded_installed = load_local_manifest(folder, "installed.json", public_key_text);
  if (!loaded_installed) return loaded_installed.error();
  const std::optional<StoredManifest> installed = std::move(*loaded_installed);
  HttpClient client(http_options);
  ProgressReporter reporter(callback, user, sleep);
  const StoredManifest* known = installed ? &*installed : nullptr;

  bool use_prepared = true;
  for (;;) {
    // The prepared release, and the server's manifest even more so, is often the installed one again:
    // a document of the installed manifest's bytes is neither decoded a second time nor copied.
    std::optional<StoredManifest> other;
    const StoredManifest* offered = nullptr;
    bool prepared = false;
    if (use_prepared) {
      bool same = false;
      auto loaded = load_local_manifest(folder, "pending.json", public_key_text, known, &same);
      if (!loaded) return loaded.error();
      if (same) {
        offered = known;
      } else if (*loaded) {
        other = std::move(*loaded);
        offered = &*other;
      }
      prepared = offered != nullptr;
    }
    if (!offered) {
      bool same = false;
      auto remote = fetch_manifest(client, base_url, public_key_text, reporter, known, &same);
      if (!remote) return remote.error();
      if (same) {
        offered = known;
      } else {
        other = std::move(*remote);
        offered = &*other;
      }
    }
    auto result = prepare_release(executable_path, game_folder, folder, base_url, client, reporter, known, *offered,
                                  prepared);
    const int status = result ? 0 : result.error().http_status();
    if (prepared && (status == 404 || status == 410)) {
      if (auto s = discard_prepared_release(folder, offered->manifest, reporter.still_going()); !s)
        return s.error();
      use_prepared = false;
      continue;
    }
    return result;
  }
}

}  // namespace quorvan::update
