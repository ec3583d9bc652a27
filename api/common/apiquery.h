// The query sub-block of a handle and the query kinds' start and fetch steps.
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

struct S_DSANCHOR;
struct DSDATA;
struct DomainEntryList;
struct fileSpec_t;

struct apiQueryInfo {
  int32_t queryKind;          // the running query's kind; -1 before the first start
  int32_t queryEnded;         // 1 once a fetch ended the response stream
  uint16_t optId;             // option query: the option listed
  DomainEntryList* optPos;    // option query: the next value
  void* querySave;            // the kind's own save area (class cursor, active-query record)
  void (*freeSave)(void*);    // how that area is released
  fileSpec_t* queryFileSpec;  // the file-name object of the running object query
  kvtObjName* savedObjName;   // backup queries: the query's name, kept until the handle ends
  groupMemberEntry* groupMembers;  // the members of the last backup response that had some
  uint32_t tocToken;          // table-of-contents query: the token of the table searched
  uint32_t loadedToken;       // the tables of contents loaded for the handle's backup queries
  int32_t sqlInBackup;        // a database application's backup query of its own log names
};

// Releases the kind's save area of the query.
void apiFreeQuerySave(apiQueryInfo* q);

// The handle's query sub-block, made on first use; null when out of memory.
apiQueryInfo* apiQueryBlock(DSDATA* ds);

// Filespace query (kind 3): start and one response into the DataBlk; *size is the
// record size to report.
int16_t beginQueryFS(S_DSANCHOR* anchor, const kvtQryFSData* in);
int16_t getNextFS(S_DSANCHOR* anchor, DataBlk* blk, uint32_t* size);
// Option query (kind 8): 0 or 400; 0, 121 or 2001.
int16_t beginQueryOption(S_DSANCHOR* anchor, const kvtQryOptionData* in);
int16_t getNextOptionValue(S_DSANCHOR* anchor, DataBlk* blk);
// Management-class query (kind 4): start and one class into the DataBlk.
int16_t beginQueryMC(S_DSANCHOR* anchor, kvtQryMCData* in);
int16_t getNextMC(S_DSANCHOR* anchor, DataBlk* blk, uint32_t* size);
// Whether the running class query returns detail records: 1, 0 (plain), -1 (no class
// query is running).
int mcQueryDetail(S_DSANCHOR* anchor);
// A current (version 4) detail record into the layout of version v (1 to 4) at out: the
// name, the description and each copy-group field the version has.
void mcDetailToVersion(char* out, uint16_t v, const kvtQryRespMCDetailData* in);
// The object and proxy-node queries (kinds 0, 1, 2, 9, 10, 12, 13): the start (the
// query verb in a server transaction) and one response into the DataBlk.
int16_t beginQueryObjects(S_DSANCHOR* anchor, int kind, void* in);
int16_t getNextObject(S_DSANCHOR* anchor, int kind, DataBlk* blk, uint32_t* size);
// The node's filespace table, fetched again from the server: 0, 102 or the fill's code.
int16_t GetMyFSTable(DSDATA* ds);
// Whether the process may act with the node's password: root, the administrative client,
// a password the options do not keep in the password file, or a password file it can use.
bool apiPswdAuthorized(const DSDATA* ds);
// Platform-relationship query (kind 16): the record's texts (0 or 109), the start and one
// response into the DataBlk.
int16_t checkQueryPlatRel(const kvtQryPlatRelData* in);
int16_t beginQueryPlatRel(S_DSANCHOR* anchor, const kvtQryPlatRelData* in);
int16_t getNextPlatRel(S_DSANCHOR* anchor, DataBlk* blk);
