// Restore: the request verb byte for byte, and the data receiver over a session whose
// connection is a byte stream of hand-built data verbs.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apiget.h"
#include "api/zorapi.h"
#include "common/com/commglobal.h"
#include "common/com/wire/verbcodes.h"
#include "common/opt/optstore.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "fuzz/wire_sess.h"
#include "shared/compress/cmlzw.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Two upper-case digits per byte, high half first, so expected verbs can be written as one string
// in wire order.
std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

dsStruct64_t Id(uint32_t hi, uint32_t lo) { return dsStruct64_t{hi, lo}; }

// The first string reads as length 0x001A (26), code 0x48, the 0xA5 mark, the argument 11 as 0x0B,
// a byte that is 2 for the flag 1 and 1 for the flag 0, two zero bytes, the list length 0x0010
// (16), then each identifier high word first. Two objects give 10 + 2 * 8 = 26 bytes, one gives
// 18.
TEST(RestoreRequest, PlainListIsTenBytesAndEightPerObject) {
  unsigned char v[64];
  const dsStruct64_t ids[] = {Id(1, 2), Id(0xA0B0C0D0, 0x01020304)};
  ASSERT_EQ(ApiBuildObjRtrv(v, sizeof v, ids, 2, 11, 1, nullptr, 0), 26u);
  EXPECT_EQ(Hex(v, 26), "001A48A50B02000000100000000100000002A0B0C0D001020304");
  ASSERT_EQ(ApiBuildObjRtrv(v, sizeof v, ids, 1, 10, 0, nullptr, 0), 18u);
  EXPECT_EQ(Hex(v, 6), "001248A50A01");
}

// With ranges the code becomes 0x49 and each entry grows to 24 bytes: identifier, offset and
// length, 8 bytes apiece. Three entries make 72 (0x48), and 82 (0x52) with the 10 bytes in front.
// Callers count offsets from the object's own data, so 11 is added for the compression byte and
// the ten framing bytes before it. The all-zero range means the whole object and must stay zero.
TEST(RestoreRequest, RangesSkipTheObjectHeaderUnlessTheyAskForEverything) {
  unsigned char v[128];
  const dsStruct64_t ids[] = {Id(0, 7), Id(0, 8), Id(0, 9)};
  PartialObjData r[3];
  memset(r, 0, sizeof r);
  r[1].partialObjLength.lo = 100;  // (0, 100): offset 11
  r[2].partialObjOffset.lo = 5;    // (5, 0): offset 16, to the end
  ASSERT_EQ(ApiBuildObjRtrv(v, sizeof v, ids, 3, 11, 1, r, 0), 82u);
  EXPECT_EQ(Hex(v, 10), "005249A50B0200000048");
  EXPECT_EQ(Hex(v + 10, 24), "0000000000000007" "0000000000000000" "0000000000000000");
  EXPECT_EQ(Hex(v + 34, 24), "0000000000000008" "000000000000000B" "0000000000000064");
  EXPECT_EQ(Hex(v + 58, 24), "0000000000000009" "0000000000000010" "0000000000000000");
}

// A token other than zero selects the form with the 12-byte header, whose code and length (0x30,
// 48) take four bytes each. The fixed part is 40 bytes and each object adds 8. The range passed
// here has length 9, but no 9 appears in the verb: the token overrides the ranges.
TEST(RestoreRequest, ATokenAsksForWholeObjectsInTheEnhancedForm) {
  unsigned char v[128];
  const dsStruct64_t ids[] = {Id(3, 4)};
  PartialObjData r;
  memset(&r, 0, sizeof r);
  r.partialObjLength.lo = 9;
  ASSERT_EQ(ApiBuildObjRtrv(v, sizeof v, ids, 1, 11, 1, &r, 0x11223344), 48u);
  EXPECT_EQ(Hex(v, 48), "000008A5" "0002F400" "00000030" "0001" "0B" "02" "11223344" "0000" "0008" +
                            std::string(32, '0') + "0000000300000004");
}

