// Local-backup attribute block: the platform part of an object's attributes.
#include "common/fio/lbattr.h"

#include <cstring>

#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

int lbDepAttibToNet(unsigned char* out, const localBkupDepAttrib_t* r) {
  if (!out || !r) return 0;
  out[0] = r->version;
  memcpy(out + 1, r->bytes, 7);
  SetEight(out + 8, r->value64);
  out[16] = r->byte1;
  out[17] = r->byte2;
  SetTwo(out + 18, r->value16);
  SetFour(out + 20, r->value32);
  // Version 201 keeps the four bytes without a value; they go out as zeros.
  SetFour(out + 24, r->version >= LB_DEPATTR_V2 ? r->value32b : 0);
  return LB_DEPATTR_NET_LEN;
}

int lbNetToDepAttib(localBkupDepAttrib_t* r, const unsigned char* in, int version) {
  if (version != LB_DEPATTR_V1 && version != LB_DEPATTR_V2) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "lbNetToDepAttrib(): unknown version %d\n", version);
    return RC_INVALID_PARM;
  }
  if (!r || !in) return RC_INVALID_PARM;
  r->version = in[0];
  memcpy(r->bytes, in + 1, 7);
  r->value64 = GetEight(in + 8);
  r->byte1 = in[16];
  r->byte2 = in[17];
  r->value16 = GetTwo(in + 18);
  r->value32 = GetFour(in + 20);
  if (in[0] >= LB_DEPATTR_V2) r->value32b = GetFour(in + 24);
  return 0;
}
