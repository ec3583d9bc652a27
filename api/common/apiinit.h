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
// The node and owner against the store's password access: 0, 400, 2032 or 2033.
int16_t CheckNodeName(S_DSANCHOR* anchor, const char* node, const char* owner);
// 0 or 109 (cross-platform names together with unicode).
int16_t apiSessionPrep(S_DSANCHOR* anchor, const char* owner, const char* applType, int crossPlatform);
// True for the application types whose tables of contents are loaded around queries.
bool isValidTocSetApp(const char* applType);
bool isValidTransparentOBjSet(Sess_o* sess);
