// Answers to the object queries: the backup, archive, archive-description and
// point-in-time reconciliation response streams, in the plain and the API
// library's form, the attribute block objInfo they carry, and the dedup chunk
// query with its answer.
//
// Every receiver reads verbs from the session until it has one usable entry:
// 0 with the caller's records filled, 121 when the stream ended, an abort
// reason, or 136 for a verb of another kind or a field outside its verb.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/cu/servattr.h"
#include "common/fio/attrib.h"
#include "common/ut/date.h"

class Sess_o;

// Fixed lengths of the answers, short header.
enum : unsigned {
  QR_ARCHQRYRESP_LEN = 69,
  QR_BACKQRYRESP_LEN = 66,
  QR_ARCHDESCQRYRESP_LEN = 44,
  QR_PITRECONQRYRESP_LEN = 61,
  QR_PITRECONQRYRESPENH_LEN = 99,
  QR_BACKQRYRESPENH3_LEN = 131,
  QR_BACKQRYRESPENH2_LEN = 94,
  QR_BACKACTIVEQRYRESP_LEN = 36,
  QR_ARCHQRYRESPENH2_LEN = 97,
  QR_DEDUPCHUNKQRY_LEN = 27,
  QR_DEDUPCHUNKQRYRESP_LEN = 28,
  QR_ENDTXN_LEN = 6,
  QR_MAX_HL_ACCEPTED = 6000,  // a longer high-level name skips the entry
  QR_GROUP_WIRE_LEN = 9,      // type, id high, id low
  QR_OBJINFO_MAX = 1536,      // largest objInfo the client supports
};

// The header of the attribute block, new form (majors 5 to 11; majors 5 and 6
// end after flags B, at 20).
struct NetAttribHdr {
  unsigned char maj;
  unsigned char min;
  unsigned char hdrLen;     // offset of the dependent part
  unsigned char depLen[2];  // length of the dependent part
  unsigned char os;
  unsigned char fs;
  unsigned char client;     // 1 backup-archive client, 2 (or 3) the API library
  unsigned char sizeHi[4];
  unsigned char sizeLo[4];
  unsigned char type[2];
  unsigned char flagsA;
  unsigned char flagsB;
  unsigned char build;      // majors 7 and later
  unsigned char mod;        // bits 0-6 modification level, bit 7 attributes only
};
static_assert(sizeof(NetAttribHdr) == 22, "the new-form header is 22 bytes");

enum : unsigned {
  NA_HDR_LEN = 22,       // majors 7 to 11
  NA_HDR_LEN_V5 = 20,    // majors 5 and 6
  NA_OLD_HDR_LEN = 10,   // majors 1 and 2
  NA_OS_THIS = 12,       // os code this client writes
  NA_OS_UPPER = 14,      // os code whose names are upper-cased
};
// Flags A and B.
enum : unsigned char {
  NA_A0 = 0x01, NA_A1 = 0x02, NA_A_SPARSE = 0x04, NA_A_MIGR_SHIFT = 3, NA_A_MIGR_MASK = 0x18,
  NA_A_COMPRESSED = 0x20, NA_A6 = 0x40, NA_A_ENCRYPTED = 0x80,
  NA_B_CLIENT_KEY = 0x01, NA_B_AES128 = 0x02, NA_B_REALFS_IN_HL = 0x04, NA_B3 = 0x08,
  NA_B_CLIENT_DEDUP = 0x10, NA_B_AES256 = 0x20,
};
constexpr uint16_t NA_TYPE_UNKNOWN_FORMAT = 0xFFFF;  // attributes of a newer header

// The API library's attribute answer.  objInfo and objInfoSize are the caller's
// buffer and its capacity.
struct ApiReturnAttrib {
  uint16_t objInfoLength;
  unsigned char* objInfo;
  uint16_t objInfoSize;
  uint64_t sizeEstimate;
  uint8_t compressed;   // 1 yes, 2 no, 0 not known
  uint8_t build;
  uint8_t mod;          // bit 7 still holds attrOnly
  uint8_t encryptType;  // 0x40 client key; 0x80 | 1, 2 or 4 for the cipher
  uint8_t clientDedup;
};
enum : uint8_t {
  API_ENCR_CLIENTKEY = 0x40, API_ENCR_USER = 0x80,
  API_COMPRESSED_YES = 1, API_COMPRESSED_NO = 2,
};

