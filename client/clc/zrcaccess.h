// SET, QUERY and DELETE ACCESS: the node's access rules for other nodes and users.
#pragma once

struct fileSpec_t;

// One rule as listed; a second server rule equal to it is kept in secondId.
struct accessRule {
  char* node;
  char* owner;
  char* path;
  unsigned ruleId;
  unsigned secondId;   // (unsigned)-1 when none
  unsigned char type;  // 11 backup, 10 archive
};

// QUERY ACCESS (0) and DELETE ACCESS (1): 0, 101 the user quit, 102 out of memory, -1
// refused on the fail-over server or the file-space table could not be loaded, or a
// server code.
int PrintAccess(int deleteMode);
// SET ACCESS: 0, 1 refused input, 4 a full virtual-machine backup path, 5749 a session
// that allows only vApp rules, or the grant's code.
int SetAccess();
// 1 when name ends with the file name's directory delimiter.
int isADirectory(const char* name, const fileSpec_t* fspec);
