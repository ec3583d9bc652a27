// The C test program in single-thread mode: one handle at a time, a second one refused.
#include "tests/api/apiprog_driver.h"

#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "shared/compress/cmlzw.h"
#include "tests/common/standin_rows.h"

namespace {

// The program's seeded data (fillData of apiprog.c).
std::string Data(size_t n, unsigned seed, bool repeating) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    if (repeating) {
      out[i] = "repeating data "[i % 15];
    } else {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      out[i] = static_cast<char>(static_cast<unsigned char>(x));
    }
  }
  return out;
}

std::string Expand(const std::string& in) {
  cmExpand_t* e = cmNewExpansion();
  e->cmInitExpand(e, CM_LZW_MAX_EXP_BITS);
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  const unsigned char* cur = reinterpret_cast<const unsigned char*>(in.data());
  uint32_t len = static_cast<uint32_t>(in.size());
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t act = 0;
    int32_t status = 0;
    // The expander fills one output area across the calls that bring input: its count
    // is that area's fill, taken when the area is full or the stream ends.
    const int rc = e->cmExpandData(e, cur, len, buf.data(), static_cast<uint32_t>(buf.size()), &act, &status);
    if (rc != 0 || status == CM_OUTPUT_FULL || status == CM_FINISHED) out.append(reinterpret_cast<char*>(buf.data()), act);
    if (rc != 0 || status == CM_FINISHED) break;
    if (status == CM_NEED_INPUT) {
      cur = nullptr;
      len = 0;
    }
  }
  cmDeleteExpansion(e);
  return out;
}

const std::string kStreamHead = std::string("\x02\x02", 2) + std::string(8, '\xFF');

