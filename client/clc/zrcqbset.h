// QUERY BACKUPSET and QUERY BACKUPSETCONTENTS: the node's backup sets on the server, or
// a set in a local file or on tape read through the in-process server.
#pragma once

#include <cstdint>

class Sess_o;
struct fileSpec_t;

// QUERY BACKUPSET: 0, 1 when the session check failed or the server keeps no backup
// sets, -1 for a refused name, a missing file or a failed query.
int QueryBackupset();
// QUERY BACKUPSETCONTENTS: 0 (also after server errors, which are traced), 1 when the
// session check failed, 121 when the user ended the listing, -1 on the server location
// or when no session could be made.
int QueryBackupsetContents();

// The session to the in-process server for local backup sets, made on first use and
// kept in the control block; null when it cannot be made.
Sess_o* ZrcLocalServerSession(Sess_o* sess);

// Lists the members of set that match fspec, one line each through the paged display;
// volume requests are answered with deviceClass and the set's name.  0 at the end of the
// answer or after a server error (traced), 121 when the user ended the listing.
int ZrcListBackupsetContents(Sess_o* sess, const char* setName, uint8_t deviceClass, const char* node,
                             const char* owner, fileSpec_t* fspec);
