// Content-defined chunk boundaries: a rolling polynomial fingerprint over a 64-byte
// window, a mask test, minimum and maximum chunk sizes, and three tiers of these
// parameters chosen by file size.  A control block keeps its position across calls,
// so one chunk's data may arrive in several buffers.
#pragma once

#include <cstdint>

enum : uint32_t { RABIN_WINDOW = 64 };
constexpr uint64_t RABIN_BASE = 0x100007;
constexpr uint64_t RABIN_MOD_MASK = 0x3FFFFFFFFFFFFFFFull;  // arithmetic modulo 2^62

struct _FingerPrintCtlDesc {
  char eyeCatcher[9];             // "RABINFPC"
  int32_t restart;                // the next call starts a new window
  uint64_t fingerprint;
  uint64_t mask;                  // tier of the current file
  uint32_t minChunkSize;
  uint32_t maxChunkSize;
  unsigned char window[RABIN_WINDOW];  // data bytes still needed as outgoing bytes
  int32_t residualCount;          // valid bytes of window while no window was started
  uint32_t windowSize;            // chunk bytes rolled through (64 once the window is full)
};

// Tier 1 from the arguments; tiers 2 and 3 apply from 999,999,999 MB until set.
void RabinInit(uint64_t mask, uint32_t minChunkSize, uint32_t maxChunkSize);
void RabinSetTiers(uint32_t tier2FileSizeMB, uint64_t maskT2, uint32_t minT2, uint32_t maxT2,
                   uint32_t tier3FileSizeMB, uint64_t maskT3, uint32_t minT3, uint32_t maxT3);
// Starts the block anew (eye-catcher, restart, empty window); the tier stays.
void RabinReset(_FingerPrintCtlDesc* ctl);
// The tier for a file of fileSize bytes: 0, or 2 for a block never reset.
int RabinSetMask(_FingerPrintCtlDesc* ctl, uint64_t fileSize);
// Looks for the next boundary in numBytes bytes: found 1 and offset the bytes of the
// buffer that end the chunk, else both 0.  0; 1 when a window could not start (the
// bytes are kept); 2 for a block never reset.
int RabinLocateFP(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t numBytes, int32_t* found,
                  uint32_t* offset);
// The same search one byte after the other, exactly as the fingerprint is defined;
// the reference of the fast search above.
int RabinLocateFPSerial(_FingerPrintCtlDesc* ctl, const unsigned char* buffer, int32_t numBytes, int32_t* found,
                        uint32_t* offset);

// How wide the fast search's vectors may be, where the processor has them: 0 none, 1
// up to 256 bits, 2 (the default) the widest it has.  For tests and measurements;
// every level gives the same cut points.
void RabinUseVectorSearch(int level);

uint64_t ComputeInitialFP(const unsigned char* window);
uint64_t ComputeNextFP(uint64_t fp, unsigned char outgoingByte, unsigned char incomingByte);
