// Preparing a file space for an operation: tying a file-name object to the client
// and server file-space tables, and whether the file system of a name is there.
#pragma once

#include <cstdint>

#include "common/ut/base/rc.h"

class Sess_o;
struct corrCTable_t;
struct corrSTable_t;
struct _CorrSInfo;
struct fileSpec_t;

// Ties fspec to both tables, registering its file space when new; the server name of
// the file space into *fsNameOut (a text of the tables or of fspec).
int fsPrepareFilespace(Sess_o* sess, corrCTable_t* cTable, corrSTable_t* sTable, fileSpec_t* fspec,
                       const char** fsNameOut, const char* label);
// The server side only: 0, or 2 when the file space is not in the table.
int fsPrepareFilespaceForRestore(Sess_o* sess, corrSTable_t* sTable, _CorrSInfo* entry, fileSpec_t* fspec,
                                 const char** fsNameOut);
// 0 when the file system of fspec is mounted and readable; else 109, 102, 124 or the
// file-system information's code, after its message.  A null table is made for the
// call from the mount table of listKind.
int fsCheckAvailability(fileSpec_t* fspec, corrCTable_t* cTable, uint32_t listKind, int followLinks);
