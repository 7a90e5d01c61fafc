// Reading, signing, verifying and validating the signed manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "Shared/src/client_update/Manifest.h"
#include "Shared/src/lib/Base64.h"
#include "Shared/tests/UpdateTestSupport.h"

namespace quorvan::update::test {
namespace {

// Checks how a signed manifest is read, verified and validated, mostly by building a document,
// changing one thing and comparing the exact refusal text. Reading turns text into values, the
// signature is checked over the canonical form of those values, and the content rules decide last.
// Tests that aim at the rules sign after the change, so the signature cannot be the reason for
// refusal. The fixture's order is relied on by index: 0 is the executable, 1 the root pack, 2 the
// library file, 3 the music file. Add new files at the end, or those edits hit the wrong entry.
Manifest base_manifest() {
  return make_manifest(7, {make_entry("app.bin", "executable v7"), make_entry("pack/root.qvp", "root pack"),
                           make_entry("lib/ui.pyc", "compiled"), make_entry("bgm/theme.mp3", "music")});
}

// Folds both outcomes into one string, so a table can list acceptance and refusals in the same
// column and a failure prints the real reason.
std::string error_of(const Result<Manifest>& r) { return r ? std::string("<accepted>") : r.error().full_text(); }

TEST(SignedManifest, SignedDocumentDecodesToTheSameManifest) {
  Manifest m = base_manifest();
  auto decoded = decode_signed_manifest(signed_json(m), test_key().public_text);
  ASSERT_TRUE(decoded) << decoded.error().full_text();
  EXPECT_TRUE(manifests_equal(*decoded, m));
}

// The signature covers the canonical form computed from the parsed values, so the same values written
// differently still verify.
TEST(SignedManifest, OtherSpellingsOfTheSameValuesVerify) {
  Manifest m = base_manifest();
  // Signed once from the values alone. Both rewritten documents below carry this same signature,
  // so they verify only if their layout plays no part.
  const std::string sig = sign_manifest(m, test_key().private_text)->signature;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  // Every file record is written with its keys in reverse order, plus an unknown key with nested
  // values that the reader has to skip.
  for (const auto& f : m.files)
    files.push_back({{"role", "client"}, {"url", f.url}, {"sha256", f.sha256}, {"compressed_size", f.compressed_size},
                     {"size", f.size}, {"path", f.path}, {"comment", {1, 2, {{"x", nullptr}}}}});
  // The signature comes ahead of the manifest and the manifest's own keys are reversed, so the
  // reader cannot count on meeting anything in the canonical order.
  nlohmann::ordered_json reordered = {{"signature", sig},
                                      {"manifest",
                                       {{"files", files},
                                        {"version", m.version},
                                        {"extra", "ignored"},
                                        {"launch_executable", m.launch_executable},
                                        {"generated_at", m.generated_at},
                                        {"channel", m.channel},
                                        {"product", m.product},
                                        {"schema", m.schema}}}};
  nlohmann::ordered_json array_form = nlohmann::ordered_json::array();
  // In the array form the position stands for the key. The order must be that of the canonical
  // form: schema, product, channel, version, generated_at, launch_executable, files.
  nlohmann::ordered_json manifest_array = {m.schema, m.product, m.channel, m.version, m.generated_at,
                                           m.launch_executable, nlohmann::ordered_json::array()};
  // Position 6 is the empty file array made above; each record goes in as an array of its own,
  // again in canonical key order.
  for (const auto& f : m.files)
    manifest_array[6].push_back({f.path, f.size, f.compressed_size, f.sha256, f.url, "client"});
  // The JSON library turns a brace list into an object only if each element is a pair that starts
  // with a string. The first element here has seven values, so this stays an array.
  array_form = {manifest_array, sig};

  // In the last case "objects/" becomes "objects\/", which JSON decodes to the same text, so the
  // parsed URL is still the signed one although the bytes differ.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"pretty printed", reordered.dump(4)},
      {"reordered with unknown keys", reordered.dump()},
      {"array form", array_form.dump()},
      {"blanks around and after", " \t\r\n" + signed_json(m) + "\r\n\t "},
      {"escaped slash", signed_json(m).replace(signed_json(m).find("objects/"), 8, "objects\\/")},
  };
  for (const auto& [name, text] : cases) {
    auto decoded = decode_signed_manifest(text, test_key().public_text);
    EXPECT_TRUE(decoded) << name << ": " << (decoded ? "" : decoded.error().full_text());
  }
}

// The signed text is looked for in the document itself; a copy of a manifest's text elsewhere in the
// document (under a key the reader skips) never stands for the manifest that was read.
TEST(SignedManifest, ManifestTextElsewhereInTheDocumentIsNotTheSignedOne) {
  const Manifest real = base_manifest();
  // Differs from the signed manifest only in its version, 8 where the signed one has 7, which is
  // enough to tell which of the two was returned.
  Manifest other = base_manifest();
  other.version = 8;
  const std::string sig = sign_manifest(real, test_key().private_text)->signature;
  Manifest tampered = real;
  tampered.files[3].size += 1;
  // Puts one manifest under an unknown key ahead of the one the reader takes. The signature is
  // that of real in both cases, whatever the arguments are.
  const auto document = [&](const Manifest& decoy, const Manifest& read) {
    return "{\"decoy\":{\"manifest\":" + canonical_manifest_json(decoy) + "},\"manifest\":" +
           canonical_manifest_json(read) + ",\"signature\":\"" + sig + "\"}";
  };
  // In the first case the reader must return the signed manifest and ignore the decoy. In the
  // second the signed text does occur in the document, word for word, but the manifest being read
  // has one size raised by 1, so it must be refused.
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"another manifest ahead of the signed one", document(other, real), true},
      {"the signed text ahead of a changed manifest", document(real, tampered), false},
  };
  for (const auto& c : cases) {
    auto decoded = decode_signed_manifest(c.text, test_key().public_text);
    EXPECT_EQ(bool(decoded), c.accepted) << c.name << ": " << error_of(decoded);
    if (decoded) {
      // Acceptance alone is not enough: returning the decoy with version 8 would be the very
      // mix-up this test is for.
      EXPECT_TRUE(manifests_equal(*decoded, real)) << c.name;
    }
  }
}

