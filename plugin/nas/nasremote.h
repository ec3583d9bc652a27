// The API's remote operations as the plug-in uses them: remote file-system and
// table-of-contents queries, the definition of a server-driven operation, its start, and
// the table-of-contents load.  Each returns the API's code.
#pragma once

#include <cstdint>

#include "api/zorapi.h"
#include "common/ut/pinas.h"

// The answer record of a remote file-system query.
typedef kvtQryRespRemoteFSData nasRemoteFsAnswer;
void nasPrepRemoteFsAnswer(nasRemoteFsAnswer* a);
void nasMapRemoteFsResp(const nasRemoteFsAnswer& a, piNasGetQueryRespOut* out);

int nasBeginRemoteFsQuery(uint32_t apiHandle, const char* node);
int nasBeginTocQuery(uint32_t apiHandle, kvtObjName* name, char* owner, uint8_t state, const dsDate_t* pit,
                     uint32_t tocSetToken);

// kind: 1 full backup, 2 differential, 3 restore.  *reason: the answer's reason (0 fine).
int nasRemoteInit(uint32_t apiHandle, uint8_t kind, const char* destination, const char* node, const char* fs,
                  uint8_t valueA, uint32_t valueB, uint16_t* reason);
// dstFs: null for a backup.
int nasRemoteRef(uint32_t apiHandle, uint8_t kind, const char* dstFs);
int nasSendImageObj(uint32_t apiHandle, const piNasImageObj_t& obj);

// The started process in the client's records: the API's code, or 4103 (traced) when its
// answer names no usable process (a token of length 0 or above 31).
int nasRemoteBeginSend(uint32_t apiHandle, const char* node, piNasSendOut_t* out);
int nasRemoteBeginGet(uint32_t apiHandle, const char* node, piNasGetOut_t* out);
// The mappers of a remote-begin answer: 0, or 4103 for an unusable token.
int nasMapRemoteBeginSend(const kvtRemoteBeginOut_t& r, piNasSendOut_t* out);
int nasMapRemoteBeginGet(const kvtRemoteBeginOut_t& r, piNasGetOut_t* out);

int nasLoadTocCall(uint32_t apiHandle, uint8_t action, LinkedList_t* list, uint32_t tocSetToken, piNasLoadTocOut_t* out);
