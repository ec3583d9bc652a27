// The packer of the client-to-client query and action verbs.
#include "common/cu/icform.h"

#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/cu/icverbs.h"
#include "common/ut/codeset.h"
#include "common/ut/trverb.h"

namespace icform {

// v must have room for at least fixed bytes and is not tested here, so callers reject a null
// buffer first. Only the fixed part is cleared; that zeroing is what leaves a skipped optional
// field with a 0/0 descriptor.
Packer::Packer(unsigned char* v, unsigned code, unsigned fixed, bool dataOffset) : v_(v), code_(code), fixed_(fixed) {
  memset(v_, 0, fixed_);
  SetTwo(v_ + 12, 1);
  if (dataOffset) SetTwo(v_ + 14, static_cast<unsigned short>(fixed_));
}

void Packer::bin(unsigned off, const unsigned char* data, uint32_t len) {
  if (!ok_) return;
  // The descriptor holds a 16-bit offset and length, and the verb stays inside the
  // link's verb buffer.
  if (len > IC_BLOB_MAX || run_ + len > IC_BLOB_MAX || fixed_ + run_ + len > VB_BUFFER_SIZE) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "icPack 0x%x: field at %u of %u bytes does not fit (%u used)\n",
             code_, off, static_cast<unsigned>(len), static_cast<unsigned>(run_));
    ok_ = false;
    return;
  }
  // Descriptor offsets count from the end of the fixed part: after a first field of 6 bytes at
  // offset 0, the next one gets offset 6.
  SetVchar(v_ + off, run_, len);
  if (len) memcpy(v_ + fixed_ + run_, data, len);
  run_ += len;
}

void Packer::text(unsigned off, const char* s, bool optional) {
  if (!ok_) return;
  if (s == nullptr || *s == '\0') {
    if (!optional) bin(off, nullptr, 0);
    return;
  }
  // Room for one character beyond IC_TEXT_MAX lets the length test below notice a string that is
  // too long.
  const size_t convBytes = (IC_TEXT_MAX + 1) * sizeof(wchar_t);
  std::vector<wchar_t> w(IC_TEXT_MAX + 2, L'\0');
  size_t bytes = 0;
  if (psLocalToUcs(s, strlen(s), w.data(), convBytes, &bytes) != 0) {
    ok_ = false;
    return;
  }
  const size_t units = bytes / sizeof(wchar_t);
  if (units > IC_TEXT_MAX) {  // refused rather than sent cut
    ok_ = false;
    return;
  }
  // The network form: the low 16 bits of each character, big-endian.
  std::vector<unsigned char> out(units * 2);
  for (size_t i = 0; i < units; i++) SetTwo(out.data() + 2 * i, static_cast<unsigned short>(w[i] & 0xFFFF));
  bin(off, out.data(), static_cast<uint32_t>(out.size()));
}

int Packer::finish() {
  if (!ok_) return RC_PROTOCOL;
  // The header goes in last because the total length is known only now; after a failed field it is
  // not written at all.
  SetVerbHdrExt(v_, code_, fixed_ + run_);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v_);
  return 0;
}

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

bool plainFor(const unsigned char* v, unsigned code) {
  needVerb(v);
  if (GetVerbCode(v) != code) return false;
  dump(v);
  return true;
}

// Unlike plainFor(), a null verb gives a return code here, not a raised one.
int checked(const char* who, const unsigned char* v, unsigned code) {
  if (v == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): verbBuffP is NULL...\n", who);
    return RC_BAD_VERB;
  }
  dump(v);
  const vbFields f(v);
  if (GetVerbCode(v) != code) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): received unknown verb type %8.8x\n", who, GetVerbCode(v));
    return RC_BAD_VERB;
  }
  const unsigned ver = f.u16(12);
  if (ver != 1) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): invalid version=%d\n", who, ver);
    return RC_BAD_VERB;
  }
  return 0;
}

}  // namespace icform