// Covers punctuation, key names, values and the signature's own characters alike, so it also fails
// if some part of the document is read loosely.
TEST(SignedManifest, AnySingleByteChangeIsRefused) {
  const std::string doc = signed_json(base_manifest());
  for (size_t i = 0; i < doc.size(); ++i) {
    // The first mask moves a character to its neighbour, such as 7 to 6. The second switches the
    // case of a letter, a to A, and turns { into [, which catches comparisons that ignore case.
    for (uint8_t flip : {0x01, 0x20}) {
      std::string changed = doc;
      changed[i] = static_cast<char>(changed[i] ^ flip);
      if (changed == doc) continue;
      auto decoded = decode_signed_manifest(changed, test_key().public_text);
      EXPECT_FALSE(decoded) << "byte " << i << " ('" << doc[i] << "' ^ " << int(flip) << ") was accepted";
    }
  }
}

// Every message of the signature check, each from its own fixture.
TEST(SignedManifest, SignatureFailuresCarryTheirMessages) {
  Manifest m = base_manifest();
  const std::string good_sig = sign_manifest(m, test_key().private_text)->signature;
  std::string other_sig = sign_manifest(m, other_key().private_text)->signature;
  // 63 bytes make 84 Base64 characters without padding, so the text decodes well and only the
  // length can be refused. The temporary string lives until the end of the full expression, which
  // is long enough for the encoder.
  const std::string short_sig = base64_encode(reinterpret_cast<const uint8_t*>(std::string(63, 'x').data()), 63);
  std::string non_canonical_key = test_key().public_text;
  // A 32-byte key takes 43 characters and one "=". Those characters carry 258 bits for 256 of
  // data, so the last one, at index 42, has two spare bits. Adding 1 sets the lower spare bit: the
  // key bytes would be the same, but the spelling is no longer the canonical one.
  non_canonical_key[42] = char(non_canonical_key[42] + 1);  // the last character's unused bits set
  // Each row spoils either the key or the signature and leaves the other sound. The bad texts keep
  // a valid length where the alphabet is under test: "not base64!!" has 12 characters, and "@@@@"
  // replaces exactly four. A key without its padding has 43, which fails on length instead.
  struct Case {
    const char* name;
    std::string signature;
    std::string key;
    std::string expected;
  } cases[] = {
      {"key not Base64", good_sig, "not base64!!", "chave publica invalida: Base64 inválido"},
      {"key without padding", good_sig, test_key().public_text.substr(0, 43), "chave publica invalida: comprimento de Base64 inválido"},
      {"key with non-zero unused bits", good_sig, non_canonical_key, "chave publica invalida: Base64 inválido"},
      {"key of 24 bytes", good_sig, base64_encode(reinterpret_cast<const uint8_t*>("012345678901234567890123"), 24),
       "chave publica deve ter 32 bytes"},
      {"signature not Base64", "@@@@" + good_sig.substr(4), test_key().public_text,
       "assinatura invalida: Base64 inválido"},
      {"signature of 63 bytes", short_sig, test_key().public_text,
       "assinatura invalida: a assinatura tem 63 bytes em vez de 64"},
      {"signature by another key", other_sig, test_key().public_text,
       "assinatura do manifesto invalida: verificação Ed25519 falhou"},
      {"key of another signer", good_sig, other_key().public_text,
       "assinatura do manifesto invalida: verificação Ed25519 falhou"},
      {"key that is no curve point", good_sig, base64_encode(std::vector<uint8_t>(32, 0).data(), 32),
       "chave Ed25519 rejeitada"},
  };
  for (const auto& c : cases) {
    // The manifest is the same sound one throughout, and the row's signature is put into the
    // document as it stands.
    EXPECT_EQ(error_of(decode_signed_manifest(signed_json_with(m, c.signature), c.key)), c.expected) << c.name;
  }
}

