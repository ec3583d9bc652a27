// Walks over the subdirectories of a local file space or of what the server holds of
// one: First builds the calling thread's tree and yields its root, Next yields the
// following directory (depth-first, a directory before its subdirectories) until 121,
// which destroys the tree.  Each thread has its own walk.
#pragma once

#include <cstdint>

#include "common/cu/servattr.h"
#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"

class Sess_o;
struct policyObject_t;

// Longest directory path the local scan builds.
constexpr unsigned HL_CLNT_PATH_MAX = 1024;

// path: a buffer of at least 1,280 bytes for the parent's path; *name the directory's
// stored name (it begins with the delimiter; the root's is empty); *attrib the stored
// attributes or null; *count the directories of the tree, the root included.  0, 102,
// 128 for a path beyond 1,024 bytes, or the scan's code.
int hlGetFirstClntSubDir(policyObject_t* policy, const char* fsName, char* path, const char** name, Attrib** attrib,
                         int* count);
// 0 with the next directory, 121 at the end.
int hlGetNextClntSubDir(char* path, const char** name, Attrib** attrib, int* depth, int* last);

// The server's directories of file space fsId (query type 10 or 11) below path ("" for
// the whole file space); path then receives the parent's paths as in the local walk.
// Directories known only as parents of objects have null attributes.  As the local
// form; 2 when a foreign backup walk of a non-empty path found nothing.
int hlGetFirstServSubDir(Sess_o* sess, uint8_t qryType, uint32_t fsId, uint8_t state, char* path, const char** name,
                         Attrib** attrib, ServerAttrib** srvAttrib, int* count, char* node, char* owner,
                         nfDate* pitDate, uint8_t csType);
int hlGetNextServSubDir(char* path, const char** name, Attrib** attrib, ServerAttrib** srvAttrib, int* depth,
                        int* last);
