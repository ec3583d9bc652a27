// The verb frame and the reading of one verb.
#include "common/cu/frame/cuverb.h"

#include <cstddef>

#include "common/ut/svc/instr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "shared/util/kvtcrc.h"

// Needs 12 writable bytes. Bytes 0 and 1 stay 0 because the length is in bytes 8 to 11; the mark
// in byte 2 is what makes GetVerbCode and GetVerbLen look there.
void SetVerbHdrExt(unsigned char* verb, unsigned code, unsigned totalLen) {
  verb[0] = 0;
  verb[1] = 0;
  verb[2] = VB_EXT_MARK;
  verb[3] = VB_MAGIC;
  SetFour(verb + 4, code);
  SetFour(verb + 8, totalLen);
}

void SetVerbHdr(unsigned char* verb, unsigned code, unsigned totalLen) {
  // Code 8 fits in a byte but equals the mark, so a short header carrying it would be read back as
  // an extended one.
  if (code > 255 || code == VB_EXT_MARK) {
    SetVerbHdrExt(verb, code, totalLen);
    return;
  }
  // The short form has 16 bits for the length, so totalLen must not exceed 65,535 here.
  SetTwo(verb, static_cast<unsigned short>(totalLen));
  verb[2] = static_cast<unsigned char>(code);
  verb[3] = VB_MAGIC;
}

uint32_t vbCrc(const unsigned char* verb, unsigned length) {
  if (instrObj.isOn()) instrObj.beginCategory(instrCRC);
  uint32_t crc = 0;
  kvt_crc_32(verb, static_cast<int>(length), &crc);
  if (instrObj.isOn()) instrObj.endCategory(instrCRC);
  return crc;
}

int vbCrcProtects(unsigned char crcMode, unsigned code) {
  if (crcMode == 2) return 1;
  // In mode 1 an EndTxn goes unprotected while a Data verb gets a CRC; a mode other than 1 or 2
  // protects nothing.
  if (crcMode == 1) return code == VB_Data || code == VB_ExtData || code == VB_RemoteDataRef;
  return 0;
}

// The protected verb must be complete, header included, because the CRC covers its whole length. A
// byte changed afterwards makes the receiver's check fail.
void vbBuildCRCVerb(unsigned char* out, const unsigned char* protectedVerb) {
  SetVerbHdrExt(out, VB_CRC, VB_CRC_LEN);
  // Version 0 is the one for which vbCrcNext checks the next verb.
  out[12] = 0;
  uint32_t crc = vbCrc(protectedVerb, GetVerbLen(protectedVerb));
  SetFour(out + 13, crc);
  SetFour(out + 17, GetVerbCode(protectedVerb));
  TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__, "Calculated CRC value: %x\n", crc);
}

namespace {

// Reads one frame into buffer: 0 or a code; *closeSession set on every failure.
int readFrame(const vbRecvArgs& a, unsigned char* buffer, unsigned bufSize, unsigned* code,
              unsigned* length, int* closeSession, int* failStage) {
  // Four bytes come first because only byte 2 tells whether 8 more header bytes follow. The buffer
  // must hold 12 bytes whatever bufSize says, since the size is checked after the header is in.
  int rc = a.read(a.ctx, buffer, VB_SHORT_HDR_LEN);
  if (rc != 0) {
    *failStage = VB_READ_HEADER;
  } else if (buffer[3] == VB_MAGIC && buffer[2] == VB_EXT_MARK) {
    rc = a.read(a.ctx, buffer + VB_SHORT_HDR_LEN, VB_EXT_HDR_LEN - VB_SHORT_HDR_LEN);
    if (rc != 0) *failStage = VB_READ_EXTENSION;
  }
  if (rc != 0) {
    *closeSession = 1;
    return rc;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvVerb(): length=%04x, verb=%02x, magic=%02x\n",
           GetTwo(buffer), buffer[2], buffer[3]);
  const char* why = nullptr;
  // This must precede the body read: it holds the length to bufSize and makes sure that length -
  // hdrLen cannot wrap below zero. failStage stays VB_READ_NONE on a refusal, as the reads
  // themselves worked.
  rc = vbCheckHeader(buffer, a.largeBuffers, bufSize, code, length, &why);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "%s", why);
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessRecvVerb(): length=%04x, verb=%02x,magic=%02x\n",
                 GetTwo(buffer), buffer[2], buffer[3]);
    *closeSession = 1;
    return rc;
  }
  unsigned hdrLen = GetVerbHdrLen(buffer);
  // A verb of length 4 is complete already; one of length 28 with a short header has 24 bytes
  // still to read, stored from offset 4.
  if (*length > hdrLen) {
    rc = a.read(a.ctx, buffer + hdrLen, *length - hdrLen);
    if (rc != 0) {
      *failStage = VB_READ_BODY;
      trNlsPrintf(trSrcFile, __LINE__, 20025, rc);
      *closeSession = 1;
      return rc;
    }
  }
  return 0;
}

}  // namespace

