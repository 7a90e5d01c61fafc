// The word filter on one received chat line: a 100-byte line tested and masked against 3,000 words,
// against the same test and mask in a plain fast form: the words folded to lower case in a hash set, and
// at each place of the folded line every word length the list holds looked up in it. The counters are
// milliseconds per line of each and "ratio", the filter's time over the plain form's, as the median of
// seven runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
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

char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

struct SPlainFilter {
  std::vector<std::string> folded;
  std::unordered_set<std::string_view> words;
  size_t shortest = SIZE_MAX, longest = 0;

  explicit SPlainFilter(const std::vector<std::string>& list) {
    folded.reserve(list.size());
    for (const std::string& word : list) {
      folded.push_back(word);
      for (char& c : folded.back()) c = Fold(c);
      words.insert(folded.back());
      shortest = std::min(shortest, word.size());
      longest = std::max(longest, word.size());
    }
  }
  // Masks every listed word in the line; true when there was one.
  bool TestAndMask(std::string& line, std::string& scratch) const {
    scratch.assign(line);
    for (char& c : scratch) c = Fold(c);
    const std::string_view text = scratch;
    bool found = false;
    for (size_t at = 0; at < text.size();) {
      size_t matched = 0;
      for (size_t n = shortest; n <= longest && at + n <= text.size(); ++n)
        if (words.count(text.substr(at, n))) {
          matched = n;
          break;
        }
      if (matched == 0) {
        ++at;
        continue;
      }
      found = true;
      line.replace(at, matched, matched, '*');
      at += matched;
    }
    return found;
  }
};

void BM_InsultFilterLine(benchmark::State& state) {
  static const SCorpus corpus;
  CInsultChecker checker;
  checker.SetCodePage(65001);
  for (const std::string& word : corpus.words) checker.AddWord(word);
  const SPlainFilter plain(corpus.words);
  std::string masked, plainMasked, scratch;
  bool found = false, plainFound = false;
  RunFrameRatio(
      state, "filter_ms",
      [&] {
        masked = corpus.line;
        found = checker.ContainsWord(masked);
        checker.MaskWords(masked);
        benchmark::DoNotOptimize(masked.data());
      },
      "plain_ms",
      [&] {
        plainMasked = corpus.line;
        plainFound = plain.TestAndMask(plainMasked, scratch);
        benchmark::DoNotOptimize(plainMasked.data());
      });
  if (found != plainFound || masked != plainMasked) state.SkipWithError("the two forms disagree on the line");
}
BENCHMARK(BM_InsultFilterLine)->Apply(Repeated<7>);

}  // namespace
