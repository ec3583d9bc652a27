// One object's data stream going out in data verbs. What fills a verb (plain, compressed
// or enciphered bytes, the stream's own headers) is the caller's; the writer holds the
// session's verb buffer, frames and sends it in the session's data-verb form, and gives
// it back when it is not sent, so that no path keeps or leaks a buffer.
#pragma once

#include <cstdint>

class Sess_o;

struct cuDataStream_t {
  Sess_o* sess;
  unsigned char* verb;  // the session's buffer being filled, or null
};

// A stream of sess's data verbs holding no verb.
cuDataStream_t cuDataStreamOf(Sess_o* sess);
// Holds a verb buffer (keeps the one held): 0, or RC_SESSION_GONE when the session has
// none.
int cuDataStreamVerb(cuDataStream_t* st);
// Where the held verb's data begins, after the session's data header (cuDataHdrLen).
unsigned char* cuDataStreamData(const cuDataStream_t* st);
// Sends the held verb with len data bytes after its header: 0, the session's code, or
// RC_SESSION_GONE when no verb is held. The verb is no longer held, whatever the
// outcome; its bytes stay readable until the next verb is taken. *us (when given) is
// the send's time in microseconds.
int cuDataStreamSend(cuDataStream_t* st, uint32_t len, double* us = nullptr);
// Gives the held verb, if any, back to the session unsent.
void cuDataStreamDrop(cuDataStream_t* st);
