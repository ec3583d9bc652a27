// What the binding's own files share: its allocator, status texts, the loaders' environment
// and path helpers.
#ifndef CRYPTO_BINDING_INTERNAL_H
#define CRYPTO_BINDING_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "platform/crxlib/crxlib.h"

#define CRXS_EXPORT extern "C" __attribute__((visibility("default")))

namespace crxs {

// The binding's allocation callbacks (process-wide; the system allocator by default).  Every
// block comes zero-filled.
void* alloc(size_t n);
void release(void* p);
// Replaces one callback (CRX_VALUE_MALLOC, _REALLOC or _FREE); null restores the default.
void setCallback(int id, const void* fn);
CRX_MALLOC_FN mallocCallback();    // null when not set
CRX_REALLOC_FN reallocCallback();
CRX_FREE_FN freeCallback();

// Fills a status record: codes and a printf-style text cut to 255 characters.  The trailing
// mode field is left as it is.
void setStatus(CRX_STATUS_t* st, int maj, int min, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// major -2, minor 10, "CRX is not initialized".
void setNotInitialized(CRX_STATUS_t* st);

// An environment variable, never taken from the environment of a set-user-id or
// set-group-id program.
const char* env(const char* name);
// True when the variable is set and begins with one of the characters in yes.
bool envFlag(const char* name, const char* yes);

// Processor-capability mask text: pairs of hexadecimal digits, at most 16 digits, nothing
// after; "" gives 0.  0 and the mask, or -1 for a format error.
int parseMask(const char* text, uint64_t* mask);

// The loaders' candidate folders in order: dir, then for every LD_LIBRARY_PATH element of at
// least two characters the element and, when it holds a "/", its parent ("" for the root),
// then dir again.  Calls fn(folder, arg) for each; stops early when fn returns false.
void forEachCandidate(const char* dir, const char* ldLibraryPath,
                      bool (*fn)(const char* folder, void* arg), void* arg);

// True when neither the library file nor any folder from its own up to and including top can
// be changed by a user other than the owner and root: owned by root or the effective user,
// not writable by others, writable by the group only when the group is root's.  On false the
// offending path is copied into bad (badSize bytes).  top must be a prefix of file's folder.
bool safeLibraryPath(const char* file, const char* top, char* bad, size_t badSize);

// The real path of the file holding this library (of the program, when built into one); a
// block from alloc(), or null.
char* ownLocation();

}  // namespace crxs

#endif
