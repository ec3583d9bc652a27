// Trace output of the image plug-in: class lines through the API's extended trace
// call under the four trace flags copied from the host, plain lines through the
// API's trace call, and the message callback to the host.
#pragma once

#include <atomic>

#include <cstdint>

#include "common/ut/piimage.h"

// Indexes of the four trace flags.
enum : int {
  IMG_TR_APPL = 0,
  IMG_TR_IMAGE = 1,
  IMG_TR_IMAGE_THREAD = 2,
  IMG_TR_IMAGE_DETAIL = 3,
  IMG_TR_COUNT = 4,
};

// Bytes of one trace line.
enum : int { IMG_TRACE_LEN = 1025 };

// The four flags of the global object; null while there is none (then imgTrace writes
// nothing).  The flags stay the caller's.
void imgSetTraceFlags(const uint8_t* flags);
// The flags in force (set at initialisation and at the start of each restore and backup).
extern std::atomic<const uint8_t*> imgTraceListP;

// Writes text through kvtTraceEx under the flag's class when the flags are set, the
// index is below 4 and that flag is on.
void imgTrace(uint32_t sessionHandle, const char* text, int flagIndex);
// As imgTrace, formatting the line into IMG_TRACE_LEN bytes.
void imgTracef(uint32_t sessionHandle, int flagIndex, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// One line for each class that is on.
void imgTraceOnFlags();
// Whether the flag of the index is set and on.
bool imgTraceOn(int flagIndex);
// A line through the API's plain trace call, whose own switch decides.
void imgPlainTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Calls the host's callback with a status text (kind 13); nothing without a callback.
void piImgUIMessage(piImgCallBackFn callback, uint32_t imgHandle, uint32_t callbackStyle,
                    void* imgP, const char* text, int16_t rc, int16_t msgNum);
