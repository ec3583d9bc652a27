// The scripted stand-in of the API library for the plug-in's tests: it has the library's
// name, logs every call with the records it was given, one line each, and answers what
// the test set.
#pragma once

#include <cstdint>

extern "C" {
// Forgets the calls and the script: every call answers 0, the version is 7.1.1.
void fakeApiReset();
// The nth call (1 = the next, 0 = every one) of the call named answers code.
void fakeApiAnswer(const char* call, int nth, int code);
void fakeApiVersion(uint16_t version, uint16_t release, uint16_t level);
// The process token kvtRemoteBegin answers: its length byte, then bytes 'T'.
void fakeApiTokenLength(uint8_t length);
// The calls since the reset, one line each.
const char* fakeApiCalls();
}
