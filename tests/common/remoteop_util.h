// A server-run backup defined on the stand-in through the remote-operation verbs, for
// the tests of the process list, the monitor and the process commands.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/com/sess.h"
#include "common/cu/curemote.h"
#include "common/cu/cutxn.h"

namespace standintest {

// RemoteOpInit, a committed transaction with the backup reference, RemoteOpEndDef: the
// new operation's token ("" when the server refused it).
inline std::string DefineRemoteBackup(Sess_o* s, const char* node = "NODE1") {
  uint16_t result = 9;
  EXPECT_EQ(cuSendRemoteOpInit(s, 1, 1, 1, nullptr, node, 0, nullptr), 0);
  EXPECT_EQ(cuGetRemoteOpInitResp(s, &result, nullptr, 0, nullptr), 0);
  EXPECT_EQ(cuBeginTxn(s), 0);
  EXPECT_EQ(cuSendRemoteRefNDMPBck(s), 0);
  uint8_t vote = 1;  // commit
  uint16_t reason = 0;
  EXPECT_EQ(cuEndTxn(s, &vote, &reason), 0);
  EXPECT_EQ(vote, 1);
  EXPECT_EQ(cuSendRemoteOpEndDef(s, node), 0);
  uint32_t id = 0;
  nfDate start{};
  uint8_t token[64] = {}, mover = 0, op = 0, status = 0, abort = 0, ignore = 0;
  char a[1025], b[1025], c[256], d[1025], e[1025], f[256], nodeName[65], admin[65];
  uint64_t total = 0;
  EXPECT_EQ(cuGetRemoteOpEndDefResp(s, &id, &start, token, sizeof token, &mover, &op, a, sizeof a, b, sizeof b, c,
                                    sizeof c, d, sizeof d, e, sizeof e, f, sizeof f, &total, nodeName,
                                    sizeof nodeName, admin, sizeof admin, &status, &abort, &ignore),
            0);
  return status == 1 ? reinterpret_cast<char*>(token) : "";
}

}  // namespace standintest
