/*
 * Maps addresses to pointer-sized values with a search tree whose nodes come from blocks the map
 * owns. Adding takes a node from a free chain, which gains a block when it is empty, and links it
 * into the tree. Removing unlinks the node and puts it at the head of that chain, so single
 * removals give no memory back. Clearing and destroying release whole blocks, which ends the life
 * of every node at once.
 */
#include "animation/PointerHash.h"

#include <cstring>

namespace animation {

namespace {

// A node in the free chain keeps, in its left slot, the number of untouched nodes from it to the end of
// its block, and in its right slot the next freed node.
uintptr_t Untouched(const pointer_hash_node* n) { return reinterpret_cast<uintptr_t>(n->Left); }

// The new block goes on the head of the block list and its first node on the head of the free
// chain. A failed allocation returns before either is touched.
bool AddBlock(granny_pointer_hash* hash) {
  uint64_t size = sizeof(pointer_hash_block) + sizeof(pointer_hash_node) * PointerHashBlockCapacity;
  auto* block = static_cast<pointer_hash_block*>(ANIM_ALLOCATE(4, size, GrannyAllocationUnknown));
  if (!block) return false;
  block->Next = hash->FirstBlock;
  block->Capacity = PointerHashBlockCapacity;
  hash->FirstBlock = block;
  auto* first = reinterpret_cast<pointer_hash_node*>(block + 1);
  // Writing this one node is enough to offer all 1024: TakeNode sets up each following node as it
  // reaches it.
  first->Left = reinterpret_cast<pointer_hash_node*>(static_cast<uintptr_t>(PointerHashBlockCapacity));
  first->RightWord = reinterpret_cast<uintptr_t>(hash->NextFree);
  hash->NextFree = first;
  return true;
}

pointer_hash_node* TakeNode(granny_pointer_hash* hash) {
  if (!hash->NextFree && !AddBlock(hash)) return nullptr;
  pointer_hash_node* node = hash->NextFree;
  uintptr_t untouched = Untouched(node);
  auto* nextFreed = reinterpret_cast<pointer_hash_node*>(node->RightWord);
  // A count of 1 means the node stands alone, so the chain moves on to the next freed node. A
  // first take from a new block sees 1024 and passes 1023 to its neighbour.
  if (untouched < 2) {
    hash->NextFree = nextFreed;
  } else {
    pointer_hash_node* following = node + 1;
    following->Left = reinterpret_cast<pointer_hash_node*>(untouched - 1);
    following->RightWord = reinterpret_cast<uintptr_t>(nextFreed);
    hash->NextFree = following;
  }
  return node;
}

void FreeBlocks(granny_pointer_hash* hash) {
  pointer_hash_block* block = hash->FirstBlock;
  while (block) {
    // The link lives inside the block, so it is read before the block is freed.
    pointer_hash_block* next = block->Next;
    ANIM_FREE(block);
    block = next;
  }
  hash->FirstBlock = nullptr;
}

}  // namespace

granny_pointer_hash* PointerHashCreate() {
  auto* hash = static_cast<granny_pointer_hash*>(ANIM_ALLOCATE(4, sizeof(granny_pointer_hash), GrannyAllocationUnknown));
  if (!hash) return nullptr;
  // AddBlock reads FirstBlock and NextFree, so both must be null before it runs.
  std::memset(static_cast<void*>(hash), 0, sizeof(*hash));
  if (!AddBlock(hash)) {
    ANIM_FREE(hash);
    return nullptr;
  }
  return hash;
}

void PointerHashDestroy(granny_pointer_hash* hash) {
  if (!hash) return;
  FreeBlocks(hash);
  ANIM_FREE(hash);
}

void PointerHashClear(granny_pointer_hash* hash) {
  if (!hash) return;
  FreeBlocks(hash);
  hash->Tree.Clear();
  // The chain pointed into the freed blocks. With null here, the next add allocates a new block.
  hash->NextFree = nullptr;
}

// Does not look for the key first; PointerHashSet does.
bool PointerHashAdd(granny_pointer_hash* hash, const void* key, uintptr_t value) {
  pointer_hash_node* node = TakeNode(hash);
  if (!node) {
    ANIM_ERROR(HashLogMessage, "Out of space in pointer hash table");
    return false;
  }
  node->Key = reinterpret_cast<uintptr_t>(key);
  node->Value = value;
  hash->Tree.Insert(node);
  return true;
}

bool PointerHashSet(granny_pointer_hash* hash, const void* key, uintptr_t value) {
  if (pointer_hash_node* node = hash->Tree.Find(reinterpret_cast<uintptr_t>(key))) {
    // Replacing a value takes no node, so this path cannot run out of space.
    node->Value = value;
    return true;
  }
  return PointerHashAdd(hash, key, value);
}

bool PointerHashFind(const granny_pointer_hash* hash, const void* key, uintptr_t* value) {
  pointer_hash_node* node = hash->Tree.Find(reinterpret_cast<uintptr_t>(key));
  // A missing key writes 0, so only the return value tells it from a stored 0.
  if (value) *value = node ? node->Value : 0;
  return node != nullptr;
}

bool PointerHashContains(const granny_pointer_hash* hash, const void* key) {
  return hash->Tree.Find(reinterpret_cast<uintptr_t>(key)) != nullptr;
}

void PointerHashRemove(granny_pointer_hash* hash, const void* key) {
  pointer_hash_node* node = hash->Tree.Find(reinterpret_cast<uintptr_t>(key));
  if (!node) return;
  // Must come before the next writes, which reuse the tree's two link fields for the free chain.
  hash->Tree.Remove(node);
  node->Left = reinterpret_cast<pointer_hash_node*>(uintptr_t(1));
  node->RightWord = reinterpret_cast<uintptr_t>(hash->NextFree);
  hash->NextFree = node;
}

void PointerHashFreeBlock(granny_pointer_hash*, pointer_hash_block* block) {
  if (block) ANIM_FREE(block);
}

int32_t PointerHashBlockCount(const granny_pointer_hash* hash) {
  int32_t n = 0;
  for (pointer_hash_block* b = hash->FirstBlock; b; b = b->Next) ++n;
  return n;
}

}  // namespace animation
