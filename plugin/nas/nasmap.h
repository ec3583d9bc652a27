// The API's answers mapped onto the client's records: every text copied bounded and
// terminated, every length held to its field, each cut traced.
#pragma once

#include "api/zorapi.h"
#include "common/ut/pinas.h"

// A backup answer (query types 1 and 9).
void nasMapBackupResp(const kvtQryRespBackupData& r, piNasGetQueryRespOut* out);
// A file-space answer (query type 2): the type loses everything up to its first "API:".
void nasMapFsResp(const kvtQryRespFSData& r, piNasGetQueryRespOut* out);
// An option answer (query type 8).
void nasMapOptionResp(const kvtQryRespOptionData& r, piNasGetQueryRespOut* out);
// The file-space information of a file-space answer (length, and the bytes as a text).
void psGetFsInfo(const kvtQryRespFSData& r, piNasGetQueryRespOut* out);
