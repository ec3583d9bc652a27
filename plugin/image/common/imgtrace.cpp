/*
 * Passes trace lines to the API and status texts to the host's callback. Flagged lines end in
 * imgTrace, which checks one flag byte and calls kvtTraceEx, while plain lines go to kvtTrace
 * without that check. The flags are shared through one atomic pointer and not copied, so the array
 * must stay valid while it is set here.
 */
#include "plugin/image/common/imgtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "api/zorapi.h"

std::atomic<const uint8_t*> imgTraceListP{nullptr};

void imgSetTraceFlags(const uint8_t* flags) { imgTraceListP.store(flags); }

bool imgTraceOn(int flagIndex) {
  const uint8_t* flags = imgTraceListP.load();
  return flags != nullptr && flagIndex >= 0 && flagIndex < IMG_TR_COUNT && flags[flagIndex] != 0;
}

void imgTrace(uint32_t sessionHandle, const char* text, int flagIndex) {
  // Loaded once, so the null test and the flag read use the same array even if another thread
  // changes the pointer in between.
  const uint8_t* flags = imgTraceListP.load();
  if (text == nullptr || flags == nullptr || flagIndex < 0 || flagIndex >= IMG_TR_COUNT) return;
  if (flags[flagIndex] == 0) return;
  kvtTraceExIn_t in{};
  in.stVersion = 1;
  in.handle = sessionHandle;
  in.traceText = const_cast<char*>(text);
  in.writeFlag = flags[flagIndex];
  kvtTraceEx(&in);
}

void imgTracef(uint32_t sessionHandle, int flagIndex, const char* fmt, ...) {
  const uint8_t* flags = imgTraceListP.load();
  // Tested before formatting, so a class that is off costs little.
  if (flags == nullptr || flagIndex < 0 || flagIndex >= IMG_TR_COUNT || flags[flagIndex] == 0) return;
  char line[IMG_TRACE_LEN];
  va_list ap;
  va_start(ap, fmt);
  // Longer text is cut to 1024 characters plus the terminator.
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  imgTrace(sessionHandle, line, flagIndex);
}

void imgTraceOnFlags() {
  static const char* const kLines[IMG_TR_COUNT] = {
      "imgTraceOnFlags(): TR_APPL is ON",
      "imgTraceOnFlags(): TR_IMAGE is ON",
      "imgTraceOnFlags(): TR_IMAGE_THREAD is ON",
      "imgTraceOnFlags(): TR_IMAGE_DETAIL is ON",
  };
  // imgTrace drops the lines of classes that are off; kLines must keep the order of the flag
  // indexes.
  for (int i = 0; i < IMG_TR_COUNT; ++i) imgTrace(0, kLines[i], i);
}

void imgPlainTrace(const char* fmt, ...) {
  char line[IMG_TRACE_LEN];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  kvtTrace(0, line);
}

void piImgUIMessage(piImgCallBackFn callback, uint32_t imgHandle, uint32_t callbackStyle,
                    void* imgP, const char* text, int16_t rc, int16_t msgNum) {
  if (callback == nullptr) return;
  piImgCallBackIn in{};
  piImgCallBackOut out{};
  in.structVersion = 1;
  in.imgHandle = imgHandle;
  in.cbStyle = callbackStyle;
  in.kind = cbMsg_StatusText;
  in.data = const_cast<char*>(text);
  in.imgP = imgP;
  in.rc = rc;
  in.msgNum = msgNum;
  out.structVersion = 1;
  callback(&in, &out);
}
