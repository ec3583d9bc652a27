// The data verbs that carry an object's bytes: the short form (code 7, 4-byte header) and,
// on a session with large buffers, the extended form (12-byte header); the room a data
// verb leaves for its bytes; the framing and the send of one verb.
#pragma once

#include <cstdint>

class Sess_o;

enum : uint32_t {
  CU_DATA_SHORT_HDR_LEN = 4,
  CU_DATA_EXT_HDR_LEN = 12,
};

// The header length of the session's data verbs (extended with large buffers).
uint32_t cuDataHdrLen(Sess_o* sess);
// The bytes one data verb of the session carries after its header: the disk buffer
// (32 KiB when the options give none) up to the largest verb, the largest short verb
// without large buffers.
uint32_t cuDataRoom(Sess_o* sess);
// Frames the buffer v (from sessGetBufferP) as a data verb of total bytes, header
// included, in the session's form and sends it; the session's code.  The buffer is the
// session's again either way.
int cuSendData(Sess_o* sess, unsigned char* v, uint32_t total);
// The same in the short form whatever the session: texts that never travel extended
// (a link's text, a mount point's).
int cuSendShortData(Sess_o* sess, unsigned char* v, uint32_t total);
