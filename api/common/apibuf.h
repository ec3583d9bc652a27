// The library-owned buffers of a handle in buffer mode: session verb buffers lent to the
// application, numbered 1 to numKvtBuffers, each lent until it is sent or given back.
#pragma once

#include <cstdint>

struct DSDATA;
struct SESSBUFFARRAY;

struct SESSBUFFBLOCK {
  int32_t inUse;
  unsigned char* extVerbP;  // the session verb buffer
  unsigned char* dataP;     // its data area, 12 bytes in
  uint32_t size;            // bytes of the verb so far, header included
};

// The array (count = numKvtBuffers + 1; block 0 is never lent), or null with *rc 102.
SESSBUFFARRAY* new_sbArray(int8_t numBuffers, int16_t* rc);
void delete_sbArray(SESSBUFFARRAY* array);
// A block for the verb buffer: its handle, or 0 when none came free within waitSeconds
// (0: no wait).
uint8_t sbCreateBlock(SESSBUFFARRAY* array, unsigned char* verb, unsigned char* dataP, uint32_t size,
                      uint32_t waitSeconds);
// How long sbCreateBlock waits for a block on the handle's behalf, in seconds.
uint32_t sbWaitSeconds(DSDATA* ds);
// The lent block of the handle whose data area is dataP; null otherwise.
SESSBUFFBLOCK* sbFindBlock(SESSBUFFARRAY* array, uint8_t handle, const unsigned char* dataP);
// 0 with the block free again, or 2045 when its data area is not dataP.
int16_t sbRemoveBlock(SESSBUFFARRAY* array, uint8_t handle, const unsigned char* dataP);
// Blocks not lent.
uint8_t sbFreeBlocks(SESSBUFFARRAY* array);
// Blocks the handle may lend (numKvtBuffers).
uint8_t sbNumBlocks(SESSBUFFARRAY* array);
// The handle's request lock (held by kvtRequestBuffer and kvtGetBufferData).
void sbLockRequest(SESSBUFFARRAY* array);
void sbUnlockRequest(SESSBUFFARRAY* array);
