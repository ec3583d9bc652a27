// The scan list of a snapshot copy-back for tests: one object naming every file and
// folder below a snapshot folder (recursively), restored to the same names below the
// live place, and an empty snapshot volume list.  Owns both lists.
#pragma once

#include <cstring>
#include <string>

#include "common/ba/snap/objenum.h"
#include "common/mem/zormem.h"
#include "common/ut/llist.h"
#include "tests/common/test_files.h"

// A restored object's full name as the copy reports it: its file space (the mount point
// that holds it), the folder and the name joined, so "/" gives a leading "//".
inline std::string snapshotReportedName(const std::string& path) {
  return testMountOf(path) == "/" ? "/" + path : path;
}

class SnapshotScan {
 public:
  SnapshotScan(const std::string& place, const std::string& snap) {
    objects_ = static_cast<objEnum_t*>(ZORCALLOC(1, sizeof(objEnum_t)));
    objects_->objects = new_LinkedList(nullptr, 0);
    objects_->excludes = new_LinkedList(StandardFreeDestructor, 0);
    objects_->includeDirs = 1;
    auto* f = static_cast<objEnumFile_t*>(ZORCALLOC(1, sizeof(objEnumFile_t)));
    f->path = dup(place);
    f->fileSpec = dup("*");
    f->recursive = 1;
    f->altLocation = dup(snap);
    objects_->objects->llInsertAtBottom(objects_->objects, f);
    enums = new_LinkedList(nullptr, 0);
    enums->llInsertAtBottom(enums, objects_);
    volumes = new_LinkedList(nullptr, 0);
  }
  ~SnapshotScan() {
    objEnumDeleteEnumEntry(objects_);
    delete_LinkedList(enums);
    delete_LinkedList(volumes);
  }
  SnapshotScan(const SnapshotScan&) = delete;
  SnapshotScan& operator=(const SnapshotScan&) = delete;

  LinkedList_t* enums = nullptr;    // of objEnum_t*: the one object
  LinkedList_t* volumes = nullptr;  // no snapshot volumes

 private:
  static char* dup(const std::string& s) {
    char* p = static_cast<char*>(ZORMALLOC(s.size() + 1));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }
  objEnum_t* objects_ = nullptr;
};
