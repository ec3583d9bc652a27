// The attribute block objInfo of the query answers: new form (majors 5 to 11),
// old form (majors 1 and 2), the API library's view of it and the case map.
// Every field is read only inside the block's own length.
#include <cstdio>
#include <cstring>

#include "common/cu/curesp.h"
#include "common/fio/fsinfo.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/pathstr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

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
  if (a->client == 2) {
    memset(&a->dep, 0, sizeof a->dep);
    return 0;
  }
  if (a->os == NA_OS_THIS) return NetDepToAttribDep(block, a, dep, depLen);
  psCrossClientCnvtAttribs(&a->dep);
  return 0;
}

}  // namespace

int NetDepToAttribDep(const unsigned char* hdr, Attrib* attrib, const unsigned char* dep, unsigned depLen) {
  return transSrvAttribDep(hdr, attrib, dep, depLen);
}

int NetToAttrib(Attrib* a, const unsigned char* b, unsigned len) {
  if (b == nullptr || len == 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): objInfo is NULL\n");
    return RC_BAD_ATTRIB_FORMAT;
  }
  cliType_t clientType = ctCLBackup;
  int rc = optGetClientType(&clientType);
  if (rc != 0) return rc;
  const unsigned maj = b[0];
  const unsigned min = len > 1 ? b[1] : 0;
  const unsigned client = len > 7 ? b[7] : 0;
  const bool newForm = maj >= 5 && maj <= 11 && (client == 1 || (client == 2 && clientType != ctGUIBackup));
  if (newForm) {
    const unsigned fixed = maj >= 7 ? NA_HDR_LEN : NA_HDR_LEN_V5;
    if (len < fixed) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): block of %u bytes, header needs %u\n", len, fixed);
      return RC_BAD_ATTRIB_FORMAT;
    }
    const unsigned hdrLen = b[2], depLen = GetTwo(b + 3);
    if (hdrLen > len || depLen > len - hdrLen) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "NetToAttrib(): dependent part %u + %u outside the block of %u bytes\n", hdrLen, depLen, len);
      return RC_BAD_ATTRIB_FORMAT;
    }
    a->os = b[5];
    a->fsType = b[6];
    a->client = static_cast<uint8_t>(client);
    a->size = (static_cast<uint64_t>(GetFour(b + 8)) << 32) | GetFour(b + 12);
    a->type = GetTwo(b + 16);
    a->status &= ~ATTR_STATUS_OLDFMT;
    const unsigned char fa = b[18], fb = b[19];
    if (fa & NA_A0) a->netFlags |= ATTR_NF_A0;
    if (fa & NA_A1) a->netFlags |= ATTR_NF_A1;
    if (fa & NA_A_SPARSE) a->dataFlags |= ATTR_DF_SPARSE;
    a->migrState = static_cast<uint8_t>((fa & NA_A_MIGR_MASK) >> NA_A_MIGR_SHIFT);
    if (fa & NA_A_COMPRESSED) a->dataFlags |= ATTR_DF_COMPRESSED;
    a->netFlags &= ~ATTR_NF_A6;
    a->attrOnly = 0;
    if (maj >= 7) {
      a->build = b[20];
      a->mod = b[21] & 0x7F;
      a->attrOnly = (b[21] & 0x80) ? 1 : 0;
      if (fa & NA_A6) a->netFlags |= ATTR_NF_A6;
      if (min >= 9) {
        if (fa & NA_A_ENCRYPTED) a->dataFlags |= ATTR_DF_ENCRYPTED;
        if (fb & NA_B_CLIENT_KEY) a->netFlags |= ATTR_NF_CLIENT_KEY;
        if (fb & NA_B_REALFS_IN_HL) a->netFlags |= ATTR_NF_REALFS_IN_HL;
        if (fb & NA_B3) a->netFlags |= ATTR_NF_B3;
        if (fb & NA_B_CLIENT_DEDUP) a->netFlags |= ATTR_NF_CLIENT_DEDUP;
        if (fa & NA_A_ENCRYPTED)
          a->encrAlg = (fb & NA_B_AES128) ? ATTR_ENCR_AES128 : (fb & NA_B_AES256) ? ATTR_ENCR_AES256 : ATTR_ENCR_DES56;
      }
    }
    rc = decodeDep(b, a, b + hdrLen, depLen);
  } else if (maj == 1 || maj == 2) {
    if (len < NA_OLD_HDR_LEN || b[1] > len - NA_OLD_HDR_LEN) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): old block of %u bytes too short\n", len);
      return RC_BAD_ATTRIB_FORMAT;
    }
    a->status |= ATTR_STATUS_OLDFMT;
    a->os = b[2];
    a->fsType = b[3];
    a->client = 1;
    a->size = GetFour(b + 4);
    a->type = GetTwo(b + 8);
    rc = decodeDep(b, a, b + NA_OLD_HDR_LEN, b[1]);
  } else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "NetToAttrib(): Unknown Attrib format, maj: %d, min: %d, client: %d",
             static_cast<int>(maj), static_cast<int>(min), static_cast<int>(client));
    if (maj > 11 && len >= 16) {
      a->os = b[5];
      a->fsType = b[6];
      a->client = b[7];
      a->size = (static_cast<uint64_t>(GetFour(b + 8)) << 32) | GetFour(b + 12);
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
  r->compressed = 0;
  r->encryptType = 0;
  if (b == nullptr || len == 0) return RC_BAD_ATTRIB_FORMAT;
  const int maj = static_cast<signed char>(b[0]);
  if (maj <= 2 || maj > 11) return RC_BAD_ATTRIB_FORMAT;
  unsigned start, length;
  if (maj <= 4) {
    if (len < 4) return RC_BAD_ATTRIB_FORMAT;
    start = 4;
    length = GetTwo(b + 2);
  } else {
    start = maj >= 7 ? NA_HDR_LEN : NA_HDR_LEN_V5;
    if (len < start) return RC_BAD_ATTRIB_FORMAT;
    TRACE_VA(maj <= 6 ? TR_API : TR_API_DETAIL, trSrcFile, __LINE__,
             "ApiNetToAttrib: Major Version=%d, Minor Version=%d, Client Type=%d\n", maj, b[1], b[7]);
    if (b[7] != 2 && b[7] != 3) return RC_BAD_ATTRIB_FORMAT;
    length = GetTwo(b + 3);
  }
  if (length > len - start) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiNetToAttrib: %u bytes at %u outside the block of %u bytes\n", length,
             start, len);
    return RC_BAD_ATTRIB_FORMAT;
  }
  if (length > 0 && (r->objInfo == nullptr || length > r->objInfoSize)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiNetToAttrib: insufficient buffer (%u vs. %u)\n",
             static_cast<unsigned>(r->objInfoSize), length);
    return RC_PROTOCOL;
  }
  if (length > 0) memcpy(r->objInfo, b + start, length);
  r->objInfoLength = static_cast<uint16_t>(length);
  if (maj <= 4) return 0;
  r->sizeEstimate = (static_cast<uint64_t>(GetFour(b + 8)) << 32) | GetFour(b + 12);
  const char* cipher = "UNKNOWN";
  if (maj >= 7) {
    const unsigned char fa = b[18], fb = b[19];
    r->compressed = (fa & NA_A_COMPRESSED) ? API_COMPRESSED_YES : API_COMPRESSED_NO;
    r->build = b[20];
    r->mod = b[21];
    if (fa & NA_A_ENCRYPTED) {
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
  const unsigned maj = b[0];
  unsigned fsPos, mapPos;
  if (maj >= 5) {
    if (len < NA_HDR_LEN_V5) return;
    fsPos = 6;
    mapPos = b[2] + static_cast<unsigned>(GetTwo(b + 3));
  } else if (maj == 2) {
    if (len < NA_OLD_HDR_LEN) return;
    fsPos = 3;
    mapPos = NA_OLD_HDR_LEN + b[1];
  } else {
    return;
  }
  if (fioFsIsCaseSensitive(b[fsPos])) return;
  if (mapPos >= len) return;
  unsigned n = b[mapPos];
  unsigned hlMap = mapPos + 1;
  if (n == 0xFF) {
    if (len - mapPos < 5) return;
    n = GetFour(b + mapPos + 1);
    hlMap = mapPos + 5;
  }
  if (n > len - hlMap) return;  // the map announces more than the block holds
  MixCase(hl, b + hlMap, static_cast<int>(n));
  MixCase(ll, b + hlMap + n, static_cast<int>(len - hlMap - n));
}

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
