// The reasons the stand-in gives with an abort vote or a refusal, and the repositories
// of its inventory rows as its SQL texts spell them.
#pragma once

#include <cstdint>

#include "common/com/wire/sharedvals.h"

inline constexpr int SV_REASON_CHUNK_LIMIT = 1;      // the chunks of a transaction exceed max_dedup_txn_size
inline constexpr int SV_REASON_NOT_FOUND = 2;        // no such file space, object or answer; a replica refuses every change
inline constexpr int SV_REASON_SIZE_ESTIMATE = 13;   // an object's data exceeds its size estimate
inline constexpr int SV_REASON_EXISTS = 19;          // the file space, member, name or schedule exists already
inline constexpr int SV_REASON_RANGE_ENCIPHERED = 20; // a range of a stream the client enciphered: its key is not here
inline constexpr int SV_REASON_RENAME_TARGET = 32;   // the rename target exists and no merge was asked for
inline constexpr int SV_REASON_NO_DELTA_BASE = 44;   // a delta (object type 9) without a whole version to apply to
inline constexpr int SV_REASON_HELD = 45;            // a held object is never deleted
inline constexpr int SV_REASON_NO_NODE = 104;        // an unknown node
inline constexpr int SV_REASON_INVENTORY = 131;      // the inventory failed
inline constexpr int SV_REASON_BAD_CHUNK = 254;      // a chunk that resolves to nothing, or whose bytes do not match
inline constexpr int SV_REASON_DEDUP_REFUSED = 255;  // dedup_refuse: the server refuses deduplication (or 257)
inline constexpr int SV_REASON_DEDUP_REFUSED_2 = 257;

// The backup-set members' repository (the others are the client's REPOS_ codes).
inline constexpr uint8_t SV_REPO_SET_MEMBER = 7;

// The repositories inside SQL texts.
#define SV_SQL_ARCHIVE "10"
#define SV_SQL_BACKUP "11"
#define SV_SQL_SET_MEMBER "7"
static_assert(REPOS_ARCHIVE == 10 && REPOS_BACKUP == 11 && SV_REPO_SET_MEMBER == 7, "the SQL spellings above");