// A release of thousands of files has its content checked beside the signature; the verdicts come in the
// same order as for a small one.
TEST(SignedManifest, LargeReleaseReportsTheSignatureBeforeTheContent) {
  Manifest good = base_manifest();
  // Dividing by 100 spreads the 3000 files over folders d0 to d29. With the fixture's four files
  // the release has 3004 entries.
  for (int i = 0; i < 3000; ++i)
    good.files.push_back(
        make_entry("bgm/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".mp3", std::to_string(i)));
  Manifest duplicate = good;
  // Differs only in case from the file made for i = 0, so it clashes with an entry near the start
  // of the list while sitting at the very end. The message gives the path in lower case.
  duplicate.files.push_back(make_entry("BGM/d0/f0.mp3", "other"));
  // Made over the duplicate manifest with the wrong key, so that document is wrong in both
  // respects and shows which verdict is reported.
  const std::string other_sig = sign_manifest(duplicate, other_key().private_text)->signature;
  struct Case {
    const char* name;
    std::string document;
    std::string expected;
  } cases[] = {
      {"both sound", signed_json(good), "<accepted>"},
      {"bad content, good signature", signed_json(duplicate), "arquivo duplicado no manifesto: bgm/d0/f0.mp3"},
      {"bad content, bad signature", signed_json_with(duplicate, other_sig),
       "assinatura do manifesto invalida: verificação Ed25519 falhou"},
  };
  // When both checks fail the signature's message must win, even if the content check finishes
  // first. Otherwise the same document could give different messages depending on timing.
  for (const auto& c : cases) {
    auto decoded = decode_signed_manifest(c.document, test_key().public_text);
    EXPECT_EQ(error_of(decoded), c.expected) << c.name;
    if (decoded) {
      // The decoded list must equal the original in content and in order.
      EXPECT_TRUE(manifests_equal(*decoded, good)) << c.name;
    }
  }
}

TEST(SignedManifest, SigningRefusesBadPrivateKeys) {
  // Text that is not Base64 fails at decoding, while the shorter key below decodes well to 16
  // bytes and fails on its length.
  auto bad = sign_manifest(base_manifest(), "???");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "chave privada invalida");
  auto short_key = sign_manifest(base_manifest(), base64_encode(reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16));
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().full_text(), "chave privada deve ter 32 bytes");
}

