// publisher: signs and lays out a release of an installation for the patch server.
//
//   publisher keygen KEYFILE
//       Makes a signing key, writes its private half to KEYFILE (owner-only) and prints the public key.
//   publisher public KEYFILE
//       Prints the public key of KEYFILE.
//   publisher publish --key KEYFILE --version N INSTALLATION SITE
//       Writes SITE/client-direct/client/manifest.json and the gzip objects under
//       SITE/client-direct/objects/ for the files of INSTALLATION that a release carries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/publisher/ReleasePublisher.h"

namespace publish = quorvan::publish;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: publisher keygen KEYFILE\n"
               "       publisher public KEYFILE\n"
               "       publisher publish --key KEYFILE --version N INSTALLATION SITE\n");
  return 2;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "publisher: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "keygen" && argc == 3) {
    auto key = publish::make_signing_key();
    if (!key) return Fail(key.error().full_text());
    if (auto s = publish::write_signing_key(argv[2], *key); !s) return Fail(s.error().full_text());
    std::printf("%s\n", key->public_text.c_str());
    return 0;
  }
  if (command == "public" && argc == 3) {
    auto key = publish::read_signing_key(argv[2]);
    if (!key) return Fail(key.error().full_text());
    std::printf("%s\n", key->public_text.c_str());
    return 0;
  }
  if (command == "publish") {
    std::string keyFile, versionText;
    std::vector<std::string> rest;
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--key" && i + 1 < argc) keyFile = argv[++i];
      else if (a == "--version" && i + 1 < argc) versionText = argv[++i];
      else if (!a.empty() && a[0] == '-') return Usage();
      else rest.push_back(a);
    }
    char* end = nullptr;
    const unsigned long long version = std::strtoull(versionText.c_str(), &end, 10);
    if (keyFile.empty() || rest.size() != 2 || versionText.empty() || *end != '\0') return Usage();
    auto key = publish::read_signing_key(keyFile);
    if (!key) return Fail(key.error().full_text());
    auto result = publish::publish_installation(rest[0], *key, rest[1], version);
    if (!result) return Fail(result.error().full_text());
    std::printf("published version %llu: %zu files\n", version, result->manifest.files.size());
    return 0;
  }
  return Usage();
}
