// Files the agent rewrites are written whole: a new file beside the old one, filled,
// synced and renamed over it, so that a reader finds the old file or the new one and a
// failure leaves the old one.
#pragma once

#include <sys/types.h>

#include <cstdio>

// Fills the new file: writes, flushes, syncs and closes the stream (also on failure);
// false when any step failed.
typedef bool (*zcgFillFn)(FILE* out, void* context);

// Rewrites name through fill.  A link is followed to the file it names (a link to nothing
// is refused); the new file takes the old one's mode and, for the superuser, its owner, or
// newMode (the umask applied when keepUmask) when there was none.  1 on success, 0 with
// name as it was.
int zcgWriteWhole(const char* name, mode_t newMode, bool keepUmask, zcgFillFn fill, void* context);
