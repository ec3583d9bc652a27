// The remote-operation verbs against the stand-in server on loopback: a NAS backup
// defined, listed, polled to its end and its table of contents loaded; a second one
// cancelled by its token; the nodes and file spaces this node may act on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/cu/curemote.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "verbs_util.h"

namespace vt {
namespace {

// The image object a NAS backup inserts: BackIns of /home/ nas-image, type 6.
Bytes ImageIns() {
  // The fixed part is 43 bytes and the field data follows it. Each AddField call names the
  // position of a four-byte offset and length pair, and that data start.
  Bytes v = Verb(0x8D, 43);
  SetFour(v.data() + 4, 1);
  v[8] = 6;
  AddField(&v, 9, 43, Text("/home/"));
  AddField(&v, 13, 43, Text("nas-image"));
  SetFour(v.data() + 17, 1);
  SetFour(v.data() + 21, 1);
  AddField(&v, 25, 43, {});
  AddField(&v, 29, 43, Hex("0B09"));
  return v;
}

// What the answer to a finished definition said, kept for the test to check. rc starts at -1, so a
// definition whose answer was never read can't pass for a good one. The first byte of token is its
// length and the token's bytes follow, so 256 bytes hold even the longest, 1 + 255.
struct Def {
  int rc = -1;
  uint32_t id = 0;
  uint8_t token[256] = {};
  uint8_t status = 0, mover = 0, op = 0;
  char srcFs[64] = {}, srcLl[64] = {}, node[65] = {};
  uint64_t total = 0;
};

// Every test calls start first, because the helpers all talk over the session s_ that launch sets
// up. The helpers read each answer through to its end, so the next request finds nothing left over
// on the session.
class RemoteStandin : public StandinTest {
 protected:
  // Writes the table of contents, launches the server with extra appended to its settings, and
  // registers the file space in a transaction of its own. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE because a failed ASSERT here leaves only this function.
  void start(const std::string& extra) {
    const std::string toc = dir_.path() + "/toc.txt";
    // The stream is a temporary, so the file is complete and closed at the end of this statement,
    // before the server is given its path.
    std::ofstream(toc) << "# type size hl ll\nd 0 /home/ share\nf 100 /home/share/ a.txt\n";
    // The tests count on these numbers: 3,000 bytes over 3 polls is 1,000 a poll, and a table of
    // contents is loaded at the second poll after the request.
    ASSERT_NO_FATAL_FAILURE(launch("add_funcbits = 37\nremote_bytes = 3000\nremote_polls = 3\n"
                                   "toc_load_polls = 2\ntoc_fixture = " +
                                   toc + "\n" + extra));
    ASSERT_EQ(cuBeginTxn(s_.get()), 0);
    ASSERT_TRUE(sendVerb(s_.get(), kFsAdd));
    uint8_t vote = 1;
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(s_.get(), &vote, &reason), 0);
    ASSERT_EQ(vote, 1);
  }
  // Defines a NAS backup of the image: RemoteOpInit, a transaction with the image and
  // the backup reference, RemoteOpEndDef.
  Def backup() {
    // The checks are EXPECT because a function that returns a value can't use gtest's ASSERT. The
    // caller has to test rc itself.
    Def d;
    SessionObject* s = s_.get();
    // Starts at 9 so that the 0 expected below must have come from the answer.
    uint16_t result = 9;
    // The second number is the operation: 1 for this backup, 3 in the restore test. It comes back
    // as op in the answer to RemoteOpEndDef.
    EXPECT_EQ(cuSendRemoteOpInit(s, 1, 1, 1, nullptr, "node1", 0, nullptr), 0);
    EXPECT_EQ(cuGetRemoteOpInitResp(s, &result, nullptr, 0, nullptr), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cuBeginTxn(s), 0);
    EXPECT_TRUE(sendVerb(s, ImageIns()));
    EXPECT_EQ(cuSendRemoteRefNDMPBck(s), 0);
    uint8_t vote = 1;
    uint16_t reason = 0;
    EXPECT_EQ(cuEndTxn(s, &vote, &reason), 0);
    EXPECT_EQ(vote, 1);
    EXPECT_EQ(cuSendRemoteOpEndDef(s, "node1"), 0);
    nfDate start{};
    uint8_t abort = 0, ignore = 0;
    char shl[64], dfs[64], dhl[64], dll[64], admin[65];
    // The names read into local buffers are dropped; only those in Def reach the tests. A nonzero
    // code is passed on rather than checked, so that the test can print the server's log with it.
    d.rc = cuGetRemoteOpEndDefResp(s, &d.id, &start, d.token, sizeof d.token, &d.mover, &d.op, d.srcFs,
                                   sizeof d.srcFs, shl, sizeof shl, d.srcLl, sizeof d.srcLl, dfs, sizeof dfs, dhl,
                                   sizeof dhl, dll, sizeof dll, &d.total, d.node, sizeof d.node, admin, sizeof admin,
                                   &d.status, &abort, &ignore);
    return d;
  }
  // The stored image's id, from a backup query of the file space (raw: BackQry of type 6).
  uint64_t imageId() {
    // Both callers poll the backup to its end first. The result is 0 if no answer carried an id,
    // which the callers check for.
    SessionObject* s = s_.get();
    EXPECT_EQ(cuBeginTxn(s), 0);
    Bytes q = Verb(0x47, 43);
    SetFour(q.data() + 8, 1);
    q[12] = 6;
    AddField(&q, 4, 43, {});
    AddField(&q, 13, 43, Text("/home/"));
    // 0x18 is the wildcard in its encoded form: cuSendRemoteOpQry turns the * of a pattern into
    // the same byte.
    AddField(&q, 17, 43, Bytes{0x18});
    AddField(&q, 29, 43, {});
    EXPECT_TRUE(sendVerb(s, q));
    uint64_t image = 0;
    Bytes v;
    // Reads on past the image until EndTxn (0x13) has been taken as well, or until the receive
    // fails. The id is the eight bytes from 29 to 36, so shorter answers are passed over; with
    // several answers the last id wins.
    while (recvVerb(s, &v) && v[2] != 0x13)
      if (v.size() > 37) image = GetEight(v.data() + 29);
    return image;
  }
  // Polls the process n times; its last status.
  uint8_t poll(const uint8_t* token, int n) {
    // Each request is followed by its answer before the next is sent. With remote_polls = 3, three
    // calls take a new process from status 1 to 2.
    uint8_t status = 0;
    for (int i = 0; i < n; i++) {
      uint32_t id = 0, elapsed = 0;
      nfDate end{};
      uint64_t moved = 0;
      uint8_t abort = 0, pct = 0;
      uint16_t delay = 0;
      EXPECT_EQ(cuSendRemoteOpProgress(s_.get(), token), 0);
      EXPECT_EQ(cuGetRemoteOpProgressResp(s_.get(), &id, &end, &elapsed, &moved, &status, &abort, &pct, &delay), 0);
    }
    return status;
  }
  // The tokens of the running operations (2: none).
  int running(std::vector<Bytes>* tokens) {
    // Lists the operations in a transaction and reads answers until a code other than 0, which it
    // returns: 121 when the list ended after at least one operation, 2 when there was none. Tokens
    // are added to the caller's vector, so callers clear it before using it again.
    SessionObject* s = s_.get();
    EXPECT_EQ(cuBeginTxn(s), 0);
    EXPECT_EQ(cuSendRemoteOpQry(s, "", 0), 0);
    for (;;) {
      uint32_t id = 0, elapsed = 0;
      nfDate start{};
      uint8_t token[64], mover = 0, op = 0, status = 0, pct = 0, ignore = 0;
      uint64_t moved = 0, total = 0;
      char node[65];
      int rc = cuGetRemoteOpQryResp(s, &id, &start, token, sizeof token, &mover, &op, nullptr, 0, nullptr, 0, nullptr,
                                    0, nullptr, 0, nullptr, 0, nullptr, 0, &elapsed, &moved, &total, node, sizeof node,
                                    &status, &pct, nullptr, 0, &ignore);
      if (rc != 0) return rc;
      EXPECT_STREQ(node, "NODE1");
      EXPECT_EQ(total, 3000u);
      // Copies the length byte together with the token, the form cuRemoteOpCancel takes. A length
      // of 4 gives 5 bytes.
      tokens->emplace_back(token, token + 1 + token[0]);
    }
  }
};

// The steps build on each other: the process must be listed while it runs, then be polled to its
// end, before the image is looked up and its table of contents loaded.
TEST_F(RemoteStandin, NasBackupListedPolledToItsEndAndItsTocLoaded) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  SessionObject* s = s_.get();
  Def d = backup();
  ASSERT_EQ(d.rc, 0) << sv_->log();
  EXPECT_EQ(d.id, 1u);
  EXPECT_GT(d.token[0], 0);
  EXPECT_EQ(d.mover, 1);
  EXPECT_EQ(d.op, 1);
  EXPECT_STREQ(d.srcFs, "/home");
  EXPECT_STREQ(d.srcLl, "nas-image");
  EXPECT_STREQ(d.node, "NODE1");
  EXPECT_EQ(d.total, 3000u);
  EXPECT_EQ(d.status, 1) << "running";

