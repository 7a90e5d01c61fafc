#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const char* text) {
  int count = -1;
  char** argv = SplitCommandLine(text, &count);
  std::vector<std::string> words;
  if (!argv) return {"<null>"};
  for (int i = 0; i < count; ++i) words.push_back(argv[i]);
  EXPECT_EQ(argv[count], nullptr) << text;
  std::free(argv);
  return words;
}

TEST(SplitCommandLine, Table) {
  using Words = std::vector<std::string>;
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"--locale \"my name\"", {"--locale", "my name"}},
      {"", {}},
      {"   \t\r\n", {}},
      {"a  b\tc\r\nd", {"a", "b", "c", "d"}},
      {"pre\"mid dle\"post next", {"premid dlepost", "next"}},  // a quoted stretch joins its neighbours
      {"\"\" x", {"", "x"}},                                     // empty quotes still make an argument
      {"\"unterminated quote", {"unterminated quote"}},
      {"-cs user c2VjcmV0", {"-cs", "user", "c2VjcmV0"}},
      {"\" \" \" \" \" \"", {" ", " ", " "}},
      {"a\"", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.words) << c.text;

  int count = 5;
  EXPECT_EQ(SplitCommandLine(nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(SplitCommandLine, DenseArgumentsFitTheBlock) {
  // One-character arguments are the densest case for the pointer table.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "x ";
  text += "x";
  EXPECT_EQ(Split(text.c_str()).size(), 1001u);
  std::string quotes;
  for (int i = 0; i < 500; ++i) quotes += "\"\" ";
  EXPECT_EQ(Split(quotes.c_str()).size(), 500u);
}

// What the launcher does to the "-cs" word: exclusive or, then Base64.
std::string Scramble(const std::string& plain) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes = plain;
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ static_cast<uint8_t>(i + kCommandLineScrambleOffset));
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
  }
  return out;
}

TEST(DecodeScrambledBase64, RoundTripsTheLauncherEncoding) {
  for (const std::string plain : {"a", "ab", "abc", "session-token-1234", "\xC7\xD1 multi byte", ""}) {
    const std::string word = Scramble(plain);
    EXPECT_EQ(DecodeScrambledBase64(word), plain) << word;
    char buffer[272];
    ASSERT_TRUE(DecodeScrambledBase64(word.c_str(), buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer), plain);
  }
  // Characters outside the alphabet are skipped.
  std::string noisy = Scramble("token");
  noisy.insert(2, " \n*");
  EXPECT_EQ(DecodeScrambledBase64(noisy), "token");
}

TEST(DecodeScrambledBase64, DecodedZeroByteEndsTheText) {
  // "AAAA" decodes to three zero bytes: the text is empty.
  EXPECT_EQ(DecodeScrambledBase64("AAAA"), "");
  // A zero in the middle cuts the rest.
  const std::string word = Scramble(std::string("ab") + static_cast<char>(2 + kCommandLineScrambleOffset) + "cd");
  EXPECT_EQ(DecodeScrambledBase64(word), "ab");
}

TEST(DecodeScrambledBase64, OverLongWordIsRefusedNotOverrun) {
  // Bytes chosen so that none scrambles to zero, which would end the text early.
  auto plainOf = [](size_t length) {
    std::string plain(length, '\0');
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<char>(0x55 ^ ((i + kCommandLineScrambleOffset) & 0xFF));
    return plain;
  };
  const std::string plain = plainOf(400);
  const std::string word = Scramble(plain);
  EXPECT_EQ(DecodeScrambledBase64(word), plain);  // the string form sizes itself from the input

  struct {
    char buffer[272];
    char guard[16];
  } target;
  std::memset(&target, 'G', sizeof(target));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(DecodeScrambledBase64(word.c_str(), target.buffer, sizeof(target.buffer)));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("does not fit"), std::string::npos) << log;
  EXPECT_EQ(log.find(word.substr(0, 8)), std::string::npos);  // the word itself is never logged
  for (char c : target.buffer) ASSERT_EQ(c, 'G');
  for (char c : target.guard) ASSERT_EQ(c, 'G');

  // 271 bytes and the terminator fit exactly.
  char exact[272];
  const std::string fits = plainOf(271);
  EXPECT_TRUE(DecodeScrambledBase64(Scramble(fits).c_str(), exact, sizeof(exact)));
  EXPECT_EQ(std::string(exact, 271), fits);
  EXPECT_EQ(exact[271], '\0');
}

}  // namespace