TEST(ApiProgram, SingleThreadModeRunsEveryCallAndRefusesASecondHandle) {
  apitest::ApiStandin server("apiprog1");
  ASSERT_TRUE(server.Start());
  const apitest::RunResult r = server.Run("single");
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("OK kvtInitEx second handle thread=0 rc=2041"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("domain=STANDARD set=STANDARD class=EVENTARCH node=NODE1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
  // The query fills release only what they were given.
  EXPECT_EQ(r.log.find("Attempt to free NULL pointer"), std::string::npos) << r.log;

  // Every call traced its entry and its exit; the application's lines are there too.
  for (const char* line : {"zorInitEx EXIT: rc = >0<.", "zorInitEx EXIT: rc = >2041<.", "zorRegisterFS ENTRY",
                           "zorRegisterFS EXIT: rc = >2062<.", "zorGetNextQObj EXIT: rc = >2<.",
                           "zorGetNextQObj EXIT: rc = >2210<.", "zorGetNextQObj EXIT: rc = >121<.",
                           "zorQuerySessInfo ENTRY", "zorTerminate EXIT: rc = >0<.", "zorSetUp EXIT: rc = >2041<.",
                           "application line of thread 1", "application line without a handle"})
    EXPECT_NE(r.trace.find(line), std::string::npos) << line;

  // The stored objects, read from the stand-in's inventory and content files.
  server.Stop();
  const std::string data = server.path() + "/server/data";
  const auto rows = standintest::InventoryRows(
      data, "SELECT o.repo, o.ll, o.objtype, o.size_est, o.content_file, o.content_off, o.content_len, "
            "hex(substr(o.objinfo, 1, 22)), o.descr FROM objects o JOIN filespaces f ON f.node = o.node AND "
            "f.fsid = o.fsid WHERE f.name = '/apitest' AND o.hl = '/data/' AND o.ll LIKE 'obj%' ORDER BY o.id");
  ASSERT_EQ(rows.size(), 19u);
  const size_t sizes[] = {0, 1, 32753, 32754, 5u << 20};
  size_t row = 0;
  for (int archive = 0; archive < 2; ++archive) {
    for (size_t i = 0; i < 5; ++i) {
      for (int compress = 0; compress < 2; ++compress, ++row) {
        // The renamed backup is checked below under its new name.
        if (!archive && i == 2 && !compress) {
          --row;
          continue;
        }
        std::vector<std::string> f;
        std::stringstream in(rows[row]);
        for (std::string field; std::getline(in, field, '|');) f.push_back(field);
        ASSERT_GE(f.size(), 8u) << rows[row];
        const std::string what = rows[row];
        EXPECT_EQ(f[0], archive ? "10" : "11") << what;
        EXPECT_EQ(f[1], "obj" + std::to_string(sizes[i]) + (compress ? "_c" : "_p")) << what;
        EXPECT_EQ(f[2], "1") << what;
        EXPECT_EQ(f[3], std::to_string(sizes[i])) << what;
        // The 22-byte attribute header (its size estimate at bytes 8 to 15), then "info1".
        char est[17];
        snprintf(est, sizeof est, "%016zX", sizes[i]);
        const bool packed = (archive || compress) && sizes[i] > 2038;
        EXPECT_EQ(f[7], std::string("0B0916000") + "50CFF02" + est + "0001" + (packed ? "20" : "00") + "002900")
            << what;
        if (archive) {
          ASSERT_GE(f.size(), 9u) << what;
          EXPECT_EQ(f[8], "api archive") << what;
        }
        std::ifstream file(data + "/content/" + f[4], std::ios::binary);
        file.seekg(std::stoll(f[5]));
        std::string stream(std::stoull(f[6]), '\0');
        file.read(stream.data(), static_cast<std::streamsize>(stream.size()));
        const std::string expected = sizes[i] ? kStreamHead + Data(sizes[i], static_cast<unsigned>(i + 1), compress)
                                              : std::string();
        if (sizes[i] == 0) {
          EXPECT_TRUE(stream.empty()) << what;
        } else if (!packed) {
          ASSERT_FALSE(stream.empty()) << what;
          EXPECT_EQ(stream[0], '\0') << what;
          EXPECT_TRUE(stream.substr(1) == expected) << what;
        } else {
          ASSERT_FALSE(stream.empty()) << what;
          EXPECT_EQ(stream[0], '\x02') << what;
          const std::string got = Expand(stream.substr(1));
          EXPECT_TRUE(got == expected) << what << " expanded " << got.size() << " expected " << expected.size()
                                       << " first difference at " << std::distance(got.begin(), std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first);
        }
      }
    }
  }

  // The events the program logged, by number, in the server's activity log.
  EXPECT_EQ(standintest::InventoryRows(data, "SELECT num || ':' || rtrim(text, char(10)) FROM events WHERE num BETWEEN 14990 AND 14996 "
                                              "AND length(text) < 200 ORDER BY id"),
            (std::vector<std::string>{"14991:QJS4991I APITEST QJE4991 an event of the older call",
                                      "14991:QJS4991I APITEST APP0000 severity 0 from the application",
                                      "14992:QJS4992W APITEST APP0001 severity 1 from the application",
                                      "14993:QJS4993E APITEST APP0002 severity 2 from the application",
                                      "14994:QJS4994E APITEST APP0003 severity 3 from the application"}));

  // The deleted backup is no longer active; its archive and the other backups are.
  EXPECT_EQ(standintest::InventoryRows(data, "SELECT o.repo || ':' || o.ll FROM objects o JOIN filespaces f ON "
                                              "f.node = o.node AND f.fsid = o.fsid WHERE f.name = '/apitest' AND "
                                              "o.hl = '/data/' AND o.ll LIKE 'obj%' AND o.state <> 1"),
            std::vector<std::string>{"11:obj1_p"});

  EXPECT_EQ(standintest::InventoryRows(data, "SELECT o.repo || ':' || o.hl || o.ll || ':' || o.content_len FROM "
                                              "objects o JOIN filespaces f ON f.node = o.node AND f.fsid = o.fsid "
                                              "WHERE f.name = '/apitest' AND o.hl = '/renamed/'"),
            std::vector<std::string>{"11:/renamed/objr:32764"});

  // The group's leader under its final name, with its member; no temporary name is left.
  EXPECT_EQ(standintest::InventoryRows(data, "SELECT o.hl || o.ll || ':' || o.is_leader FROM objects o JOIN filespaces "
                                              "f ON f.node = o.node AND f.fsid = o.fsid WHERE f.name = '/apitest' AND "
                                              "o.hl LIKE '/grp%' ORDER BY o.id"),
            (std::vector<std::string>{"/grp/leader:1", "/grp/member1:0"}));

  // Retention events for the two plain 1-byte and 32,754-byte archives (their class keeps
  // archives from an event on): a hold, a release, an activation.
  const std::string archSql = "SELECT o.id FROM objects o JOIN filespaces f ON f.node = o.node AND f.fsid = o.fsid "
                              "WHERE f.name = '/apitest' AND o.repo = 10 AND o.ll IN ('obj1_p', 'obj32754_p') "
                              "ORDER BY o.id";
  const auto ids = standintest::InventoryRows(data, archSql);
  ASSERT_EQ(ids.size(), 2u);
  const std::string stateSql = "SELECT o.held || ':' || o.ret_init FROM objects o WHERE o.id IN (" + ids[0] + ", " +
                               ids[1] + ") ORDER BY o.id";
  const std::vector<std::string> before = standintest::InventoryRows(data, stateSql);
  // The inventory keeps a hold as 1 and its release as 0.
  for (const auto& [mode, held] : {std::pair<std::string, std::string>{"hold", "1"}, {"release", "0"}}) {
    ASSERT_TRUE(server.Restart());
    const apitest::RunResult e = server.Run(mode, ids);
    EXPECT_EQ(e.code, 0) << mode << "\n" << e.out << e.err;
    server.Stop();
    const auto after = standintest::InventoryRows(data, stateSql);
    ASSERT_EQ(after.size(), 2u);
    for (const std::string& a : after) EXPECT_EQ(a.substr(0, a.find(':')), held) << mode << " " << a;
  }
  ASSERT_TRUE(server.Restart());
  const apitest::RunResult ev = server.Run("event", ids);
  EXPECT_EQ(ev.code, 0) << ev.out << ev.err;
  server.Stop();
  const auto activated = standintest::InventoryRows(data, stateSql);
  EXPECT_NE(activated, before) << "the activation changed the retention state";

  // The command-line client sees the filespace with its stored type.
  ASSERT_TRUE(server.Restart());
  zorctest::Install inst(server.path() + "/zorc");
  inst.Options(server.port(), "");
  const zorctest::Result q = inst.Run({"query", "filespace", "-password=secret1"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("/apitest"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find("API:APITYPE"), std::string::npos) << q.out;
}

}  // namespace

namespace {

// Enciphered objects with the application's key password, under AES-128 and AES-256, plain
// and compressed: restored byte for byte by the program, refused with another key, their
// ranges refused by the server (reason 20), and stored as the marker and header in clear,
// then the cipher stream.
TEST(ApiProgram, EncipheredObjectsRoundTripAndCarryTheirHeader) {
  std::map<std::string, std::string> checks;
  // The cipher is a system option: one server and install folder per cipher.
  for (const char* cipher : {"AES128", "AES256"}) {
    apitest::ApiStandin server("apiprogenc");
    ASSERT_TRUE(server.Start(std::string("   ENCRYPTIONTYPE ") + cipher + "\n"));
    const std::string d = server.path();
    const std::string hl = std::string("/enc") + (cipher + 3);
    const apitest::RunResult r = server.Run("encrypt", {"", hl});
    ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
    EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
    EXPECT_NE(r.out.find("OK a wrong key gives 4580"), std::string::npos) << r.out;
    // The server cannot decipher a range: each of the five ranges of the six objects is
    // refused, and the program names the object.
    EXPECT_EQ(apitest::CountLines(r.out, "REFUSED enciphered /obj"), 30) << r.out;
    server.Stop();
    const std::string data = d + "/server/data";
    const auto rows = standintest::InventoryRows(
        data, "SELECT o.hl, o.ll, o.content_file, o.content_off, o.content_len FROM objects o JOIN filespaces f ON "
              "f.node = o.node AND f.fsid = o.fsid WHERE f.name = '/apitest' AND o.hl LIKE '/enc%' ORDER BY o.id");
    ASSERT_EQ(rows.size(), 6u);
    for (const std::string& row : rows) {
      std::vector<std::string> f;
      std::stringstream in(row);
      for (std::string field; std::getline(in, field, '|');) f.push_back(field);
      ASSERT_EQ(f.size(), 5u) << row;
      std::ifstream file(data + "/content/" + f[2], std::ios::binary);
      file.seekg(std::stoll(f[3]));
      std::string head(11, '\0');
      file.read(head.data(), 11);
      ASSERT_GE(std::stoull(f[4]), 11u + 16u) << row;
      const bool packed = f[1].back() == 'c' && f[1] != "obj1_c";
      const unsigned char cipher = f[0] == "/enc128/" ? 0x82 : 0x84;
      EXPECT_EQ(static_cast<unsigned char>(head[0]), 0x80) << row;
      EXPECT_EQ(head[1], 5) << row;
      EXPECT_EQ(head[2], packed ? 2 : 0) << row;
      EXPECT_EQ(static_cast<unsigned char>(head[3]), cipher) << row;
      EXPECT_EQ(head[4], 0x29) << row;
      EXPECT_EQ(head[5], 0) << row;
      EXPECT_EQ(head[10], 0) << row;
      const std::string check = head.substr(6, 4);
      EXPECT_NE(check, std::string(4, '\0')) << row;
      // One key, one check value, whatever the object.
      if (checks.count(f[0])) {
        EXPECT_EQ(checks[f[0]], check) << row;
      }
      checks[f[0]] = check;
    }
  }
  EXPECT_EQ(checks.size(), 2u);
}

}  // namespace

namespace {

// Data verbs the server's verb log shows with more than a header verb's bytes.
int BigDataVerbs(const std::string& log) {
  std::stringstream in(testReadFile(log));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t p = line.find(" in 0x100 ");
    if (p != std::string::npos && std::stoul(line.substr(p + 10)) > 40) ++n;
  }
  return n;
}

// Deduplicated objects: the first backup sends the chunks, a second one of the same data
// only references (no chunk data in the server's verb log), both restore byte for byte;
// a wrong digest at the end of the stream gives 6300.
TEST(ApiProgram, DeduplicatedObjectsSendChunksOnceAndRestoreWhole) {
  apitest::ApiStandin server("apiprogdd");
  const std::string log = server.path() + "/verbs.log";
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n", "dedup on\nverb_log " + log + "\n"));
  const auto bigDataVerbs = [&]() { return BigDataVerbs(log); };
  apitest::RunResult r = server.Run("dedup", {"send", "0"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  const int first = bigDataVerbs();
  EXPECT_GT(first, 5) << "the chunks' data went out once";
  r = server.Run("dedup", {"send", "0"});
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(bigDataVerbs(), first) << "the second backup sent references only";
  server.Stop();
  ASSERT_TRUE(server.Restart("fault wrong_md5\n"));
  r = server.Run("dedup", {"check", "6300"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
}

// A deduplicated object that grows past the server's largest deduplicated transaction:
// kvtSendData reports 2303 on the buffer that reaches the limit, so the transaction's
// chunks stay within it and the server commits.
TEST(ApiProgram, DeduplicatedObjectStopsAtTheServersTransactionLimit) {
  apitest::ApiStandin server("apiprogddfull");
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n", "dedup on\nmax_dedup_txn_size = 1048576\n"));
  const apitest::RunResult r = server.Run("dedupfull", {"1048576"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
}

}  // namespace

namespace {

// Under the test flag for the deduplication minimum, objects below its kilobytes are sent
// whole: a second backup of the same 5 MiB objects sends their data again.
TEST(ApiProgram, ObjectsBelowTheTestsDeduplicationMinimumAreSentWhole) {
  apitest::ApiStandin server("apiprogddmin");
  const std::string log = server.path() + "/verbs.log";
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n   TESTFLAGS DEDUPMINSIZE:8192\n", "dedup on\nverb_log " + log + "\n"));
  const auto bigDataVerbs = [&]() { return BigDataVerbs(log); };
  apitest::RunResult r = server.Run("dedup", {"send", "0"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  const int first = bigDataVerbs();
  EXPECT_GT(first, 5);
  r = server.Run("dedup", {"send", "0"});
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_GE(bigDataVerbs(), 2 * first - 1) << "the second backup sent the data again";
  server.Stop();
}

// Under deduplication tracing the end of each deduplicated object names the digest it
// sends, and a restore checking each chunk's SHA-1 names the digests it compares.
TEST(ApiProgram, DeduplicationTraceNamesEachObjectsDigest) {
  apitest::ApiStandin server("apiprogddmd5");
  ASSERT_TRUE(server.Start("   DEDUPLICATION YES\n   TESTFLAGS VERIFYSHAONRESTORE\n", "dedup on\n"));
  const std::string opt = server.path() + "/inst/zor.opt";
  std::string text = testReadFile(opt);
  const size_t at = text.find("TRACEFLAGS API APPL");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 19, "TRACEFLAGS API APPL DEDUP");
  std::ofstream(opt, std::ios::trunc) << text;
  const apitest::RunResult r = server.Run("dedup", {"send", "0"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_TRUE(std::regex_search(r.trace, std::regex("End-to-end MD5: [0-9a-f]{32}\n")));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.trace, m,
                                std::regex("\ncurrent chunk SHA1: ([0-9a-f]{40}) length: ([0-9]+)\n"
                                           "Server value  SHA1: ([0-9a-f]{40}) length: ([0-9]+)\n")));
  EXPECT_EQ(m[1], m[3]);
  EXPECT_EQ(m[2], m[4]);
  ASSERT_TRUE(std::regex_search(
      r.trace, m, std::regex("\nEnd-to-end   MD5: ([0-9a-f]{32})\nServer value MD5: ([0-9a-f]{32})\n")));
  EXPECT_EQ(m[1], m[2]);
}

// The node's password changed over a session: the new one signs on, the old one no longer
// does until it is changed back.
TEST(ApiProgram, PasswordChangeTakesEffectOnTheServer) {
  apitest::ApiStandin server("apiprogpw");
  ASSERT_TRUE(server.Start());
  const apitest::RunResult r = server.Run("changepw", {"newsecret2"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
}

// A handle's own options file that names another server reads that server's stanza of the
// system options file; a handle without it keeps the first stanza.
TEST(ApiProgram, HandlesOwnOptionsFileChoosesItsStanzaOfTheSystemOptions) {
  apitest::ApiStandin server("apiownopt");
  ASSERT_TRUE(server.Start());
  {
    std::ofstream sys(server.path() + "/inst/zor.sys", std::ios::app);
    sys << "SERVERNAME SECOND\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n   TCPPORT " << server.port()
        << "\n   NODENAME NODE1\n   PASSWORDACCESS PROMPT\n   COMPRESSION NO\n";
  }
  std::ofstream(server.path() + "/own.opt") << "SERVERNAME SECOND\n";
  const apitest::RunResult r = server.Run("ownopts", {server.path() + "/own.opt"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("OWN server=SECOND compression=0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PLAIN server=STANDIN compression=1"), std::string::npos) << r.out;
  EXPECT_NE(r.trace.find("SetAPIConfigOptions: server >SECOND< instead of >STANDIN<"), std::string::npos);
}

// An option string that names another server reads that server's stanza too, as a
// plug-in's own session does with -servername.
TEST(ApiProgram, OptionStringsServerChoosesItsStanzaOfTheSystemOptions) {
  apitest::ApiStandin server("apioptsrv");
  ASSERT_TRUE(server.Start());
  {
    std::ofstream sys(server.path() + "/inst/zor.sys", std::ios::app);
    sys << "SERVERNAME SECOND\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS 127.0.0.1\n   TCPPORT " << server.port()
        << "\n   NODENAME NODE1\n   PASSWORDACCESS PROMPT\n   COMPRESSION NO\n";
  }
  const apitest::RunResult r = server.Run("ownopts", {"-servername=SECOND"});
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("OWN server=SECOND compression=0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PLAIN server=STANDIN compression=1"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A server without the partial-object function: the range is refused before anything is
// sent (no transaction left open), and the session's next query is answered.
TEST(ApiProgram, ARangeWithoutTheServersFunctionSendsNothing) {
  apitest::ApiStandin server("apiprognr");
  const std::string log = server.path() + "/verbs.log";
  ASSERT_TRUE(server.Start("", "remove_funcbits 3\nverb_log " + log + "\n"));
  const apitest::RunResult r = server.Run("norange");
  ASSERT_NE(r.code, apitest::kSanitizerExit) << r.err;
  EXPECT_EQ(r.code, 0) << r.out << r.err << r.log;
  EXPECT_EQ(apitest::CountLines(r.out, "FAIL"), 0) << r.out;
  EXPECT_NE(r.out.find("OK kvtBeginGetData of a range without the server's function"), std::string::npos) << r.out;
  // The session was not left inside a transaction: the next query was answered.
  EXPECT_NE(r.out.find("OK the session's next query after the refused range"), std::string::npos) << r.out;
  server.Stop();
  const std::string verbs = testReadFile(log);
  EXPECT_EQ(verbs.find(" in 0x49 "), std::string::npos) << verbs;
}

}  // namespace
