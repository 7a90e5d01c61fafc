// Intrusive balanced binary search tree. Nodes live in the records they index; each node holds a left
// pointer and a right word whose two low bits are the balance: 0 left taller, 1 even, 2 right taller.
//
// Traits must provide:
//   static Node*& Left(Node*);  static uintptr_t& RightWord(Node*);
//   static int Compare(const Node* a, const Node* b);     // <0, 0, >0
//   template <class Key> static int CompareKey(const Key& key, const Node* node);
#pragma once

#include <cstdint>

namespace animation {

// Keeps records in sorted order without allocating: the links sit inside the records and are
// reached through Traits. Insert and Remove recurse down to the place of change, and on the way
// back each level hands its possibly new subtree root to its parent, fixing balances and rotating
// where one side is two levels taller. Root, First and Last are updated together, so both ends can
// be read without a descent. Equal keys are allowed, a new one going after those present. The tree
// does not own its nodes: a linked node must keep its address and its key.
template <typename Node, typename Traits>
class avl_tree {
 public:
  Node* Root = nullptr;
  Node* First = nullptr;
  Node* Last = nullptr;

  // The balance shares this word with the pointer, so it is masked off before use. This needs node
  // addresses that are multiples of 4.
  static Node* Right(Node* n) { return reinterpret_cast<Node*>(Traits::RightWord(n) & ~uintptr_t(3)); }
  static int Balance(Node* n) { return static_cast<int>(Traits::RightWord(n) & 3); }
  // Keeps the balance bits, so rotations can relink first and set the balances afterwards.
  static void SetRight(Node* n, Node* r) {
    Traits::RightWord(n) = reinterpret_cast<uintptr_t>(r) | (Traits::RightWord(n) & 3);
  }
  static void SetBalance(Node* n, int b) { Traits::RightWord(n) = (Traits::RightWord(n) & ~uintptr_t(3)) | uintptr_t(b); }

  // Forgets the nodes without visiting them. Their old links stay in place until Insert resets
  // them.
  void Clear() { Root = First = Last = nullptr; }

  void Insert(Node* node) {
    Traits::Left(node) = nullptr;
    Traits::RightWord(node) = 1;
    if (!Root) {
      Root = First = Last = node;
      return;
    }
    bool grew = false;
    Root = InsertAt(Root, node, grew);
    if (Traits::Compare(node, First) < 0) First = node;
    // An equal key descends to the right, so a node equal to Last becomes the new last one, while
    // First changes only for a strictly smaller key.
    if (Traits::Compare(node, Last) >= 0) Last = node;
  }

  // Keys guide the search but the match is by address, so of several equal records exactly this
  // one goes. A node that is not in the tree changes nothing. The removed node keeps its stale
  // links.
  void Remove(Node* node) {
    bool shrank = false;
    bool found = false;
    Root = RemoveAt(Root, node, shrank, found);
    if (!found) return;
    First = Root ? Extreme(Root, true) : nullptr;
    Last = Root ? Extreme(Root, false) : nullptr;
  }

  // With equal keys this returns whichever is met first on the way down, not necessarily the first
  // in order.
  template <typename Key>
  Node* Find(const Key& key) const {
    Node* n = Root;
    while (n) {
      int c = Traits::CompareKey(key, n);
      if (c == 0) return n;
      n = c < 0 ? Traits::Left(n) : Right(n);
    }
    return nullptr;
  }

  // Strictly greater: with keys 3, 5 and 8, key 5 gives 8, key 0 gives 3 and key 8 gives null.
  // Each left turn records a closer candidate.
  template <typename Key>
  Node* NextGreater(const Key& key) const {
    Node* best = nullptr;
    for (Node* n = Root; n;) {
      if (Traits::CompareKey(key, n) < 0) {
        best = n;
        n = Traits::Left(n);
      } else {
        n = Right(n);
      }
    }
    return best;
  }

  template <typename Key>
  Node* PreviousSmaller(const Key& key) const {
    Node* best = nullptr;
    for (Node* n = Root; n;) {
      if (Traits::CompareKey(key, n) > 0) {
        best = n;
        n = Right(n);
      } else {
        n = Traits::Left(n);
      }
    }
    return best;
  }

  // Nodes have no parent link. Without a right subtree the answer is therefore the last node at
  // which a fresh descent from Root turned left.
  Node* Successor(Node* node) const {
    if (Node* r = Right(node)) return Extreme(r, true);
    Node* best = nullptr;
    for (Node* n = Root; n && n != node;) {
      if (Traits::Compare(node, n) < 0) {
        best = n;
        n = Traits::Left(n);
      } else {
        n = Right(n);
      }
    }
    return best;
  }

  // Measures by visiting the whole subtree rather than trusting the balance bits, so the cost
  // grows with the number of nodes.
  static int Height(Node* n) {
    if (!n) return 0;
    int l = Height(Traits::Left(n)), r = Height(Right(n));
    return 1 + (l > r ? l : r);
  }

 private:
  static Node* Extreme(Node* n, bool left) {
    for (;;) {
      Node* next = left ? Traits::Left(n) : Right(n);
      if (!next) return n;
      n = next;
    }
  }

