// The receiving side of one retrieve, as the restore loop drives it.
#pragma once

#include <cstdint>

struct Attrib;
struct RestEntry_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct RestoreData_t;
struct fileSpec_t;

// What a receive saw besides its code.
struct rpRecvOutcome {
  bool endTxnSeen;   // the server's EndTxn arrived: nothing is left to drain
  uint64_t bytes;    // bytes written
};

// ReceiveAndProcessVerbs with the outcome (out may be null).
int rpReceiveVerbs(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data, RestEntry_t** entries,
                   uint32_t count, uint32_t* indexOut, rpRecvOutcome* out);

// A new object: its attributes and destination, its data header and key still to come,
// its file opened on the first data (the write flag is left clear).
void rpStartObject(RestoreData_t* data, const Attrib* attrib, fileSpec_t* dest);

// The transparent key of an object header (n bytes of its key field): deciphered with
// the session's key when the session enciphers keys, else taken as it stands, its check
// bytes tested, and kept in data.  0 or 4580 (too long or a wrong check value); cause,
// when given, gets the decipher's code or 136 for a key longer than 68 bytes (else 0).
int rpTakeObjectKey(RestorePrivObject_t* obj, RestoreData_t* data, const unsigned char* key, unsigned n,
                    int* cause = nullptr);