// Our signature must be the one any other RFC 8032 implementation computes from the same seed, and theirs
// must verify here.
TEST(SignedManifest, SignatureAgreesWithAnIndependentImplementation) {
  TempDir dir;
  Manifest m = base_manifest();
  // The canonical form is exactly what gets signed, so the other implementation is handed these
  // bytes and not the whole document.
  const std::string message = canonical_manifest_json(m);
  write_file(dir.path() / "message", message);
  // The script reads the message in binary mode, so no newline or encoding conversion can alter
  // the signed bytes. It prints the signature as Base64 on a single line.
  write_file(dir.path() / "sign.py",
             "import base64, sys\n"
             "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
             "seed = base64.b64decode(sys.argv[1])\n"
             "msg = open(sys.argv[2], 'rb').read()\n"
             "print(base64.b64encode(Ed25519PrivateKey.from_private_bytes(seed).sign(msg)).decode())\n");
  // The command goes through the shell unquoted. The Base64 alphabet needs no quoting, but the
  // temporary path must not contain blanks.
  const std::string command = "/usr/bin/python3 " + (dir.path() / "sign.py").string() + " " +
                              test_key().private_text + " " + (dir.path() / "message").string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // A signature of 64 bytes is 88 Base64 characters, so the line fits with room to spare.
  char line[256] = {};
  // The line has to be read before pclose ends the stream. Whether it arrived is checked only
  // after the exit status, so a script that failed is reported as such.
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  // The status is not 0 if Python or its cryptography package is missing, so this test needs both
  // installed and does not skip itself.
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_TRUE(got);
  std::string theirs(line);
  while (!theirs.empty() && (theirs.back() == '\n' || theirs.back() == '\r')) theirs.pop_back();
  // Ed25519 uses no random input when signing: one seed and one message give one signature, so the
  // texts can be compared directly.
  EXPECT_EQ(theirs, sign_manifest(m, test_key().private_text)->signature);
  EXPECT_TRUE(decode_signed_manifest(signed_json_with(m, theirs), test_key().public_text));
}

// Pins the canonical form byte for byte. Any change in escaping, key order or spacing would give
// different signed bytes, and signatures already made would stop verifying.
TEST(CanonicalForm, EscapesExactlyAsSigned) {
  Manifest m = make_manifest(1, {});
  // The 16 bytes cover a quote, a backslash, a slash, the five controls with a short escape, two
  // without one, the delete character and a two-byte UTF-8 letter.
  m.generated_at = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9", 16);
  EXPECT_EQ(canonical_manifest_json(m),
            "{\"schema\":1,\"product\":\"QuorvanGames Orlem2\",\"channel\":\"client-direct\",\"version\":1,"
            "\"generated_at\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\",\"launch_executable\":"
            "\"app.bin\",\"files\":[]}");
  m.files.push_back(make_entry("app.bin", "x"));
  const auto& f = m.files[0];
  // Fixes the key order of a file record. The size is 1 because the content is the single letter
  // x.
  EXPECT_NE(canonical_manifest_json(m).find("\"files\":[{\"path\":\"app.bin\",\"size\":1,\"compressed_size\":" +
                                            std::to_string(f.compressed_size) + ",\"sha256\":\"" + f.sha256 +
                                            "\",\"url\":\"" + f.url + "\",\"role\":\"client\"}]}"),
            std::string::npos);
}

