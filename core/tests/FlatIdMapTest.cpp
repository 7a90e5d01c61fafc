#include "core/FlatIdMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

std::vector<std::pair<uint32_t, int>> Walk(const TFlatIdMap<int>& map) { return {map.begin(), map.end()}; }
std::vector<std::pair<uint32_t, int>> Walk(const std::map<uint32_t, int>& map) { return {map.begin(), map.end()}; }

// Random insertions, erasures by position and by predicate, and look-ups, checked step by step against a
// tree map: the same entries, walked in the same ascending order, found and missed alike.
TEST(FlatIdMap, BehavesAsATreeMapUnderRandomChanges) {
  std::mt19937 random(7);
  TFlatIdMap<int> flat;
  std::map<uint32_t, int> tree;
  // Ids from a small range, so that taken ids, erased ones and the range's ends come up often.
  std::uniform_int_distribution<uint32_t> id(0, 300);
  for (int step = 0; step < 4000; ++step) {
    const uint32_t key = step % 97 == 0 ? 0xFFFFFFFFu : id(random);
    switch (random() % 4) {
      case 0:
      case 1: {
        const bool added = tree.emplace(key, step).second;
        ASSERT_EQ(flat.Insert(key, step), added) << key;
        break;
      }
      case 2: {
        auto found = flat.find(key);
        ASSERT_EQ(found != flat.end(), tree.count(key) == 1) << key;
        if (found == flat.end()) break;
        auto after = flat.erase(found);
        auto treeAfter = tree.erase(tree.find(key));
        ASSERT_EQ(after == flat.end(), treeAfter == tree.end());
        if (after != flat.end()) {
          ASSERT_EQ(after->first, treeAfter->first);
        }
        break;
      }
      default:
        if (step % 50 == 0) {
          const uint32_t below = id(random);
          flat.EraseIf([&](const auto& entry) { return entry.first % 3 == 0 && entry.first < below; });
          for (auto it = tree.begin(); it != tree.end();)
            it = it->first % 3 == 0 && it->first < below ? tree.erase(it) : std::next(it);
        }
        break;
    }
    ASSERT_EQ(flat.Get(key, -1), tree.count(key) ? tree.at(key) : -1) << key;
    ASSERT_EQ(flat.count(key), tree.count(key));
    if (step % 100 == 0) {
      ASSERT_EQ(Walk(flat), Walk(tree)) << step;
    }
  }
  ASSERT_EQ(Walk(flat), Walk(tree));
  // The lower bound is the position of the first id not below the one asked for.
  for (uint32_t key : {0u, 1u, 150u, 300u, 301u, 0xFFFFFFFFu}) {
    const size_t at = flat.LowerBound(key);
    const size_t expected = size_t(std::distance(tree.begin(), tree.lower_bound(key)));
    EXPECT_EQ(at, expected) << key;
  }
  flat.clear();
  EXPECT_TRUE(flat.empty());
  EXPECT_TRUE(flat.Insert(5, 1));
  EXPECT_EQ(flat.Get(5), 1);
  EXPECT_EQ(flat.Get(4, -1), -1);
}

}  // namespace
