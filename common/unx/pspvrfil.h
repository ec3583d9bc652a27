// The platform side of a backup-set volume on a regular file: a stdio stream read in
// blocks.
#pragma once

#include <cstdio>

struct pvrDevOpen_t;

// How a seek moves (pvrMoveFlag): from the start, the current position or the end.
enum pvrMoveFlag : int { pvrMoveStart = 0, pvrMoveCurrent = 1, pvrMoveEnd = 2 };

class ZccPsPvrFile {
 public:
  ZccPsPvrFile() = default;
  ~ZccPsPvrFile();
  ZccPsPvrFile(const ZccPsPvrFile&) = delete;
  ZccPsPvrFile& operator=(const ZccPsPvrFile&) = delete;

  int psPvrFileInit() { return 0; }
  int psPvrFileTerm() { return 0; }
  // 0; 109 for a mode other than read or write; 112 for a path that is not a regular
  // file or cannot be opened.  A write open opens nothing.  Fills the block defaults.
  int psPvrFileOpen(pvrDevOpen_t* req);
  int psPvrFileClose();
  // 0 and the bytes read; 121 at the end of the file; 152 when the read failed.
  int psPvrFileRead(unsigned char* buffer, unsigned length, unsigned* count);
  int psPvrFileWrite() { return 0; }
  // 0; 110 for a bad stream; 109 for a bad offset.
  int psPvrFileSeek(int offset, int ignored, pvrMoveFlag flag);
  int psPvrGoToHomePosition() { return psPvrFileSeek(0, 0, pvrMoveStart); }

 private:
  FILE* stream_ = nullptr;
};
