// Precondition checks of the string buffers: always on, independent of NDEBUG.
// A failed check stops the process naming the condition and the source.
#pragma once

[[noreturn]] void dstrAssertFail(const char* text, const char* source, int line,
                                 const char* function);

#define DSTR_ASSERT(cond, text, source)                                 \
  do {                                                                  \
    if (!(cond)) dstrAssertFail((text), (source), __LINE__, __func__);  \
  } while (0)
