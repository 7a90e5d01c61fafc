#include "Shared/src/client_update/Manifest.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Shared/src/lib/Base64.h"
#include "Shared/src/lib/Sha256.h"
#include "platform/os/ProgramThread.h"

namespace quorvan::update {
namespace {

using Json = nlohmann::json;

// Keys that occurred more than once in an object are recorded under this name, which no valid UTF-8
// document can contain, so that the record readers can refuse a repeated known key (the JSON library
// would otherwise keep the last one silently).
const std::string kRepeatedKeys = "\xff";

// Builds the document from the parser's events, as the library's own builder does, and records under
// kRepeatedKeys the keys each object repeats. Objects have few keys, so a short list finds repeats faster
// than a set would; the manifest's thousands of file records make that count.
class StrictDocumentBuilder {
 public:
  explicit StrictDocumentBuilder(Json& root) : m_root(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(std::move(value)); }
  bool start_object(std::size_t) {
    m_stack.push_back(place(Json::value_t::object));
    m_keys.emplace_back();
    m_repeated.emplace_back();
    return true;
  }
  bool key(Json::string_t& key) {
    auto& seen = m_keys.back();
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      m_repeated.back().push_back(key);
    else
      seen.push_back(key);
    m_member = &(*m_stack.back())[key];  // a repeated key keeps its last value, as the library would
    return true;
  }
  bool end_object() {
    if (!m_repeated.back().empty()) (*m_stack.back())[kRepeatedKeys] = std::move(m_repeated.back());
    m_stack.pop_back();
    m_keys.pop_back();
    m_repeated.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    m_stack.push_back(place(Json::value_t::array));
    return true;
  }
  bool end_array() {
    m_stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    m_error = e.what();
    return false;
  }
  const std::string& error() const { return m_error; }

 private:
  template <class Value>
  bool add(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  template <class Value>
  Json* place(Value&& value) {
    if (m_stack.empty()) {
      m_root = Json(std::forward<Value>(value));
      return &m_root;
    }
    Json* top = m_stack.back();
    if (top->is_array()) {
      auto& items = top->get_ref<Json::array_t&>();
      items.emplace_back(std::forward<Value>(value));
      return &items.back();
    }
    *m_member = Json(std::forward<Value>(value));
    return m_member;
  }

  Json& m_root;
  std::vector<Json*> m_stack;
  Json* m_member = nullptr;
  std::vector<std::vector<std::string>> m_keys;
  std::vector<std::vector<std::string>> m_repeated;
  std::string m_error;
};

Result<Json> parse_json(std::string_view bytes) {
  // The JSON library takes a NUL for the end of its input and would not look at what follows it. A NUL
  // has no place anywhere in a JSON text (inside a string it must be escaped), so it is refused outright.
  if (bytes.find('\0') != std::string_view::npos)
    return Error("manifesto com JSON inválido", Error("byte nulo no documento"));
  Json document;
  StrictDocumentBuilder builder(document);
  try {
    // Strict: only blanks, tabs, carriage returns and line feeds may follow the value; no comments.
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::detail::input_format_t::json, true,
                         false))
      return Error("manifesto com JSON inválido", Error(builder.error()));
  } catch (const Json::exception& e) {
    return Error("manifesto com JSON inválido", Error(e.what()));
  }
  return document;
}

// Reads the fields of one record, in either form: an object with named keys (unknown keys skipped,
// missing or repeated known keys refused) or an array of exactly the values in canonical order.
class RecordReader {
 public:
  RecordReader(const Json& value, const char* record, std::vector<const char*> keys)
      : m_value(value), m_record(record), m_keys(std::move(keys)) {}

  Status check_shape() const {
    if (m_value.is_array()) {
      if (m_value.size() != m_keys.size())
        return Error(std::string("número de campos inválido em ") + m_record);
      return {};
    }
    if (!m_value.is_object()) return Error(std::string("tipo inválido para ") + m_record);
    if (auto it = m_value.find(kRepeatedKeys); it != m_value.end()) {
      for (const auto& k : *it)
        for (const char* known : m_keys)
          if (k.get_ref<const std::string&>() == known)
            return Error(std::string("chave repetida em ") + m_record + ": " + known);
    }
    for (const char* known : m_keys)
      if (!m_value.contains(known)) return Error(std::string("chave ausente em ") + m_record + ": " + known);
    return {};
  }