// Every form traces each object it asks for, the enhanced one too.
TEST(RestoreRequest, EachObjectOfTheEnhancedFormIsTraced) {
  char dir[] = "/tmp/rtrvtraceXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/trace.out";
  // Any trace object already present is dropped before a new one is made, so this test's settings
  // and output file apply to what follows.
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(file.c_str(), 0));
  ASSERT_EQ(0, trEnable("API_DETAIL", 1));
  unsigned char v[128];
  const dsStruct64_t ids[] = {Id(7, 8), Id(9, 10)};
  EXPECT_EQ(ApiBuildObjRtrv(v, sizeof v, ids, 2, 11, 1, nullptr, 0x55), 56u);
  trReset(1);
  delete_TraceObject();
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string out = ss.str();
  // The file and its directory go before the checks below, because a failed ASSERT leaves the
  // function at once and would leave them in /tmp.
  unlink(file.c_str());
  rmdir(dir);
  const size_t first = out.find("ApiObjRtrv:  restore objid: 7 8\n");
  ASSERT_NE(first, std::string::npos) << out;
  // Starting the search at the first match also proves the order: the objects are traced in the
  // order of the list.
  EXPECT_NE(out.find("ApiObjRtrv:  restore objid: 9 10\n", first), std::string::npos) << out;
}

// The sizes follow from the three layouts: 10 + 4080 * 8 = 32650 for the plain list, 40 + 4080 * 8
// = 32680 with a token, and 10 + 1300 * 24 = 31210 with ranges. All of them fit the 32768-byte
// buffer.
TEST(RestoreRequest, SizesAtTheIdentifierLimits) {
  std::vector<unsigned char> v(32768);
  std::vector<dsStruct64_t> ids(4080, Id(0, 1));
  std::vector<PartialObjData> r(1300);
  memset(r.data(), 0, r.size() * sizeof r[0]);
  EXPECT_EQ(ApiBuildObjRtrv(v.data(), 32768, ids.data(), 4080, 11, 1, nullptr, 0), 32650u);
  EXPECT_EQ(GetTwo(v.data()), 32650);
  EXPECT_EQ(ApiBuildObjRtrv(v.data(), 32768, ids.data(), 4080, 11, 1, nullptr, 5), 32680u);
  EXPECT_EQ(ApiBuildObjRtrv(v.data(), 32768, ids.data(), 1300, 11, 1, r.data(), 0), 31210u);
  // One byte less than the 32650 needed gives 0, not a shortened list, so a caller has to treat 0
  // as failure.
  EXPECT_EQ(ApiBuildObjRtrv(v.data(), 32649, ids.data(), 4080, 11, 1, nullptr, 0), 0u) << "a buffer too small";
}

// ---- The data receiver -----------------------------------------------------------------