  std::vector<Bytes> tokens;
  ASSERT_EQ(running(&tokens), 121);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0], Bytes(d.token, d.token + 1 + d.token[0])) << "the same token";

  // Three polls move the 3,000 bytes; the third ends the process.
  uint8_t status = 0;
  uint64_t moved = 0;
  for (int i = 1; i <= 3; i++) {
    ASSERT_EQ(cuSendRemoteOpProgress(s, d.token), 0);
    uint32_t id = 0, elapsed = 0;
    nfDate end{};
    // Set to 9 again for each poll, so the 0 checked below is known to come from that answer.
    uint8_t abort = 9, pct = 0;
    uint16_t delay = 0;
    ASSERT_EQ(cuGetRemoteOpProgressResp(s, &id, &end, &elapsed, &moved, &status, &abort, &pct, &delay), 0);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(moved, 1000u * i);
    EXPECT_EQ(abort, 0);
    EXPECT_EQ(delay, 0) << "function 29: the server's delay";
  }
  EXPECT_EQ(status, 2) << "ended";
  tokens.clear();
  EXPECT_EQ(running(&tokens), 2) << "nothing running any more";

  uint64_t image = imageId();
  ASSERT_NE(image, 0u);

  LinkedList_t* ids = new_LinkedList(nullptr, 0);
  ids->llInsertAtBottom(ids, &image);
  // 5 with a list of ids starts the loading, and the answer gives a token. 2 with that token and
  // no list asks how far it has come.
  ASSERT_EQ(cuSendLoadToc(s, 5, ids, 0, 0), 0);
  delete_LinkedList(ids);
  uint32_t token = 0;
  uint8_t pct = 0;
  uint16_t abort = 0, delay = 0;
  ASSERT_EQ(cuGetLoadTocResp(s, &token, &status, &abort, &pct, &delay), 0);
  EXPECT_NE(token, 0u);
  EXPECT_EQ(status, 1) << "loading";
  EXPECT_EQ(abort, 0);
  // The answer to the starting request doesn't count as a poll: with toc_load_polls = 2 the first
  // poll still says 1 and the second says 2, at 100 percent.
  for (uint8_t want : {1, 2}) {
    ASSERT_EQ(cuSendLoadToc(s, 2, nullptr, token, 0), 0);
    ASSERT_EQ(cuGetLoadTocResp(s, &token, &status, &abort, &pct, &delay), 0);
    EXPECT_EQ(status, want);
    EXPECT_EQ(abort, 0);
  }
  EXPECT_EQ(pct, 100);

  // An unknown image: the loading ends with an abort reason.
  uint64_t missing = image + 1000;
  ids = new_LinkedList(nullptr, 0);
  ids->llInsertAtBottom(ids, &missing);
  ASSERT_EQ(cuSendLoadToc(s, 5, ids, 0, 0), 0);
  delete_LinkedList(ids);
  // The call itself succeeds; the failure shows only in the abort reason.
  ASSERT_EQ(cuGetLoadTocResp(s, &token, &status, &abort, &pct, &delay), 0);
  EXPECT_EQ(abort, 2);
}