  const Json& field(size_t index) const {
    return m_value.is_array() ? m_value[index] : m_value.at(m_keys[index]);
  }
  Error bad(size_t index, const char* what) const {
    return Error(std::string("valor inválido em ") + m_record + "." + m_keys[index] + ": " + what);
  }

  Result<uint64_t> read_unsigned(size_t index, uint64_t max) const {
    const Json& v = field(index);
    // Negative numbers, fractions, exponents and values beyond 64 bits are not unsigned integers here.
    if (!v.is_number_unsigned()) return bad(index, "inteiro sem sinal esperado");
    uint64_t n = v.get<uint64_t>();
    if (n > max) return bad(index, "número fora do intervalo");
    return n;
  }
  Result<std::string> read_string(size_t index) const {
    const Json& v = field(index);
    if (!v.is_string()) return bad(index, "texto esperado");
    return v.get<std::string>();
  }

 private:
  const Json& m_value;
  const char* m_record;
  std::vector<const char*> m_keys;
};

Result<PatchFile> read_patch_file(const Json& value) {
  RecordReader r(value, "PatchFile", {"path", "size", "compressed_size", "sha256", "url", "role"});
  if (auto s = r.check_shape(); !s) return s.error();
  PatchFile f;
  auto path = r.read_string(0);
  if (!path) return path.error();
  auto size = r.read_unsigned(1, UINT64_MAX);
  if (!size) return size.error();
  auto csize = r.read_unsigned(2, UINT64_MAX);
  if (!csize) return csize.error();
  auto sha = r.read_string(3);
  if (!sha) return sha.error();
  auto url = r.read_string(4);
  if (!url) return url.error();
  auto role = r.read_string(5);
  if (!role) return role.error();
  if (*role != "client") return r.bad(5, "papel desconhecido");
  f.path = std::move(*path);
  f.size = *size;
  f.compressed_size = *csize;
  f.sha256 = std::move(*sha);
  f.url = std::move(*url);
  f.role = FileRole::client;
  return f;
}

Result<Manifest> read_manifest(const Json& value) {
  RecordReader r(value, "Manifest",
                 {"schema", "product", "channel", "version", "generated_at", "launch_executable", "files"});
  if (auto s = r.check_shape(); !s) return s.error();
  Manifest m;
  auto schema = r.read_unsigned(0, UINT32_MAX);
  if (!schema) return schema.error();
  auto product = r.read_string(1);
  if (!product) return product.error();
  auto channel = r.read_string(2);
  if (!channel) return channel.error();
  auto version = r.read_unsigned(3, UINT64_MAX);
  if (!version) return version.error();
  auto generated = r.read_string(4);
  if (!generated) return generated.error();
  auto launch = r.read_string(5);
  if (!launch) return launch.error();
  const Json& files = r.field(6);
  if (!files.is_array()) return r.bad(6, "lista esperada");
  m.schema = static_cast<uint32_t>(*schema);
  m.product = std::move(*product);
  m.channel = std::move(*channel);
  m.version = *version;
  m.generated_at = std::move(*generated);
  m.launch_executable = std::move(*launch);
  m.files.reserve(files.size());
  for (const Json& f : files) {
    auto file = read_patch_file(f);
    if (!file) return file.error();
    m.files.push_back(std::move(*file));
  }
  return m;
}

// Reads a signed document of the usual shape straight into its manifest, without the document tree: the
// object form throughout, every record with exactly its known keys, each once, with values of the right
// type. On anything else (the array form, an unknown or repeated key, a value of another type, a role
// other than "client", invalid JSON) it gives up and the tree reader, which tells all of those apart,
// reads the document instead; so whatever this reader accepts, the tree reader reads the same way.
class DirectReader {
 public:
  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(Json::number_integer_t) { return false; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return false; }
  bool binary(Json::binary_t&) { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool number_unsigned(Json::number_unsigned_t value) {
    switch (m_record) {
      case Record::manifest:
        if (m_field == 0 && value <= UINT32_MAX) {
          m_out.manifest.schema = static_cast<uint32_t>(value);
          return true;
        }
        if (m_field == 3) {
          m_out.manifest.version = value;
          return true;
        }
        return false;
      case Record::file:
        if (m_field == 1) {
          m_file.size = value;
          return true;
        }
        if (m_field == 2) {
          m_file.compressed_size = value;
          return true;
        }
        return false;
      default:
        return false;
    }
  }
  bool string(Json::string_t& value) {
    Manifest& m = m_out.manifest;
    switch (m_record) {
      case Record::top:
        if (m_field != 1) return false;
        m_out.signature = std::move(value);
        return true;
      case Record::manifest:
        switch (m_field) {
          case 1:
            m.product = std::move(value);
            return true;
          case 2:
            m.channel = std::move(value);
            return true;
          case 4:
            m.generated_at = std::move(value);
            return true;
          case 5:
            m.launch_executable = std::move(value);
            return true;
          default:
            return false;
        }
      case Record::file:
        switch (m_field) {
          case 0:
            m_file.path = std::move(value);
            return true;
          case 3:
            m_file.sha256 = std::move(value);
            return true;
          case 4:
            m_file.url = std::move(value);
            return true;
          case 5:
            return value == "client";
          default:
            return false;
        }
      default:
        return false;
    }
  }
  bool start_object(std::size_t) {
    if (m_record == Record::none) {
      m_record = Record::top;
    } else if (m_record == Record::top && m_field == 0) {
      m_record = Record::manifest;
      m_top_seen = m_seen;
    } else if (m_record == Record::files) {
      m_record = Record::file;
      m_file = PatchFile();
    } else {
      return false;
    }
    m_seen = 0;
    return true;
  }
  bool key(Json::string_t& key) {
    const std::vector<std::string_view>& keys = keys_of(m_record);
    const auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) return false;
    m_field = static_cast<size_t>(it - keys.begin());
    if (m_seen & (1u << m_field)) return false;
    m_seen |= 1u << m_field;
    return true;
  }
  bool end_object() {
    if (m_seen != (1u << keys_of(m_record).size()) - 1) return false;
    switch (m_record) {
      case Record::file:
        m_out.manifest.files.push_back(std::move(m_file));
        m_record = Record::files;
        return true;
      case Record::manifest:
        m_record = Record::top;
        m_seen = m_top_seen;
        return true;
      case Record::top:
        m_record = Record::done;
        return true;
      default:
        return false;
    }
  }
  bool start_array(std::size_t) {
    if (m_record != Record::manifest || m_field != 6) return false;
    m_record = Record::files;
    m_manifest_seen = m_seen;
    return true;
  }
  bool end_array() {
    if (m_record != Record::files) return false;
    m_record = Record::manifest;
    m_seen = m_manifest_seen;
    return true;
  }

