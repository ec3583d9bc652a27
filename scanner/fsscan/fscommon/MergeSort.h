// A two-way natural merge sort of a record file through callbacks, with two scratch files
// beside it (the name followed by ".a" and ".b").
#pragma once

#include "scanner/fsscan/fscommon/SysFiles.h"

class NaturalMergeSort {
 public:
  // Whether a stands to b in the relation of op (codes of checkSimpleExpression).
  using Compare = bool (*)(const void* a, const void* b, unsigned op, int flag);
  // Reads the record at the position into *record and advances; where none was there
  // *record stays null and the file's end flag tells it.
  using Read = void (*)(AbstractFile* file, void** record);
  // Appends record; false on error.
  using Write = bool (*)(AbstractFile* file, const void* record);
  // The next record into *record without moving; false at the end.
  using Peek = bool (*)(AbstractFile* file, void** record);
  using Release = void (*)(void* record);

  NaturalMergeSort(Compare compare, Read read, Write write, Peek peek, Release release);

  // Sorts the file; order 1 ascending, 2 descending; flag goes to compare.  False for another
  // order, a null name, or a file that cannot be opened or rewritten.
  bool sort(const wchar_t* fileName, int order, int flag);
  // Runs written by the last merge pass (tests).
  int lastPasses() const { return passes_; }

 private:
  void* readRecord(AbstractFile* file);
  void* peekRecord(AbstractFile* file);
  bool distribute(AbstractFile* in, AbstractFile* a, AbstractFile* b);
  bool copyRun(AbstractFile* from, AbstractFile* to);
  bool mergeRuns(AbstractFile* a, AbstractFile* b, AbstractFile* out);

  Compare compare_;
  Read read_;
  Write write_;
  Peek peek_;
  Release release_;
  unsigned endOfRun_ = 0;
  unsigned merge_ = 0;
  int flag_ = 0;
  int passes_ = 0;
};
