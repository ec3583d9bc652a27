// The query sub-block of a handle and the query kinds' start and fetch steps.
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

struct S_DSANCHOR;
struct DSDATA;
struct DomainEntryList;

struct apiQueryInfo {
  int32_t queryKind;          // the running query's kind; -1 before the first start
  int32_t queryEnded;         // 1 once a fetch ended the response stream
  uint16_t optId;             // option query: the option listed
  DomainEntryList* optPos;    // option query: the next value
};

// The handle's query sub-block, made on first use; null when out of memory.
apiQueryInfo* apiQueryBlock(DSDATA* ds);

// Filespace query (kind 3): start and one response into the DataBlk; *size is the
// record size to report.
int16_t beginQueryFS(S_DSANCHOR* anchor, const kvtQryFSData* in);
int16_t getNextFS(S_DSANCHOR* anchor, DataBlk* blk, uint32_t* size);
// Option query (kind 8): 0 or 400; 0, 121 or 2001.
int16_t beginQueryOption(S_DSANCHOR* anchor, const kvtQryOptionData* in);
int16_t getNextOptionValue(S_DSANCHOR* anchor, DataBlk* blk);
// The node's filespace table, fetched again from the server: 0, 102 or the fill's code.
int16_t GetMyFSTable(DSDATA* ds);