Bytes Verb(uint32_t code, const Bytes& body) {
  Bytes v;
  // Codes below 256 fit the short form: a 4-byte header with a two-byte length. Code 8 cannot use
  // it, since an 8 in the third byte marks the long form, where a 12-byte header holds the real
  // code and the length in four bytes each.
  if (code < 256 && code != 8) {
    v = {0, 0, static_cast<unsigned char>(code), 0xA5};
    v.insert(v.end(), body.begin(), body.end());
    // The length counts the header too, so it is set once the body is attached. In this form it
    // has 16 bits, which limits body plus header to 65535 bytes.
    SetTwo(v.data(), static_cast<unsigned short>(v.size()));
  } else {
    v.assign(12, 0);
    v[2] = 8;
    v[3] = 0xA5;
    SetFour(v.data() + 4, code);
    v.insert(v.end(), body.begin(), body.end());
    SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  }
  return v;
}
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The first argument is taken by value, so shared pieces such as kFraming and plainHead stay
// unchanged when a case builds on them.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// These ten bytes precede the object's data and are removed before delivery. The receiver checks
// the first one, the framing type: a 3 there ends the restore with 150.
const Bytes kFraming = {0x02, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The reason is the ninth byte of the body. The receiver takes 0 and 5 as a normal end (121) and
// returns 4 as the object's own failure.
Bytes EndObj(uint8_t reason) { return Verb(VB_EndObjData, {0, 0, 0, 0, 0, 0, 0, 1, reason}); }
Bytes EndTxn(uint8_t vote, uint8_t reason) { return Verb(VB_EndTxn, {vote, reason}); }
// The fdb header: marker, version, compression, cipher, build, modification, checksum, dedup.
Bytes Fdb(uint8_t version, uint8_t compr, uint8_t dedup) {
  // From version 4 on the header has an eleventh byte for dedup, while version 3 stops at ten. A
  // receiver that assumed one size would take a framing byte for the dedup byte, or the reverse.
  Bytes h = {0x80, version, compr, 0, 0x29, 0, 0, 0, 0, 0};
  if (version >= 4) h.push_back(dedup);
  return h;
}
Bytes Compress(const Bytes& in) {
  cmCompress_t* c = cmNewCompression();
  c->cmInitCompress(c, 12);
  Bytes out;
  Bytes buf(1 << 16);
  uint32_t act = 0;
  int32_t status = 0;
  // This call hands over the whole input, and its output is not collected; the loop below does
  // that. Inputs must therefore stay small enough not to fill the 64 KB buffer here.
  c->cmCompressData(c, in.data(), static_cast<uint32_t>(in.size()), buf.data(), static_cast<uint32_t>(buf.size()), &act,
                    &status);
  // Calls with no input drain the compressor until it reports the end. Output is appended before
  // the loop is left, because the last bytes may arrive together with the finishing status. The
  // limit of 100 turns keeps a compressor that never finishes from hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    const int rc = c->cmCompressData(c, nullptr, 0, buf.data(), static_cast<uint32_t>(buf.size()), &act, &status);
    if (status == CM_OUTPUT_FULL || rc == 121 || status == CM_FINISHED) out.insert(out.end(), buf.begin(), buf.begin() + act);
    if (rc == 121 || status == CM_FINISHED || rc != 0) break;
  }
  cmDeleteCompression(c);
  return out;
}
// The verb is exactly 24 bytes, so its data area is empty and the chunk's bytes follow in a
// VB_ExtData verb. The flag tells the receiver whether to expand them. The length field stays 5
// although the chunks used here hold nine bytes of text; delivery does not depend on it.
Bytes Chunk(uint8_t compressed) {
  // version@12, dataOffset@13, chunkLength@15, SHAvalue@19, compressed@23; data area from 24.
  Bytes b = {1, 0, 24, 0, 0, 0, 5, 0, 0, 0, 0, compressed};
  return Verb(VB_DistDedupChunk, b);
}

// Sets up by hand the state in which RestoreObj and GetLeftOver expect to be called, with no
// server and no sign-on. The anchor points to ds, and ds to opts and the session, all within this
// object, so it must not be copied or moved. A receiver serves one object: its positions and flags
// are not reset between uses.
struct Receiver {
  clientOptions opts;
  zorfuzz::WireSess* s = nullptr;
  DSDATA ds;
  S_DSANCHOR a;
  Receiver() {
    // The static makes the global session set-up run once per process, however many receivers are
    // built, while the check of its result is repeated for each one.
    static bool ready = sessGlobalInit() == 0;
    EXPECT_TRUE(ready);
    snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
    s = new zorfuzz::WireSess(&opts, 1, false);
    memset(&ds, 0, sizeof ds);
    ds.magic = AN_DSDATA_MAGIC;
    ds.state = ST_GETOBJ;
    ds.sessP = s;
    ds.optP = &opts;
    a = S_DSANCHOR{AN_ANCHOR_MAGIC, 1, &ds, nullptr, nullptr};
    // Zeroed memory gives the receiver its starting position: nothing expanded, nothing handed
    // over, no digest running. The three fields below are the ones that have to start at 1. The
    // block belongs to ds.getInfo and is given back through apiReleaseGetInfo.
    auto* gi = static_cast<apiGetInfo*>(calloc(1, sizeof(apiGetInfo)));
    gi->txnActive = 1;
    gi->firstData = 1;
    gi->cmStatus = 1;
    ds.getInfo = gi;
  }
  ~Receiver() {
    // The get information is released while the session that ds points to still exists. The
    // options are a member, so they outlive both.
    apiReleaseGetInfo(&ds);
    delete s;
  }
  apiGetInfo* gi() { return static_cast<apiGetInfo*>(ds.getInfo); }
  // Every byte of the object in pieces of piece bytes, as kvtGetObj and kvtGetData take
  // them; the final code and the number of calls.
  int16_t All(const std::vector<Bytes>& verbs, size_t piece, std::string* out, int* calls = nullptr) {
    // The whole stream is queued before the first call, so the receiver finds its next verb
    // without waiting.
    for (const Bytes& v : verbs) s->feed(v);
    std::vector<char> buf(piece);
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = buf.data();
    blk.bufferLen = static_cast<uint32_t>(piece);
    // RestoreObj opens the object and reads verbs; code 2200 means that more is to come. Each
    // later turn first asks GetLeftOver for bytes held back by a full buffer. If those do not fill
    // the buffer, RestoreObj reads on into the same block behind them. Such a pair counts as one
    // call, as the application would see it.
    int16_t rc = RestoreObj(&a, &blk);
    int n = 1;
    for (; n < 1000000; ++n) {
      // Bytes are taken before the code is examined, since the final or failing call can carry
      // data too: the case with end reason 4 delivers "part" together with code 4.
      out->append(buf.data(), blk.numBytes);
      if (rc != 2200) break;
      // The count grows across the GetLeftOver and RestoreObj of one turn, so it is cleared only
      // here. Left as it was, the next turn would start with a block that looks partly filled.
      blk.numBytes = 0;
      rc = GetLeftOver(&a, &blk);
      if (rc == 2200 && blk.numBytes < blk.bufferLen) rc = RestoreObj(&a, &blk);
    }
    if (calls) *calls = n;
    return rc;
  }
};

