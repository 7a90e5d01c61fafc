// The word filter on one received chat line: a 100-byte line tested and masked against 3,000 words,
// against a plain case-sensitive substring search of the same words in the same line. The counters are
// milliseconds per line of each and "ratio", the filter's time over the search's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/FrameRatio.h"
#include "features/InsultChecker.h"

namespace {

constexpr int kWords = 3000;
constexpr size_t kLineLength = 100;

// Words of 3 to 10 lower-case letters, and a line of words and blanks that holds none of them.
struct SCorpus {
  std::vector<std::string> words;
  std::string line;
  SCorpus() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z'), length(3, 10);
    while (words.size() < size_t(kWords)) {
      std::string word(size_t(length(random)), ' ');
      for (char& c : word) c = char(letter(random));
      words.push_back(word);
    }
    while (line.size() < kLineLength) {
      std::string word(size_t(length(random)), ' ');
      for (char& c : word) c = char(letter(random));
      line += word + " ";
    }
    line.resize(kLineLength);
  }
};

void BM_InsultFilterLine(benchmark::State& state) {
  static const SCorpus corpus;
  CInsultChecker checker;
  checker.SetCodePage(65001);
  for (const std::string& word : corpus.words) checker.AddWord(word);
  std::string masked;
  bool found = false, plainFound = false;
  RunFrameRatio(
      state, "filter_ms",
      [&] {
        masked = corpus.line;
        found = checker.ContainsWord(masked);
        checker.MaskWords(masked);
        benchmark::DoNotOptimize(masked.data());
      },
      "substring_ms",
      [&] {
        const std::string_view line = corpus.line;
        plainFound = false;
        for (const std::string& word : corpus.words) plainFound |= line.find(word) != std::string_view::npos;
        benchmark::DoNotOptimize(plainFound);
      });
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_InsultFilterLine);

}  // namespace
