// The intrusive balanced tree and the pointer hash built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "animation/AvlTree.h"
#include "animation/PointerHash.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// Right is a word and not a pointer because the tree keeps the balance in it beside the child's
// address; read the child through tree::Right. A new node starts with both links zero.
struct node {
  int Key;
  int Id;
  node* Left;
  uintptr_t Right;
};
struct node_traits {
  static node*& Left(node* n) { return n->Left; }
  static uintptr_t& RightWord(node* n) { return n->Right; }
  // Comparing instead of subtracting gives -1, 0 or 1 and cannot overflow for keys far apart.
  static int Compare(const node* a, const node* b) { return (a->Key > b->Key) - (a->Key < b->Key); }
  static int CompareKey(int key, const node* n) { return (key > n->Key) - (key < n->Key); }
};
using tree = avl_tree<node, node_traits>;

// Checks order, heights against the balance bits, and returns the subtree height.
int Check(node* n, int low, int high, bool& ok) {
  if (!n) return 0;
  // Keys equal to a bound are allowed, because rotations can move equal keys to either side of a
  // node.
  if (n->Key < low || n->Key > high) ok = false;
  int l = Check(n->Left, low, n->Key, ok);
  int r = Check(tree::Right(n), n->Key, high, ok);
  int balance = tree::Balance(n);
  // The balance is stored as the height difference plus 1, so 0, 1 and 2 mean left-heavy, level
  // and right-heavy; a leaf has 1.
  if (r - l != balance - 1) ok = false;
  return 1 + std::max(l, r);
}

TEST(BalancedTree, ThreeAscendingKeysRotate) {
  node n[3] = {{1, 0, nullptr, 0}, {2, 1, nullptr, 0}, {3, 2, nullptr, 0}};
  tree t;
  for (node& x : n) t.Insert(&x);
  // Inserting 3 makes node 1 lean right by two levels; a single left rotation lifts 2 to the root
  // and leaves both ends level.
  EXPECT_EQ(t.Root, &n[1]);
  EXPECT_EQ(tree::Balance(&n[0]), 1);
  EXPECT_EQ(tree::Balance(&n[2]), 1);
  EXPECT_EQ(t.First, &n[0]);
  EXPECT_EQ(t.Last, &n[2]);
  EXPECT_EQ(t.NextGreater(3), nullptr);
  EXPECT_EQ(t.PreviousSmaller(1), nullptr);
  EXPECT_EQ(t.NextGreater(1), &n[1]);
  EXPECT_EQ(t.PreviousSmaller(3), &n[1]);
  EXPECT_EQ(t.Successor(&n[0]), &n[1]);
  EXPECT_EQ(t.Successor(&n[2]), nullptr);
}

TEST(BalancedTree, EqualKeysGoRightAndTheOnlyNodeEmptiesTheTree) {
  node a{5, 0, nullptr, 0}, b{5, 1, nullptr, 0};
  tree t;
  t.Insert(&a);
  t.Insert(&b);
  EXPECT_EQ(tree::Right(&a), &b);
  node* found = t.Find(5);
  // Find may stop at either node with the key; which of the equals it returns is not fixed.
  EXPECT_TRUE(found == &a || found == &b);
  EXPECT_EQ(t.Last, &b);
  t.Remove(&a);
  t.Remove(&b);
  EXPECT_EQ(t.Root, nullptr);
  EXPECT_EQ(t.First, nullptr);
  EXPECT_EQ(t.Last, nullptr);
}

