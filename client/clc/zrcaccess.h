// SET, QUERY and DELETE ACCESS: the node's access rules for other nodes and users.
#pragma once

#include <vector>

struct fileSpec_t;
class Sess_o;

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
// Ends QUERY and DELETE ACCESS: message 1148 for 0 and 101, else the error report; frees
// the rules and the file name (either may be null).  Returns rc.
int PrintAccessExit(int rc, std::vector<accessRule>* rules, fileSpec_t* fspec, int deleteMode);
// Frees each of the rule's three texts that is set and clears it (null: nothing).
void freeTheRule(accessRule* rule);
// SET ACCESS of a virtual-machine rule: not supported on this platform, always 906.
int apiSetAccess(Sess_o* sess, unsigned char type, const char* node, const char* owner, const char* path);
// SET PASSWORD for another server or host: operands name, user and optionally the
// password (each at most 64 characters); without one it is asked twice, up to three
// times.  Stores it in the password store under the upper-cased name: 0, -1 refused
// operands or three failed attempts, 173 a password too long or unreadable, or the
// store's code.  The password buffers are wiped before it returns.
int SetLogonInfo(char** operands, int count, Sess_o* sess, unsigned char kind);
// SET ACCESS: 0, 1 refused input, 4 a full virtual-machine backup path, 5749 a session
// that allows only vApp rules, or the grant's code.
int SetAccess();
// SET ACCESS's VM (accessType 1) and vApp (2) forms: the rule is granted through the VM
// or the vApp call, and its outcome printed: 1148 for 0, 14000 for a file space not
// found, 1136 and 1 for a refused node, else the message the code maps to.
int SetAccessVirtual(Sess_o* sess, int accessType, unsigned char type, const char* node, const char* owner,
                     const char* path);
// 1 when name ends with the file name's directory delimiter.
int isADirectory(const char* name, const fileSpec_t* fspec);
