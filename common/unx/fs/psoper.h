// Platform part of operand parsing: splitting a local name at the longest mount
// point, splitting a stored object's name at the longest file-space name the server
// knows (or at braces), and the per-thread mount-point list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/filem/fmsplit.h"
#include "common/ut/svc/oper.h"  // operSrvTable_t

struct volSpec_t;
struct fileSpec_t;

// ---- Mount-point lists ----------------------------------------------------------

// A null-terminated array of mount-point texts, each text and the array from the
// checked allocator; released by fsListCleanup.
typedef char** (*psFSListFn_t)(uint32_t mask);
// Replaces the source of mount-point lists (null: the host's mount table).  Tests
// hand in a fixed table this way.  Not thread-safe against parsing threads.
void psOperSetFSListSource(psFSListFn_t fn);
// A list from the current source (mask 0xFFFF: every mount point), or null.
char** psOperGetFSList(uint32_t mask);
// A list in the checked allocator holding copies of the given texts (null-terminated
// input); null when out of memory or when points holds no text.
char** psOperMakeFSList(const char* const* points);
// Frees every text of a list and the array; null is ignored.
void fsListCleanup(void* list);

// Thread-specific key under which a thread keeps its list; -1 until created.
extern int resFSListKey;
// Creates resFSListKey with fsListCleanup as its clean-up (once): 0 or -1.
int psOperCreateFSListKey();
// Frees the calling thread's kept list, so the next parse reads a fresh one.
void psOperDropThreadFSList();

// ---- Splits ------------------------------------------------------------------------

// Splits name at the longest mount point into fsOut and pathOut (PSOPER_BUF bytes
// each) and records the file space in vol; installed as the file-name object's
// split.  fsList is only traced.  0, 109 for bad arguments, 128 when a part does not
// fit.
int psParseLocalFS(const char* name, char* fsOut, char* pathOut, volSpec_t* vol, int followLinks,
                   char** fsList, int useThreadList);

// Splits a stored object's name: braces, else the longest file space of table;
// installed as the operand parser's split of stored names.
// fsNameOut, fsOut and pathOut have PSOPER_BUF bytes.  0, -1 for an unclosed brace,
// 128 when a part does not fit.
int psParseServerFS(volSpec_t* vol, void* session, operSrvTable_t* table, const char* fromNode,
                    const char* name, char* fsNameOut, char* fsOut, char* pathOut, int refresh);

// 1 for the virtual-machine file spaces whose names ignore case, else 0.
int psIsFSCaseInsensitive(const char* fsName);
// Logical-volume check of fspec's file space: 102 for null, else the check's code.
int psIsPathValid(fileSpec_t* fspec);

// Loading this file installs the two splits above (fmInstallLocalFSSplit,
// operInstallServerFSSplit); every program linking the common library links it
// through this symbol.
extern "C" void zorLinkOperandSplits();
