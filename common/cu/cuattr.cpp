// The attribute block objInfo of the query answers: new form (majors 5 to 11),
// old form (majors 1 and 2), the API library's view of it and the case map.
// Every field is read only inside the block's own length.
#include <cstdio>
#include <cstring>

#include "common/cu/curesp.h"
#include "common/com/wire/vbcursor.h"
#include "common/fio/fsinfo.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/pathstr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Turns the attribute block of a query answer into usable fields. NetToAttrib fills an Attrib,
// ApiNetToAttrib hands an API caller its object info, and CnvtName restores the letter case of a
// name from the map behind the dependent part. The three are entered separately and share the
// header readers, which go through a cursor that stops at the block's end. The major version in
// byte 0 picks the layout, and lengths found in the block are checked against its real size before
// bytes are taken.
const char* yesNo(bool b) { return b ? "YES" : "NO"; }

const char* cipherName(uint8_t alg) {
  switch (alg) {
    case ATTR_ENCR_AES256: return "QRN_256BIT_AES";
    case ATTR_ENCR_AES128: return "QRN_128BIT_AES";
    case ATTR_ENCR_DES56: return "QRN_56BIT_DES";
    default: return "NONE";
  }
}

// Dependent part of a block of this client's os, else the cross-platform converter.
int decodeDep(const unsigned char* block, Attrib* a, const unsigned char* dep, unsigned depLen) {
  // client and os must already be stored in the Attrib, since they steer the choice. For client 2
  // the dependent bytes are not interpreted and dep is zeroed, so nothing stale stays in it.
  if (a->client == 2) {
    memset(&a->dep, 0, sizeof a->dep);
    return 0;
  }
  if (a->os == NA_OS_THIS) return NetDepToAttribDep(block, a, dep, depLen);
  // The dependent bytes of another os are not read here: the converter gets only the Attrib's own
  // dep.
  psCrossClientCnvtAttribs(&a->dep);
  return 0;
}

// The fields of a block's header, read in order through the cursor over the block's
// own length.  New form: version, header and dependent-part lengths, os, file system,
// client, size (two halves), type, flags A and B, then build and modification (majors
// 7 on).  Old form: version, dependent-part length, os, file system, size, type.
struct NaHeader {
  // The zero defaults matter: a field the layout lacks, such as client in the old form, reads as
  // 0.
  uint8_t maj = 0, min = 0, hdrLen = 0;
  uint16_t depLen = 0;
  uint8_t os = 0, fsType = 0, client = 0;
  uint64_t size = 0;
  uint16_t type = 0;
  uint8_t fa = 0, fb = 0, build = 0, mod = 0;
};

// The new form up to the size (16 bytes): false when the block ends first.
bool readNewIdentity(vbCursor& c, NaHeader* h) {
  // The order of the calls is the byte layout: depLen at 3, os at 5, client at 7, size from 8. The
  // chain stops at the first read that fails.
  return c.U8(&h->maj) && c.U8(&h->min) && c.U8(&h->hdrLen) && c.U16(&h->depLen) && c.U8(&h->os) &&
         c.U8(&h->fsType) && c.U8(&h->client) && c.U32Pair(&h->size);
}

// The whole new-form header, build and modification when withBuild.
bool readNewHeader(const unsigned char* b, unsigned len, bool withBuild, NaHeader* h) {
  // Takes 20 bytes, or 22 with build and modification. Asking for those two in a major 5 block
  // would read bytes behind its header.
  vbCursor c(b, len);
  return readNewIdentity(c, h) && c.U16(&h->type) && c.U8(&h->fa) && c.U8(&h->fb) &&
         (!withBuild || (c.U8(&h->build) && c.U8(&h->mod)));
}

bool readOldHeader(const unsigned char* b, unsigned len, NaHeader* h) {
  vbCursor c(b, len);
  // Length and size are narrower in the old form, so they are read into locals of the right width
  // and widened afterwards.
  uint8_t depLen = 0;
  uint32_t size = 0;
  if (!(c.U8(&h->maj) && c.U8(&depLen) && c.U8(&h->os) && c.U8(&h->fsType) && c.U32(&size) && c.U16(&h->type)))
    return false;
  h->depLen = depLen;
  h->size = size;
  return true;
}

// The byte at off, 0 past the block's end.
uint8_t byteAt(const unsigned char* b, unsigned len, unsigned off) {
  uint8_t v = 0;
  // A failed read leaves v at 0, so callers can look at version bytes before any length check; a
  // missing major then matches no known format.
  vbCursor(b, len).From(off).U8(&v);
  return v;
}

