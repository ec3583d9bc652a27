// The platform side of a backup-set volume on tape: the drive's descriptor, read one
// record at a time, positioned through the tape requests of psioctl.h.
#pragma once

#include <cstdint>

#include "common/unx/psioctl.h"

struct pvrDevOpen_t;

class ZccPsPvrTape {
 public:
  ZccPsPvrTape() = default;
  ~ZccPsPvrTape();
  ZccPsPvrTape(const ZccPsPvrTape&) = delete;
  ZccPsPvrTape& operator=(const ZccPsPvrTape&) = delete;

  int psPvrTapeInit() { return 0; }
  int psPvrTapeTerm() { return 0; }
  // 0; 906 for a write open, 109 for another mode; 4203 when the device cannot be
  // opened; 4204 when it cannot be set up or rewound (the descriptor stays for the close).
  int psPvrTapeOpen(pvrDevOpen_t* req);
  int psPvrTapeClose();
  // 0 and the bytes of one record; 121 at a tape mark; 4205 when the read failed,
  // including a record longer than the buffer (nothing of it is handed on).
  int psPvrTapeRead(unsigned char* buffer, unsigned length, unsigned* count);
  int psPvrTapeWrite() { return 0; }
  // Rewinds: 0 or 4204.
  int psPvrGoToHomePosition();
  int psPvrTapeIOCTL(tapeCmd cmd, int count);
  int psPvrTapeSetBlocksize(int size);
  bool psPvrTapeIsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
