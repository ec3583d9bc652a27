// Records of the local catalog's three database files.  Every file carries the
// 320-byte control record as the user part of the store's control record; every entry
// is a 1,776-byte record with a 40-byte head.  Integers are in the host's byte order,
// texts NUL-terminated, dates nfDate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/date.h"

enum : uint32_t { FMDB_MAGIC = 0xBABAB00E };
enum : int {
  FMDB_CTRL_SIZE = 320,
  FMDB_RECORD_SIZE = 1776,
  FMDB_KEY_SIZE = 2303,      // keys are shorter than this
  FMDB_HEAD_SIZE = 40,
  FMDB_OBJINFO_MAX = 1536,   // object information bytes a record holds
  FMDB_POLICY_NAME_MAX = 30, // domain, policy set, class and group names
  FMDB_NODE_NAME_MAX = 63,
  FMDB_FSTYPE_MAX = 32,
  FMDB_FSINFO_MAX = 519,
};
extern const unsigned char fmDbVersion[4];            // 1, 1, 0, 0
extern const unsigned char fmDbFuncBitmapDefault[16];

enum fmDbType_t : uint32_t { fmDbTypeNew = 0, fmDbTypeNodeProxy = 1, fmDbTypeFilespaces = 2, fmDbTypeObjects = 3 };

#pragma pack(push, 1)
struct fmDbCntrlRecord {
  uint32_t dbType;
  unsigned char version[4];
  unsigned char reserved8;
  unsigned char reserved9[3];
  uint32_t magic;
  uint32_t pid;
  nfDate lastAccessDate;
  nfDate lastReclaimDate;
  uint16_t reclaimInterval;
  nfDate lastSaveDate;
  unsigned char reserved43;
  uint16_t saveInterval;
  unsigned char reserved46[10];
  union {
    struct { uint16_t lastMCNumber; uint16_t lastCGNumber; } np;
    struct { uint32_t lastFSID; uint32_t numberOfFS; } fs;
    struct { uint64_t lastOBJID; uint64_t numberOfObjs; } obj;
    unsigned char raw[16];
  } counters;
  unsigned char reserved72[4];
  uint16_t marker;  // 0x0100, written at creation, never read
  char targetNode[64];
  char agentNode[64];
  unsigned char funcBitmap[16];
  char dbName[64];
  char dbPlatform[34];
};

struct keyCompInfo {
  struct { uint16_t length; uint16_t offset; } part[4];
};

struct fmDbRecordHead {
  uint32_t magic;
  unsigned char version[4];
  unsigned char reserved8;
  unsigned char reserved9[3];
  uint32_t entryType;
  keyCompInfo keyInfo;
  unsigned char reserved32[8];
};

// File-space database: the block queries return whole (record bytes 40 to 655).
struct fsDbInfo {
  uint32_t fsid;
  char dirDelimiter;
  unsigned char reserved5;
  uint16_t codePage;
  uint32_t maxPathLength;
  uint32_t objectCount;
  uint16_t fsInfoLength;
  nfDate backupStartDate;
  nfDate backupCompleteDate;
  unsigned char reserved32[16];
  uint64_t occupancy;
  uint64_t capacity;
  char fsType[33];
  unsigned char fsInfo[519];
};

// Node, policy and proxy database: policy entries (record bytes 40 to 323).
struct policyDbInfo {
  uint16_t backRetDays;
  uint16_t verDataExists;
  uint16_t verDataDeleted;
  uint16_t verRetainExtra;
  uint16_t verRetainOnly;
  uint16_t reserved10;
  uint32_t cgNumber;
  uint32_t mcNumber;
  uint32_t active;
  uint32_t isDefault;
  char description[256];
};

// User-node entries (record bytes 40 to 523).
struct userDbInfo {
  uint32_t isAdmin;
  unsigned char reserved4;
  unsigned char setting5;
  unsigned char compression;
  unsigned char encryption;
  unsigned char archDel;
  unsigned char backDel;
  unsigned char disasterBackDel;
  unsigned char setting11;
  nfDate lastAccess;
  char domain[31];
  char ipAddress[64];
  char port[32];
  char platform[80];
  char description[258];
};

// Object database: a name's versions entry (record bytes 40 to 103).
struct objectVersionsDbInfo {
  uint16_t numVersions;
  unsigned char reserved2[6];
  uint64_t activeObjId;
  uint64_t oldestObjId;
  nfDate oldestInsertDate;
  char activeMCName[33];
};

// Object database: one stored version (record bytes 40 to 1775).
struct objectDbInfo {
  unsigned char objState;  // 1 active, 2 inactive
  nfDate insertDate;
  nfDate expireDate;
  unsigned char reserved15;
  uint16_t objInfoLength;
  unsigned char objType;
  unsigned char reserved19[5];
  uint64_t objId;
  uint64_t groupId;
  unsigned char groupType;
  unsigned char groupLeader;
  char owner[64];
  char domain[30];
  char mcName[30];
  char cgName[30];
  unsigned char objInfo[1536];
  unsigned char reserved1732[4];
};