  // Rebalances a node whose left side is two levels taller; heightChanged tells whether the subtree
  // ends one level lower than before the rotation.
  static Node* RotateLeftHeavy(Node* n, bool& heightChanged) {
    Node* l = Traits::Left(n);
    int lb = Balance(l);
    if (lb != 2) {
      Traits::Left(n) = Right(l);
      SetRight(l, n);
      // A left-taller child makes both nodes even and the subtree one level lower. An even child,
      // which arises only on removal, leaves the height as it was, so the levels above need no
      // change.
      if (lb == 0) {
        SetBalance(n, 1);
        SetBalance(l, 1);
        heightChanged = true;
      } else {
        SetBalance(n, 0);
        SetBalance(l, 2);
        heightChanged = false;
      }
      return l;
    }
    Node* m = Right(l);
    int mb = Balance(m);
    SetRight(l, Traits::Left(m));
    Traits::Left(n) = Right(m);
    Traits::Left(m) = l;
    SetRight(m, n);
    // n takes over the right subtree of m and l the left one. If m was left taller, n received the
    // shorter part and ends right taller; if m was right taller, l ends left taller.
    SetBalance(n, mb == 0 ? 2 : 1);
    SetBalance(l, mb == 2 ? 0 : 1);
    SetBalance(m, 1);
    heightChanged = true;
    return m;
  }

  static Node* RotateRightHeavy(Node* n, bool& heightChanged) {
    Node* r = Right(n);
    int rb = Balance(r);
    if (rb != 0) {
      SetRight(n, Traits::Left(r));
      Traits::Left(r) = n;
      if (rb == 2) {
        SetBalance(n, 1);
        SetBalance(r, 1);
        heightChanged = true;
      } else {
        SetBalance(n, 2);
        SetBalance(r, 0);
        heightChanged = false;
      }
      return r;
    }
    Node* m = Traits::Left(r);
    int mb = Balance(m);
    Traits::Left(r) = Right(m);
    SetRight(n, Traits::Left(m));
    SetRight(m, r);
    Traits::Left(m) = n;
    SetBalance(n, mb == 2 ? 0 : 1);
    SetBalance(r, mb == 0 ? 2 : 1);
    SetBalance(m, 1);
    heightChanged = true;
    return m;
  }

  // On return, grew is true while the subtree is one level taller than before. A level that evens
  // out or rotates clears it, and the levels above then return at once.
  static Node* InsertAt(Node* at, Node* node, bool& grew) {
    if (!at) {
      grew = true;
      return node;
    }
    bool unused;
    if (Traits::Compare(node, at) < 0) {
      Traits::Left(at) = InsertAt(Traits::Left(at), node, grew);
      if (!grew) return at;
      switch (Balance(at)) {
        case 2: SetBalance(at, 1); grew = false; return at;
        case 1: SetBalance(at, 0); return at;
        default: grew = false; return RotateLeftHeavy(at, unused);
      }
    }
    SetRight(at, InsertAt(Right(at), node, grew));
    if (!grew) return at;
    switch (Balance(at)) {
      case 0: SetBalance(at, 1); grew = false; return at;
      case 1: SetBalance(at, 2); return at;
      default: grew = false; return RotateRightHeavy(at, unused);
    }
  }

  // Called when the left subtree has lost one level. An even node turns right taller at the same
  // height, so shrinking stops there; a left-taller node becomes even and passes the loss upwards.
  static Node* LeftShrank(Node* at, bool& shrank) {
    switch (Balance(at)) {
      case 0: SetBalance(at, 1); shrank = true; return at;
      case 1: SetBalance(at, 2); shrank = false; return at;
      default: return RotateRightHeavy(at, shrank);
    }
  }

  static Node* RightShrank(Node* at, bool& shrank) {
    switch (Balance(at)) {
      case 2: SetBalance(at, 1); shrank = true; return at;
      case 1: SetBalance(at, 0); shrank = false; return at;
      default: return RotateLeftHeavy(at, shrank);
    }
  }

  // Unlinks the leftmost node of a non-empty subtree and hands it out through minimum, for
  // RemoveAt to put in the place of a node with two children.
  static Node* RemoveMin(Node* at, Node*& minimum, bool& shrank) {
    if (!Traits::Left(at)) {
      minimum = at;
      shrank = true;
      return Right(at);
    }
    Traits::Left(at) = RemoveMin(Traits::Left(at), minimum, shrank);
    return shrank ? LeftShrank(at, shrank) : at;
  }

  static Node* RemoveAt(Node* at, Node* node, bool& shrank, bool& found) {
    if (!at) {
      shrank = false;
      return nullptr;
    }
    if (at == node) {
      found = true;
      Node* left = Traits::Left(at);
      Node* right = Right(at);
      if (!left || !right) {
        shrank = true;
        return left ? left : right;
      }
      Node* minimum = nullptr;
      Node* newRight = RemoveMin(right, minimum, shrank);
      Traits::Left(minimum) = left;
      // The replacement stands where the removed node stood, so it takes over that balance.
      // RightShrank then corrects it if taking the minimum made the right side lower.
      Traits::RightWord(minimum) = reinterpret_cast<uintptr_t>(newRight) | uintptr_t(Balance(at));
      return shrank ? RightShrank(minimum, shrank) : minimum;
    }
    int c = Traits::Compare(node, at);
    if (c < 0) {
      Traits::Left(at) = RemoveAt(Traits::Left(at), node, shrank, found);
      return shrank ? LeftShrank(at, shrank) : at;
    }
    // Equal keys sit on the right, but the node may also be on the left when equal keys were inserted
    // before rotations moved them; search the right first, then the left for an equal key.
    Node* right = Right(at);
    bool rightFound = false;
    Node* newRight = RemoveAt(right, node, shrank, rightFound);
    if (rightFound) {
      found = true;
      SetRight(at, newRight);
      return shrank ? RightShrank(at, shrank) : at;
    }
    if (c == 0) {
      bool leftFound = false;
      Node* newLeft = RemoveAt(Traits::Left(at), node, shrank, leftFound);
      if (leftFound) {
        found = true;
        Traits::Left(at) = newLeft;
        return shrank ? LeftShrank(at, shrank) : at;
      }
    }
    shrank = false;
    return at;
  }
};

}  // namespace animation
