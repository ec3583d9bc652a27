// Checked allocator: every block carries a 16-byte header and a 4-byte trailer
// guard; each call names the caller's source file and line.
#pragma once

#include <cstddef>

extern const unsigned int magicVal;        // 0xABCDDCBA, live block
extern const unsigned int deleteMagicVal;  // 0xDEADDEAD, released block

void* zorMalloc(size_t size, const char* file, int line);
void* zorCalloc(size_t count, size_t size, const char* file, int line);
void* zorRealloc(void* block, size_t size, const char* file, int line);
void zorFree(void* block, const char* file, int line);
// 0 when the block is live and intact (also for null), -1 otherwise.
int chkSnake(void* block, const char* file, int line);
int SetDeleteMagicValue(void* block);
void zorSetNoMemHandler(int (*fn)());
void zorSetAbortHandler(void (*fn)());
void zorFreeMemoryList();
void* zorNativeMalloc(int size);
void zorNativeFree(void* p);

// The family is normally reached through these, which supply file and line.
#define ZORMALLOC(n) zorMalloc((n), __FILE_NAME__, __LINE__)
#define ZORCALLOC(c, n) zorCalloc((c), (n), __FILE_NAME__, __LINE__)
#define ZORREALLOC(p, n) zorRealloc((p), (n), __FILE_NAME__, __LINE__)
#define ZORFREE(p) zorFree((p), __FILE_NAME__, __LINE__)