TEST_F(RemoteStandin, NasRestoreOfTheImageByItsId) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  SessionObject* s = s_.get();
  Def b = backup();
  ASSERT_EQ(b.rc, 0) << sv_->log();
  ASSERT_EQ(poll(b.token, 3), 2);
  const uint64_t image = imageId();
  ASSERT_NE(image, 0u);

  uint16_t result = 9;
  ASSERT_EQ(cuSendRemoteOpInit(s, 1, 3, 1, nullptr, "node1", 0, nullptr), 0);
  ASSERT_EQ(cuGetRemoteOpInitResp(s, &result, nullptr, 0, nullptr), 0);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(cuBeginTxn(s), 0);
  // The id goes as two 32-bit halves, high first: 0x100000002 would be sent as 1 and 2. The
  // builder moves the delimiter, so "/home" and "/nas-image" become "/home/" and "nas-image", the
  // names the image was inserted under.
  ASSERT_EQ(cuSendImageObjRtrv(s, 1, 6, "/home", "/nas-image", static_cast<uint32_t>(image >> 32),
                               static_cast<uint32_t>(image), 1, 0),
            0);
  ASSERT_EQ(cuSendRemoteRefNDMPRst(s, "/restored", "/r/", "x"), 0);
  uint8_t vote = 1;
  uint16_t reason = 0;
  ASSERT_EQ(cuEndTxn(s, &vote, &reason), 0);
  EXPECT_EQ(vote, 1) << "the image was found by its id";
  ASSERT_EQ(cuSendRemoteOpEndDef(s, "node1"), 0);
  uint32_t id = 0;
  nfDate start{};
  uint8_t token[64], mover = 0, op = 0, status = 0, abort = 0, ignore = 0;
  char sfs[64], shl[64], sll[64], dfs[64], dhl[64], dll[64], node[65], admin[65];
  uint64_t total = 0;
  ASSERT_EQ(cuGetRemoteOpEndDefResp(s, &id, &start, token, sizeof token, &mover, &op, sfs, sizeof sfs, shl, sizeof shl,
                                    sll, sizeof sll, dfs, sizeof dfs, dhl, sizeof dhl, dll, sizeof dll, &total, node,
                                    sizeof node, admin, sizeof admin, &status, &abort, &ignore),
            0);
  EXPECT_EQ(op, 3) << "a restore";
  EXPECT_STREQ(shl, "/home/");
  EXPECT_STREQ(sll, "nas-image") << "the image the retrieve named";
  EXPECT_STREQ(dfs, "/restored");
  EXPECT_STREQ(dhl, "/r/");
  EXPECT_STREQ(dll, "x");
  EXPECT_EQ(poll(token, 3), 2);

  // An id the server does not hold aborts the definition's transaction.
  ASSERT_EQ(cuSendRemoteOpInit(s, 1, 3, 1, nullptr, "node1", 0, nullptr), 0);
  ASSERT_EQ(cuGetRemoteOpInitResp(s, &result, nullptr, 0, nullptr), 0);
  ASSERT_EQ(cuBeginTxn(s), 0);
  ASSERT_EQ(cuSendImageObjRtrv(s, 1, 6, "/home", "/nas-image", 0, 999999, 1, 0), 0);
  // cuEndTxn overwrites vote, so it is set back to 1 before it is used again. The 2 checked below
  // is then the server's refusal.
  vote = 1;
  ASSERT_EQ(cuEndTxn(s, &vote, &reason), 0);
  EXPECT_EQ(vote, 2);
  EXPECT_EQ(reason, 2);
}