constexpr uint8_t kCaseMapLongMark = 0xFF;  // the high-level map's length follows in four bytes

}  // namespace

int NetDepToAttribDep(const unsigned char* hdr, Attrib* attrib, const unsigned char* dep, unsigned depLen) {
  return transSrvAttribDep(hdr, attrib, dep, depLen);
}

// Apart from ATTR_NF_A6 the net and data flags are only ORed in, so bits already set in the
// caller's Attrib survive. An Attrib used again must be cleared first.
int NetToAttrib(Attrib* a, const unsigned char* b, unsigned len) {
  if (b == nullptr || len == 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): objInfo is NULL\n");
    return RC_BAD_ATTRIB_FORMAT;
  }
  cliType_t clientType = ctCLBackup;
  int rc = optGetClientType(&clientType);
  if (rc != 0) return rc;
  // In an old block byte 7 belongs to the size; that does no harm because client counts only with
  // majors 5 to 11.
  const unsigned maj = byteAt(b, len, 0), min = byteAt(b, len, 1), client = byteAt(b, len, 7);
  const bool newForm = maj >= 5 && maj <= 11 && (client == 1 || (client == 2 && clientType != ctGUIBackup));
  if (newForm) {
    const unsigned fixed = maj >= 7 ? NA_HDR_LEN : NA_HDR_LEN_V5;
    if (len < fixed) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): block of %u bytes, header needs %u\n", len, fixed);
      return RC_BAD_ATTRIB_FORMAT;
    }
    NaHeader h;
    if (!readNewHeader(b, len, maj >= 7, &h)) return RC_BAD_ATTRIB_FORMAT;
    const unsigned hdrLen = h.hdrLen, depLen = h.depLen;
    // hdrLen is tested first so that the subtraction cannot wrap. In a block of 100 bytes with a
    // header of 22, a dependent part of 78 bytes fits and 79 is refused.
    if (hdrLen > len || depLen > len - hdrLen) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "NetToAttrib(): dependent part %u + %u outside the block of %u bytes\n", hdrLen, depLen, len);
      return RC_BAD_ATTRIB_FORMAT;
    }
    a->os = h.os;
    a->fsType = h.fsType;
    a->client = static_cast<uint8_t>(client);
    a->size = h.size;
    a->type = h.type;
    a->status &= ~ATTR_STATUS_OLDFMT;
    const unsigned char fa = h.fa, fb = h.fb;
    if (fa & NA_A0) a->netFlags |= ATTR_NF_A0;
    if (fa & NA_A1) a->netFlags |= ATTR_NF_A1;
    if (fa & NA_A_SPARSE) a->dataFlags |= ATTR_DF_SPARSE;
    a->migrState = static_cast<uint8_t>((fa & NA_A_MIGR_MASK) >> NA_A_MIGR_SHIFT);
    if (fa & NA_A_COMPRESSED) a->dataFlags |= ATTR_DF_COMPRESSED;
    a->netFlags &= ~ATTR_NF_A6;
    a->attrOnly = 0;
    if (maj >= 7) {
      a->build = h.build;
      // One byte holds two values: 0x83 gives mod 3 and attrOnly 1.
      a->mod = h.mod & 0x7F;
      a->attrOnly = (h.mod & 0x80) ? 1 : 0;
      if (fa & NA_A6) a->netFlags |= ATTR_NF_A6;
      if (min >= 9) {
        if (fa & NA_A_ENCRYPTED) a->dataFlags |= ATTR_DF_ENCRYPTED;
        if (fb & NA_B_CLIENT_KEY) a->netFlags |= ATTR_NF_CLIENT_KEY;
        if (fb & NA_B_REALFS_IN_HL) a->netFlags |= ATTR_NF_REALFS_IN_HL;
        if (fb & NA_B3) a->netFlags |= ATTR_NF_B3;
        if (fb & NA_B_CLIENT_DEDUP) a->netFlags |= ATTR_NF_CLIENT_DEDUP;
        // AES128 wins if both AES bits are set, and neither bit means DES56. For a block that is
        // not encrypted encrAlg keeps its former value.
        if (fa & NA_A_ENCRYPTED)
          a->encrAlg = (fb & NA_B_AES128) ? ATTR_ENCR_AES128 : (fb & NA_B_AES256) ? ATTR_ENCR_AES256 : ATTR_ENCR_DES56;
      }
    }
    rc = decodeDep(b, a, b + hdrLen, depLen);
  } else if (maj == 1 || maj == 2) {
    NaHeader h;
    if (len < NA_OLD_HDR_LEN || !readOldHeader(b, len, &h) || h.depLen > len - NA_OLD_HDR_LEN) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): old block of %u bytes too short\n", len);
      return RC_BAD_ATTRIB_FORMAT;
    }
    a->status |= ATTR_STATUS_OLDFMT;
    a->os = h.os;
    a->fsType = h.fsType;
    // The old header has no client byte. 1 is set before decodeDep runs so that it chooses by os.
    a->client = 1;
    a->size = h.size;
    a->type = h.type;
    rc = decodeDep(b, a, b + NA_OLD_HDR_LEN, h.depLen);
  } else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): Unknown Attrib format, maj: %d, min: %d, client: %d",
             static_cast<int>(maj), static_cast<int>(min), static_cast<int>(client));
    vbCursor c(b, len);
    NaHeader h;
    // A newer major still yields os, file system, client and size when its first 16 bytes are
    // there, but the return code stays the format error.
    if (maj > 11 && readNewIdentity(c, &h)) {
      a->os = h.os;
      a->fsType = h.fsType;
      a->client = h.client;
      a->size = h.size;
      a->type = NA_TYPE_UNKNOWN_FORMAT;
      a->netFlags |= ATTR_NF_A0;
    }
    return RC_BAD_ATTRIB_FORMAT;
  }
  if (TR_VERBINFO) {
    char size[32];
    snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(a->size));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "NetToAttrib(): maj: %d, min: %d, os: %d, fs: %d, client: %d, fileSize: %s\n", static_cast<int>(maj),
             static_cast<int>(min), a->os, a->fsType, a->client, size);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "               type: %d, build: %d, mod: %d, attrOnly: %d\n",
             a->type, a->build, a->mod, static_cast<int>(a->attrOnly));
    if (min >= 9)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               " compressed: %s, encrypted: %s, encrAlg: %s realFSInHL: %s clientDedup :%s\n",
               yesNo(a->dataFlags & ATTR_DF_COMPRESSED), yesNo(a->dataFlags & ATTR_DF_ENCRYPTED),
               cipherName(a->encrAlg), yesNo(a->netFlags & ATTR_NF_REALFS_IN_HL),
               yesNo(a->netFlags & ATTR_NF_CLIENT_DEDUP));
  }
  return rc;
}

