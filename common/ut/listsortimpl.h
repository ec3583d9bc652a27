// The natural merge sort shared by the free sortBinMerge and the list classes:
// each pass distributes the ascending runs alternately onto two chains A and B and
// merges them back, until one run is left.  Relinks nodes, allocates nothing.
#pragma once

namespace listsort {

// link(n) is a reference to n's next pointer; cmp(a, b) is negative, zero or
// positive as a is less than, equal to or greater than b.
template <typename Node, typename Link, typename Cmp>
Node* naturalMergeSort(Node* list, Node*& tail, Link link, Cmp cmp) {
  struct Chain {
    Node* head = nullptr;
    Node* last = nullptr;
  };
  auto append = [&](Chain& c, Node* n) {
    if (c.last)
      link(c.last) = n;
    else
      c.head = n;
    c.last = n;
  };
  auto take = [&](Chain& c) {
    Node* n = c.head;
    c.head = link(n);
    if (!c.head) c.last = nullptr;
    return n;
  };

  if (!list || !link(list)) {
    tail = list;
    return list;
  }
  for (;;) {
    // Distribution: a node smaller than the one before it switches chains.
    Chain chains[2];
    int cur = 0;
    Node* prev = list;
    Node* n = link(list);
    append(chains[0], list);
    while (n) {
      Node* following = link(n);
      if (cmp(prev, n) > 0) cur ^= 1;
      append(chains[cur], n);
      prev = n;
      n = following;
    }
    link(chains[0].last) = nullptr;
    if (!chains[1].head) {  // one ascending run: sorted
      tail = chains[0].last;
      return chains[0].head;
    }
    link(chains[1].last) = nullptr;

    // Merge; A's head goes first when the heads are equal.
    Chain& a = chains[0];
    Chain& b = chains[1];
    Chain out;
    append(out, cmp(a.head, b.head) > 0 ? take(b) : take(a));
    while (a.head && b.head) {
      Chain& c = cmp(a.head, b.head) > 0 ? b : a;
      Chain& other = (&c == &a) ? b : a;
      if (cmp(c.head, out.last) >= 0) {
        append(out, take(c));
      } else if (cmp(other.head, out.last) >= 0) {
        // The other chain continues the current run: it gives that run whole.
        Node* taken = take(other);
        append(out, taken);
        while (other.head && cmp(other.head, taken) >= 0) {
          taken = take(other);
          append(out, taken);
        }
      } else {
        append(out, take(c));  // both start new runs
      }
    }
    Chain& rest = a.head ? a : b;
    if (rest.head) {
      link(out.last) = rest.head;
      out.last = rest.last;
    } else {
      link(out.last) = nullptr;
    }
    list = out.head;
  }
}

}  // namespace listsort