// The reader's own strictness: what the JSON library would let through must not reach the signature.
TEST(ManifestReader, RefusesLenientJson) {
  const std::string good = signed_json(base_manifest());
  // Changes the first occurrence only. If the text is not found, replace throws, so a row cannot
  // quietly test the unchanged document after the fixture changes.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Some rows would pass if numbers were converted carelessly: 4294967297 is 2^32 + 1 and would
  // wrap to the valid schema 1, and 7.0 and 7e0 both equal 7. The rows with NUL give the length
  // explicitly, because a C string would end at the NUL and lose what follows.
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"repeated known key", replace("\"schema\":1,", "\"schema\":1,\"schema\":1,")},
      {"repeated signature", replace("\"signature\":", "\"signature\":\"x\",\"signature\":")},
      {"missing key", replace("\"channel\":\"client-direct\",", "")},
      {"negative number", replace("\"version\":7", "\"version\":-7")},
      {"fraction", replace("\"version\":7", "\"version\":7.0")},
      {"exponent", replace("\"version\":7", "\"version\":7e0")},
      {"schema beyond 32 bits", replace("\"schema\":1", "\"schema\":4294967297")},
      {"version beyond 64 bits", replace("\"version\":7", "\"version\":18446744073709551616")},
      {"text after the document", good + "x"},
      {"second document", good + "{}"},
      {"NUL then text after the document", good + std::string("\0garbage", 8)},
      {"NUL right after the document", good + std::string(1, '\0')},
      {"blank and NUL after the document", good + " " + std::string(1, '\0') + " "},
      {"unknown role", replace("\"role\":\"client\"", "\"role\":\"server\"")},
      {"string for a number", replace("\"version\":7", "\"version\":\"7\"")},
      {"comment", replace("{\"manifest\"", "/**/{\"manifest\"")},
      {"array form with too few values", "[" + canonical_manifest_json(base_manifest()) + "]"},
      {"not an object", "\"manifest\""},
      {"empty", ""},
  };
  for (const auto& [name, text] : refused) {
    // Only the reading step runs here, so a refusal cannot come from the signature that the edits
    // have also broken.
    auto parsed = parse_signed_manifest(text);
    EXPECT_FALSE(parsed) << name;
  }
  // Repetition is refused only for known keys, where it would be unclear which value counts.
  // Values of unknown keys are never used.
  EXPECT_TRUE(parse_signed_manifest(replace("\"schema\":1,", "\"x\":1,\"x\":2,\"schema\":1,")))
      << "a repeated unknown key is skipped like any unknown key";
}

