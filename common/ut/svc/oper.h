// Operand parsing: the names users type or the server sends become fileSpec_t
// objects split into file space, path and file name.  Local names split at the
// longest mount point; names of stored objects at the longest file space the server
// knows, or at braces: "{fs}path" and "{fs}:path".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "common/filem/fmsplit.h"

struct fileSpec_t;
struct volSpec_t;

// A server file space as the table reports it.
struct operSrvFsInfo_t {
  uint32_t fsID;
  uint8_t csType;
  int32_t caseSensitive;  // 1 sensitive, 0 not
};

// The node's file spaces on the server, as the parsers need them.  The server
// file-space table supplies these callbacks.
struct operSrvTable_t {
  void* ctx;
  // (Re)loads the table for fromNode (null: the own node): 0 or a code.
  int (*load)(void* ctx, void* session, const char* fromNode);
  // Entries in the table.
  int (*count)(void* ctx);
  // 1 (info filled when given) when a file space is named by the first len bytes
  // of name, else 0.
  int (*find)(void* ctx, const char* name, size_t len, operSrvFsInfo_t* info);
};

// The split of a stored object's name into its file space and path: the arguments
// and codes of psParseServerFS, which the platform's operand code installs.
typedef int (*operServerFSSplitFn_t)(volSpec_t* vol, void* session, operSrvTable_t* table,
                                     const char* fromNode, const char* name, char* fsNameOut,
                                     char* fsOut, char* pathOut, int refresh);
// Installs the split (null removes it) and returns the one replaced; without one a
// stored name is not parsed (131).
operServerFSSplitFn_t operInstallServerFSSplit(operServerFSSplitFn_t fn);

// Limits (bytes unless said otherwise).
enum : size_t {
  OPER_CWD_MAX = 1026,
  OPER_BACK_MAX = 1279,           // completed, canonical backup operand and its path
  OPER_BACK_FILE_MAX = 256,       // backup file name with its delimiter
  OPER_REST_FILE_MAX = 512,       // restore / destination file name with its delimiter
  OPER_REST_PATH_MAX = 6000,      // restore path after a leading delimiter is added
  OPER_DEST_WIDE_MAX = 2303,      // destination operand: fewer wide characters
  OPER_DEST_PATH_MAX = 1024,      // destination path
  OPER_DEST_COMPONENT_MAX = 255,  // destination component with its delimiter
  OPER_PARSE_PATH_MAX = 1024
};

// Brings name to its canonical form in place: repeated delimiters collapsed, "."
// dropped, ".." removes the component before it; a trailing delimiter stays.
void DoCanon(char* name, char delim);

// Backup, archive and local operands; *rc receives 0 or a code (102, 106, 109, 114,
// 119, 124, 128, 135).  With bParseLite the file system is not examined.  The object
// is returned with 0 and with 124 (file system not examined).
fileSpec_t* parseBackOperand(const char* operand, int* rc, int bParseLite);

// Restore, retrieve, query and delete operands naming stored objects.  pool -1 makes
// an object with its own pool; refresh 1 (re)loads the server's table for fromNode
// when it is needed; rc receives a failed load's code.  fsNameOut (PSOPER_BUF bytes,
// may be null) receives the file space found.
fileSpec_t* parseRestOperand(const char* operand, const char* fromNode, char* fsNameOut,
                             operSrvTable_t* table, void* session);
fileSpec_t* parseRestOperand(const char* operand, const char* fromNode, char* fsNameOut,
                             operSrvTable_t* table, void* session, int pool, int refresh, int* rc);

// Restore destinations; the destination takes source's name spaces.
fileSpec_t* parseDestOperand(fileSpec_t* source, const char* operand);
fileSpec_t* parseDestOperand(fileSpec_t* source, const char* operand, int pool);
fileSpec_t* parseDestOperand(fileSpec_t* source, const wchar_t* operand);
fileSpec_t* parseDestOperand(fileSpec_t* source, const wchar_t* operand, int pool);
// With on, only the internal wildcard characters refuse a destination.
void operSetDestInternalWildcardsOnly(int on);

// A mail-server database operand ("group/database" or "database"): no file space, the
// path up to the last delimiter, the rest as the name; null for an empty operand or
// when an allocation fails.
fileSpec_t* parseVarnelOperand(const char* operand);

// Complete local names of the journal and scan code (no working directory, no
// canonical form).
fileSpec_t* parseFullQName(const char* name, char** fsList);

// State of the path tokenizer.
struct pathParse_t {
  char path[OPER_PARSE_PATH_MAX + 1];
  char component[OPER_PARSE_PATH_MAX + 7];  // the delimiter and the component
  char* next;                               // next unread character, null when done
  char delim;                               // the path's first character
  char escape;                              // 0: none
};

// With a path: starts a walk and returns null.  With null: the next component as
// the delimiter followed by its characters, or null when the path is exhausted.
char* parsePath(pathParse_t* pp, const char* path);