// Object database: an object id's entry (record bytes 40 to 1775).
struct objIdDbInfo {
  uint32_t fsid;
  char hl[1024];
  char ll[708];
};

struct fmDBRecord {
  fmDbRecordHead head;
  union {
    struct { uint32_t lastFSID; uint32_t numberOfFS; } fsGlobal;
    struct { uint16_t lastMCNumber; uint16_t lastCGNumber; } npGlobal;
    struct { uint64_t lastOBJID; uint64_t numberOfObjs; } objGlobal;
    char fsName[FMDB_RECORD_SIZE - FMDB_HEAD_SIZE];
    fsDbInfo fs;
    policyDbInfo policy;
    userDbInfo user;
    objectVersionsDbInfo versions;
    objectDbInfo object;
    objIdDbInfo objId;
    unsigned char raw[FMDB_RECORD_SIZE - FMDB_HEAD_SIZE];
  } u;
};
#pragma pack(pop)

static_assert(sizeof(fmDbCntrlRecord) == 320, "control record is 320 bytes");
static_assert(offsetof(fmDbCntrlRecord, magic) == 12 && offsetof(fmDbCntrlRecord, pid) == 16);
static_assert(offsetof(fmDbCntrlRecord, lastAccessDate) == 20 && offsetof(fmDbCntrlRecord, lastReclaimDate) == 27);
static_assert(offsetof(fmDbCntrlRecord, reclaimInterval) == 34 && offsetof(fmDbCntrlRecord, lastSaveDate) == 36);
static_assert(offsetof(fmDbCntrlRecord, saveInterval) == 44 && offsetof(fmDbCntrlRecord, counters) == 56);
static_assert(offsetof(fmDbCntrlRecord, marker) == 76 && offsetof(fmDbCntrlRecord, targetNode) == 78);
static_assert(offsetof(fmDbCntrlRecord, agentNode) == 142 && offsetof(fmDbCntrlRecord, funcBitmap) == 206);
static_assert(offsetof(fmDbCntrlRecord, dbName) == 222 && offsetof(fmDbCntrlRecord, dbPlatform) == 286);
static_assert(sizeof(keyCompInfo) == 16 && sizeof(fmDbRecordHead) == 40);
static_assert(sizeof(fsDbInfo) == 616 && offsetof(fsDbInfo, codePage) == 6 && offsetof(fsDbInfo, fsInfoLength) == 16);
static_assert(offsetof(fsDbInfo, occupancy) == 48 && offsetof(fsDbInfo, fsType) == 64 && offsetof(fsDbInfo, fsInfo) == 97);
static_assert(sizeof(policyDbInfo) == 284 && offsetof(policyDbInfo, cgNumber) == 12 && offsetof(policyDbInfo, description) == 28);
static_assert(sizeof(userDbInfo) == 484 && offsetof(userDbInfo, lastAccess) == 12 && offsetof(userDbInfo, domain) == 19);
static_assert(offsetof(userDbInfo, ipAddress) == 50 && offsetof(userDbInfo, port) == 114 && offsetof(userDbInfo, platform) == 146);
static_assert(offsetof(userDbInfo, description) == 226);
static_assert(sizeof(objectVersionsDbInfo) == 64 && offsetof(objectVersionsDbInfo, activeObjId) == 8);
static_assert(offsetof(objectVersionsDbInfo, oldestInsertDate) == 24 && offsetof(objectVersionsDbInfo, activeMCName) == 31);
static_assert(sizeof(objectDbInfo) == 1736 && offsetof(objectDbInfo, expireDate) == 8 && offsetof(objectDbInfo, objInfoLength) == 16);
static_assert(offsetof(objectDbInfo, objType) == 18 && offsetof(objectDbInfo, objId) == 24 && offsetof(objectDbInfo, groupId) == 32);
static_assert(offsetof(objectDbInfo, groupType) == 40 && offsetof(objectDbInfo, owner) == 42 && offsetof(objectDbInfo, domain) == 106);
static_assert(offsetof(objectDbInfo, mcName) == 136 && offsetof(objectDbInfo, cgName) == 166 && offsetof(objectDbInfo, objInfo) == 196);
static_assert(sizeof(objIdDbInfo) == 1736 && offsetof(objIdDbInfo, ll) == 1028);
static_assert(sizeof(fmDBRecord) == FMDB_RECORD_SIZE, "catalog record is 1,776 bytes");

// Entry types of the catalog records.
enum fmDbEntryType_t : uint32_t {
  fmDbEntryGlobal = 0,
  fmDbEntryFilespace = 3,
  fmDbEntryFsid = 4,
  fmDbEntryDomain = 5,
  fmDbEntryPolicySet = 6,
  fmDbEntryMgmtClass = 7,
  fmDbEntryCopyGroup = 8,
  fmDbEntryProxyRule = 9,
  fmDbEntryUserNode = 10,
  fmDbEntryFsStart = 11,
  fmDbEntryVersions = 12,
  fmDbEntryObject = 13,
  fmDbEntryObjId = 14,
};

// Clears the record and writes the head of an entry of the given type.
void fmDbInitRecord(fmDBRecord* rec, uint32_t entryType);