  // Nothing when the document is not of the usual shape or not valid JSON.
  static std::optional<SignedManifest> read(std::string_view bytes);

 private:
  enum class Record { none, top, manifest, files, file, done };
  friend class PlainJson;

  static const std::vector<std::string_view>& keys_of(Record record) {
    static const std::vector<std::string_view> top = {"manifest", "signature"};
    static const std::vector<std::string_view> manifest = {
        "schema", "product", "channel", "version", "generated_at", "launch_executable", "files"};
    static const std::vector<std::string_view> file = {"path",   "size", "compressed_size",
                                                       "sha256", "url",  "role"};
    static const std::vector<std::string_view> none;
    switch (record) {
      case Record::top:
        return top;
      case Record::manifest:
        return manifest;
      case Record::file:
        return file;
      default:
        return none;
    }
  }

  SignedManifest m_out;
  PatchFile m_file;
  Record m_record = Record::none;
  size_t m_field = 0;
  unsigned m_seen = 0;
  // The keys met so far in the records that a nested record interrupts.
  unsigned m_top_seen = 0, m_manifest_seen = 0;
};

// The plainest JSON, as the publisher writes it, read without the JSON library's lexer: strings of
// printable ASCII without escapes, unsigned integers without sign, fraction or exponent, and the usual
// blanks. On anything beyond that it gives up, and the library reads the document instead; within it,
// both read every text the same way.
class PlainJson {
 public:
  PlainJson(std::string_view text, DirectReader& out)
      : m_p(text.data()), m_end(text.data() + text.size()), m_out(out) {}

  bool document() {
    skip_blanks();
    if (!value()) return false;
    skip_blanks();
    return m_p == m_end && m_out.m_record == DirectReader::Record::done;
  }

