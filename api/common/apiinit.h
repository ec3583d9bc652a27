// Session start and sign-on.
#pragma once

#include <cstdint>

#include "api/zorapitypes.h"

struct S_DSANCHOR;
struct DSDATA;
struct Sess_o;
struct clientOptions;

// The session start behind kvtInitEx, zorInitEx (isEx 1) and zorInit (isEx 0).
int16_t ApiInitEx(uint32_t* handleP, kvtInitExIn_t* in, kvtInitExOut_t* out, int isEx);
// Steps shared by the session starts.  The set-up a single-thread session start makes
// when the application made none, and the new handle's anchor (its number through
// handleP): 0 or a code, nothing left behind on failure.
int16_t apiNewHandle(uint32_t* handleP, const char* configfile, const char* options, const char* caller,
                     S_DSANCHOR** anchor);
// The handle's option store (its own in multithread mode), application type, delimiter
// and unicode flag, then the configuration file and option string: 0 or a code.
int16_t apiHandleOptions(S_DSANCHOR* anchor, const char* applType, char dirDelimiter, int useUnicode,
                         const char* configfile, const char* options, const char* caller);
// The node and owner against the store's password access: 0, 400, 2032 or 2033.
int16_t CheckNodeName(S_DSANCHOR* anchor, const char* node, const char* owner);
// 0 or 109 (cross-platform names together with unicode).
int16_t apiSessionPrep(S_DSANCHOR* anchor, const char* owner, const char* applType, int crossPlatform);
// True for the application types whose tables of contents are loaded around queries.
bool isValidTocSetApp(const char* applType);
bool isValidTransparentOBjSet(Sess_o* sess);
