// Options the server pushes at sign-on: the option query, the walk over the option-set
// items, the conversion of include-exclude items, and the settings completed after it.
#pragma once

#include <cstddef>
#include <cstdint>

class Sess_o;

enum : unsigned { OPT_ITEM_HDR_LEN = 5, OPT_INCLEXCL_TOKEN_MAX = 1279 };

// Runs the option query on the session and applies every item to the session's store;
// then completes the generated encryption key password and the transaction byte limit.
// 0 at a committed end; the abort reason, 136 for a malformed item (the rest of the
// answer is read and dropped), or the session layer's code.
int optSendQuery(Sess_o* sess);
// Reads one item header: id, item length, force flag and the value behind the header.
void GetItemFields(const unsigned char* item, uint16_t* id, uint16_t* itemLen, uint8_t* force,
                   const unsigned char** value);
// The id an INCLEXCL item applies as (its rule's id, the value rewritten in place to
// what follows the rule's keyword), 0 to drop it; other ids pass unchanged.
int ConvertInclExcl(int id, char* value);
// True for the options the server sets even over the client's own value.
bool optAlwaysForceOpt(int id);
