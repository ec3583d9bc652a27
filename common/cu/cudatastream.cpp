// The data-stream writer: one held verb buffer, framed and sent through cuSendData.
#include "common/cu/cudatastream.h"

#include <chrono>

#include "common/com/sess.h"
#include "common/cu/cudata.h"
#include "common/ut/base/rc.h"

// Keeps at most one session buffer per stream: cuDataStreamVerb takes it, the caller fills it from
// cuDataStreamData on, and cuDataStreamSend or cuDataStreamDrop ends the hold.
cuDataStream_t cuDataStreamOf(Sess_o* sess) { return {sess, nullptr}; }

int cuDataStreamVerb(cuDataStream_t* st) {
  if (!st->verb) st->verb = st->sess->sessGetBufferP();
  return st->verb ? 0 : RC_SESSION_GONE;
}

unsigned char* cuDataStreamData(const cuDataStream_t* st) { return st->verb + cuDataHdrLen(st->sess); }

int cuDataStreamSend(cuDataStream_t* st, uint32_t len, double* us) {
  if (!st->verb) return RC_SESSION_GONE;
  unsigned char* v = st->verb;
  // Cleared before the send, because the buffer is the session's again even when the send fails; a
  // later drop must not return it a second time.
  st->verb = nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = cuSendData(st->sess, v, cuDataHdrLen(st->sess) + len);
  if (us) *us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  return rc;
}

void cuDataStreamDrop(cuDataStream_t* st) {
  if (st->verb) st->sess->sessRetBuffer(st->verb);
  st->verb = nullptr;
}
