// The key database's password from its stash file, and the wiping free.
#pragma once

#include <string>

// The stash file's name for a key database or stash file name: a '.' among the last
// four characters starts an extension that becomes "sth"; otherwise ".sth" is added.
std::string ssl_stashFileName(const std::string& name);

// The password from the stash file of name (allocated with ntx_malloc; the caller
// wipes and frees it), or null after one trace line.  Read as the key library reads a
// stash (ntx_read_stash_file): whoever owns it and however its name is reached; it
// must be a regular file of at least 129 bytes, and a refusal's line names the file
// and the reason.
char* recoverStashFile(const char* name);

// Overwrites length bytes of *buffer with zeros, frees it and sets it to null.
void S_Zfree(void** buffer, unsigned long length);