TEST(BalancedTree, RandomInsertsAndRemovesStayBalancedAndOrdered) {
  std::mt19937 random(7);
  std::vector<node> nodes(2000);
  std::vector<int> keys(nodes.size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int>(i) * 3;
  std::shuffle(keys.begin(), keys.end(), random);
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = {keys[i], static_cast<int>(i), nullptr, 0};
  tree t;
  for (node& n : nodes) t.Insert(&n);
  std::vector<node*> order(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) order[i] = &nodes[i];
  std::shuffle(order.begin(), order.end(), random);
  for (size_t i = 0; i < order.size(); ++i) {
    // Half of the nodes are removed. The check below runs at multiples of 100, which are even, so
    // it comes right after a removal.
    if (i % 2 == 0) t.Remove(order[i]);
    if (i % 100 == 0) {
      bool ok = true;
      int height = Check(t.Root, -1, 10000, ok);
      ASSERT_TRUE(ok) << "after " << i << " removals";
      // For 2000 nodes log2 is about 10.97, so the limit is about 17.9 and a height of 17 still
      // passes. The limit stays that of the full tree while nodes are removed.
      EXPECT_LE(height, 1.45 * std::log2(static_cast<double>(nodes.size())) + 2);
    }
  }
  // Walking by successor visits the remaining nodes in key order.
  size_t count = 0;
  int previous = -1;
  for (node* n = t.First; n; n = t.Successor(n), ++count) {
    EXPECT_GT(n->Key, previous);
    EXPECT_EQ(t.Find(n->Key), n);
    previous = n->Key;
  }
  EXPECT_EQ(count, nodes.size() / 2);
  EXPECT_EQ(t.Last->Key, previous);
}

TEST(BalancedTree, ManyEqualKeysAllComeOut) {
  std::mt19937 random(11);
  std::vector<node> nodes(300);
  // There are 7 possible keys for 300 nodes, about 43 nodes to a key, so Remove must take out the
  // exact node passed and not just one with its key.
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = {static_cast<int>(random() % 7), static_cast<int>(i), nullptr, 0};
  tree t;
  for (node& n : nodes) t.Insert(&n);
  std::vector<node*> order;
  for (node& n : nodes) order.push_back(&n);
  std::shuffle(order.begin(), order.end(), random);
  for (node* n : order) {
    t.Remove(n);
    bool ok = true;
    Check(t.Root, -1, 100, ok);
    ASSERT_TRUE(ok);
  }
  EXPECT_EQ(t.Root, nullptr);
  EXPECT_EQ(t.First, nullptr);
}

TEST(PointerHash, NodesComeFromBlocksOfAThousandAndTwentyFour) {
  granny_pointer_hash* hash = PointerHashCreate();
  ASSERT_NE(hash, nullptr);
  std::vector<uint8_t> keys(1025);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(PointerHashAdd(hash, &keys[i], i));
  // 1024 nodes fill the first block and the last key starts a second.
  EXPECT_EQ(PointerHashBlockCount(hash), 2);
  // Ascending keys keep the tree shallow and the extremes right.
  EXPECT_LE(hash->Tree.Height(hash->Tree.Root), 15);
  EXPECT_EQ(hash->Tree.First->Key, reinterpret_cast<uintptr_t>(&keys[0]));
  EXPECT_EQ(hash->Tree.Last->Key, reinterpret_cast<uintptr_t>(&keys[1024]));
  PointerHashRemove(hash, &keys[0]);
  EXPECT_EQ(hash->Tree.First->Key, reinterpret_cast<uintptr_t>(&keys[1]));
  for (size_t i = 1; i < keys.size(); ++i) PointerHashRemove(hash, &keys[i]);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(PointerHashAdd(hash, &keys[i], i));
  // Adding again takes the nodes freed by the removals, so the block count does not grow.
  EXPECT_EQ(PointerHashBlockCount(hash), 2);
  uintptr_t value = 0;
  EXPECT_TRUE(PointerHashFind(hash, &keys[700], &value));
  EXPECT_EQ(value, 700u);
  PointerHashDestroy(hash);
}

TEST(PointerHash, SetReplacesAndAddDuplicates) {
  granny_pointer_hash* hash = PointerHashCreate();
  int a = 0, b = 0;
  uintptr_t value = 99;
  EXPECT_FALSE(PointerHashFind(hash, &a, &value));
  // A failed lookup overwrites the caller's value with 0.
  EXPECT_EQ(value, 0u);
  PointerHashSet(hash, &a, 1);
  PointerHashSet(hash, &a, 2);
  EXPECT_TRUE(PointerHashFind(hash, &a, &value));
  EXPECT_EQ(value, 2u);
  // The second Set changed the value in place and added no second node.
  EXPECT_EQ(hash->Tree.Root->Left, nullptr);
  PointerHashAdd(hash, &b, 3);
  PointerHashAdd(hash, &b, 4);
  EXPECT_TRUE(PointerHashFind(hash, &b, &value));
  EXPECT_TRUE(value == 3 || value == 4);
  PointerHashRemove(hash, &b);
  // Two Adds made two entries for b, so one Remove still leaves the pointer in the hash.
  EXPECT_TRUE(PointerHashContains(hash, &b));
  PointerHashRemove(hash, &b);
  EXPECT_FALSE(PointerHashContains(hash, &b));
  PointerHashClear(hash);
  EXPECT_FALSE(PointerHashContains(hash, &a));
  EXPECT_TRUE(PointerHashAdd(hash, &a, 5));
  PointerHashDestroy(hash);
}

TEST(PointerHash, FailedBlockAllocationIsReported) {
  granny_pointer_hash* hash = PointerHashCreate();
  std::vector<uint8_t> keys(1025);
  for (size_t i = 0; i < 1024; ++i) PointerHashAdd(hash, &keys[i], i);
  granny_allocate_callback allocate;
  granny_deallocate_callback deallocate;
  GrannyGetAllocator(&allocate, &deallocate);
  // The first block is full, so the next Add must allocate and meets this allocator, which returns
  // null. The real allocator goes back right after that Add, so later calls are not affected.
  GrannySetAllocator([](const char*, int32_t, uint64_t, uint64_t, int32_t) -> void* { return nullptr; }, deallocate);
  testing::log_capture log;
  EXPECT_FALSE(PointerHashAdd(hash, &keys[1024], 1));
  GrannySetAllocator(allocate, deallocate);
  EXPECT_TRUE(log.Contains("Out of space in pointer hash table"));
  // The failed Add must leave the earlier entries in place.
  EXPECT_TRUE(PointerHashContains(hash, &keys[1023]));
  PointerHashDestroy(hash);
}

}  // namespace
}  // namespace animation
