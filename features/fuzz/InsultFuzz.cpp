// The word list read from an insult file, then the first line of the input tested and masked with it
// under each way of walking characters. Masking must keep the length, every masked byte must lie inside
// the text, and the filter must find, test and mask as a plain walk of the list does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/TextFileLoader.h"
#include "features/InsultChecker.h"
#include "features/tests/InsultListWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is the list's file text, then a 0xFF byte, then the line to filter.
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
  const size_t listSize = split ? size_t(split - data) : size;
  std::string line = split ? std::string(reinterpret_cast<const char*>(split + 1), size - listSize - 1) : "";
  CInsultChecker checker;
  checker.LoadWordsFromText(reinterpret_cast<const char*>(data), listSize);
  CMemoryTextFileLoader lines;
  lines.LoadLines(int32_t(listSize), reinterpret_cast<const char*>(data));
  std::vector<std::string> words;
  for (uint32_t i = 0; i < lines.CountLines(); ++i) words.emplace_back(lines.LineAt(i));
  const CInsultListWalk list(checker, words);
  for (uint32_t codePage : {0u, 949u, 65001u, 1252u}) {
    checker.SetCodePage(codePage);
    std::string masked = line;
    checker.MaskWords(masked);
    const bool found = checker.ContainsWord(line);
    if (masked.size() != line.size()) __builtin_trap();
    if (!found && masked != line) __builtin_trap();
    if (found != list.Contains(line) || masked != list.Mask(line)) __builtin_trap();
    for (size_t at = 0; at <= line.size(); ++at) {
      const std::string* word = checker.MatchWordAt(line.data() + at, line.size() - at);
      const std::string* expected = list.MatchAt(line.data() + at, line.size() - at);
      if ((word == nullptr) != (expected == nullptr) || (word && *word != *expected)) __builtin_trap();
    }
  }
  return 0;
}