int ApiNetToAttrib(ApiReturnAttrib* r, const unsigned char* b, unsigned len) {
  // Cleared before the checks, so a failure or a major below 7 leaves no old value in them.
  r->compressed = 0;
  r->encryptType = 0;
  if (b == nullptr || len == 0) return RC_BAD_ATTRIB_FORMAT;
  const int maj = static_cast<signed char>(byteAt(b, len, 0));
  if (maj <= 2 || maj > 11) return RC_BAD_ATTRIB_FORMAT;
  // Majors 3 and 4: version, a byte, the length of the bytes from 4 on.
  unsigned start, length;
  NaHeader h;
  if (maj <= 4) {
    vbCursor c(b, len);
    uint16_t n = 0;
    if (len < 4 || !c.Skip(2) || !c.U16(&n)) return RC_BAD_ATTRIB_FORMAT;
    start = 4;
    length = n;
  } else {
    start = maj >= 7 ? NA_HDR_LEN : NA_HDR_LEN_V5;
    if (len < start || !readNewHeader(b, len, maj >= 7, &h)) return RC_BAD_ATTRIB_FORMAT;
    TRACE_VA(maj <= 6 ? TR_API : TR_API_DETAIL, trSrcFile, __LINE__,
             "ApiNetToAttrib: Major Version=%d, Minor Version=%d, Client Type=%d\n", maj, h.min, h.client);
    if (h.client != 2 && h.client != 3) return RC_BAD_ATTRIB_FORMAT;
    length = h.depLen;
  }
  // start is at most len here, so the subtraction cannot wrap.
  if (length > len - start) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiNetToAttrib: %u bytes at %u outside the block of %u bytes\n", length,
             start, len);
    return RC_BAD_ATTRIB_FORMAT;
  }
  // An empty object info needs no buffer. A buffer that is too small gets a code of its own, and
  // nothing is copied in part.
  if (length > 0 && (r->objInfo == nullptr || length > r->objInfoSize)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiNetToAttrib: insufficient buffer (%u vs. %u)\n",
             static_cast<unsigned>(r->objInfoSize), length);
    return RC_PROTOCOL;
  }
  if (length > 0) memcpy(r->objInfo, b + start, length);
  r->objInfoLength = static_cast<uint16_t>(length);
  // h was not filled for majors 3 and 4, so its size must not be passed on.
  if (maj <= 4) return 0;
  r->sizeEstimate = h.size;
  const char* cipher = "UNKNOWN";
  if (maj >= 7) {
    const unsigned char fa = h.fa, fb = h.fb;
    r->compressed = (fa & NA_A_COMPRESSED) ? API_COMPRESSED_YES : API_COMPRESSED_NO;
    r->build = h.build;
    r->mod = h.mod;
    if (fa & NA_A_ENCRYPTED) {
      // Assigned, since the value is still 0; the branches below must OR to keep the key bit.
      if (fb & NA_B_CLIENT_KEY) r->encryptType = API_ENCR_CLIENTKEY;
      if (fb & NA_B_AES128) {
        r->encryptType |= API_ENCR_USER | ATTR_ENCR_AES128;
        cipher = "QRN_128BIT_AES";
      } else if (fb & NA_B_AES256) {
        r->encryptType |= API_ENCR_USER | ATTR_ENCR_AES256;
        cipher = "QRN_256BIT_AES";
      } else {
        r->encryptType |= API_ENCR_USER | ATTR_ENCR_DES56;
        cipher = "QRN_56BIT_DES";
      }
    }
    if (maj >= 9) r->clientDedup = (fb & NA_B_CLIENT_DEDUP) ? 1 : 0;
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "ApiNetToAttrib: obj compressed: >%s< encrypt type :>%s< encryptAlg >%s< clientdedup >%s< "
           "SizeEstimate >%u %u<\n",
           yesNo(r->compressed == API_COMPRESSED_YES),
           (r->encryptType & API_ENCR_CLIENTKEY) ? "CLIENTENCRKEY" : (r->encryptType & API_ENCR_USER) ? "USERENCR" : "NO",
           cipher, yesNo(r->clientDedup), static_cast<unsigned>(r->sizeEstimate >> 32),
           static_cast<unsigned>(r->sizeEstimate));
  return 0;
}

