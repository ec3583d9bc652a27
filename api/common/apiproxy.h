// The per-handle proxy state: one entry per open proxy session of the handle's
// client-to-client link, found by its proxy handle.
#pragma once

#include <cstdint>

#include "api/zorapi.h"

struct S_DSANCHOR;
struct DSDATA;
class C2C;

struct proxyEntry_t {
  uint16_t proxyHandle;  // first field: the list's compare reads it
  int16_t linkHandle;
  int32_t queryDone;
  int32_t restoreTxnOpen;
  int32_t queryType;
  // qtProxyFSData: how many file-space entries were returned, a position in the handle's
  // table (a pointer into it would dangle once a query of the handle reloads the table).
  uint32_t fsReturned;
};

// Seconds a query, scan or action answer of the target may take: the server session's
// communication time-out, 60 when it has none.  A relay's wait for its results has no limit.
uint32_t proxyAnswerLimit(DSDATA* ds);

// The trace line every proxy call ends with; returns rc.
int16_t proxyExit(const char* call, int16_t rc);
// 0 with the anchor and the entry of the proxy handle, or 2014.
int16_t proxyFind(uint32_t handle, uint16_t proxyHandle, S_DSANCHOR** anchor, proxyEntry_t** entry);
// A raised code of a verb reader, or 131, as a call's code.
int16_t proxyCode(int rc);
