// The server file-space table seen through the callbacks of the operand parsers.
#include <strings.h>

#include <cstring>

#include "common/com/sess.h"
#include "common/fs/corrstable.h"
#include "common/unx/fs/psoper.h"

namespace {

// Wraps a corrSTable_t as the callbacks of an operSrvTable_t, with the table itself as the
// context: a load fills it only while it is empty and a session is given, and count and find then
// read its entries in place.
int tableLoad(void* ctx, void* session, const char*) {
  corrSTable_t* t = static_cast<corrSTable_t*>(ctx);
  if (t->ctGetNumEntries() > 0 || !session) return 0;
  return t->ctGetTable(static_cast<Sess_o*>(session));
}

int tableCount(void* ctx) { return static_cast<int>(static_cast<corrSTable_t*>(ctx)->ctGetNumEntries()); }

int tableFind(void* ctx, const char* name, size_t len, operSrvFsInfo_t* info) {
  corrSTable_t* t = static_cast<corrSTable_t*>(ctx);
  for (_CorrSInfo* e = t->ctGetNextItem(nullptr); e; e = t->ctGetNextItem(e)) {
    const char* fs = t->ctGetFilespaceName(e);
    // Equal lengths make the bounded compares whole-name ones: the first 5 characters of
    // "/home/user" match "/home" but not "/home2".
    if (!fs || strlen(fs) != len) continue;
    const bool cs = t->ctGetBIsFSCaseSensitive(e) != 0;
    if (cs ? strncmp(fs, name, len) != 0 : strncasecmp(fs, name, len) != 0) continue;
    if (info) {
      info->fsID = t->ctGetfsID(e);
      info->csType = 0;
      info->caseSensitive = cs ? 1 : 0;
    }
    return 1;
  }
  return 0;
}

}  // namespace

operSrvTable_t ctOperTable(corrSTable_t* table) { return operSrvTable_t{table, tableLoad, tableCount, tableFind}; }