// The quick readers of the usual shape and the document-tree reader agree on every spelling, accepted or
// refused, down to the message of the refusal.
TEST(ManifestReader, QuickReadersAgreeWithTheTreeReader) {
  // The rows differ from the usual document in one spot each or have another shape altogether,
  // which is where two readers are most likely to part ways.
  const std::string good = signed_json(base_manifest());
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The table states no verdict, because only agreement is checked. The two largest numbers sit on
  // either side of the 64-bit limit: 18446744073709551615 is 2^64 - 1, and the next one no longer
  // fits.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"usual", good},
      {"blanks everywhere", replace("{\"manifest\":{", " {\n\t\"manifest\" :\r{ ")},
      {"leading zero", replace("\"version\":7", "\"version\":07")},
      {"zero", replace("\"version\":7", "\"version\":0")},
      {"largest 64-bit number", replace("\"version\":7", "\"version\":18446744073709551615")},
      {"beyond 64 bits", replace("\"version\":7", "\"version\":18446744073709551616")},
      {"negative", replace("\"version\":7", "\"version\":-7")},
      {"exponent", replace("\"version\":7", "\"version\":7E0")},
      {"escape in a string", replace("\"product\":\"", "\"product\":\"\\u0041")},
      {"raw control character", replace("\"product\":\"", "\"product\":\"\x01")},
      {"non-ASCII path", replace("bgm/theme.mp3", "bgm/th\xc3\xa9me.mp3")},
      {"invalid UTF-8", replace("bgm/theme.mp3", "bgm/th\xe9me.mp3")},
      {"delete character", replace("bgm/theme.mp3", "bgm/the\x7fme.mp3")},
      {"unknown key", replace("\"schema\":1,", "\"x\":[1,{\"y\":null}],\"schema\":1,")},
      {"repeated key", replace("\"schema\":1,", "\"schema\":1,\"schema\":1,")},
      {"missing key", replace("\"channel\":\"client-direct\",", "")},
      {"empty file list",
       "{\"manifest\":" + canonical_manifest_json(make_manifest(7, {})) + ",\"signature\":\"s\"}"},
      {"file record of another type", replace("\"files\":[", "\"files\":[7,")},
      {"unknown role", replace("\"role\":\"client\"", "\"role\":\"server\"")},
      {"boolean", replace("\"version\":7", "\"version\":true")},
      {"missing comma", replace(",\"signature\"", "\"signature\"")},
      {"trailing comma", replace("]},", ",]},")},
      {"cut short", good.substr(0, good.size() / 2)},
      {"text after", good + "x"},
      {"array form", "[" + canonical_manifest_json(base_manifest()) + ",\"s\"]"},
      {"empty", ""},
  };
  for (const auto& [name, text] : texts) {
    auto quick = parse_signed_manifest(text);
    auto tree = read_signed_manifest_tree(text);
    // This has to be ASSERT: the lines below take the error or the value from both results, which
    // only works if both are of the same kind. The first disagreement ends the test.
    ASSERT_EQ(bool(quick), bool(tree)) << name;
    if (!quick) {
      // The text of the refusal must be the same as well, so a caller cannot notice which reader
      // handled the document.
      EXPECT_EQ(quick.error().full_text(), tree.error().full_text()) << name;
    } else {
      EXPECT_TRUE(manifests_equal(quick->manifest, tree->manifest)) << name;
      EXPECT_EQ(quick->signature, tree->signature) << name;
    }
  }
  // Two readers that refused everything would also agree, so the ordinary document is required to
  // be accepted.
  EXPECT_TRUE(parse_signed_manifest(good));
}

