// Address-keyed map with nodes taken from blocks of 1024.
#pragma once

#include "animation/AvlTree.h"
#include "animation/Base.h"

namespace animation {

// One node serves two structures: in the tree, Left and RightWord are its links; in the free chain
// they hold the untouched count and the next freed node.
struct pointer_hash_node {
  uintptr_t Key;
  uintptr_t Value;
  pointer_hash_node* Left;
  uintptr_t RightWord;
};
static_assert(sizeof(pointer_hash_node) == 32);

// The header is as large as one node, so block + 1 is the address of the first node.
struct pointer_hash_block {
  pointer_hash_block* Next;
  int64_t Capacity;
  uint8_t Padding[16];
  // followed by Capacity nodes
};
static_assert(sizeof(pointer_hash_block) == 32);

struct pointer_hash_traits {
  static pointer_hash_node*& Left(pointer_hash_node* n) { return n->Left; }
  static uintptr_t& RightWord(pointer_hash_node* n) { return n->RightWord; }
  // Compares instead of subtracting, as the difference of two addresses may not fit an int.
  static int Compare(const pointer_hash_node* a, const pointer_hash_node* b) {
    return a->Key < b->Key ? -1 : a->Key > b->Key ? 1 : 0;
  }
  static int CompareKey(uintptr_t key, const pointer_hash_node* n) { return key < n->Key ? -1 : key > n->Key ? 1 : 0; }
};

// Starts as zeroed memory, with no constructor run. A null NextFree means that the next add needs
// a block; FirstBlock heads the list, newest block first.
struct granny_pointer_hash {
  pointer_hash_node* NextFree;
  avl_tree<pointer_hash_node, pointer_hash_traits> Tree;
  pointer_hash_block* FirstBlock;
};

constexpr int32_t PointerHashBlockCapacity = 1024;

granny_pointer_hash* PointerHashCreate();
void PointerHashDestroy(granny_pointer_hash* hash);
void PointerHashClear(granny_pointer_hash* hash);
bool PointerHashAdd(granny_pointer_hash* hash, const void* key, uintptr_t value);
bool PointerHashSet(granny_pointer_hash* hash, const void* key, uintptr_t value);
bool PointerHashFind(const granny_pointer_hash* hash, const void* key, uintptr_t* value);
bool PointerHashContains(const granny_pointer_hash* hash, const void* key);
void PointerHashRemove(granny_pointer_hash* hash, const void* key);
void PointerHashFreeBlock(granny_pointer_hash* hash, pointer_hash_block* block);
int32_t PointerHashBlockCount(const granny_pointer_hash* hash);

}  // namespace animation
