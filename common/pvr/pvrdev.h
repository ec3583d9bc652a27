// The devices a backup-set volume is read through: a regular file or a tape drive.
// Both are read-only.  The tape device checks the standard label group (VOL1, HDR1,
// HDR2 and an optional UHL1, 80-byte blocks in EBCDIC) before any data is read.
#pragma once

#include "common/unx/pspvrfil.h"
#include "common/unx/pspvrreq.h"
#include "common/unx/pspvrtap.h"

class ZccPvrDeviceObj {
 public:
  virtual ~ZccPvrDeviceObj() = default;
  virtual int pvrDeviceInit() = 0;
  virtual int pvrDeviceTerm() = 0;
  virtual int pvrDeviceOpen(pvrDevOpen_t* req) = 0;
  virtual int pvrDeviceClose() = 0;
  // 121 when not open, else the platform read's code.
  virtual int pvrDeviceRead(unsigned char* buffer, unsigned length, unsigned* count) = 0;
  // Read-only devices: 0, nothing written.
  virtual int pvrDeviceWrite(const unsigned char*, unsigned, unsigned* count) {
    if (count) *count = 0;
    return 0;
  }
  virtual int pvrDeviceGoToHomePosition() = 0;
  virtual int pvrDeviceReadLabelBlocks(int* blockLength) = 0;
  virtual int pvrDeviceSkipLabel() = 0;
};

class ZccPvrFileObj : public ZccPvrDeviceObj {
 public:
  ZccPvrFileObj() = default;
  int pvrDeviceInit() override { return psDevice.psPvrFileInit(); }
  int pvrDeviceTerm() override { return psDevice.psPvrFileTerm(); }
  int pvrDeviceOpen(pvrDevOpen_t* req) override;
  int pvrDeviceClose() override;
  int pvrDeviceRead(unsigned char* buffer, unsigned length, unsigned* count) override;
  int pvrDeviceGoToHomePosition() override { return psDevice.psPvrGoToHomePosition(); }
  int pvrDeviceReadLabelBlocks(int*) override { return 0; }
  int pvrDeviceSkipLabel() override { return 0; }
  int pvrIsOpen() const { return isOpen; }

 private:
  int isOpen = 0;
  ZccPsPvrFile psDevice;
};

class ZccPvrTapeObj : public ZccPvrDeviceObj {
 public:
  ZccPvrTapeObj() = default;
  int pvrDeviceInit() override { return psDevice.psPvrTapeInit(); }
  int pvrDeviceTerm() override { return psDevice.psPvrTapeTerm(); }
  // Read mode only (906 otherwise); opens, rewinds and checks the labels.
  int pvrDeviceOpen(pvrDevOpen_t* req) override;
  int pvrDeviceClose() override;
  int pvrDeviceRead(unsigned char* buffer, unsigned length, unsigned* count) override;
  // Rewinds (4204 on failure) and reads the labels again.
  int pvrDeviceGoToHomePosition() override;
  // Reads and checks the label group: 0 positioned at the first data block; the failing
  // read's code; 4207 for a block that is not the expected label; 4206 when the read
  // after a user label fails.  The block length of HDR2 in *blockLength.
  int pvrDeviceReadLabelBlocks(int* blockLength) override;
  // Reads four 80-byte blocks: the last read's code.
  int pvrDeviceSkipLabel() override;
  int pvrIsOpen() const { return isOpen; }

 private:
  // Reads one label block and checks its first four characters; 0, the read's code or 4207.
  int readLabel(const char* name, unsigned char* block, unsigned convert);
  int isOpen = 0;
  ZccPsPvrTape psDevice;
};
