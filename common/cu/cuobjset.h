// Object-set and volume verbs: finding backup sets and tables of contents by description,
// by name and dates, by contents and by file space, and answering the server's volume
// request while it reads a set from removable media.
//
// A query function sends one verb; its receive function returns one entry per call: 0
// with the caller's buffers filled, 121 at the normal end, the server's reason when it
// aborted, 4200/4201/4202 when the server asks for a volume (answer it with
// cuSendGetVolumeInfoResp, then receive again), 4219 for a Confirm, 136 for a verb of
// another kind, a field outside its verb or too long for its buffer, or the code of the
// failed send or receive.  A query whose names do not fit the verb is refused with 136
// before anything is sent.
#pragma once

#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/cu/cuanswer.h"
#include "common/cu/servattr.h"
#include "common/fio/attrib.h"
#include "common/ut/date.h"

class Sess_o;
struct fileSpec_t;

// Fixed lengths (the data area starts right behind them).
enum : unsigned {
  OS_OBJECTDESCQRY_LEN = 48,
  OS_OBJECTDESCQRYRESP_LEN = 38,
  OS_OBJECTSETQUERY_LEN = 90,
  OS_OBJECTSETINSNORM_LEN = 122,
  OS_OBJECTSETCONTENTSQUERY_LEN = 79,
  OS_OBJECTSETTOC_LEN = 170,
  OS_OBJECTINSNORM_LEN = 149,
  OS_FSOBJECTSETQRY_LEN = 49,
  OS_OBJECTSETFORFSQUERY_LEN = 38,
  OS_GETVOLUMEINFO_LEN = 35,
  OS_GETVOLUMEINFORESP_LEN = 38,
  OS_FSINFO_MAX = 24,  // fsInfo bytes delivered of a file-space entry
};
// What a receive function answers besides 0.
enum : int {
  OS_RC_VOLUME_FIRST = 4200,  // GetVolumeInfo with volumeOrder 1 (and every one for the TOC reader)
  OS_RC_VOLUME_LAST = 4201,   // volumeOrder 3
  OS_RC_VOLUME_OTHER = 4202,  // any other order
  OS_RC_CONFIRM = 4219,
};

// ObjectDescQry: sets of the node (required) whose description matches; owner may be
// null or empty (any owner).
int cuObjectDescQry(Sess_o* sess, uint8_t objectSetType, const char* node, const char* owner,
                    const nfDate* insDateLower, const nfDate* insDateUpper, const char* descr);
// One ObjectDescQryResp; every out argument may be null.
int cuGetObjectDescQryResp(Sess_o* sess, char* descr, unsigned descrSize, char* owner, unsigned ownerSize,
                           nfDate* insDate, uint8_t* descrVer, uint8_t* objectSetType);

// ObjectSetQuery: node and set name required; owner may be null.
int cuObjectSetQuery(Sess_o* sess, const char* node, const char* owner, const char* objectSetName,
                     uint8_t objectSetType, const char* descr, const nfDate* insDateLower,
                     const nfDate* insDateUpper, const nfDate* expDateLower, const nfDate* expDateUpper,
                     uint8_t objectSetDataType, int tocReqd);
// One ObjectSetInsNorm: the values read, and the caller's buffers the texts go into.
// fsList becomes a zorMalloc'd copy of the set's file-space list (the caller frees it); it
// stays null on every failure.
struct cuObjectSetAnswer {
  cuTextBuf nodeName, platform, domainName, objectSetName;
  uint8_t objectSetType = 0;
  uint8_t tocExists = 0;
  char* fsList = nullptr;
  cuTextBuf descr, command, langAttr;
  uint32_t retention = 0;
  nfDate generationDate{};
  uint64_t objId = 0;
  cuTextBuf serverName;
  uint8_t protocol = 0;
  uint8_t dataType = 0;
  uint64_t baseObjId = 0;
  cuTextBuf nodeList;
  uint8_t baseDataType = 0;
};
int cuReadObjectSetAnswer(Sess_o* sess, cuObjectSetAnswer* a);
// One ObjectSetInsNorm.  *fsList becomes a zorMalloc'd copy of the set's file-space list
// (the caller frees it); it stays null on every failure.  Other out arguments may be null.
int cuGetObjectSetQryResp(Sess_o* sess, char* nodeName, unsigned nodeNameSize, char* platform, unsigned platformSize,
                          char* domainName, unsigned domainNameSize, char* objectSetName, unsigned objectSetNameSize,
                          uint8_t* objectSetType, uint8_t* tocExists, char** fsList, char* descr, unsigned descrSize,
                          char* command, unsigned commandSize, char* langAttr, unsigned langAttrSize,
                          uint32_t* retention, nfDate* generationDate, uint64_t* objId, char* serverName,
                          unsigned serverNameSize, uint8_t* protocol, uint8_t* dataType, uint64_t* baseObjId,
                          char* nodeList, unsigned nodeListSize, uint8_t* baseDataType);

// ObjectSetContentsQuery: the members of a set (set node and set name required); the
// file space and the directory and name parts come from fs (may be null: every name).
int cuObjectSetContentsQuery(Sess_o* sess, const char* setNode, const char* setOwner, const char* objectSetName,
                             uint8_t objectSetType, const char* node, const char* owner, uint8_t objType,
                             fileSpec_t* fs);
// One ObjectSetTOC (only the file-space name) or ObjectInsNorm entry (names, server
// attributes and, from objInfo, the attributes: 122 for a block of unknown form).
int cuGetObjectSetTOCResp(Sess_o* sess, char* fsName, unsigned fsNameSize, char* hl, unsigned hlSize, char* ll,
                          unsigned llSize, Attrib* attrib, ServerAttrib* srvAttrib, unsigned char csFlag);

// FSObjectSetQry and ObjectSetforFSQuery, each after a BeginTxn of its own.  volType may
// be null (0 is sent).
int cuFSObjSetQry(Sess_o* sess, const char* node, const char* fsName, const char* objSetName, uint8_t* volType,
                  int caseSensitive, unsigned char csFlag);
int cuObjectSetforFSQuery(Sess_o* sess, const char* node, const char* fsName, unsigned char csFlag);
// One FSQryRespEnhanced or FSQryRespEnhanced2.  fsInfoLen is in: the capacity of fsInfo,
// out: the bytes copied (at most 24).  Every out argument may be null.
int cuGetFSObjSetQryResp(Sess_o* sess, char* fsName, unsigned fsNameSize, uint32_t* fsID, char* fsType,
                         unsigned fsTypeSize, uint8_t* fsInfo, uint16_t* fsInfoLen, char* dirDelimiter,
                         uint16_t* codePage, nfDate* backStartDate, nfDate* backCompleteDate, nfDate* incrImageDate,
                         uint8_t* fsRenameState);

// Receives the next verb: 0 with its volume order and number when it is GetVolumeInfo,
// else 136 with the out arguments untouched.
int cuGetVolumeInfoRequest(Sess_o* sess, uint8_t* volumeOrder, uint8_t* volumeNumber);
// GetVolumeInfoResp: the record format bytes first in the data area, then the name.
int cuSendGetVolumeInfoResp(Sess_o* sess, uint8_t volumeType, const char* volumeName, const uint8_t* recSpecs,
                            uint16_t recSpecsLen);
