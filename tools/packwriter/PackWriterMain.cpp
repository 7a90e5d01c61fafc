// packwriter: makes ".qvp" archives and lists what they hold.
//
//   packwriter create [options] ARCHIVE.qvp FOLDER|FILE...
//       A folder adds every file under it, named by its path inside the folder; a file is named by its
//       path relative to --base (the current folder by default).
//       --keys FILE     key settings to use (default "configs/keys")
//       --list FILE     also add the files named in FILE, one path a line, relative to --base
//       --base DIR      folder that names of single files and list entries are relative to
//       --store | --lz4 | --auto   entries stored as they are, all LZ4-packed, or packed where smaller
//                                   (default --auto)
//   packwriter list [--keys FILE] ARCHIVE.qvp
//       Prints one line per entry: name, flags, unpacked size, stored size.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/KeySettings.h"
#include "resource/PackCrypto.h"
#include "resource/PackWriter.h"
#include "resource/QuorvanPack.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: packwriter create [--keys FILE] [--list FILE] [--base DIR] [--store|--lz4|--auto] "
    "ARCHIVE.qvp FOLDER|FILE...\n"
    "       packwriter list [--keys FILE] ARCHIVE.qvp\n"
    "       packwriter --help\n";

// A command line that cannot be run: what is wrong, then the usage.
int Refuse(const std::string& problem) {
  std::fprintf(stderr, "packwriter: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

struct SOptions {
  std::string keys = "configs/keys";
  std::string list;
  std::string base = ".";
  EPackCompression compression = EPackCompression::Auto;
  std::vector<std::string> args;
};

// False, with the problem, for an unknown option or an option without its value.
bool ParseOptions(int argc, char** argv, SOptions& o, std::string& problem) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        problem = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (a == "--keys") {
      if (!value(o.keys)) return false;
    } else if (a == "--list") {
      if (!value(o.list)) return false;
    } else if (a == "--base") {
      if (!value(o.base)) return false;
    } else if (a == "--store") {
      o.compression = EPackCompression::Store;
    } else if (a == "--lz4") {
      o.compression = EPackCompression::Lz4;
    } else if (a == "--auto") {
      o.compression = EPackCompression::Auto;
    } else if (a.size() > 1 && a[0] == '-') {
      problem = "unknown option " + a;
      return false;
    } else {
      o.args.push_back(a);
    }
  }
  return true;
}

bool LoadKey(const SOptions& o, unsigned char* key) {
  if (!CKeySettings::Instance().LoadFile(o.keys)) {
    std::fprintf(stderr, "packwriter: cannot read the key settings %s%s\n", o.keys.c_str(),
                 fs::exists(o.keys) ? "" : ": no such file (give one with --keys)");
    return false;
  }
  if (!BuildPackMasterKey(key)) {
    std::fprintf(stderr, "packwriter: the key settings lack the pack key tables\n");
    return false;
  }
  return true;
}

bool AddFile(CQuorvanPackWriter& writer, const SOptions& o, const std::string& path) {
  fs::path file = path;
  fs::path full = file.is_absolute() ? file : fs::path(o.base) / file;
  std::error_code ec;
  const fs::path relative = file.is_absolute() ? fs::relative(file, o.base, ec) : file.lexically_normal();
  std::string name = relative.generic_string();
  if (ec || name.empty() || name == "." || name.rfind("..", 0) == 0) {
    std::fprintf(stderr, "packwriter: %s is outside the base folder\n", path.c_str());
    return false;
  }
  if (!fs::is_regular_file(full)) {
    std::fprintf(stderr, "packwriter: %s %s\n", full.string().c_str(),
                 fs::exists(full) ? "is not a file" : "does not exist");
    return false;
  }
  if (!writer.AddDiskFile(name, full.string(), o.compression)) {
    std::fprintf(stderr, "packwriter: cannot add %s (bad or duplicate name)\n", name.c_str());
    return false;
  }
  return true;
}

int Create(const SOptions& o) {
  if (o.args.empty()) return Refuse("create needs an archive name");
  if (o.args.size() < 2 && o.list.empty()) return Refuse("create needs a folder, a file or --list");
  unsigned char key[kPackKeySize];
  if (!LoadKey(o, key)) return 1;
  CQuorvanPackWriter writer;
  std::string error;
  for (size_t i = 1; i < o.args.size(); ++i) {
    if (fs::is_directory(o.args[i])) {
      if (!writer.AddFolder(o.args[i], o.compression, &error)) {
        std::fprintf(stderr, "packwriter: %s\n", error.c_str());
        PackWipe(key, sizeof(key));
        return 1;
      }
    } else if (!AddFile(writer, o, o.args[i])) {
      PackWipe(key, sizeof(key));
      return 1;
    }
  }
  if (!o.list.empty()) {
    std::ifstream in(o.list);
    if (!in) {
      std::fprintf(stderr, "packwriter: cannot read the list %s\n", o.list.c_str());
      PackWipe(key, sizeof(key));
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      if (!AddFile(writer, o, line)) {
        PackWipe(key, sizeof(key));
        return 1;
      }
    }
  }
  bool ok = writer.WriteFile(o.args[0], key, &error);
  PackWipe(key, sizeof(key));
  if (!ok) {
    std::fprintf(stderr, "packwriter: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu files\n", o.args[0].c_str(), writer.GetEntryCount());
  return 0;
}

int List(const SOptions& o) {
  if (o.args.size() != 1)
    return Refuse(o.args.empty() ? "list needs an archive name" : "list takes one archive");
  if (!fs::is_regular_file(o.args[0])) {
    std::fprintf(stderr, "packwriter: cannot open %s: %s\n", o.args[0].c_str(),
                 fs::exists(o.args[0]) ? "not a file" : "no such file");
    return 1;
  }
  unsigned char key[kPackKeySize];
  if (!LoadKey(o, key)) return 1;
  CQuorvanPack pack;
  bool ok = pack.Open(o.args[0].c_str(), key);
  PackWipe(key, sizeof(key));
  if (!ok) {
    std::fprintf(stderr, "packwriter: %s is not an archive these keys open\n", o.args[0].c_str());
    return 1;
  }
  for (const SPackEntry& e : pack.GetEntries())
    std::printf("%s\t%s\t%" PRIu64 "\t%" PRIu64 "\n", e.name.c_str(),
                (e.flags & kPackFlagLz4) ? "lz4" : "stored", e.unpackedSize, e.storedSize);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) return Refuse("no command given");
  const std::string command = argv[1];
  if (command != "create" && command != "list") return Refuse("unknown command " + command);
  SOptions o;
  std::string problem;
  if (!ParseOptions(argc, argv, o, problem)) return Refuse(problem);
  return command == "create" ? Create(o) : List(o);
}