struct S_mclass;
// The API library's query answer.
struct ApiQueryResp {
  uint32_t mcNum;
  uint32_t cgNum;
  S_mclass* mclass;
  nfDate insDate;
  uint8_t mediaClass;
  char owner[65];
  uint64_t sizeEstimate;
  uint32_t flags;  // bits 8 and 9 set, bit 10 cleared by the receivers
};

// ---- The attribute block ---------------------------------------------------

// objInfo (len bytes) into *attrib: 0, 122 (no block, an unknown format, or a block
// shorter than it announces) or the dependent-part decoder's code.  A header newer
// than major 11 gives 122 with type 0xFFFF and flag A0 set.
int NetToAttrib(Attrib* attrib, const unsigned char* objInfo, unsigned len);
// The dependent part (depLen bytes at dep) through the platform's decoder.
int NetDepToAttribDep(const unsigned char* hdr, Attrib* attrib, const unsigned char* dep, unsigned depLen);
// objInfo into the API record (its objInfo buffer set): 0, 122, or 136 when the
// caller's buffer is smaller than the raw information.
int ApiNetToAttrib(ApiReturnAttrib* attrib, const unsigned char* objInfo, unsigned len);
// Re-cases hl and ll in place from the block's case map when its file system is
// not case-sensitive; upper-cases both for os code 14; leaves API objects alone.
void CnvtName(const unsigned char* objInfo, unsigned len, char* hl, char* ll, uint8_t os, uint8_t client);
// "fixed", "library", ... or "UNKNOWN".
const char* GetMediaClassName(uint8_t mediaClass);

// ---- Receivers -------------------------------------------------------------

// BackQryResp, BackQryRespEnhanced2/3 and BackActiveQryResp.  groupLeader,
// payload (with payloadLen: in capacity, out length) and mediaClass may be null.
int cuGetBackQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                     Attrib* attrib, Attrib* baseAttrib, ServerAttrib* srvAttrib, unsigned char csFlag,
                     int* caseSensitive, int* groupLeader, int wantGroups, int hfsConvert,
                     unsigned char* payload, int16_t* payloadLen, unsigned char* mediaClass);
// ArchQryResp and ArchQryRespEnhanced2; descr and mediaClass may be null.
int cuGetArchQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                     Attrib* attrib, ServerAttrib* srvAttrib, char* descr, unsigned descrSize,
                     unsigned char csFlag, int hfsConvert, unsigned char* mediaClass);
// PITReconQryResp and PITReconQryRespEnh; fsId is not written; caseSensitive may be null.
int cuGetPitReconQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                         Attrib* attrib, Attrib* baseAttrib, ServerAttrib* srvAttrib, uint8_t* action,
                         unsigned char csFlag, int* caseSensitive, int hfsConvert);
// ArchDescQryResp, answering Confirm verbs; every buffer may be null.
int cuGetArchDescQryResp(Sess_o* sess, char* descr, unsigned descrSize, char* fsName, unsigned fsNameSize,
                         uint32_t* fsId, char* owner, unsigned ownerSize, nfDate* insDate, uint8_t* descrVer,
                         int confirmMode, uint8_t* csType);
// The API library's forms: one verb per call.
int16_t apicuGetBackQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                            ApiReturnAttrib* attrib, ServerAttrib* srvAttrib, ApiQueryResp* qryResp,
                            unsigned char csFlag, ApiReturnAttrib* baseAttrib, int* groupLeader,
                            uint8_t* tocStatus, int wantGroups);
int16_t apicuGetArchQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                            ApiReturnAttrib* attrib, ServerAttrib* srvAttrib, char* descr, unsigned descrSize,
                            ApiQueryResp* qryResp, unsigned char csFlag);

// ---- Dedup chunk query -----------------------------------------------------

// Sends DedupChunkQry: 0, -72 without a verb buffer, or the insert's or send's code.
int cuDedupChunkQry(Sess_o* sess, const unsigned char* sha, uint8_t shaLen, uint32_t chunkLength,
                    const char* poolName);
// Its answer: found 1 with the digest and length, or found 0 (also for another verb).
int cuGetDedupChunkQryResp(Sess_o* sess, unsigned char* sha, uint8_t shaSize, uint32_t* chunkLength, int* found);
