/*
 * Forwards open, read, rewind and close calls to a platform file or tape object and keeps an
 * isOpen flag that gates reads. For tape, open and rewind both end in pvrDeviceReadLabelBlocks,
 * which consumes the labels so that the next read delivers data. That method relies on readLabel
 * for the three mandatory labels and handles the optional UHL1 itself. Label reads go straight to
 * psDevice and so don't depend on isOpen.
 */
#include "common/pvr/pvrdev.h"

#include <cstdio>
#include <cstring>

#include "common/cu/anscmcvt.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {
constexpr int kEbcdic = 22;
}

int ZccPvrFileObj::pvrDeviceOpen(pvrDevOpen_t* req) {
  int rc = psDevice.psPvrFileOpen(req);
  if (rc == 0) isOpen = 1;
  return rc;
}

int ZccPvrFileObj::pvrDeviceClose() {
  isOpen = 0;
  return psDevice.psPvrFileClose();
}

int ZccPvrFileObj::pvrDeviceRead(unsigned char* buffer, unsigned length, unsigned* count) {
  // A closed device answers with the end-of-volume code, so the read thread of ZccPvrObj finishes
  // with an end block rather than an error block.
  if (!isOpen) {
    *count = 0;
    return RC_NO_MORE;
  }
  return psDevice.psPvrFileRead(buffer, length, count);
}

int ZccPvrTapeObj::pvrDeviceOpen(pvrDevOpen_t* req) {
  if (req->openMode != PVR_OPEN_READ) return RC_NOT_SUPPORTED;
  int rc = psDevice.psPvrTapeOpen(req);
  if (rc != 0) return rc;
  isOpen = 1;
  // Set after the open so that it overrides whatever was there: on 0, ZccPvrObj::pvrOpen sizes its
  // blocks from dfltBlockSize. The HDR2 length stays in labelBlock.
  req->blockSize = 0;
  int labelBlock = 0;
  rc = pvrDeviceReadLabelBlocks(&labelBlock);
  if (rc != 0) isOpen = 0;
  return rc;
}

int ZccPvrTapeObj::pvrDeviceClose() {
  isOpen = 0;
  return psDevice.psPvrTapeClose();
}

int ZccPvrTapeObj::pvrDeviceRead(unsigned char* buffer, unsigned length, unsigned* count) {
  if (!isOpen) {
    *count = 0;
    return RC_NO_MORE;
  }
  return psDevice.psPvrTapeRead(buffer, length, count);
}

int ZccPvrTapeObj::pvrDeviceGoToHomePosition() {
  if (psDevice.psPvrGoToHomePosition() != 0) return PVR_RC_TAPE_SETUP;
  int labelBlock = 0;
  return pvrDeviceReadLabelBlocks(&labelBlock);
}

// On success the first convert bytes of block are replaced by converted text and the rest stay
// raw. convert must lie between 4 and PVR_LABEL_LEN, for the name compare and the text buffer.
int ZccPvrTapeObj::readLabel(const char* name, unsigned char* block, unsigned convert) {
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: try to read %s\n", name);
  unsigned count = 0;
  int rc = psDevice.psPvrTapeRead(block, PVR_LABEL_LEN, &count);
  if (rc != 0) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: Error %d reading %s\n", rc, name);
    return rc;
  }
  char text[PVR_LABEL_LEN + 1] = {};
  // Only the bytes the record really held count; a short block is not a label.
  memcpy(text, block, count < convert ? count : convert);
  Cvt2ClientCS(kEbcdic, text, convert);
  if (count < 4 || memcmp(text, name, 4) != 0) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: Error invalid volume header; Expected %s\n",
             name);
    return PVR_RC_TAPE_LABEL;
  }
  memcpy(block, text, convert);
  return 0;
}

int ZccPvrTapeObj::pvrDeviceReadLabelBlocks(int* blockLength) {
  psDevice.psPvrTapeSetBlocksize(PVR_LABEL_LEN);
  unsigned char block[PVR_LABEL_LEN] = {};
  if (int rc = readLabel("VOL1", block, 4)) return rc;
  if (int rc = readLabel("HDR1", block, 4)) return rc;
  // 30 bytes are converted, not 4, because the length digits behind the name are parsed below.
  if (int rc = readLabel("HDR2", block, 30)) return rc;
  char digits[6] = {};
  // Bytes 5 to 9 hold the length: "HDR2F32760" gives 32760, and a field without a number gives 0.
  memcpy(digits, block + 5, 5);
  int len = 0;
  if (blockLength) *blockLength = sscanf(digits, "%5d", &len) == 1 ? len : 0;
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: try to read UHL1\n");
  unsigned count = 0;
  int rc = psDevice.psPvrTapeRead(block, PVR_LABEL_LEN, &count);
  if (rc != 0 && rc != RC_NO_MORE) {
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: Error %d reading UHL1\n", rc);
    return rc;
  }
  // Only a full 80-byte block is checked as UHL1; a 40-byte block or RC_NO_MORE means there is no
  // user label.
  if (rc == 0 && count >= PVR_LABEL_LEN) {
    char text[5] = {};
    memcpy(text, block, 4);
    Cvt2ClientCS(kEbcdic, text, 4);
    if (memcmp(text, "UHL1", 4) != 0) {
      TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: Error invalid volume header; Expected UHL1\n");
      return PVR_RC_TAPE_LABEL;
    }
    TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: dummy-read\n");
    // Moves past what follows UHL1; RC_NO_MORE is a normal result here.
    rc = psDevice.psPvrTapeRead(block, PVR_LABEL_LEN, &count);
    rc = (rc == 0 || rc == RC_NO_MORE) ? 0 : PVR_RC_TAPE_AFTER_UHL;
  } else {
    rc = 0;  // fewer bytes: the tape mark right after HDR2
  }
  psDevice.psPvrTapeSetBlocksize(0);
  TRACE_VA(TR_PSTAPE, trSrcFile, __LINE__, "pvrDeviceReadLabelBlocks: returning %d\n", rc);
  return rc;
}

int ZccPvrTapeObj::pvrDeviceSkipLabel() {
  unsigned char block[PVR_LABEL_LEN];
  unsigned count = 0;
  int rc = 0;
  // Goes by count alone: no label name is compared and the bytes are dropped.
  for (int i = 0; i < 4; ++i) rc = psDevice.psPvrTapeRead(block, PVR_LABEL_LEN, &count);
  return rc;
}