TEST_F(RemoteStandin, RunningOperationCancelledByItsToken) {
  ASSERT_NO_FATAL_FAILURE(start("fault remote_stall 40\n"));
  SessionObject* s = s_.get();
  Def d = backup();
  ASSERT_EQ(d.rc, 0) << sv_->log();
  std::vector<Bytes> tokens;
  ASSERT_EQ(running(&tokens), 121);
  ASSERT_EQ(tokens.size(), 1u);
  // The token comes from the listing and not from the definition's answer, which shows that a
  // listed token is enough to cancel by.
  EXPECT_EQ(cuRemoteOpCancel(s, tokens[0].data()), 0);
  tokens.clear();
  EXPECT_EQ(running(&tokens), 2) << "cancelled";
  // A length byte and four letters, with no terminating zero: the length alone says where a token
  // ends.
  const uint8_t unknown[] = {4, 'N', 'O', 'N', 'E'};
  EXPECT_EQ(cuRemoteOpCancel(s, unknown), 2) << "no such process";
}

TEST_F(RemoteStandin, NodesAndFileSpacesThisNodeMayActOn) {
  ASSERT_NO_FATAL_FAILURE(start("proxy NODE2 NODE1\n"));
  SessionObject* s = s_.get();
  ASSERT_EQ(cuBeginTxn(s), 0);
  ASSERT_EQ(cuSendQryAuthNodes(s, 0), 0);
  char node[65], plat[17], dom[31];
  uint32_t access = 0, pw = 0;
  // -1 is neither of the two values the reader gives, so the 0 below must have been written by it.
  int locked = -1;
  ASSERT_EQ(cuGetQryAuthNodesResp(s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked), 0)
      << sv_->log();
  EXPECT_STREQ(node, "NODE2");
  EXPECT_EQ(locked, 0);
  EXPECT_EQ(cuGetQryAuthNodesResp(s, node, sizeof node, plat, sizeof plat, dom, sizeof dom, &access, &pw, &locked),
            121);

  ASSERT_EQ(cuBeginTxn(s), 0);
  ASSERT_EQ(cuSendQryRemoteFS(s, "node1"), 0);
  char fs[64], type[16];
  uint64_t cap = 0, occ = 0;
  ASSERT_EQ(cuGetQryRemoteFSResp(s, fs, sizeof fs, type, sizeof type, &cap, &occ), 0);
  EXPECT_STREQ(fs, "/home");
  EXPECT_STREQ(type, "EXT4");
  EXPECT_EQ(cap, 0x2000u);
  EXPECT_EQ(occ, 0x1000u);
  EXPECT_EQ(cuGetQryRemoteFSResp(s, fs, sizeof fs, type, sizeof type, &cap, &occ), 121);
  ASSERT_EQ(cuBeginTxn(s), 0);
  ASSERT_EQ(cuSendQryRemoteFS(s, "node2"), 0);
  // A query with no answers ends with 2, while the one for node1 ended with 121 after its one file
  // space.
  EXPECT_EQ(cuGetQryRemoteFSResp(s, fs, sizeof fs, type, sizeof type, &cap, &occ), 2) << "NODE2 has none";
}

}  // namespace
}  // namespace vt