// Every message of the validation rules, each from its own fixture. The manifests are signed after the
// change, so only validation can refuse them.
TEST(ManifestValidation, EachRuleRefusesWithItsMessage) {
  using Edit = std::function<void(Manifest&)>;
  // Builds an edit that appends one file. It captures by value because path and content are gone
  // by the time the table is run.
  auto add = [](std::string path, std::string content = "data") {
    return Edit([=](Manifest& m) { m.files.push_back(make_entry(path, content)); });
  };
  // Returns a reference into the manifest's own list, so it must not be used after a push_back. It
  // throws when the path is missing, so a changed fixture is noticed at once.
  auto file = [](Manifest& m, const std::string& path) -> PatchFile& {
    for (auto& f : m.files)
      if (f.path == path) return f;
    throw std::runtime_error(path);
  };
  // Messages keep the spelling of the manifest for unsafe, unexpected and uncatalogued paths,
  // while duplicates, diverging objects and folder conflicts show it in lower case. The two erase
  // rows rely on the fixture's order: index 1 is the root pack and the first entry the executable.
  struct Case {
    const char* name;
    Edit edit;
    const char* expected;
  } cases[] = {
      {"schema", [](Manifest& m) { m.schema = 2; }, "schema de manifesto nao suportado: 2"},
      {"product", [](Manifest& m) { m.product = "QuorvanGames Orlem"; }, "produto invalido no manifesto"},
      {"channel", [](Manifest& m) { m.channel = "beta"; }, "canal invalido no manifesto: beta"},
      {"version 0", [](Manifest& m) { m.version = 0; }, "metadados invalidos no manifesto"},
      {"executable name", [](Manifest& m) { m.launch_executable = "APP.BIN"; }, "metadados invalidos no manifesto"},
      {"parent component", add("bgm/../app.bin"), "caminho inseguro no manifesto: bgm/../app.bin"},
      {"leading parent", add("../outside.qvp"), "caminho inseguro no manifesto: ../outside.qvp"},
      {"absolute", add("/etc/passwd"), "caminho inseguro no manifesto: /etc/passwd"},
      {"drive", add("c:bgm/x"), "caminho inseguro no manifesto: c:bgm/x"},
      {"backslash", add("bgm\\x"), "caminho inseguro no manifesto: bgm\\x"},
      {"empty component", add("pack//a.qvp"), "caminho inseguro no manifesto: pack//a.qvp"},
      {"dot component", add("./locale.cfg"), "caminho inseguro no manifesto: ./locale.cfg"},
      {"empty path", add(""), "caminho inseguro no manifesto: "},
      {"duplicate by case", add("LIB/UI.pyc"), "arquivo duplicado no manifesto: lib/ui.pyc"},
      {"size above 20 GiB", [&](Manifest& m) { file(m, "bgm/theme.mp3").size = kMaxFileSize + 1; },
       "tamanho invalido no manifesto: bgm/theme.mp3"},
      {"compressed size 0", [&](Manifest& m) { file(m, "bgm/theme.mp3").compressed_size = 0; },
       "tamanho invalido no manifesto: bgm/theme.mp3"},
      {"short digest", [&](Manifest& m) { file(m, "lib/ui.pyc").sha256.pop_back(); },
       "hash invalido no manifesto: lib/ui.pyc"},
      {"digest not hex", [&](Manifest& m) { file(m, "lib/ui.pyc").sha256[0] = 'g'; },
       "hash invalido no manifesto: lib/ui.pyc"},
      {"url in upper case",
       [&](Manifest& m) {
         auto& u = file(m, "lib/ui.pyc").url;
         // "objects/" fills positions 0 to 7 and the 64 hex digits positions 8 to 71, so only the
         // digest is changed. A digest field may be in capitals, but the URL may not.
         for (size_t i = 8; i < 72; ++i) u[i] = char(std::toupper(u[i]));
       },
       "URL invalida no manifesto: lib/ui.pyc"},
      {"url elsewhere", [&](Manifest& m) { file(m, "lib/ui.pyc").url.replace(0, 8, "object//"); },
       "URL invalida no manifesto: lib/ui.pyc"},
      {"shared object with another size",
       [&](Manifest& m) {
         // This must be a copy and not a reference: the entry gets its own path, and push_back may
         // move the list in memory.
         PatchFile copy = file(m, "bgm/theme.mp3");
         copy.path = "bgm/Copy.mp3";
         // Both entries now name the same object by digest and URL but claim different sizes,
         // which cannot both be true.
         copy.size += 1;
         m.files.push_back(copy);
       },
       "metadados divergentes para o mesmo objeto: bgm/copy.mp3"},
      {"reserved name", add("bgm/con.txt"), "arquivo inesperado no manifesto: bgm/con.txt"},
      {"reserved port", add("bgm/LPT1"), "arquivo inesperado no manifesto: bgm/LPT1"},
      {"trailing dot", add("bgm/theme."), "arquivo inesperado no manifesto: bgm/theme."},
      {"trailing blank", add("bgm/theme "), "arquivo inesperado no manifesto: bgm/theme "},
      {"question mark", add("bgm/a?.mp3"), "arquivo inesperado no manifesto: bgm/a?.mp3"},
      {"control character", add("bgm/a\tb"), "arquivo inesperado no manifesto: bgm/a\tb"},
      {"non-ASCII", add("bgm/m\xc3\xbasica.mp3"), "arquivo inesperado no manifesto: bgm/m\xc3\xbasica.mp3"},
      {"outside the catalogue", add("Data/x.bin"), "arquivo fora do catálogo de atualização: Data/x.bin"},
      {"library that is not compiled", add("lib/ui.py"), "arquivo fora do catálogo de atualização: lib/ui.py"},
      {"no root pack", [](Manifest& m) { m.files.erase(m.files.begin() + 1); }, "manifesto sem executável ou pack raiz"},
      {"no executable", [](Manifest& m) { m.files.erase(m.files.begin()); }, "manifesto sem executável ou pack raiz"},
      {"file where a folder is", add("bgm/theme.mp3/x"), "arquivo em conflito com uma pasta: bgm/theme.mp3/x"},
      {"file where a folder of several files is",
       [](Manifest& m) {
         // The name that clashes comes last and in a capital, after two files in that folder. The
         // clash must be found regardless of order and case, and the message names the first file
         // beneath the folder.
         for (const char* path : {"bgm/d/a.mp3", "bgm/d/b.mp3", "bgm/D"}) m.files.push_back(make_entry(path, path));
       },
       "arquivo em conflito com uma pasta: bgm/d/a.mp3"},
  };
  for (const auto& c : cases) {
    // Each row starts from a fresh fixture, so edits cannot add up.
    Manifest m = base_manifest();
    c.edit(m);
    EXPECT_EQ(error_of(decode_signed_manifest(signed_json(m), test_key().public_text)), c.expected) << c.name;
  }
}

