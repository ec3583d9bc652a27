// Where the local catalog lives and the password its sign-on exchange derives its key
// from: settings both the catalog server and the client side read.
#pragma once

#include <cstddef>
#include <cstdint>

// The staging folder below which the catalog's database folder is made: the alternate
// staging folder when one is set and its folder can be made, else the client's own
// folder, else the user's home, each followed by "/vss_staging" and created 0700.  0, or
// the failure's errno.
int fmDbStagingDir(const char* altStagingDir, const char* clientDir, char* out, size_t outSize);

enum : size_t { FMDB_PASSWORD_MAX = 64 };

// The catalog sign-on password: ZOR_CATALOG_PASSWORD when set (and the process is not
// set-uid), else the one kept in "catalog.pswd" of the database folder below the
// staging folder, made on first use: nine capital letters from the random source, in a
// file of this user with mode 0600 that is never followed through a link.  0, or the
// failure's errno; the text is never traced.
int fmDbCatalogPassword(const char* stagingDir, char* out, size_t outSize);

// The wait for another process's lock of a catalog file: the caller's seconds, or the
// setting ZOR_CATALOG_LOCK_WAIT (0 to 3600 seconds) when it is given.
uint16_t fmDbLockWait(uint16_t wait);
