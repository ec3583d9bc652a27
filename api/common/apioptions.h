// Options of the library: the order in which a session's option store is filled, the
// option string's grammar, the reporting of option errors and the option calls.
#pragma once

#include <cstddef>
#include <cstdint>

struct clientOptions;
struct optError;

// Values of the option string that the store has no field for.
struct apiStringOptions {
  char fromNode[64];
  char fromOwner[64];
};

// Fills store from the configuration file (when given) and the option string (when
// given), then the cross-option checks: 0 or a code; errors go to the error log.
int SetAPIConfigOptions(clientOptions* store, const char* configfile, const char* optString,
                        apiStringOptions* extra = nullptr);
// Parses the option string text (changed while parsed) into store: 0, 177 (unmatched
// quote), 400 (unknown option, a token without its leading '-', or a value the
// library's own options do not accept) or the store's validation code.
int ParseOptString(clientOptions* store, char* text, optError* err, apiStringOptions* extra = nullptr);
// One token at *cursor into out (room for outSize bytes, which must exceed the rest of
// the text): 0, or 177 for a quote that is not closed.  *cursor moves past it.
int GetFullToken(char** cursor, char* out, size_t outSize);
// The catalogue messages of an option error, into the error log.
void ApiReportOptionError(int rc, optError* err);
