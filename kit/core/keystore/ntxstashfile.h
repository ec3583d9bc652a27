// Reading a key database's stash file: the password its NTX_STASH_LENGTH masked bytes
// hold.  The stash is read whoever owns it and however its name is reached (a wrong
// password in it opens nothing, and an unattended start needs the service's stash as
// its installer left it); what opens but is no file reads as it reads (a folder or a
// pipe without writer gives no bytes), and the open never waits.
#pragma once

enum class NTXStashResult {
  OK = 0,       // *password holds the text (empty when the file gives none)
  MISSING,      // the name does not lead to a file
  NOT_OPENED,   // the open failed (error tells why)
  SHORT,        // fewer bytes than a stash has: no password
  NO_MEMORY,
};

// Reads the stash file path.  OK: *password is a NUL-terminated copy from ntx_malloc,
// which the caller wipes and frees; any other result leaves it null, with *error the
// errno of the failed step (0 when none).  Without a zero byte all the bytes are the
// password; nothing past them is read.
NTXStashResult ntx_read_stash_file(const char* path, char** password, int* error);

