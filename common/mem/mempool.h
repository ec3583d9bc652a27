// Memory pools: named regions that hand out small pieces quickly and are released
// as a whole.  Pools are addressed by small integer handles into one process-wide
// table guarded by one mutex, so they may be shared between threads.
#pragma once

#include <cstdint>

// One chunk: a system allocation (or a shared-memory segment) whose payload follows
// this 24-byte header; pieces are cut front to back.
struct PChunk {
  long used;     // bytes handed out
  long free;     // bytes left
  PChunk* next;  // next chunk, fewer free bytes; ListSentry ends the list
};
static_assert(sizeof(PChunk) == 24, "chunk header is three 8-byte fields");

// One entry of the pool table.
struct PEntry {
  int32_t incSize;       // bytes per standard chunk (the increment); 0 while unused
  int32_t chunkPayload;  // usable bytes of a standard chunk
  PChunk* chunks;        // sorted by free bytes, largest first, ended by ListSentry
  PEntry* nextFree;      // next unused entry while on FreeEntryList
  uint32_t shared;       // 1 when the pool lives in shared memory
  int32_t shmId;         // segment id of a shared pool, -1 without a segment
  uint32_t full;         // 1 after the pool failed to grow
  uint32_t handle;       // the entry's own index
};

// Process-wide state (read them only under the pool mutex, or in tests).
extern PEntry* PoolTable;
extern int PoolEntryCount;   // entries of PoolTable; 0 before the first pool
extern PEntry* FreeEntryList;
extern int PoolCount;        // pools in use
extern int PoolHiCount;      // peak of PoolCount
extern int MemFull;          // some pool failed to get memory
extern int poolOverride;     // every request gets a chunk of its own
extern PChunk ListSentry;    // shared end of every chunk list: 0 used, 0 free
extern const char EmptyString[];  // copy of every empty text; never change or free it

// Entries the table grows by (unless the test flag MEMPOOLSIZE gives a value).
constexpr int MP_TABLE_GROWTH = 520;
// Installs the setting that overrides MP_TABLE_GROWTH (null removes it): it answers
// the growth, or 0 or less for MP_TABLE_GROWTH.  The test flags install theirs when
// they are loaded.  It is called with the pool mutex held and must not allocate.
void mpSetGrowthSetting(int (*setting)());

// Once per process (nothing when the table exists): resets the table and flags.
void mpPoolInit();
// A new pool with chunks of incrementKB KB (2 KB below 2); its handle, or -1 when the
// table cannot grow.
int zorpCreate(int incrementKB, const char* file, int line);
// A piece of at least length bytes, 8-byte aligned; null on failure or length < 1.
// A bad handle stops the process.
void* mpAlloc(int handle, long length);
// A copy of text in the pool; EmptyString for ""; null on failure.
char* mpStrDup(int handle, const char* text);
// Releases a pool and all its memory; its handle may be reused.
void zorpDestroy(int handle, const char* file, int line);
// Releases every pool and the table (shutdown only).
void mpDestroyAll();
// 1 when the pool is full, 0 when not, -1 for a handle outside the table.
int mpStatus(int handle);
int mpGetPeakMP();
void mpPoolOverride();
// Marks a pool as backed by one shared-memory segment of its increment; before its
// first request.  0, or -1 for a bad handle or a pool that already has memory.
int mpSetShmPoolBit(int handle);
// Segment id (-1 without a segment) and address (null) of a shared pool.
int mpGetShmPoolID(int handle);
void* mpGetShmPoolAddr(int handle);
// No leak check on this platform: 0.
int ZorPoolCheck();

#define ZORPCREATE(kb) zorpCreate((kb), __FILE_NAME__, __LINE__)
#define ZORPDESTROY(h) zorpDestroy((h), __FILE_NAME__, __LINE__)