 private:
  bool at(char c) const { return m_p != m_end && *m_p == c; }
  void skip_blanks() {
    while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
  }
  bool string(std::string& out) {
    const char* start = ++m_p;
    for (; m_p != m_end; ++m_p) {
      const unsigned char c = static_cast<unsigned char>(*m_p);
      if (c == '"') {
        out.assign(start, m_p);
        ++m_p;
        return true;
      }
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }
  bool number() {
    const char* start = m_p;
    uint64_t value = 0;
    for (; m_p != m_end && *m_p >= '0' && *m_p <= '9'; ++m_p) {
      const unsigned digit = unsigned(*m_p - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
    }
    if ((m_p - start > 1 && *start == '0') || at('.') || at('e') || at('E')) return false;
    return m_out.number_unsigned(value);
  }
  bool value() {
    if (at('"')) {
      std::string s;
      return string(s) && m_out.string(s);
    }
    if (at('{')) return object();
    if (at('[')) return array();
    if (m_p != m_end && *m_p >= '0' && *m_p <= '9') return number();
    return false;
  }
  bool object() {
    ++m_p;
    if (!m_out.start_object(0)) return false;
    skip_blanks();
    if (at('}')) {
      ++m_p;
      return m_out.end_object();
    }
    for (;;) {
      std::string key;
      if (!at('"') || !string(key) || !m_out.key(key)) return false;
      skip_blanks();
      if (!at(':')) return false;
      ++m_p;
      skip_blanks();
      if (!value()) return false;
      skip_blanks();
      if (at('}')) {
        ++m_p;
        return m_out.end_object();
      }
      if (!at(',')) return false;
      ++m_p;
      skip_blanks();
    }
  }
  bool array() {
    ++m_p;
    if (!m_out.start_array(0)) return false;
    skip_blanks();
    if (at(']')) {
      ++m_p;
      return m_out.end_array();
    }
    for (;;) {
      if (!value()) return false;
      skip_blanks();
      if (at(']')) {
        ++m_p;
        return m_out.end_array();
      }
      if (!at(',')) return false;
      ++m_p;
      skip_blanks();
    }
  }

  const char* m_p;
  const char* const m_end;
  DirectReader& m_out;
};

std::optional<SignedManifest> DirectReader::read(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  {
    DirectReader reader;
    // Room for as many entries as the document could hold, taken before any is read: a large release's
    // list is then never moved as it grows, and room it does not fill is never touched.
    constexpr size_t kSmallestEntryText = 160;
    reader.m_out.manifest.files.reserve(bytes.size() / kSmallestEntryText);
    if (PlainJson(bytes, reader).document()) return std::move(reader.m_out);
  }
  DirectReader reader;
  try {
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::detail::input_format_t::json, true,
                         false) ||
        reader.m_record != Record::done)
      return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return std::move(reader.m_out);
}

template <class Out>
void write_string(Out& out, std::string_view s) {
  static const char digits[] = "0123456789abcdef";
  out += '"';
  // Runs of characters that need no escape are copied whole.
  while (!s.empty()) {
    size_t plain = 0;
    while (plain < s.size() && static_cast<unsigned char>(s[plain]) >= 0x20 && s[plain] != '"' &&
           s[plain] != '\\')
      ++plain;
    out.append(s.data(), plain);
    if (plain == s.size()) break;
    const auto c = static_cast<unsigned char>(s[plain]);
    s.remove_prefix(plain + 1);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:  // the other control characters
        out += "\\u00";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
  }
  out += '"';
}

bool is_hex_digit(char c, bool lower_only) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'a' && c <= 'f') return true;
  return !lower_only && c >= 'A' && c <= 'F';
}