TEST(ManifestValidation, AcceptsTheEdgesOfTheRules) {
  using Edit = std::function<void(Manifest&)>;
  // These rows are the accepted counterparts of the refusals above. For instance, kMaxFileSize
  // itself passes where one byte more is refused, and an empty file is fine although a compressed
  // size of 0 is not.
  struct Case {
    const char* name;
    Edit edit;
  } cases[] = {
      {"root pack in capitals", [](Manifest& m) { m.files[1].path = "PACK/ROOT.QVP"; }},
      {"digest in upper case", [](Manifest& m) { for (auto& c : m.files[2].sha256) c = char(std::toupper(c)); }},
      {"empty file", [](Manifest& m) { m.files.push_back(make_entry("bgm/silence.mp3", "")); }},
      {"names that only look reserved",
       [](Manifest& m) {
         // Windows reserves names such as com1, con and nul. These three merely begin like them,
         // so matching by prefix would refuse sound files.
         m.files.push_back(make_entry("bgm/com10", "a"));
         m.files.push_back(make_entry("bgm/console", "b"));
         m.files.push_back(make_entry("bgm/nul2.mp3", "c"));
       }},
      {"deep library path", [](Manifest& m) { m.files.push_back(make_entry("lib/a/b/c.pyc", "d")); }},
      {"one object for two files",
       [](Manifest& m) {
         PatchFile copy = m.files[3];
         copy.path = "bgm/copy.mp3";
         // Size and URL stay the same and only the digest's case changes, so both entries must
         // still count as one object with matching metadata.
         for (auto& c : copy.sha256) c = char(std::toupper(c));
         m.files.push_back(copy);
       }},
      {"largest sizes", [](Manifest& m) { m.files[3].size = kMaxFileSize; m.files[3].compressed_size = kMaxFileSize; }},
  };
  for (const auto& c : cases) {
    Manifest m = base_manifest();
    c.edit(m);
    auto decoded = decode_signed_manifest(signed_json(m), test_key().public_text);
    EXPECT_TRUE(decoded) << c.name << ": " << error_of(decoded);
  }
}

TEST(ManifestEquality, ComparesEveryFieldExactly) {
  const Manifest a = base_manifest();
  EXPECT_TRUE(manifests_equal(a, base_manifest()));
  // Equality is stricter than validation: a path or digest that differs only in case, or two files
  // swapped, makes the manifests unequal even though the rules would treat the values alike.
  std::vector<std::function<void(Manifest&)>> edits = {
      [](Manifest& m) { m.generated_at += " "; },
      [](Manifest& m) { m.version += 1; },
      [](Manifest& m) { m.files[2].sha256 = std::string(64, 'A'); },
      [](Manifest& m) { m.files[3].path = "bgm/Theme.mp3"; },
      [](Manifest& m) { std::swap(m.files[2], m.files[3]); },
      [](Manifest& m) { m.files.pop_back(); },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    Manifest b = base_manifest();
    edits[i](b);
    // The edits have no names, so the index tells which one went unnoticed.
    EXPECT_FALSE(manifests_equal(a, b)) << "edit " << i;
  }
}

}  // namespace
}  // namespace quorvan::update::test
