// Checked allocator: every block carries a 16-byte header and a 4-byte trailer
// guard; each call names the caller's source file and line.  Whether a pointer is a
// live block, a released one or none of ours is kept apart from the blocks, so the
// checks read guards only of live blocks and never touch memory the process gave
// back or does not own; this holds in every build, with or without sanitizers.
#pragma once

#include <cstddef>

extern const unsigned int magicVal;        // 0xABCDDCBA, live block
extern const unsigned int deleteMagicVal;  // 0xDEADDEAD, released block

// Bytes the allocator adds to every block: 16 header bytes and 4 trailer bytes.
constexpr size_t ZOR_BLOCK_HEADER = 16;
constexpr size_t ZOR_BLOCK_OVERHEAD = 20;

// A checked block of size uninitialised bytes; null on failure.
void* zorMalloc(size_t size, const char* file, int line);
// A checked block of count * size zeroed bytes; null on failure (also on overflow).
void* zorCalloc(size_t count, size_t size, const char* file, int line);
// Resizes a checked block (allocates when block is null); null on failure, the
// old block then stays live and unchanged.
void* zorRealloc(void* block, size_t size, const char* file, int line);
// Releases a checked block; a damaged or already released block is reported and kept.
// Of several threads releasing one block at once, one releases it and the others
// report it released.  A pointer that was released stays "already released" until
// a block of this allocator begins there again.
void zorFree(void* block, const char* file, int line);
// 0 when the block is live and intact (also for null), -1 otherwise.
int chkSnake(void* block, const char* file, int line);
// Writes the released mark into header word and trailer; null is ignored; 0.
int SetDeleteMagicValue(void* block);
// Handlers for an exhausted heap: the no-mem handler answers 2 ("abort": the abort
// handler is called) or 1 ("fail").
void zorSetNoMemHandler(int (*fn)());
void zorSetAbortHandler(void (*fn)());
// No list of live blocks is kept here: does nothing.
void zorFreeMemoryList();
// Unguarded blocks straight from the system allocator; never mix with the above.
void* zorNativeMalloc(int size);
void zorNativeFree(void* p);

// Observer of the diagnostics this folder writes (test seam): when set, each formatted
// text that goes to the diagnostic log is also handed to fn, and each catalogue
// message written to the log or the trace as "message NNNNN".
using zorMemDiagObserver = void (*)(const char* text);
void zorSetMemDiagObserver(zorMemDiagObserver fn);

// Allocation failure (test seam): when set, each zorMalloc, zorCalloc and zorRealloc of a
// block first asks fn, and a true answer fails the call as an exhausted heap would.
using zorAllocFailHook = bool (*)(size_t size, const char* file, int line);
void zorSetAllocFailHook(zorAllocFailHook fn);

// The family is normally reached through these, which supply file and line.
#define ZORMALLOC(n) zorMalloc((n), __FILE_NAME__, __LINE__)
#define ZORCALLOC(c, n) zorCalloc((c), (n), __FILE_NAME__, __LINE__)
#define ZORREALLOC(p, n) zorRealloc((p), (n), __FILE_NAME__, __LINE__)
#define ZORFREE(p) zorFree((p), __FILE_NAME__, __LINE__)
