/*
 * Fetches one compressed object of a release over HTTP, resuming a partial file when it can, and
 * turns it into a verified staged file. `download_object` drives the order: accept a staged file
 * that already matches, settle what the partial file is worth, repeat requests until the object is
 * whole, then unpack it. The partial file on disk carries state between attempts and between runs,
 * and its ".id" companion says which object it belongs to. `UpdateProgress` is shared with the
 * caller and runs across several objects.
 */
#include "Shared/src/client_update/Download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace quorvan::update {
namespace {

constexpr size_t kBlock = 65536;

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// The descriptor leaves `fd` before it is closed, so the destructor does not close the same number
// a second time.
Status close_synced(Fd& fd, const fs::path& path) { return sync_and_close(fd.release(), path); }

// Anything that is missing or is not a regular file counts as 0 bytes, which makes the next
// attempt request the whole object and truncate.
uint64_t size_on_disk(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool is_printable_header(const std::string& value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

// One request and its body, appended to the download file, within `deadline`. Returns success once the
// file holds the whole object; any error says whether it is worth another attempt. `answered` tells
// whether the server answered the request.
Status download_attempt(HttpClient& client, const std::string& base_url, const PatchFile& entry,
                        const fs::path& download_file, uint64_t resume, UpdateProgress& progress,
                        ProgressReporter& reporter, std::chrono::milliseconds& wait,
                        std::optional<std::chrono::milliseconds> deadline, bool& answered) {
  const uint64_t total = entry.compressed_size;
  const std::string url = base_url + "/" + entry.url;
  auto response = client.send_request(url, resume > 0 ? std::optional<uint64_t>(resume) : std::nullopt,
                                      reporter.still_going(), deadline);
  answered = bool(response);
  // A 416 means the server rejects the requested range, so the object is asked for again from the
  // beginning within the same attempt.
  if (response && resume > 0 && (*response)->status() == 416)
    response = client.send_request(url, std::nullopt, reporter.still_going(), deadline);
  if (!response) return response.error();
  HttpResponse& r = **response;
  const int status = r.status();
  if (status >= 400 && status <= 599) return Error::HttpStatus(status, r.reason());
  // Stays 0 when a plain 200 answers a range request: the body is then the whole object and the
  // partial bytes are dropped.
  uint64_t start = 0;
  if (status == 206 && resume > 0) {
    // With 100 bytes kept of a 250-byte object this is "bytes 100-249/250". Any other range would
    // put bytes at the wrong offset when appended.
    const std::string expected =
        "bytes " + std::to_string(resume) + "-" + std::to_string(total - 1) + "/" + std::to_string(total);
    auto range = r.header("content-range");
    if (!range || !is_printable_header(*range) || *range != expected) return Error("intervalo de download inesperado");
    start = resume;
  } else if (status != 200) {
    return Error("resposta de download inesperada: " + r.status_text());
  }
  if (r.header("content-length")) {
    auto length = r.content_length();
    if (!length || *length != total - start) return Error("tamanho de download inesperado");
  }

  // The file is opened only after the status and headers pass, so a refused response leaves the
  // partial bytes intact. O_NOFOLLOW makes the open fail if the last path component is a symbolic
  // link.
  Fd fd(::open(download_file.c_str(),
               O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (start > 0 ? O_APPEND : O_TRUNC), 0644));
  if (fd.get() < 0) return Error("falha ao abrir " + download_file.string(), Error::System(errno));
  if (auto s = reporter.report(kPhaseDownload, start + progress.done, progress.total, progress.received); !s) return s;

  std::vector<char> buffer(kBlock);
  uint64_t position = start;
  // For 250 bytes resumed at 100 this is 151: a 151st byte takes `position` to 251, which is
  // refused before that block is written, so the file never grows past `total`.
  uint64_t allowed = total - start + 1;  // one byte more than expected reveals a longer body
  while (allowed > 0) {
    auto n = r.read(buffer.data(), std::min<uint64_t>(kBlock, allowed), reporter.still_going());
    if (!n) {
      if (n.error().is_cancelled()) return n.error();
      return Error::ConnectionInterrupted(n.error());
    }
    if (*n == 0) break;
    allowed -= *n;
    position += *n;
    if (position > total) return Error("tamanho compactado excede o manifesto");
    if (auto s = write_all(fd.get(), buffer.data(), *n, download_file); !s) return s;
    progress.received += *n;
    if (auto s = reporter.report(kPhaseDownload, position + progress.done, progress.total, progress.received); !s)
      return s;
    // Bytes arrived, so the caller's backoff starts over; it grows only across attempts that bring
    // nothing.
    wait = kFirstBackoff;
  }
  // The body ended early. What was written stays in the file, and the caller measures it to resume
  // from there.
  if (position != total) return Error::ConnectionInterrupted();
  return close_synced(fd, download_file);
}

}  // namespace

// Returns how many bytes of `download_file` can be resumed for this entry, 0 when it must start
// afresh. On success the identity file holds the entry's url, and a partial file left in place
// belongs to that url.
Result<uint64_t> prepare_partial_download(const fs::path& download_file, const PatchFile& entry) {
  const fs::path identity = with_extension(download_file, "id");
  // A link planted at either file is removed itself and the download goes on from a clean state.
  for (const fs::path& p : {identity, download_file}) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (auto s = remove_path(p); !s) return s.error();
    }
  }
  auto id_md = metadata_without_redirect(identity);
  if (!id_md) return id_md.error();
  bool same_object = false;
  // The size is compared first because the read below takes only that many bytes: a longer
  // identity that merely begins with this url must not match.
  if (*id_md && (*id_md)->type == EntryType::file && (*id_md)->size == entry.url.size()) {
    Fd fd(::open(identity.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text(entry.url.size(), '\0');
    same_object = fd.get() >= 0 && ::read(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  text == entry.url;
  }
  auto md = metadata_without_redirect(download_file);
  if (!md) return md.error();
  bool kept = false;
  if (*md) {
    // A file of exactly the compressed size is kept too; the caller then skips the network and
    // goes straight to unpacking.
    if (!same_object || (*md)->type != EntryType::file || (*md)->size > entry.compressed_size) {
      if (auto s = remove_path(download_file); !s) return s.error();
    } else {
      kept = true;
    }
  }
  // Written only after a foreign partial file is gone. In the other order, a stop between the two
  // steps would leave old bytes labelled as the new object.
  if (!same_object) {
    if (auto s = write_file_atomically(identity, entry.url); !s) return s.error();
  }
  return kept ? (*md)->size : uint64_t(0);
}

// Checks the compressed file's digest, inflates it into a ".part" file while hashing the output,
// and renames that to `staged_target` only once size and digest match. A failure on the way
// therefore never leaves unverified content under the staged name.
Status unpack_downloaded_object(const fs::path& download_file, const PatchFile& entry,
                                const fs::path& staged_target, const StopCheck& keep_going) {
  auto digest = sha256_file_hex(download_file, keep_going);
  if (!digest) return digest.error();
  // The url itself carries the digest of the compressed bytes, so corruption is found before
  // anything is inflated.
  if ("objects/" + *digest + ".gz" != entry.url) return Error("hash do download compactado divergente");

  const fs::path part = with_extension(staged_target, "part");
  auto md = metadata_without_redirect(part);
  if (!md) return md.error();
  Fd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (out.get() < 0) return Error("falha ao criar " + part.string(), Error::System(errno));
  Fd in(::open(download_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Error("falha ao abrir " + download_file.string(), Error::System(errno));

  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of the zlib
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Error("falha ao iniciar a descompressão");
  // Declared after the initialisation succeeds, so every later return frees the inflate state.
  struct InflateEnd {
    z_stream* z;
    ~InflateEnd() { inflateEnd(z); }
  } inflate_end{&z};

  std::vector<unsigned char> input(kBlock), output(kBlock);
  Sha256 hash;
  uint64_t produced = 0;
  for (;;) {
    if (keep_going && !keep_going()) return Error::Cancelled();
    if (z.avail_in == 0) {
      ssize_t n = ::read(in.get(), input.data(), kBlock);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error("falha ao ler " + download_file.string(), Error::System(errno));
      }
      // The input ran out before the end of the stream was seen, so the object is truncated.
      if (n == 0) return Error("objeto gzip incompleto");
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(kBlock);
    const int rc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only means that no progress was possible with the current buffers; the next turn
    // supplies a fresh output buffer and, if needed, more input.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return Error("objeto gzip inválido", Error(z.msg ? z.msg : "erro de descompressão"));
    const size_t block = kBlock - z.avail_out;
    produced += block;
    // Tested before the write, so an object that expands beyond its listed size cannot fill the
    // disk.
    if (produced > entry.size) return Error("tamanho descompactado excede o manifesto");
    hash.update(output.data(), block);
    if (auto s = write_all(out.get(), reinterpret_cast<const char*>(output.data()), block, part); !s) return s;
    if (rc == Z_STREAM_END) break;
  }
  // Exactly one gzip member: anything after it means the object is not what the manifest describes.
  char extra;
  // Trailing bytes may already sit in the input buffer or still be unread in the file, so both
  // places are checked.
  if (z.avail_in > 0 || ::read(in.get(), &extra, 1) > 0) return Error("tamanho compactado divergente");
  Sha256Digest unpacked;
  hash.finish(unpacked.data());
  if (produced != entry.size || !digest_equals_hex(unpacked, entry.sha256))
    return Error("hash ou tamanho divergente no download");
  // The data is synced before the rename, so that the staged name does not appear ahead of its
  // content.
  if (auto s = close_synced(out, part); !s) return s;
  return rename_replacing(part, staged_target);
}

// Brings one entry to `staged_target`, adding its compressed size to `progress.done` exactly once
// on success, whether or not anything was fetched.
Status download_object(HttpClient& client, const std::string& base_url, const PatchFile& entry,
                       const fs::path& staged_target, const fs::path& download_file, UpdateProgress& progress,
                       ProgressReporter& reporter) {
  auto staged = file_matches_entry(staged_target, entry, reporter.still_going());
  if (!staged) return staged.error();
  if (*staged) {
    progress.done += entry.compressed_size;
    return {};
  }
  auto resume = prepare_partial_download(download_file, entry);
  if (!resume) return resume.error();
  uint64_t have = *resume;
  if (auto s = reporter.report(kPhaseDownload, have + progress.done, progress.total, progress.received); !s) return s;
  auto wait = kFirstBackoff;
  std::optional<Error> last_failure;
  // From the whole object's size, not what is left of it: a server that ignores the range sends it all.
  TransferBudget budget(client, object_deadline(client.options(), entry.compressed_size));
  while (have < entry.compressed_size) {
    bool answered = false;
    Status attempt = download_attempt(client, base_url, entry, download_file, have, progress, reporter, wait,
                                      budget.start_attempt(), answered);
    if (attempt) break;
    // Measured again from disk, since the attempt may have appended to the file or truncated it:
    // 100 bytes plus 50 appended resume at 150, while a full response cut off after 30 resumes at
    // 30.
    have = size_on_disk(download_file);
    if (attempt.error().is_cancelled() && last_failure)
      return Error("falha no download de " + entry.path, Error::Cancelled(*last_failure));
    Error failure = attempt.error();
    // The budget may turn a retryable failure into a final one, which is why retryability is
    // tested again afterwards.
    if (failure.is_retryable()) failure = budget.failed_attempt(answered, failure);
    if (!failure.is_retryable()) return Error("falha no download de " + entry.path, failure);
    last_failure = failure;
    if (auto s = reporter.backoff_wait(wait, have + progress.done, progress.total, progress.received); !s)
      return Error::Cancelled(*last_failure);
    wait = next_backoff(wait);
  }
  Status unpacked = unpack_downloaded_object(download_file, entry, staged_target, reporter.still_going());
  // A stop request says nothing about the object: the finished download stays for the next run.
  if (!unpacked && unpacked.error().is_cancelled())
    return Error("falha ao preparar " + entry.path, unpacked.error());
  ::unlink(download_file.c_str());
  // The download is already removed here, so an object that failed its checks is fetched from the
  // start next time rather than resumed.
  if (!unpacked) return Error("falha ao preparar " + entry.path, unpacked.error());
  progress.done += entry.compressed_size;
  return {};
}

}  // namespace quorvan::update
