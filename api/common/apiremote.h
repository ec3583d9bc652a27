// Remote operations, tables of contents and backup sets: the handle's remote-operation
// state and the query kinds 5, 6, 7 (remote) and 11, 14, 15 (tables of contents and
// backup sets).
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

struct S_DSANCHOR;
struct DSDATA;

// Kept from an accepted kvtRemoteInit until the next kvtRemoteBegin.
struct apiRemoteInfo {
  uint8_t remoteMoverType;
  uint8_t operation;
};

void apiReleaseRemoteInfo(DSDATA* ds);
// The mover type of the accepted definition; 0 when none.
uint8_t apiRemoteMoverType(const DSDATA* ds);

// Kinds 5, 6, 7: the start (a server transaction and the query verb: 0, 2006 without a
// session, 2065 for a record version other than 1, or the verb's code) and one response.
int16_t beginQueryAuthNodes(S_DSANCHOR* anchor, kvtQryAuthNodesData* in);
int16_t beginQueryRemoteFS(S_DSANCHOR* anchor, kvtQryRemoteFSData* in);
int16_t beginQueryRemoteProcess(S_DSANCHOR* anchor, kvtQryRemoteProcessData* in);
// The start of one of the three kinds (2090 for any other).
int16_t beginQueryRemote(S_DSANCHOR* anchor, int kind, void* in);
int16_t getNextAuthNode(S_DSANCHOR* anchor, DataBlk* blk);
int16_t getNextRemoteFS(S_DSANCHOR* anchor, DataBlk* blk);
int16_t getNextRemoteProcess(S_DSANCHOR* anchor, DataBlk* blk);

// Kinds 11, 14, 15: the start and one response into the DataBlk; *size is what the
// fetch reports.
int16_t beginQueryBackupSet(S_DSANCHOR* anchor, int kind, void* in);
int16_t getNextBackupSet(S_DSANCHOR* anchor, int kind, DataBlk* blk, uint32_t* size);
// Has the server load the tables of contents of every backup set of the node: 0 with
// *token set (0 when the node has none), or the failing step's code.
int16_t LoadAllBackupSetTocs(uint32_t handle, uint32_t* token);