// Calls `each` with every "/"-separated component of `path`, stopping at the first it refuses.
template <class Each>
bool all_components(std::string_view path, Each&& each) {
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    if (!each(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool is_safe_path(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos ||
      path.front() == '/')
    return false;
  return all_components(path, [](std::string_view part) { return !part.empty() && part != "." && part != ".."; });
}

bool is_portable_component(std::string_view part) {
  for (unsigned char c : part) {
    if (c >= 0x80 || c < 0x20) return false;
    if (c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|') return false;
  }
  if (part.empty() || part.back() == ' ' || part.back() == '.') return false;
  std::string_view stem = part.substr(0, part.find('.'));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  if (stem.size() == 4 && (stem.substr(0, 3) == "com" || stem.substr(0, 3) == "lpt") && stem[3] >= '0' &&
      stem[3] <= '9')
    return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace

bool in_update_catalogue(std::string_view p) {
  return p == "app.bin" || p == "locale.cfg" || p == "locale_list.txt" || p == "pack/root.qvp" ||
         (starts_with(p, "pack/") && ends_with(p, ".qvp")) || (starts_with(p, "lib/") && ends_with(p, ".pyc")) ||
         starts_with(p, "bgm/");
}

Result<SignedManifest> parse_signed_manifest(std::string_view bytes) {
  if (auto direct = DirectReader::read(bytes)) return std::move(*direct);
  return read_signed_manifest_tree(bytes);
}

Result<SignedManifest> read_signed_manifest_tree(std::string_view bytes) {
  auto json = parse_json(bytes);
  if (!json) return json.error();
  RecordReader r(*json, "SignedManifest", {"manifest", "signature"});
  if (auto s = r.check_shape(); !s) return s.error();
  auto manifest = read_manifest(r.field(0));
  if (!manifest) return manifest.error();
  auto signature = r.read_string(1);
  if (!signature) return signature.error();
  return SignedManifest{std::move(*manifest), std::move(*signature)};
}

namespace {

template <class Out>
void write_number(Out& out, std::string_view key, uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out += key;
  out.append(digits, static_cast<size_t>(end - digits));
}

template <class Out>
void write_canonical(Out& out, const Manifest& m) {
  write_number(out, "{\"schema\":", m.schema);
  out += ",\"product\":";
  write_string(out, m.product);
  out += ",\"channel\":";
  write_string(out, m.channel);
  write_number(out, ",\"version\":", m.version);
  out += ",\"generated_at\":";
  write_string(out, m.generated_at);
  out += ",\"launch_executable\":";
  write_string(out, m.launch_executable);
  out += ",\"files\":[";
  for (size_t i = 0; i < m.files.size(); ++i) {
    const PatchFile& f = m.files[i];
    if (i) out += ',';
    out += "{\"path\":";
    write_string(out, f.path);
    write_number(out, ",\"size\":", f.size);
    write_number(out, ",\"compressed_size\":", f.compressed_size);
    out += ",\"sha256\":";
    write_string(out, f.sha256);
    out += ",\"url\":";
    write_string(out, f.url);
    out += ",\"role\":\"client\"}";
  }
  out += "]}";
}

// Takes the canonical text piece by piece and checks it against a text, instead of writing it.
class CanonicalMatch {
 public:
  explicit CanonicalMatch(std::string_view text) : m_text(text) {}
  void operator+=(char c) { append(&c, 1); }
  void operator+=(std::string_view piece) { append(piece.data(), piece.size()); }
  void append(const char* data, size_t size) {
    m_same = m_same && size <= m_text.size() - m_at && std::memcmp(m_text.data() + m_at, data, size) == 0;
    if (m_same) m_at += size;
  }
  // The part of the text the canonical text is, when it has matched throughout.
  std::optional<std::string_view> matched() const {
    if (!m_same) return std::nullopt;
    return m_text.substr(0, m_at);
  }

 private:
  std::string_view m_text;
  size_t m_at = 0;
  bool m_same = true;
};

// The signed message of `m` as it stands in `document`, when the document carries it verbatim (as the
// publisher writes it): the signature is then checked over those bytes, and a large message is not
// written out a second time.
std::optional<std::string_view> canonical_in_document(std::string_view document, const Manifest& m) {
  constexpr std::string_view key = "\"manifest\":";
  const size_t at = document.find("\"manifest\":{\"schema\":");
  if (at == std::string_view::npos) return std::nullopt;
  CanonicalMatch match(document.substr(at + key.size()));
  write_canonical(match, m);
  return match.matched();
}

}  // namespace

std::string canonical_manifest_json(const Manifest& m) {
  // The document is large for a big release: room for all of it is taken at once (strings needing no
  // escapes, numbers of at most 20 digits), so that it is written without being moved as it grows.
  constexpr size_t kEntryFrame = 128;
  size_t room = 256 + m.product.size() + m.channel.size() + m.generated_at.size() + m.launch_executable.size();
  for (const PatchFile& f : m.files) room += kEntryFrame + f.path.size() + f.sha256.size() + f.url.size();
  std::string out;
  out.reserve(room);
  write_canonical(out, m);
  return out;
}

namespace {

// `document`, when given, is the text `sm` was read from.
Status check_manifest_signature(const SignedManifest& sm, std::string_view public_key_text,
                                std::string_view document = {}) {
  if (sodium_init() < 0) return Error("falha ao iniciar a biblioteca criptográfica");
  auto key = base64_decode_strict(public_key_text);
  if (!key) return Error("chave publica invalida", key.error());
  if (key->size() != crypto_sign_PUBLICKEYBYTES) return Error("chave publica deve ter 32 bytes");
  auto sig = base64_decode_strict(sm.signature);
  if (!sig) return Error("assinatura invalida", sig.error());
  if (sig->size() != crypto_sign_BYTES)
    return Error("assinatura invalida",
                 Error("a assinatura tem " + std::to_string(sig->size()) + " bytes em vez de 64"));
  if (!crypto_core_ed25519_is_valid_point(key->data())) return Error("chave Ed25519 rejeitada");
  std::string written;
  std::string_view message;
  if (auto in_place = canonical_in_document(document, sm.manifest)) {
    message = *in_place;
  } else {
    written = canonical_manifest_json(sm.manifest);
    message = written;
  }
  if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key->data()) != 0)
    return Error("assinatura do manifesto invalida", Error("verificação Ed25519 falhou"));
  return {};
}

}  // namespace

Result<Manifest> verify_manifest_signature(const SignedManifest& sm, std::string_view public_key_text) {
  if (auto s = check_manifest_signature(sm, public_key_text); !s) return s.error();
  return sm.manifest;
}

namespace {

// Entries of a release found by a string of theirs (`key_of` gives entry i's), in one open-addressed
// table of entry numbers: no allocation per entry and little memory, which counts for the tens of
// thousands of paths and objects of a large release.
template <class KeyOf>
class EntryIndex {
 public:
  EntryIndex(size_t entries, KeyOf key_of) : m_key_of(std::move(key_of)) {
    size_t size = 16;
    while (size < entries * 2) size *= 2;
    m_table.assign(size, 0);
  }
  // The first entry added with entry i's key; i itself, now added, when there was none.
  size_t insert(size_t i) {
    uint32_t& slot = m_table[slot_of(m_key_of(i))];
    if (slot == 0) slot = static_cast<uint32_t>(i + 1);
    return slot - 1;
  }
  bool contains(std::string_view key) const { return m_table[slot_of(key)] != 0; }

 private:
  // The slot holding `key`, or the empty slot where it would go (the table is never more than half full).
  size_t slot_of(std::string_view key) const {
    const size_t mask = m_table.size() - 1;
    for (size_t at = std::hash<std::string_view>()(key) & mask;; at = (at + 1) & mask)
      if (m_table[at] == 0 || m_key_of(m_table[at] - 1) == key) return at;
  }

  KeyOf m_key_of;
  std::vector<uint32_t> m_table;  // 0: empty; otherwise an entry's number plus one
};

}  // namespace

Status validate_manifest(const Manifest& m) {
  if (m.schema != 1) return Error("schema de manifesto nao suportado: " + std::to_string(m.schema));
  if (m.product != "QuorvanGames Orlem2") return Error("produto invalido no manifesto");
  if (m.channel != "client-direct") return Error("canal invalido no manifesto: " + m.channel);
  if (m.version == 0 || m.launch_executable != "app.bin") return Error("metadados invalidos no manifesto");

  // The lower-cased paths, end to end in one string sized for all of them, are kept for the second pass;
  // the indexes look at them and at the entries' URLs in place.
  size_t total = 0;
  for (const PatchFile& f : m.files) total += f.path.size();
  std::string lowered;
  lowered.reserve(total);
  std::vector<uint32_t> lower_end;  // where each entry's lower-cased path ends in `lowered`
  lower_end.reserve(m.files.size());
  const auto lower_path = [&](size_t i) {
    const size_t start = i == 0 ? 0 : lower_end[i - 1];
    return std::string_view(lowered).substr(start, lower_end[i] - start);
  };
  const auto url_of = [&](size_t i) { return std::string_view(m.files[i].url); };
  EntryIndex seen(m.files.size(), lower_path);
  EntryIndex by_url(m.files.size(), url_of);
  for (size_t i = 0; i < m.files.size(); ++i) {
    const PatchFile& f = m.files[i];
    if (!is_safe_path(f.path)) return Error("caminho inseguro no manifesto: " + f.path);
    for (char c : f.path) lowered += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    lower_end.push_back(static_cast<uint32_t>(lowered.size()));
    const std::string_view lower = lower_path(i);
    if (seen.insert(i) != i) return Error("arquivo duplicado no manifesto: " + std::string(lower));
    if (f.size > kMaxFileSize || f.compressed_size < 1 || f.compressed_size > kMaxFileSize)
      return Error("tamanho invalido no manifesto: " + std::string(lower));
    bool sha_ok = f.sha256.size() == 64;
    for (char c : f.sha256) sha_ok = sha_ok && is_hex_digit(c, false);
    if (!sha_ok) return Error("hash invalido no manifesto: " + std::string(lower));
    bool url_ok = f.url.size() == 75 && starts_with(f.url, "objects/") && ends_with(f.url, ".gz");
    for (size_t k = 8; url_ok && k < 72; ++k) url_ok = is_hex_digit(f.url[k], true);
    if (!url_ok) return Error("URL invalida no manifesto: " + std::string(lower));
    if (const size_t first = by_url.insert(i); first != i) {
      const PatchFile& o = m.files[first];
      if (o.size != f.size || o.compressed_size != f.compressed_size || !equals_ignore_ascii_case(o.sha256, f.sha256))
        return Error("metadados divergentes para o mesmo objeto: " + std::string(lower));
    }
    if (!all_components(lower, is_portable_component)) return Error("arquivo inesperado no manifesto: " + f.path);
    if (!in_update_catalogue(lower)) return Error("arquivo fora do catálogo de atualização: " + f.path);
  }
  if (!seen.contains("app.bin") || !seen.contains("pack/root.qvp"))
    return Error("manifesto sem executável ou pack raiz");
  // Entries of one folder follow one another: a folder's prefixes are looked up once for all its files.
  std::string_view last_folder;
  bool last_checked = false;
  for (size_t i = 0; i < m.files.size(); ++i) {
    const std::string_view lower = lower_path(i);
    const size_t last_slash = lower.rfind('/');
    const std::string_view folder = lower.substr(0, last_slash == std::string_view::npos ? 0 : last_slash);
    if (last_checked && folder == last_folder) continue;
    for (size_t slash = lower.find('/'); slash != std::string_view::npos; slash = lower.find('/', slash + 1))
      if (seen.contains(lower.substr(0, slash)))
        return Error("arquivo em conflito com uma pasta: " + std::string(lower));
    last_folder = folder;
    last_checked = true;
  }
  return {};
}

Result<Manifest> decode_signed_manifest(std::string_view bytes, std::string_view public_key_text,
                                        const StoredManifest* decoded) {
  if (decoded && decoded->bytes == bytes) return decoded->manifest;
  auto parsed = parse_signed_manifest(bytes);
  if (!parsed) return parsed.error();
  // A large release has its content checked on a second thread while the signature is verified; the
  // signature's verdict still comes first.
  constexpr size_t kEntriesForTwoThreads = 2000;
  Status validated;
  std::optional<std::thread> checker;
  if (parsed->manifest.files.size() >= kEntriesForTwoThreads) {
    try {
      checker.emplace(StartProgramThread([&] { validated = validate_manifest(parsed->manifest); }));
    } catch (const std::system_error&) {
      // no second thread: both checks run here
    }
  }
  const Status signed_ok = check_manifest_signature(*parsed, public_key_text, bytes);
  if (checker)
    checker->join();
  else if (signed_ok)
    validated = validate_manifest(parsed->manifest);
  if (!signed_ok) return signed_ok.error();
  if (!validated) return validated.error();
  return std::move(parsed->manifest);
}

bool manifests_equal(const Manifest& a, const Manifest& b) {
  if (&a == &b) return true;
  return a.schema == b.schema && a.version == b.version && a.product == b.product && a.channel == b.channel &&
         a.generated_at == b.generated_at && a.launch_executable == b.launch_executable && a.files == b.files;
}

Result<SignedManifest> sign_manifest(const Manifest& manifest, std::string_view private_key_text) {
  if (sodium_init() < 0) return Error("falha ao iniciar a biblioteca criptográfica");
  auto seed = base64_decode_strict(private_key_text);
  if (!seed) return Error("chave privada invalida", seed.error());
  if (seed->size() != crypto_sign_SEEDBYTES) return Error("chave privada deve ter 32 bytes");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed->data());
  std::string message = canonical_manifest_json(manifest);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
  sodium_memzero(sk, sizeof sk);
  return SignedManifest{manifest, base64_encode(sig, sizeof sig)};
}

}  // namespace quorvan::update
