// The check SET ACCESS makes before it grants another node access: the named objects
// must exist on the server.
#pragma once

#include "common/ut/listsort.h"

class Sess_o;
struct fileSpec_t;
struct corrSTable_t;

// Results of buValidateAccess.
enum : int {
  BU_ACCESS_OK = 0,          // objects exist
  BU_ACCESS_NO_FS = 1,       // the file space is not known on the server
  BU_ACCESS_NO_OBJECT = 2,   // no object matches
  BU_ACCESS_QUERY_FAILED = 3,
  BU_ACCESS_BAD_OPERAND = 4,
};
// Access-rule types.
enum : char { BU_RULE_ARCHIVE = 10, BU_RULE_BACKUP = 11 };

// Checks that operand names stored objects of ruleType (BU_RULE_BACKUP, else archive)
// in serverTable's file spaces; *fspec receives the file name made from it (the
// caller deletes it; null when the operand could not be parsed).  The API client
// passes its own specification in *fspec, which is queried as it stands and stays the
// caller's; operand then only tells the any-match string from a name.
int buValidateAccess(Sess_o* sess, char ruleType, fileSpec_t** fspec, corrSTable_t* serverTable, const char* operand);

// The image step of the check: the image plug-in's query of fspec's images, 121 when
// it found some, 2 when none match, another code when it failed.  The image layer
// installs it at start-up (imgInstallAccessQuery); without it a file space without
// backup versions has no objects.
typedef int (*buImageQueryFn_t)(Sess_o* sess, fileSpec_t* fspec);
void buSetImageQuery(buImageQueryFn_t fn);

// List-search callback: compares the two texts (char*) ignoring case; a null text sorts
// before any other.
dsCompare_t SearchOnString(void* a, void* b);
