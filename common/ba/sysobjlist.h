// The list of system objects of a restore.  System objects are not restored on this
// platform yet: the list is made empty by init and freed at release, and its
// operations answer 131 with a trace naming them.
#pragma once

struct LinkedList_t;

class ZccSystemObjectList {
 public:
  ZccSystemObjectList() = default;
  virtual ~ZccSystemObjectList();
  ZccSystemObjectList(const ZccSystemObjectList&) = delete;
  ZccSystemObjectList& operator=(const ZccSystemObjectList&) = delete;
  // An empty list: 0, or 102.
  int init();
  void release();
  // 131.
  int postProcess();
  bool empty() const;

 private:
  LinkedList_t* list_ = nullptr;  // owned
};
