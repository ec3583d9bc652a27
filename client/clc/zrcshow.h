// SHOW PROXY, SHOW SYSTEMOBJECT, SHOW SYSTEMSTATE and SHOW PVU.
#pragma once

#include <cstdint>
#include <cstdio>

class Sess_o;
struct LinkedList_t;

// The proxy relationships of targetNode (the session's node when null) by queryType
// AUTH (default) or PEER; another type prints the usage.  0, or the query's code.
int ShowProxyQry(Sess_o* sess, const char* queryType, const char* targetNode);
// Each system-object type with its check's code after the code's four-column word
// ("OK  ", "excl", "srv ", "n/a " or "??? ").
void ShowSystemObject(Sess_o* sess, FILE* out);
// One system writer of the system state, as the platform lists it.
struct SysWriterEntry_t {
  uint8_t valid;            // 1 valid
  char writerName[1024];
  char subCmdName[100];     // the writer's sub-command name
  int32_t selected;
  uint8_t present;
};

// SHOW SYSTEMSTATE's writer table: the two header lines, then for each valid, present,
// selected writer not named "Bootable" its check's word and code, its name and its
// sub-command name, up to and with the first whose check is not 0.  Without memory for
// the list only "Failed to allocate memory." is printed.
void ShowSystemWriters(Sess_o* sess, FILE* out);
// Seam: what fills the writer list (elements SysWriterEntry_t from zorMalloc, freed
// with the list); null, the platform's, leaves it empty.
void ShowSetWriterFiller(void (*fill)(LinkedList_t* writers));
// The processor facts of the hardware scan and the client's role mask; 0.
int ShowPVU(Sess_o* sess);