int vbRecvVerb(const vbRecvArgs& a, unsigned char* buffer, unsigned bufSize, int* closeSession) {
  int stage = VB_READ_NONE;
  return vbRecvVerb(a, buffer, bufSize, closeSession, &stage);
}

int vbRecvVerb(const vbRecvArgs& a, unsigned char* buffer, unsigned bufSize, int* closeSession, int* failStage) {
  *closeSession = 0;
  *failStage = VB_READ_NONE;
  vbCrcState st;
  // Each pass reads over the same buffer, so whatever a CRC verb announces has to be kept in st.
  // For a CRC verb followed by Data, the first pass sets more and the second checks Data and
  // returns.
  for (;;) {
    unsigned code = 0, length = 0;
    int rc = readFrame(a, buffer, bufSize, &code, &length, closeSession, failStage);
    if (rc != 0) return rc;
    bool more = false;
    rc = vbCrcNext(&st, buffer, length, a.crcMode, &more, closeSession);
    if (rc != 0 || !more) return rc;
  }
}

int vbCrcNext(vbCrcState* st, const unsigned char* verb, unsigned length, unsigned char* crcMode, bool* more,
              int* close) {
  *more = false;
  const unsigned code = GetVerbCode(verb);
  // The check comes before the test for VB_CRC, so a CRC verb announced by another CRC verb is
  // verified too.
  if (st->check) {
    if (code != st->following) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSVERB, 1867, trVerbType(st->following), trVerbType(code));
      return RC_BAD_VERB;
    }
    uint32_t mine = vbCrc(verb, length);
    if (mine != st->value) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "Server CRC: %x, Client CRC: %x, Verb type: %s\n", st->value,
                   mine, trVerbType(code));
      if (TR_GENERAL || TR_SESSION) trPrintFormattedDump(verb, length, 16);
      return RC_CRC_MISMATCH;
    }
  }
  if (code != VB_CRC) return 0;
  // The count is never reset within one receive: two CRC verbs pass and a third fails.
  if (length < VB_CRC_LEN || ++st->crcs > VB_MAX_CRC_NESTING) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION,
                 length < VB_CRC_LEN ? "sessRecvVerb(): CRC verb shorter than 21 bytes.\n"
                                     : "sessRecvVerb(): CRC verbs nested too deep.\n");
    *close = 1;
    return RC_PROTOCOL;
  }
  // crcVer, crcValue and vbFollowing after the extended header (CRCVerb).
  uint8_t crcVer = 0;
  uint32_t value = 0, following = 0;
  vbCursor c = vbCursor(verb, length).From(VB_EXT_HDR_LEN);
  if (!c.U8(&crcVer) || !c.U32(&value) || !c.U32(&following)) {
    *close = 1;
    return RC_PROTOCOL;
  }
  static_assert(offsetof(CRCVerb, crcVer) == VB_EXT_HDR_LEN && offsetof(CRCVerb, vbFollowing) == VB_CRC_LEN - 4);
  st->value = value;
  st->following = following;
  // Set anew by each CRC verb, so the expectation of an earlier one does not carry over to the
  // next verb.
  st->check = crcVer == 0;
  if (!st->check && *crcMode != 0) {
    *crcMode = 0;
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSVERB, 1871, static_cast<int>(crcVer));
  }
  *more = true;
  return 0;
}
