// The return codes and the server's abort reasons keep their numbers: both travel on the
// wire, in logs and in the process return code, so a name may be added, never renumbered.
#include <gtest/gtest.h>

#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"

namespace {

// The name is kept for the failure message only. The values are signed because RC_UNKNOWN_KIND is
// -1.
struct Row {
  const char* name;
  int value;
  int want;
};

// Takes the name's text and its number from the same token, so the message cannot name a different
// constant. The braces also make the compiler reject a constant that does not fit an int.
#define ROW(n, w) Row{#n, n, w}

TEST(ReturnCodes, KeepTheirNumbers) {
  // Numbers may repeat: RC_SOME_FAILED and RC_ACCESS_VM_FULL are both 4, RC_FIO_WOULD_BLOCK and
  // RC_PVR_NO_FILE both 112. Each name is therefore compared with its own number, and a duplicate
  // is no error.
  const Row rows[] = {
      ROW(RC_FIO_WOULD_BLOCK, 112),       ROW(RC_FIO_TEXT_BUSY, 116),
      ROW(RC_TXN_FLUSHED, 125),           ROW(RC_EXPAND_NOT_COMPRESSED, 129),
      ROW(RC_EXPAND_TOO_MANY_BITS, 130),  ROW(RC_DATA_GREW, 155),
      ROW(RC_FIO_IO_ERROR, 164),          ROW(RC_EXPAND_CORRUPT, 176),
      ROW(RC_DEST_NOT_LOCAL_FS, 285),     ROW(RC_ATTRIB_UNREADABLE, 287),
      ROW(RC_DIFF_RESTORE_FAILED, 645),   ROW(RC_DIFF_MISSING_COMPONENT, 646),
      ROW(RC_SNAPDIFF_FILER_ERROR, 651),  ROW(RC_CACHE_NEEDS_ROOT, 703),
      ROW(RC_FIO_MKDIR_REFUSED_SHOWN, 951), ROW(RC_SYSSTATE_NO_COMPONENT, 4221),
      ROW(RC_ABORT_NO_STORAGE_SPACE, 11), ROW(RC_RESTORE_PENDING, 38),
      ROW(RC_SOME_FAILED, 4),             ROW(RC_ACCESS_VM_FULL, 4),
      ROW(RC_USERID_LOCKED, 80),          ROW(RC_PATH_NOT_VALID, 105),
      ROW(RC_MIN_OPTIONS_REFUSED, 136),   ROW(RC_OPERAND_AMBIGUOUS, 244),
      ROW(RC_SOURCE_REFUSED, 433),        ROW(RC_FS_NO_ACCESS, 919),
      ROW(RC_NOT_PSWD_AUTHORIZED, 927),   ROW(RC_RAW_VOLUME, 992),
      ROW(RC_DEST_UNUSABLE, 1058),        ROW(RC_BSET_LOCAL_FAILED, 4212),
      ROW(RC_BSET_SERVER_FAILED, 4213),   ROW(RC_BSET_SERVER_MISSING, 4222),
      ROW(RC_ONLY_VAPP_RULES, 5749),
      ROW(RC_OTHER_KIND, 113),            ROW(RC_BAD_NAME, 115),
      ROW(RC_NO_VERSION, 136),            ROW(RC_NO_FS_NAME, 163),
      ROW(RC_BAD_STATEMENT, 400),         ROW(RC_CONFIRM_NEEDED, 907),
      ROW(RC_SERVER_DOWNLEVEL, 996),      ROW(RC_RESTORE_BAD_DEST, 1082),
      ROW(RC_RESTORE_BAD_SOURCE, 1084),   ROW(RC_AGENT_NO_BACKUP_CG, 3000),
      ROW(RC_AGENT_NO_ARCHIVE_CG, 3001),  ROW(RC_AGENT_NO_DOMAIN, 3003),
      ROW(RC_AGENT_SIGNED_OFF, 3004),     ROW(RC_IMAGE_DEST_REFUSED, 3027),
      ROW(RC_VM_REFUSED, 6557),           ROW(RC_UNKNOWN_KIND, -1),
      ROW(RC_PVR_NO_FILE, 112),           ROW(RC_NO_WORK_DIR, 114),
      ROW(RC_OPEN_REG_NO_PROMPT, 53),     ROW(RC_ASR_FAILED, 4655),
      ROW(RC_ISCSI_NOT_HERE, 6574),
  };
  // EXPECT lets the loop go on, so one run lists every number that moved.
  for (const Row& r : rows) EXPECT_EQ(r.value, r.want) << r.name;
}

TEST(AbortReasons, KeepTheirNumbers) {
  // The numbers have gaps, such as 3 to 5 and 14 to 20, so a reason's place in the list says
  // nothing about its value.
  const Row rows[] = {
      ROW(ABORT_NONE, 0),
      ROW(ABORT_FAILED, 1),
      ROW(ABORT_NO_MATCH, 2),
      ROW(ABORT_BY_CLIENT, 3),
      ROW(ABORT_NO_MORE_DATA, 5),
      ROW(ABORT_MEDIA_WAIT, 9),
      ROW(ABORT_NO_STORAGE_SPACE, 11),
      ROW(ABORT_NO_STORAGE_SPACE2, 12),
      ROW(ABORT_SIZE_ESTIMATE_EXCEEDED, 13),
      ROW(ABORT_DATA_UNAVAILABLE, 14),
      ROW(ABORT_NOT_ALLOWED, 20),
      ROW(ABORT_NOT_AUTHORIZED, 27),
      ROW(ABORT_NODE_REFUSED, 28),
      ROW(ABORT_NO_BACKUP_SET, 42),
  };
  for (const Row& r : rows) EXPECT_EQ(r.value, r.want) << r.name;
}

// The reason a failed transaction hands on as its result is the same number.
TEST(AbortReasons, NoStorageSpaceIsOneNumberInBothHeaders) {
  // Compares the two constants directly, so the link holds even if someone edits both the header
  // and the 11 in just one of the tables.
  EXPECT_EQ(RC_ABORT_NO_STORAGE_SPACE, ABORT_NO_STORAGE_SPACE);
}

}  // namespace