struct Case {
  const char* what;
  std::vector<Bytes> verbs;
  size_t piece;
  int16_t rc;
  std::string data;
};

// The pieces show where the framing sits. In a compressed object the compression byte stays plain
// and the framing is compressed with the data. In a chunked object the header and framing come
// first, uncompressed, and each chunk is compressed by itself, which is why lzwA has no framing in
// it.
std::vector<Case> Cases() {
  const Bytes plainHead = Cat({0x00}, kFraming);
  const Bytes lzw = Compress(Cat(kFraming, Str("repeat repeat repeat repeat")));
  const Bytes lzwA = Compress(Str("chunk-one"));
  Bytes v5 = Fdb(5, 0, 0);
  Bytes hdr5 = Cat(v5, kFraming);
  // The failing rows separate three sources: 150 for a header or framing the receiver cannot
  // accept, 131 and 136 for a verb that is out of place or has a field reaching past its end, and
  // the server's own reasons, 4 and 9, passed on as they are. In the digest row the verb is 19
  // bytes long, but its field claims 16 more from offset 19. Small pieces such as 1, 2 and 4 force
  // the left-over path.
  return {
      {"a plain object from its 12th byte on", {Verb(VB_ExtData, Cat(plainHead, Str("hello"))), EndObj(0)}, 64, 121,
       "hello"},
      {"one byte a call", {Verb(VB_ExtData, Cat(plainHead, Str("abc"))), EndObj(0)}, 1, 121, "abc"},
      {"data and framing over many short verbs",
       {Verb(VB_Data, {0x00, 0x02}), Verb(VB_Data, {0x02, 0xFF, 0xFF}), Verb(VB_Data, Cat({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Str("x"))),
        Verb(VB_Data, Str("yz")), EndObj(0)},
       2, 121, "xyz"},
      {"compressed data expanded", {Verb(VB_ExtData, Cat({0x02}, lzw)), EndObj(0)}, 5, 121,
       "repeat repeat repeat repeat"},
      {"compressed data split over verbs",
       {Verb(VB_ExtData, Cat({0x02}, Bytes(lzw.begin(), lzw.begin() + 3))),
        Verb(VB_ExtData, Bytes(lzw.begin() + 3, lzw.end())), EndObj(0)},
       64, 121, "repeat repeat repeat repeat"},
      {"header version 5 in one verb", {Verb(VB_ExtData, Cat(hdr5, Str("v5"))), EndObj(0)}, 64, 121, "v5"},
      {"header split after its first 10 bytes",
       {Verb(VB_ExtData, Bytes(hdr5.begin(), hdr5.begin() + 10)), Verb(VB_ExtData, Cat(Bytes(hdr5.begin() + 10, hdr5.end()), Str("sp"))),
        EndObj(0)},
       64, 121, "sp"},
      {"header version 3 has no dedup byte", {Verb(VB_ExtData, Cat(Cat(Fdb(3, 0, 0), kFraming), Str("v3"))), EndObj(0)}, 64,
       121, "v3"},
      {"header version 6 is refused", {Verb(VB_ExtData, Cat(Cat(Fdb(6, 0, 0), kFraming), Str("v6"))), EndObj(0)}, 64,
       150, ""},
      {"a framing type other than 2", {Verb(VB_ExtData, Cat({0x00, 0x03}, Str("zzzzzzzzzz"))), EndObj(0)}, 64, 150, ""},
      {"end reason 5 is the end", {EndObj(5)}, 64, 121, ""},
      {"end reason 4 is the object's failure", {Verb(VB_ExtData, Cat(plainHead, Str("part"))), EndObj(4)}, 64, 4, "part"},
      {"the server's abort of the stream", {EndTxn(2, 9)}, 64, 9, ""},
      {"a confirm inside the data is answered",
       {Verb(VB_ExtData, Cat(plainHead, Str("a"))), Verb(VB_Confirm, {}), Verb(VB_ExtData, Str("b")), EndObj(0)}, 64, 121,
       "ab"},
      {"a verb that does not belong", {Verb(VB_ObjRtrv, {0, 0, 0, 0})}, 64, 131, ""},
      {"a digest field outside its verb", {Verb(VB_EndDataStream, {1, 0, 19, 0, 0, 0, 16})}, 64, 136, ""},
      {"a compressed chunk and a plain one",
       {Verb(VB_ExtData, Cat(Fdb(5, 3, 0), kFraming)), Chunk(1), Verb(VB_ExtData, lzwA), Chunk(0),
        Verb(VB_ExtData, Str("chunk-two")), EndObj(0)},
       4, 121, "chunk-onechunk-two"},
      {"partial-object data carries its bytes only",
       {Verb(VB_PartialObjDataEnh, Str("range")), Verb(VB_PartialObjDataEnh, Str("more")), EndObj(0)}, 3, 121,
       "rangemore"},
  };
}

TEST(RestoreReceiver, DeliversTheBytesTheSenderWrapped) {
  for (const Case& c : Cases()) {
    // A new receiver for each case keeps one case's unread verbs, digest or expansion state from
    // reaching the next.
    Receiver r;
    std::string got;
    EXPECT_EQ(r.All(c.verbs, c.piece, &got), c.rc) << c.what;
    EXPECT_EQ(got, c.data) << c.what;
  }
}

// The end and chunk verbs' traces give the receiver's position: the expansion output
// held (8 bytes of the first chunk's 9 are in the area when the next chunk begins: its
// last code comes out when the expander is drained), the offset of
// the next byte to hand over and the bytes in the caller's buffer.
TEST(RestoreReceiver, TheEndAndChunkTracesNameTheReceiversPosition) {
  char dir[] = "/tmp/recvtraceXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/trace.out";
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(file.c_str(), 0));
  ASSERT_EQ(0, trEnable("API_DETAIL", 1));
  ASSERT_EQ(0, trEnable("API", 1));
  {
    // The inner block ends both receivers before tracing is shut down, so their release still runs
    // with a valid trace object.
    Receiver r;
    std::string got;
    const Bytes lzwA = Compress(Str("chunk-one"));
    // Both chunks come to 9 + 9 = 18 bytes and fit the 64-byte buffer, so one call delivers
    // everything and the end verb is traced with numBytes 18.
    EXPECT_EQ(r.All({Verb(VB_ExtData, Cat(Fdb(5, 3, 0), kFraming)), Chunk(1), Verb(VB_ExtData, lzwA), Chunk(0),
                     Verb(VB_ExtData, Str("chunk-two")), EndObj(0)},
                    64, &got),
              121);
    EXPECT_EQ(got, "chunk-onechunk-two");
    // A chunk verb whose digest field claims 48 bytes: its work fails, and the failure is traced.
    Receiver bad;
    // The digest field at byte 19 has offset 0 and length 0x30. Those 48 bytes cannot lie in an
    // empty data area, so the call gives 136, and got is not looked at again.
    const Bytes badChunk = Verb(VB_DistDedupChunk, {1, 0, 24, 0, 0, 0, 5, 0, 0, 0, 0x30, 0});
    EXPECT_EQ(bad.All({Verb(VB_ExtData, Cat(Fdb(5, 3, 0), kFraming)), badChunk}, 64, &got), 136);
  }
  trReset(1);
  delete_TraceObject();
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string out = ss.str();
  unlink(file.c_str());
  rmdir(dir);
  // Each text is searched for from the start of the trace, so this proves that the lines are
  // present, not their order.
  for (const char* line : {"DistDedupChunkVerb: getInfoP->actSize 0, getInfoP->curPos 0, numBytes 0\n",
                           "DistDedupChunkVerb: getInfoP->actSize 8, getInfoP->curPos 0, numBytes 0\n",
                           // The drain hands the whole area over, then finds the stream's end.
                           "RestoreObj: Setting actSize was 8, getInfoP->actSize is now 9, cmStatus 3\n",
                           "RestoreObj: Flushed expand data0bytes, cmStatus 4\n",
                           "EndObjData: getInfoP->actSize 0, getInfoP->curPos 0, numBytes 18\n", "Got a rc = 136\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

// A compressed object whose end comes while its expansion output waits behind a full
// buffer: the next call's left-over delivery names the end's state and drains the expander
// in its own texts; the output written by it is counted.
TEST(RestoreReceiver, TheLeftOverDeliveryOfAnEndTracesItsDrain) {
  char dir[] = "/tmp/recvtraceXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/trace.out";
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(file.c_str(), 0));
  ASSERT_EQ(0, trEnable("API_DETAIL", 1));
  const std::string text = "abcdefgh";
  {
    Receiver r;
    std::string got;
    // The buffer of 3 splits the eight letters into deliveries of 3, 3 and 2. The first comes from
    // RestoreObj and the others from GetLeftOver, which explains the residuals of 3 and 2 expected
    // below. A larger buffer would leave nothing over and the texts would not appear.
    EXPECT_EQ(r.All({Verb(VB_ExtData, Cat({0x02}, Compress(Cat(kFraming, Str(text))))), EndObj(0)}, 3, &got), 121);
    EXPECT_EQ(got, text);
  }
  trReset(1);
  delete_TraceObject();
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string out = ss.str();
  unlink(file.c_str());
  rmdir(dir);
  // 18 bytes of output (the framing's 10 and the text's 8) wait behind a buffer of 3.
  for (const char* line : {"Moving residual >13< compressed bytes\n", "getInfoP->actSize 18, encResidual 0\n",
                           "moved residual >3<compressed encryption bytes\n",
                           "moved residual >2<compressed encryption bytes\n",
                           "Flushed expand data getInfoP->actSize is 0, cmStatus 4\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

// A full buffer is returned with 2200 even when it holds the object's last byte, because the end
// verb has not been looked at yet. An application must therefore be ready for a final call that
// brings 121 and no data.
TEST(RestoreReceiver, OneBytePerCallAndTheEndInTheCallAfterTheLastByte) {
  Receiver r;
  std::string got;
  int calls = 0;
  ASSERT_EQ(r.All({Verb(VB_ExtData, Cat(Cat({0x00}, kFraming), Str("abcd"))), EndObj(0)}, 1, &got, &calls), 121);
  EXPECT_EQ(got, "abcd");
  EXPECT_EQ(calls, 5) << "four calls of one byte each, then the end with none";
}

TEST(RestoreReceiver, AnnouncedDedupComputesTheDigestAndNotesTheServerValue) {
  Receiver r;
  std::string got;
  // EndDataStream: version@12, dataOffset@13 (19), MD5Value@15 (16 bytes).
  Bytes eds = Verb(VB_EndDataStream, {1, 0, 19, 0, 0, 0, 16});
  // The seven body bytes end at offset 19, which is where the digest field points, so the 16
  // digest bytes are appended there. Verb set the length before they were added; it is rewritten
  // as 19 + 16 = 35, or the field would lie outside its verb and give 136.
  eds.insert(eds.end(), MD5CHUNKPROTOCOL, MD5CHUNKPROTOCOL + 16);
  SetFour(eds.data() + 8, static_cast<uint32_t>(eds.size()));
  // The last argument of Fdb, 1, is the dedup byte that announces deduplicated data. The checks
  // below need the digest to be running and the server's value to be stored; they do not compare
  // the two.
  ASSERT_EQ(r.All({Verb(VB_ExtData, Cat(Cat(Fdb(5, 3, 1), kFraming), Str("dd"))), eds, EndObj(0)}, 64, &got), 121);
  EXPECT_EQ(got, "dd");
  EXPECT_EQ(r.gi()->md5Active, 1);
  EXPECT_EQ(r.gi()->serverMd5Seen, 1);
  EXPECT_EQ(memcmp(r.gi()->serverMd5, MD5CHUNKPROTOCOL, 16), 0);
}

}  // namespace
