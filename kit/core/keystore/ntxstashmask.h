// The stash file's mask: every byte of a key database's stash file is the plain byte
// combined by exclusive or with this one value.  Its writer and every reader use it.
#pragma once

constexpr unsigned char NTX_STASH_MASK = 0xF5;
// Bytes of a stash file that hold the masked password and its zero byte (and filler).
constexpr unsigned NTX_STASH_LENGTH = 129;
