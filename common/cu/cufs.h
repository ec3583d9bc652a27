// File-space verbs: registering, deleting and updating a file space on the server
// (each a transaction of its own unless said otherwise), the file-space query and the
// readers of its answers, with the record a response is decoded into.
//
// Results: 0, 935 an empty name where one is required, 119 a name too long for a verb,
// -72 no verb buffer, 136 a malformed or foreign answer, the server's reason when it
// aborted the transaction, or the code of the failed send or receive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/com/wire/sharedvals.h"
#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"

class Sess_o;

enum : unsigned {
  CU_FSADD_LEN = 35,
  CU_FSDEL_LEN = 9,
  CU_FSUPD_LEN = 39,
  CU_FSUPDEX_LEN = 63,
  CU_FSUPDENH_LEN = 96,
  CU_FSQRY_LEN = 12,
  CU_FSQRYENH_LEN = 41,
  CU_FSQRYRESP_LEN = 53,
  CU_FSQRYRESPENH_LEN = 76,
  CU_FSQRYRESPENH2_LEN = 118,
};

// The repository's name ("???" for an unknown code).
const char* cuReposName(uint8_t repository);

enum : uint16_t { CU_CODEPAGE_UTF8 = 0x7000 };  // names of the response are UTF-8
enum : unsigned {
  CU_FS_NAME_SIZE = 1025,
  CU_FS_TYPE_SIZE = 33,
  CU_FS_INFO_MAX = 512,  // largest fsInfo block a response may carry
};

// Action-vector bits the verbs themselves look at.
enum : uint64_t {
  FS_UPD_NAME = 0x01,
  FS_UPD_TYPE = 0x02,
  FS_UPD_INFO = 0x04,
  FS_UPD_BACKSTART = 0x08,
  FS_UPD_BACKCOMPLETE = 0x10,
  FS_UPD_CAPACITY = 0x20,
  FS_UPD_OCCUPANCY = 0x40,
  FS_UPD_DELIMITER = 0x80,
  FS_UPD_RENAMESTATE = 0x200,
  FS_UPD_ALLSTOREDATES = 0x70000,
  FS_UPD_ENTITY = 0x100000,
  FS_UPD_PROTECTSIZE = 0x200000,
};


// One file space of the server's answer (zeroed by the caller before its first use).
struct fileSpaceInfo_t {
  char fsName[CU_FS_NAME_SIZE];
  uint8_t driveNumber;  // the client's; not on the wire
  uint32_t fsID;
  char fsType[CU_FS_TYPE_SIZE];
  uint8_t* fsInfo;      // caller's buffer of at least 512 bytes, or null
  uint16_t fsInfoLen;
  nfDate backStartDate;
  nfDate backCompleteDate;
  char dirDelimiter;
  uint16_t codePage;
  nfDate incrImageDate;
  uint8_t fsRenameState;
  nfDate deletionDate;
  // The client's own fields (the reader leaves them alone).
  char hfsName[1023];
  uint8_t added;        // 1: registered by this client just now
  uint32_t maxPathLength;
  uint32_t objectCount;
  uint64_t capacity;
  uint64_t occupancy;
  nfDate lastReplStartDate;
  nfDate lastReplCmpltDate;
  nfDate lastBackOpDate;
  nfDate lastArchOpDate;
  nfDate lastSpMgOpDate;
  uint32_t failOverWriteDelay;
};
static_assert(sizeof(fileSpaceInfo_t) == 2208, "the file-space record is 2,208 bytes");
static_assert(offsetof(fileSpaceInfo_t, fsID) == 1028 && offsetof(fileSpaceInfo_t, fsInfo) == 1072 &&
                  offsetof(fileSpaceInfo_t, deletionDate) == 1108 && offsetof(fileSpaceInfo_t, maxPathLength) == 2140 &&
                  offsetof(fileSpaceInfo_t, failOverWriteDelay) == 2204,
              "file-space record offsets");

// Registers a file space (BeginTxn, FSAdd, EndTxn).
int cuFSAdd(Sess_o* sess, char* fsName, char* fsType, uint8_t* fsInfo, uint16_t fsInfoLen, char dirDelimiter,
            uint16_t codePage, uint64_t capacity, uint64_t occupancy);
// Deletes a file space's objects of the repository and the file space (fsID not 0).
int cuFSDel(Sess_o* sess, uint32_t fsID, uint8_t repository);
// Updates the fields the action vector names; a null pointer is not sent.
int CUFSUpd(Sess_o* sess, uint32_t fsID, uint16_t actionVector, char* fsName, char* fsType, uint8_t* fsInfo,
            uint16_t fsInfoLen, uint64_t* capacity, uint64_t* occupancy, char* dirDelimiter, uint8_t unicodeFlag);
int cuFSUpdEx(Sess_o* sess, uint32_t fsID, uint16_t actionVector, char* fsName, char* fsType, uint8_t* fsInfo,
              uint16_t fsInfoLen, uint64_t* capacity, uint64_t* occupancy, char* dirDelimiter, uint8_t unicodeFlag,
              uint32_t* maxPathLength, uint32_t* objectCount);
// Without server bit 53 the plain update with the low 16 bits of the action vector;
// with it FSUpdEnhanced, in a transaction of its own only when ownTransaction is set
// (else the verb joins the caller's and the result is the send's).
int cuFSUpdEnhanced(Sess_o* sess, uint32_t fsID, uint64_t actionVector, char* fsName, char* fsType, uint8_t* fsInfo,
                    uint16_t fsInfoLen, uint64_t* capacity, uint64_t* occupancy, char* dirDelimiter,
                    uint8_t unicodeFlag, uint32_t* maxPathLength, uint32_t* objectCount, nfDate* dateTimeStamp,
                    char* entityName, char* entityType, char* parentName, uint32_t* entityInfoBitMap,
                    uint64_t* protectSize, int ownTransaction);
// Send BeginTxn and the query ("*" asks for every file space); the answers follow.
int cuFSQry(Sess_o* sess, char* node, char* fsName, uint8_t unicodeFlag);
int cuFSQryEnhanced(Sess_o* sess, char* node, char* fsName, uint8_t unicodeFlag, uint32_t tocSetToken);
// Reads one answer of the query: 0 and the record filled (null: only traced), 121 the
// end, 2 no file space found, another server reason, or an error code.
int cuGetFSQryResp(Sess_o* sess, fileSpaceInfo_t* info, uint32_t fsNameSize, uint32_t fsTypeSize);
// The API library's reader: every out-argument may be null; fsInfo holds 512 bytes.
int apicuGetFSQryResp(Sess_o* sess, char* fsName, uint32_t fsNameSize, uint32_t* fsID, char* fsType,
                      uint32_t fsTypeSize, uint8_t* fsInfo, uint16_t* fsInfoLen, uint64_t* occupancy,
                      uint64_t* capacity, nfDate* backStartDate, nfDate* backCompleteDate, nfDate* incrImageDate,
                      uint8_t* fsRenameState, int* unicodeNames, nfDate* deletionDate, nfDate* lastReplStartDate,
                      nfDate* lastReplCmpltDate, nfDate* lastBackOpDate, nfDate* lastArchOpDate,
                      nfDate* lastSpMgOpDate, nfDate* localBackStoreDate, nfDate* localArchStoreDate,
                      nfDate* localSpMgStoreDate, uint32_t* failOverWriteDelay);
