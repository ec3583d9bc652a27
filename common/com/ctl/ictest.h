// The inter-client communication test driver of a show command: opens one
// client-to-client session to a remote agent, runs the test menu over it and ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class Sess_o;
class C2C;

// Prompts on standard output and reads the remote node, the multi-node name, the
// address and the acceptor port from standard input; sess is the caller's signed-on
// session.  Under the test flag PROXYADMINAUTH the session signs on with the
// administrator id and password of the settings file the flag names ("PROXYADMINAUTH:
// \"file\""), which must be a regular file of the user readable by its owner only.
// 0, or the code of what failed.
int icTestShowCmd(Sess_o* sess);
// The same over the given streams.
int icTestShowCmd(Sess_o* sess, FILE* in, FILE* out);

// Reads the settings ADMINID and ADMINPASSWORD from a settings text (a value that
// does not fit its buffer, or holds a NUL, is not taken and sets *tooLong): 0, or 136
// when one is missing.
int icParseTestSettings(const char* text, size_t size, char* adminId, unsigned idSize, char* adminPassword,
                        unsigned pwSize, int* tooLong);

// The test menu over an open handle: "1" pings the agent, "0" or the end of input ends.
void icTestMenu(C2C* c2c, uint16_t handle, FILE* in, FILE* out);

// Reads the settings file of the test driver: lines "ADMINID name" and
// "ADMINPASSWORD password" (blank lines and lines starting with '#' are skipped).
// 0; 2 when it cannot be opened; 5 when it is not a regular file of this user or
// group or others may read or write it; 136 when a setting is missing or too long.
// A message on out says which.
int icReadTestSettings(const char* path, char* adminId, unsigned idSize, char* adminPassword, unsigned pwSize,
                       FILE* out);