void CnvtName(const unsigned char* b, unsigned len, char* hl, char* ll, uint8_t os, uint8_t client) {
  if (client == 2) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "CnvtName(): Do not convert name %s%s from API fs\n", hl, ll);
    return;
  }
  if (os == NA_OS_UPPER) {
    StrUpper(hl);
    StrUpper(ll);
    return;
  }
  if (b == nullptr || len == 0) return;
  // The case map follows the dependent part: the high-level name's map (its length in
  // a byte, or the mark and four bytes), then the low-level name's to the block's end.
  const unsigned maj = byteAt(b, len, 0);
  NaHeader h;
  unsigned mapPos;
  if (maj >= 5) {
    // Only the position of the map is wanted, so build and modification are left out and majors 5
    // and 6 pass too.
    if (len < NA_HDR_LEN_V5 || !readNewHeader(b, len, false, &h)) return;
    mapPos = h.hdrLen + static_cast<unsigned>(h.depLen);
  } else if (maj == 2) {
    if (len < NA_OLD_HDR_LEN || !readOldHeader(b, len, &h)) return;
    mapPos = NA_OLD_HDR_LEN + h.depLen;
  } else {
    return;
  }
  if (fioFsIsCaseSensitive(h.fsType)) return;
  vbCursor map = vbCursor(b, len).From(mapPos);
  uint8_t short8 = 0;
  if (!map.U8(&short8)) return;
  uint32_t n = short8;
  // A length of 255 needs the long form, as that byte value is the mark. The bytes 2, a, b, c give
  // a and b to the high-level name and c to the low-level one.
  if (short8 == kCaseMapLongMark && !map.U32(&n)) return;
  const unsigned char* hlMap = nullptr;
  if (!map.Take(n, &hlMap)) return;  // the map announces more than the block holds
  // Reached only when the whole high-level map is present, so a damaged length changes neither
  // name.
  MixCase(hl, hlMap, static_cast<int>(n));
  MixCase(ll, map.p, static_cast<int>(map.left()));
}

// Only exact values match: 0x10 is fixed, 0x11 is UNKNOWN. The strings are literals and must not
// be freed.
const char* GetMediaClassName(uint8_t mediaClass) {
  switch (mediaClass) {
    case 0x10: return "fixed";
    case 0x20: return "library";
    case 0x30: return "network";
    case 0x40: return "shelf";
    case 0x50: return "offsite";
    case 0xF0: return "unavailable";
    default: return "UNKNOWN";
  }
}
