// The no-query road against hand-built bytes: the restart options and the options
// information of a request, and verb streams of a scripted session through the verb
// loop (object headers, data, ends, confirms, link text, bad fields and names).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/ba/rec/attrnet.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/com/commglobal.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/curestor.h"
#include "common/cu/frame/cuverb.h"
#include "common/dc/dcobject.h"
#include "common/enc/crypto.h"
#include "common/enc/digest.h"
#include "common/com/ctl/keyring.h"
#include "common/dc/dcreslst.h"
#include "common/unx/psdelta.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "tests/common/restore_store.h"
#include "tests/common/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A session that hands out a script of verbs and keeps what is sent.
class NvScriptSess : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  // The same buffer is handed out on each call, so a verb built in it is overwritten by the next
  // one. That is why sessSendVerb copies the bytes into sent instead of keeping the pointer.
  unsigned char* sessGetBufferP() override { return buf_; }
  int sessSendVerb(unsigned char* b) override {
    // The number of bytes kept comes from the length field of the verb itself, so a header with a
    // wrong length shows up as a verb of the wrong size in sent.
    sent.emplace_back(b, b + GetVerbLen(b));
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** v) override {
    // An exhausted script answers like a lost connection. A stream without its closing verb
    // therefore ends with -50, which the tests of a dropped stream use on purpose.
    if (script.empty()) return -50;  // the connection is gone
    // The verb is copied into cur_ before it leaves the queue, so the pointer given to the caller
    // stays good after pop_front. It holds only until the next receive, which overwrites cur_.
    cur_ = script.front();
    script.pop_front();
    *v = cur_.data();
    return 0;
  }
  bool sessTestFuncMap(int f) override { return bits.count(f) > 0; }
  // Two attributes have a settable value here and each other one reads as 0, so a test that
  // depends on a further attribute has to add it to this expression.
  uint8_t sessGetUint8(int a) override {
    return a == SESS_ATTR_SESS_MODE ? sessMode : a == SESS_ATTR_SESSKEY_ENCRYPT ? keyEncrypt : 0;
  }
  uint8_t keyEncrypt = 0;  // 1: keys travel enciphered with the session's key
  uint16_t sessGetUint16(int a) override { return a == SESS_ATTR_COMM_METHOD ? commMethod : 0; }
  clientOptions* sessGetOptions() override { return opts; }
  bool sessGetBool(int a) override {
    return (a == SESS_ATTR_MOUNT_WAIT && mountWait) || (a == SESS_ATTR_PROXY && proxy);
  }
  // Only the mount-wait attribute is stored. Setting another one reports success and changes
  // nothing, so a test can't observe it afterwards.
  int sessSetBool(int a, bool v) override {
    if (a == SESS_ATTR_MOUNT_WAIT) mountWait = v;
    return 0;
  }
  bool mountWait = false;
  bool proxy = false;
  uint8_t sessMode = 0;  // 1: a session through a storage agent
  uint16_t commMethod = 0;
  // The pointer is borrowed. Tests that point it at a local clientOptions put it back to null
  // before that local goes out of scope, because the fixture and its session outlive the test
  // body.
  clientOptions* opts = nullptr;
  std::deque<Bytes> script;
  std::vector<Bytes> sent;
  std::set<int> bits;

 private:
  unsigned char buf_[65536] = {};
  Bytes cur_;
};

// ---- Verb builders ----

void nvPut16(Bytes* v, size_t at, unsigned x) { SetTwo(v->data() + at, static_cast<unsigned short>(x)); }
void nvPut32(Bytes* v, size_t at, uint32_t x) { SetFour(v->data() + at, x); }

// A short-header verb of fixed length fixed with variable fields {descriptor, bytes}.
Bytes nvVerb(unsigned code, size_t fixed, const std::vector<std::pair<size_t, Bytes>>& vars) {
  // The fixed part is laid out first and the variable bytes are appended behind it. Each
  // descriptor at position at holds two 16-bit numbers, the offset counted from the end of the
  // fixed part and the length. Fields of 3, 1 and 9 bytes therefore get the offsets 0, 3 and 4.
  Bytes v(fixed, 0);
  v[2] = static_cast<unsigned char>(code);
  v[3] = 0xA5;
  size_t off = 0;
  for (const auto& [at, bytes] : vars) {
    nvPut16(&v, at, static_cast<unsigned>(off));
    nvPut16(&v, at + 2, static_cast<unsigned>(bytes.size()));
    v.insert(v.end(), bytes.begin(), bytes.end());
    off += bytes.size();
  }
  // The total length can only be entered now, when the last variable field has been appended.
  nvPut16(&v, 0, static_cast<unsigned>(v.size()));
  return v;
}
Bytes nvStr(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The attributes the file layer records for a file of this platform, with the kind,
// size and times of a row.
Attrib nvAttrib(uint16_t type, uint64_t size) {
  // The directory and its one-byte file are static, so they are made on the first call and reused.
  // That first call comes during static initialization, for kNvFile, and thus before a test body
  // runs.
  static TestTempDir dir("nqrattr");
  static bool made = testWriteFile(dir.path() + "/f", "x");
  Attrib a;
  memset(&a, 0, sizeof a);
  fileSpec_t* f = fmNewFileSpec(dir.path().c_str(), "", "/f");
  if (!made || fioGetAttrib(f, &a, 0) != 0) ADD_FAILURE() << "no attributes";
  fmDeleteFileSpec(f);
  // Type, size, mode, time and owner are overwritten after the real attributes were read. What
  // remains from the file is the platform's own part, which a test could not easily write by hand.
  a.type = type;
  a.size = size;
  // The mode has to agree with the kind in type: the octal 040755 is a directory and 0100644 a
  // regular file.
  a.dep.mode = (type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? 040755 : 0100644;
  a.dep.mtime = 981173106;
  // The owner is the user running the tests, so giving a restored file back to its owner needs no
  // privilege.
  a.dep.uid = getuid();
  a.dep.gid = getgid();
  return a;
}
Bytes nvObjInfo(const Attrib& a) {
  // The block has the fixed length NA_OBJINFO_FIXED whatever is filled in. The platform part goes
  // behind the general header, and its size is what AttribDepToNetDep returns, so that size is
  // entered into the header last.
  Bytes block(NA_OBJINFO_FIXED, 0);
  auto* h = reinterpret_cast<NetAttribHdr*>(block.data());
  AttribToNet(h, &a);
  AttribSetDepAttribSize(h, AttribDepToNetDep(block.data() + NA_HDR_LEN, &a.dep));
  return block;
}
// BackInsNormEnhanced (0xC5, 104): file space @17, type @21, hl @22, ll @26, class @34,
// owner @38, objInfo @42, size @46, object id @64, key @82.
Bytes nvHeader(const std::string& hl, const std::string& ll, const Attrib& a, uint64_t id, Bytes key = {},
               Bytes info = {}) {
  // The key is the last variable field, and an empty one still gets a descriptor, with length 0. A
  // caller that passes info replaces the attribute block, otherwise it is built from a.
  Bytes v = nvVerb(0xC5, 104,
                   {{17, nvStr("/fs")}, {22, nvStr(hl)}, {26, nvStr(ll)}, {34, nvStr("STANDARD")}, {38, nvStr("")},
                    {42, info.empty() ? nvObjInfo(a) : info}, {82, key}});
  // Directories are sent as object type 2 and anything else as 1, links included. nvHalf
  // overwrites this byte after the call to turn the header into one half of a pair.
  v[21] = (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR ? 2 : 1;
  // Size and object id are 64-bit numbers sent as a high and a low half. The size
  // 0x8000000000000002, for example, puts 0x80000000 at 46 and 2 at 50.
  nvPut32(&v, 46, static_cast<uint32_t>(a.size >> 32));
  nvPut32(&v, 50, static_cast<uint32_t>(a.size));
  nvPut32(&v, 64, static_cast<uint32_t>(id >> 32));
  nvPut32(&v, 68, static_cast<uint32_t>(id));
  return v;
}
// The file layer's stream of a file holding content, behind the one-byte data header.
std::string nvFileStream(const std::string& content) {
  // A real file is written and run through the backup side, so the stream has the form the restore
  // expects without a copy of that format in the tests. The directory lives only for this call,
  // and the stream is returned by value.
  TestTempDir dir("nqrstream");
  std::string out;
  Attrib a;
  memset(&a, 0, sizeof a);
  bool ok = testWriteFile(dir.path() + "/f", content);
  fileSpec_t* f = fmNewFileSpec(dir.path().c_str(), "", "/f");
  ok = ok && fioGetAttrib(f, &a, 0) == 0;
  fmDeleteFileSpec(f);
  if (!ok || restorestore::BackupStream(dir.path(), "/f", &a, &out) != 0) ADD_FAILURE() << "no stream";
  // The leading zero byte is the short data header. Tests that put a longer header of their own in
  // front first drop this byte with substr(1).
  return std::string(1, '\0') + out;
}
Bytes nvExt(unsigned code, const Bytes& body) {
  // The extended form carries 0x08 in byte 2, the real code as 32 bits at 4 and the length as 32
  // bits at 8. The body starts at 12, so body[i] is byte i + 12 of the verb: the tests set body[1]
  // to reach the field at 13.
  Bytes v(12 + body.size(), 0);
  v[2] = 0x08;
  v[3] = 0xA5;
  nvPut32(&v, 4, code);
  std::copy(body.begin(), body.end(), v.begin() + 12);
  nvPut32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}
Bytes nvData(const std::string& bytes) { return nvExt(0x100, Bytes(bytes.begin(), bytes.end())); }
Bytes nvEnd(uint64_t id, uint8_t code) {
  // The object id must be the one given in the header before it. In these streams code 0 closes an
  // object that came with data and code 5 one that is ended without it.
  Bytes v(13, 0);
  v[1] = 13;
  v[2] = 0x51;
  v[3] = 0xA5;
  nvPut32(&v, 4, static_cast<uint32_t>(id >> 32));
  nvPut32(&v, 8, static_cast<uint32_t>(id));
  v[12] = code;
  return v;
}
Bytes nvShort(unsigned code, const Bytes& body) {
  // The body starts right behind the four-byte header, so the byte at body[0] is byte 4 of the
  // verb.
  Bytes v(4 + body.size(), 0);
  v[2] = static_cast<unsigned char>(code);
  v[3] = 0xA5;
  std::copy(body.begin(), body.end(), v.begin() + 4);
  nvPut16(&v, 0, static_cast<unsigned>(v.size()));
  return v;
}
Bytes nvEndNqr(uint8_t code) {
  // The first body byte is the server's end code. The verb loop stops here and hands a code such
  // as 126 back as the result of the whole restore.
  Bytes b(16, 0);
  b[0] = code;
  return nvShort(0x55, b);
}

// The callback of these tests: every notice's kind and code.
struct NvSeen {
  std::vector<std::pair<int, int>> notices;
  // The value -1 matches no notice, so by default each notice is answered with RC_CONTINUE.
  int answerKind = -1;     // the kind answered with answer, once
  int answer = RC_CONTINUE;
  std::function<void(int kind)> onNotice;  // called with each notice when set
  std::vector<std::string> restoredFs;     // the source file space of each object restored
  std::string typedKey;                    // typed whenever a key is asked for
  // Without a code, notices of the kind are counted whatever their code; count(RESTCB_FAILED, 109)
  // counts just the failures with 109. Since -1 means no filter, a negative code can't be searched
  // for.
  int count(int kind, int code = -1) const {
    int n = 0;
    for (const auto& [k, c] : notices) n += k == kind && (code < 0 || c == code);
    return n;
  }
};
int nvNotice(int kind, rCallBackData* d, void* ud, int code, uint64_t, double, int) {
  auto* seen = static_cast<NvSeen*>(ud);
  // The notice is recorded before anything else, so it's counted even when the answer then stops
  // the restore. The hook onNotice runs after that and before the answer is chosen.
  seen->notices.push_back({kind, code});
  if (kind == RESTCB_RESTORED) seen->restoredFs.push_back(d && d->srcFs ? d->srcFs : "");
  // The key goes straight into the buffer that came with the request, cut to 63 characters and a
  // terminator. With an empty typedKey the buffer is left as it was, as if nothing had been typed.
  if (kind == RESTCB_KEY_REQUEST && d && d->encrKey && !seen->typedKey.empty())
    snprintf(d->encrKey, 64, "%s", seen->typedKey.c_str());
  if (seen->onNotice) seen->onNotice(kind);
  if (kind != seen->answerKind) return RC_CONTINUE;
  // The special answer is used up here. A second notice of the same kind gets RC_CONTINUE again,
  // which the volume-skipping test counts on.
  seen->answerKind = -1;
  return seen->answer;
}

// Restore objects and requests come from the library's own create functions, so the smart pointers
// have to give them back through the matching delete functions.
struct NvObjFree {
  void operator()(RestorePrivObject_t* o) const { delete_RestoreObj(o); }
};
struct NvReqFree {
  void operator()(RestoreSpec_t* s) const { delete_RestoreSpec(s); }
};

class NvStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // The object gets the addresses of the session and of seen_, so tests can change both after
    // SetUp and the change takes effect.
    o_.reset(new_RestoreObj(&sess_, 0, nvNotice, &seen_));
    ASSERT_NE(o_, nullptr);
    // Replacing without a question is the starting point, so a file already in place raises no
    // prompt unless a test changes the mode. g_ is shared by address: tests set it later and read
    // back what a yes-to-all answer did to it.
    g_.replaceMode = REPLACE_MODE_ALL;
    rmSetRestGlobalData(o_.get(), &g_);
    o_->objectType = 255;
    s_.reset(new_RestoreSpec(-1));
    // The delimiter and the case rule are set by hand because the file space /fs is just a name
    // here, with nothing behind it on the disk.
    fileSpec_t* src = fmNewFileSpec("/fs", "/v", "/*");
    src->dirDelimiter = '/';
    src->bIsFSCaseSensitive = 1;
    fmSetfsID(src, 1);
    fileSpec_t* dst = fmNewFileSpec(out_.path().c_str(), "/r", "");
    dst->dirDelimiter = '/';
    dst->bIsFSCaseSensitive = 1;
    ASSERT_EQ(initDefaultSpec(s_.get(), &sess_, src, dst, func_Restore, 1), 0);
    // Both specifications are freed as soon as the request has been set up; from here on tests
    // reach them through s_->srcFileSpec and s_->destFileSpec only.
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dst);
    s_->subdir = 1;
    s_->wildcard = 1;
    s_->preservePath = 1;
    s_->noQuery = 1;
  }
  // The verb loop is entered directly, without sending a request first. sent therefore starts with
  // the first answer to the server, whereas tests calling nqrNoQryRestore find the request itself
  // in sent[0]. sent is not cleared here, so a test that runs several streams clears it between
  // them.
  int run(std::deque<Bytes> verbs) {
    sess_.script = std::move(verbs);
    timeval t;
    gettimeofday(&t, nullptr);
    return RestoreFiles(o_.get(), s_.get(), &t, nullptr);
  }
  std::string out(const std::string& rel) const { return out_.path() + rel; }
  // lstat looks at the name itself, so a symbolic link counts as there even when its target is
  // missing.
  bool there(const std::string& rel) const {
    struct stat st;
    return lstat(out(rel).c_str(), &st) == 0;
  }

  // Members are destroyed in reverse order of declaration. The request and the restore object must
  // stay below the session, seen_ and g_, since the object holds their addresses and has to go
  // first.
  NvScriptSess sess_;
  NvSeen seen_;
  ZccRestoreGlobalData g_;
  std::unique_ptr<RestorePrivObject_t, NvObjFree> o_;
  std::unique_ptr<RestoreSpec_t, NvReqFree> s_;
  TestTempDir out_{"nqrverbs"};
};

// The size 5 fits the contents hello, world and other that the tests send with these attributes. A
// test sending longer content makes its own attributes with nvAttrib.
const Attrib kNvFile = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY, 5);
const Attrib kNvLink = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_SYMLINK, 9);

}  // namespace

// ---- Options ----

TEST(NvOptions, RestartOptionsFields) {
  // Each row gives the settings and the bytes expected from them. Object type 255 is sent as 5
  // while 1 and 2 pass unchanged, the top directory is asked for with 2 unless only files are
  // wanted, and confirms are requested when the replace mode is no or the if-newer rule is on.
  struct Row {
    const char* name;
    uint8_t objectType, tapePrompt, replace;
    int filesOnly, ifNewer;
    uint8_t wantType, wantMount, wantTop, wantNoReplace;
  };
  const Row rows[] = {
      {"AllIsSentAsFive", 255, 1, REPLACE_MODE_PROMPT, 0, 0, 5, 1, 2, 0},
      {"FilesOnlyNoPrompt", 1, 2, REPLACE_MODE_YES, 1, 0, 1, 2, 0, 0},
      {"ReplaceNoAsksForConfirms", 255, 1, REPLACE_MODE_NO, 0, 0, 5, 1, 2, 1},
      {"IfNewerAsksForConfirms", 2, 1, REPLACE_MODE_ALL, 0, 1, 2, 1, 2, 1},
  };
  for (const Row& r : rows) {
    // There is no session here at all, so what would come from the client options has to end up as
    // 0.
    std::unique_ptr<RestorePrivObject_t, NvObjFree> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    std::unique_ptr<RestoreSpec_t, NvReqFree> s(new_RestoreSpec(-1));
    ZccRestoreGlobalData g;
    g.tapePrompt = r.tapePrompt;
    g.replaceMode = r.replace;
    rmSetRestGlobalData(o.get(), &g);
    o->objectType = r.objectType;
    s->filesOnly = r.filesOnly;
    s->ifNewer = r.ifNewer;
    s->pitPresent = 1;
    // The year is two bytes, high byte first: 0x07 and 0xD1 make 7 * 256 + 209 = 2001.
    s->pitDate = nfDate{{0x07, 0xD1}, 2, 3, 4, 5, 6};
    RestartOpts_t opts;
    // The structure is filled with a pattern first. A field the function forgets to set keeps 0xEE
    // and fails the comparison, where zeroed memory would hide it.
    memset(&opts, 0xEE, sizeof opts);
    ASSERT_EQ(InitOptionsInfo(o.get(), s.get(), &opts), 0) << r.name;
    const unsigned char zero7[7] = {};
    EXPECT_EQ(memcmp(&opts.restStartTime, zero7, 7), 0) << r.name;
    const unsigned char pit[7] = {0x07, 0xD1, 2, 3, 4, 5, 6};
    EXPECT_EQ(memcmp(&opts.pitRestDate, pit, 7), 0) << r.name;
    EXPECT_EQ(opts.objType, r.wantType) << r.name;
    EXPECT_EQ(opts.mountWait, r.wantMount) << r.name;
    EXPECT_EQ(opts.includeTopDir, r.wantTop) << r.name;
    EXPECT_EQ(opts.confirmsRequested, r.wantNoReplace) << r.name;
    EXPECT_EQ(opts.requestMigrInfo, 0) << r.name;
    EXPECT_EQ(opts.aclInfoRequested, 0) << r.name;
    EXPECT_EQ(opts.maxTxnByteLimit, 0u) << r.name << ": no options, no value";
  }
}

TEST(NvOptions, TheOptionsInformationBytes) {
  std::unique_ptr<RestorePrivObject_t, NvObjFree> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  std::unique_ptr<RestoreSpec_t, NvReqFree> s(new_RestoreSpec(-1));
  ZccRestoreGlobalData g;
  g.replaceMode = REPLACE_MODE_ALL;
  rmSetRestGlobalData(o.get(), &g);
  // The object is given the address of this buffer, so emptying the text in place further down is
  // enough to change what the second call reads.
  char subPath[1025] = "/w/sub";
  rmSetDcSubPath(o.get(), subPath);
  fileSpec_t* src = fmNewFileSpec("/fs", "/v", "/*");
  src->dirDelimiter = '/';
  fileSpec_t* dst = fmNewFileSpec("/d", "/x", "");
  dst->dirDelimiter = '/';
  ASSERT_EQ(rmSetFilespecs(s.get(), src, dst), 0);
  fmDeleteFileSpec(src);
  fmDeleteFileSpec(dst);
  s->preservePath = 2;
  s->subdir = 1;
  s->ifNewer = 1;
  // The pattern shows two things at once: that the wanted bytes were really written and that the
  // area behind them was cleared.
  std::vector<unsigned char> area(NQR_OPTIONS_AREA, 0xEE);
  uint32_t size = 0;
  ASSERT_EQ(buildOptionsInfo(o.get(), s.get(), area.data(), &size), 0);
  const unsigned char want[] = {2, 4, 1,                                                  // preserve, replace, subdirs
                                0, 8, '/', 'f', 's', '/', 'v', '/', '*', 0,               // source
                                0, 6, '/', 'd', '/', 'x', '/', 0,                         // destination + delimiter
                                1,                                                        // if newer
                                0, 7, '/', 'w', '/', 's', 'u', 'b', 0};                   // sub-file path
  ASSERT_EQ(size, sizeof want);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + size), Bytes(want, want + sizeof want));
  EXPECT_EQ(area[size], 0) << "the rest of the area is cleared";
  // Without a destination and sub-path: two zero lengths.
  s->destFileSpec = nullptr;
  subPath[0] = '\0';
  s->ifNewer = 0;
  // An absent name still takes its two length bytes, so the result is 3 + (2 + 8) + 2 + 1 + 2 = 18
  // bytes.
  ASSERT_EQ(buildOptionsInfo(o.get(), s.get(), area.data(), &size), 0);
  const unsigned char want2[] = {2, 4, 1, 0, 8, '/', 'f', 's', '/', 'v', '/', '*', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(area.begin(), area.begin() + size), Bytes(want2, want2 + sizeof want2));
}

TEST(NvOptions, ANameThatDoesNotFitTheAreaIs128) {
  std::unique_ptr<RestorePrivObject_t, NvObjFree> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  std::unique_ptr<RestoreSpec_t, NvReqFree> s(new_RestoreSpec(-1));
  for (size_t n : {size_t{3580}, size_t{3586}, size_t{5000}}) {
    const std::string hl = "/" + std::string(n, 'p');
    fileSpec_t* src = fmNewFileSpec("/fs", hl.c_str(), "/*");
    src->dirDelimiter = '/';
    ASSERT_EQ(rmSetFilespecs(s.get(), src, nullptr), 0);
    fmDeleteFileSpec(src);
    std::vector<unsigned char> area(NQR_OPTIONS_AREA);
    uint32_t size = 0;
    const int rc = buildOptionsInfo(o.get(), s.get(), area.data(), &size);
    // Fixed bytes 3 + 2 + name + 1 + 2 + 1 + 2 must fit 3,594.
    const size_t need = 3 + 2 + (3 + hl.size() + 2 + 1) + 2 + 1 + 2;
    // The expected code is worked out from the need and the area's size, so changing the list of
    // lengths needs no change here.
    EXPECT_EQ(rc, need <= NQR_OPTIONS_AREA ? 0 : 128) << n;
    if (rc == 0) {
      EXPECT_EQ(size, need) << n;
    }
  }
}

// ---- Verb streams ----

TEST_F(NvStream, FilesDirectoriesAndConfirms) {
  // The stream mixes the three cases that end differently: a directory and an empty file close
  // with code 5 right after their header, and the file f has data and closes with 0. The directory
  // comes first, so f is written into a directory the stream itself has made.
  const Attrib dir = nvAttrib(ATTR_KIND_DIR | ATTR_PLACE_ORDINARY, 0);
  const Attrib empty = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY, 0);
  EXPECT_EQ(run({nvShort(0x12, {}), nvHeader("/v/", "d", dir, 1), nvEnd(1, 5), nvHeader("/v/d/", "f", kNvFile, 2),
                 nvShort(0x09, {}), nvData(nvFileStream("hello")), nvEnd(2, 0),
                 nvHeader("/v/d/", "e", empty, 3), nvEnd(3, 5), nvShort(0x13, {1, 0}), nvEndNqr(0)}),
            0);
  EXPECT_EQ(testReadFile(out("/r/v/d/f")), "hello");
  EXPECT_TRUE(there("/r/v/d/e"));
  // The directory counts as a restored object too, so there are three notices for d, f and e.
  EXPECT_EQ(seen_.count(RESTCB_RESTORED), 3);
  // Confirm: yes for the object being written, next confirm 1 object on; EndTxnResp vote 1.
  ASSERT_EQ(sess_.sent.size(), 2u);
  // The answer to a Confirm is seven bytes: the length, code 0x56, the mark 0xA5, the answer in
  // byte 4 and a 16-bit count in bytes 5 and 6. In these tests the answer is 1 for yes, 2 for no
  // and 3 for skip.
  EXPECT_EQ(sess_.sent[0], (Bytes{0, 7, 0x56, 0xA5, 1, 0, 1}));
  EXPECT_EQ(sess_.sent[1][2], 0x54);
  EXPECT_EQ(sess_.sent[1][4], 1);
}

// An object larger than any file the destination holds is reported by name as too
// large and not written; the objects around it are restored.
TEST_F(NvStream, AnObjectTooLargeForTheDestinationIsReportedAndSkipped) {
  // The size lies above 0x7FFFFFFFFFFFFFFF, the highest offset a signed 64-bit file position can
  // hold. The refusal thus doesn't depend on the disk the test runs on, and the few bytes sent as
  // data are enough.
  const Attrib huge = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY, 0x8000000000000002ull);
  std::vector<std::string> tooLarge;
  // The name is read inside the notice, while the callback record describes the object in
  // question. After the run it would no longer tell which object was meant.
  seen_.onNotice = [&](int kind) {
    if (kind == RESTCB_SIZE_EXCEEDED) tooLarge.push_back(o_->cbData->srcLl ? o_->cbData->srcLl : "");
  };
  // The large object still brings its data and its end. Both have to be read and dropped, or c
  // would not be reached.
  EXPECT_EQ(run({nvHeader("/v/", "a", kNvFile, 1), nvData(nvFileStream("hello")), nvEnd(1, 0),
                 nvHeader("/v/", "big", huge, 2), nvData(nvFileStream("never")), nvEnd(2, 0),
                 nvHeader("/v/", "c", kNvFile, 3), nvData(nvFileStream("world")), nvEnd(3, 0), nvEndNqr(0)}),
            0);
  EXPECT_EQ(testReadFile(out("/r/v/a")), "hello");
  EXPECT_EQ(testReadFile(out("/r/v/c")), "world");
  EXPECT_FALSE(there("/r/v/big"));
  EXPECT_EQ(seen_.count(RESTCB_SIZE_EXCEEDED, 0), 1);
  EXPECT_EQ(seen_.count(RESTCB_RESTORED), 2);
  EXPECT_EQ(seen_.count(RESTCB_FAILED), 0);
  ASSERT_EQ(tooLarge.size(), 1u);
  EXPECT_NE(tooLarge[0].find("big"), std::string::npos) << tooLarge[0];
}

// A backup set restored to a file space that is not there writes nothing: each file and
// folder is reported by name with 285 and the restore goes on.
TEST_F(NvStream, ASetRestoredToAFileSpaceThatIsNotThereWritesNothing) {
  const Attrib dir = nvAttrib(ATTR_KIND_DIR | ATTR_PLACE_ORDINARY, 0);
  const struct {
    const char* name;
    bool fsThere;
  } rows[] = {{"file space there", true}, {"file space missing", false}};
  for (const auto& r : rows) {
    // Each row has a root of its own, so a directory made by the first row can't make the second
    // one pass. The file space is the entry mnt below it, present or not.
    TestTempDir top("nqrsetfs");
    const std::string fs = top.path() + "/mnt";
    if (r.fsThere) {
      ASSERT_EQ(mkdir(fs.c_str(), 0700), 0) << r.name;
    }
    fmSetFileSpace(s_->destFileSpec, fs.c_str());
    s_->func = func_BackupSetRestore;
    // seen_ belongs to the whole test and not to a row, so the counts of the first row must go
    // before the second one starts.
    seen_.notices.clear();
    std::vector<std::string> failed;
    seen_.onNotice = [&](int kind) {
      if (kind == RESTCB_FAILED) failed.push_back(o_->cbData->srcLl ? o_->cbData->srcLl : "");
    };
    EXPECT_EQ(run({nvHeader("/v/", "a", kNvFile, 1), nvData(nvFileStream("hello")), nvEnd(1, 0),
                   nvHeader("/v/", "b", kNvFile, 2), nvData(nvFileStream("world")), nvEnd(2, 0),
                   nvHeader("/v/", "d", dir, 3), nvEnd(3, 5), nvEndNqr(0)}),
              0)
        << r.name;
    struct stat st;
    // The missing case is checked on the file space itself: creating it on the way to the first
    // object would be the error, even if the objects then failed.
    EXPECT_EQ(stat(fs.c_str(), &st) == 0, r.fsThere) << r.name << ": nothing made where the file space is missing";
    if (r.fsThere) {
      EXPECT_EQ(testReadFile(fs + "/r/v/a"), "hello") << r.name;
      EXPECT_EQ(seen_.count(RESTCB_RESTORED), 3) << r.name;
      EXPECT_TRUE(failed.empty()) << r.name;
    } else {
      // Both files and the directory are reported, each with code 285, while the run still returns
      // 0.
      EXPECT_EQ(seen_.count(RESTCB_FAILED, 285), 3) << r.name;
      EXPECT_EQ(seen_.count(RESTCB_RESTORED), 0) << r.name;
      ASSERT_EQ(failed.size(), 3u) << r.name;
      EXPECT_NE(failed[0].find("a"), std::string::npos) << failed[0];
      EXPECT_NE(failed[1].find("b"), std::string::npos) << failed[1];
      EXPECT_NE(failed[2].find("d"), std::string::npos) << failed[2];
    }
  }
}

// A request over a storage agent ends with the agent's figures in the statistics; a
// direct one asks for none.
TEST_F(NvStream, ARequestThroughAStorageAgentReportsItsStatistics) {
  // Mode 1 is a session through a storage agent. Both rounds get the same script, statistics
  // included, so in mode 0 it's the missing question and not a missing answer that keeps the
  // counters at 0.
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(mode));
    sess_.sessMode = mode;
    sess_.sent.clear();
    seen_.notices.clear();
    o_->cbData->lanFree[0] = o_->cbData->lanFree[3] = 0;
    // GetStatsResp: the four counters as high and low halves from byte 13.
    Bytes stats(45 - 12, 0);
    // Only the low halves are filled. Body index 1 + 8 * i + 4 is verb byte 17 for the first
    // counter and 41 for the last, which ends the verb at 45. The values are 10, 20, 30 and 40.
    for (int i = 0; i < 4; ++i) nvPut32(&stats, 1 + 8 * i + 4, static_cast<uint32_t>(10 * (i + 1)));
    sess_.script = {nvEndNqr(0), nvExt(VB_GetStatsResp, stats)};
    EXPECT_EQ(nqrNoQryRestore(o_.get(), s_.get()), 0);
    int asked = 0;
    for (const Bytes& v : sess_.sent) asked += GetVerbCode(v.data()) == static_cast<unsigned>(VB_GetStats);
    EXPECT_EQ(asked, mode);
    EXPECT_EQ(seen_.count(RESTCB_LANFREE_STATS), mode);
    // The first and the last counter are looked at, so a shift of one position or swapped halves
    // would be seen.
    EXPECT_EQ(o_->cbData->lanFree[0], mode ? 10u : 0u);
    EXPECT_EQ(o_->cbData->lanFree[3], mode ? 40u : 0u);
  }
}

// The request's media-prompt setting follows TAPEPROMPT, on the session and in the
// restart options the request carries.
TEST_F(NvStream, TheRequestTakesTheMediaPromptFromTheOption) {
  clientOptions opts;
  sess_.opts = &opts;
  // The session starts each round with the opposite setting, so the check passes only if the
  // request has really changed it.
  for (int prompt : {1, 0}) {
    SCOPED_TRACE(prompt);
    opts.tapePrompt = prompt;
    sess_.mountWait = !prompt;
    sess_.sent.clear();
    sess_.script = {nvEndNqr(0)};
    EXPECT_EQ(nqrNoQryRestore(o_.get(), s_.get()), 0);
    EXPECT_EQ(sess_.mountWait, prompt == 1);
    ASSERT_FALSE(sess_.sent.empty());
    EXPECT_EQ(GetVerbCode(sess_.sent[0].data()), static_cast<unsigned>(VB_NoQueryRestore));
    // Byte 27 uses the same code as the mount-wait field of the restart options: 1 for waiting
    // with a prompt, 2 for none.
    EXPECT_EQ(sess_.sent[0][27], prompt ? 1 : 2);
  }
  sess_.opts = nullptr;
}

// The request asks for the LAN-free path only on a storage-agent session with LAN-free
// on, not for a copy and not under the one-session test flag.
TEST_F(NvStream, TheRequestsLanFreeByte) {
  // The first row has all conditions met and expects 1. Each of the others breaks exactly one of
  // them and expects 0, so a failing row names the condition that was missed.
  clientOptions opts;
  sess_.opts = &opts;
  sess_.bits = {SESS_FUNC_LANFREE};
  struct Row {
    const char* name;
    uint8_t mode;
    int lanFreeOn, copy, oneSession;
    uint8_t want;
  } rows[] = {{"storage agent", 1, 1, 0, 0, 1},
              {"direct session", 0, 1, 0, 0, 0},
              {"LAN-free off", 1, 0, 0, 0, 0},
              {"copy", 1, 1, 1, 0, 0},
              {"one session", 1, 1, 0, 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    sess_.sessMode = r.mode;
    opts.enableLanFree = r.lanFreeOn;
    s_->copyFlag = r.copy;
    TEST_NQRONESRVSESS.on = r.oneSession;
    sess_.sent.clear();
    Bytes stats(45 - 12, 0);
    // The stream's end, the agent's figures (storage agent only) and the end signal's answer.
    sess_.script = {nvEndNqr(0)};
    if (r.mode == 1) sess_.script.push_back(nvExt(VB_GetStatsResp, stats));
    sess_.script.push_back(nvEndNqr(0));
    EXPECT_EQ(nqrNoQryRestore(o_.get(), s_.get()), 0);
    // The flag is global. It is cleared before the first ASSERT, because a failing ASSERT leaves
    // the function and would carry the flag into later tests.
    TEST_NQRONESRVSESS.on = 0;
    ASSERT_FALSE(sess_.sent.empty());
    EXPECT_EQ(GetVerbCode(sess_.sent[0].data()), static_cast<unsigned>(VB_NoQueryRestore));
    EXPECT_EQ(sess_.sent[0][46], r.want);
  }
  s_->copyFlag = 0;
  sess_.sessMode = 0;
  sess_.bits.clear();
  sess_.opts = nullptr;
}

// An object stream request sets the media prompt from TAPEPROMPT; the wait-for-files
// notice is not given for the in-process server of a local backup set.
TEST_F(NvStream, AnObjectStreamRequestsPromptAndNotice) {
  // Method 5 stands for the in-process server. The rounds cross both methods with both prompt
  // settings, as the notice depends on the first and the prompt on the second.
  clientOptions opts;
  sess_.opts = &opts;
  s_->setObjectSetName(s_.get(), "SET1");
  for (uint16_t method : {uint16_t{1}, uint16_t{5}}) {
    for (int prompt : {1, 0}) {
      SCOPED_TRACE(std::to_string(method) + "/" + std::to_string(prompt));
      opts.tapePrompt = prompt;
      // Both places that hold the prompt start out wrong: the shared restore data with the other
      // code and the session with the other truth value. The request has to correct both from the
      // option.
      g_.tapePrompt = prompt ? 2 : 1;
      sess_.mountWait = !prompt;
      sess_.commMethod = method;
      seen_.notices.clear();
      sess_.sent.clear();
      s_->restorePath = 7;  // a backup set on the server
      EXPECT_EQ(nqrSendObjectNQRRequest(o_.get(), s_.get(), 1, 0), 0);
      ASSERT_FALSE(sess_.sent.empty());
      EXPECT_EQ(GetVerbCode(sess_.sent[0].data()), static_cast<unsigned>(VB_ObjectNoQueryRestore));
      EXPECT_EQ(sess_.sent[0][25], 7) << "the request's set kind";
      EXPECT_EQ(sess_.mountWait, prompt == 1);
      EXPECT_EQ(g_.tapePrompt, prompt ? 1 : 2);
      EXPECT_EQ(seen_.count(NQR_MSG_WAIT_FILES), method == 5 ? 0 : 1);
    }
  }
  sess_.commMethod = 0;
  sess_.opts = nullptr;
}

// A real session object whose connection is a script: for the events it caches.
class NvEventSess : public SessionObject {
 public:
  // Only the transport, the buffer and the function map are replaced. Everything else, the caching
  // of events among it, is the real session's code, which NvScriptSess could not provide.
  explicit NvEventSess(clientOptions* o) : SessionObject(o, 1) {}
  int sessLock(int) override { return 0; }
  unsigned char* sessGetBufferP() override { return buf_; }
  int sessSendVerb(unsigned char* b) override {
    sent.emplace_back(b, b + GetVerbLen(b));
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** v) override {
    if (script.empty()) return -50;
    cur_ = script.front();
    script.pop_front();
    *v = cur_.data();
    return 0;
  }
  bool sessTestFuncMap(int f) override { return bits.count(f) > 0; }
  std::deque<Bytes> script;
  std::vector<Bytes> sent;
  std::set<int> bits;

 private:
  unsigned char buf_[65536] = {};
  Bytes cur_;
};

// Events held by the session go to the server at a transaction's end when the server
// takes event-based policy, and at the end of the stream in any case.
TEST(NvEvents, HeldEventsAreSentAtEndTxnAndAtTheEnd) {
  // The real session class needs its global state set up first. It is taken down after both
  // rounds, when the sessions of the inner block are already gone.
  ASSERT_EQ(sessGlobalInit(), 0);
  for (bool eventPolicy : {true, false}) {
    SCOPED_TRACE(eventPolicy);
    clientOptions opts;
    NvSeen seen;
    {
      NvEventSess sess(&opts);
      if (eventPolicy) sess.bits.insert(SESS_FUNC_EVENT_POLICY);
      RestorePrivObject_t* o = new_RestoreObj(&sess, 0, nvNotice, &seen);
      ASSERT_NE(o, nullptr);
      ZccRestoreGlobalData g;
      rmSetRestGlobalData(o, &g);
      RestoreSpec_t* req = new_RestoreSpec(-1);
      fileSpec_t* src = fmNewFileSpec("/fs", "/v", "/*");
      fmSetfsID(src, 1);
      ASSERT_EQ(initDefaultSpec(req, &sess, src, nullptr, func_Restore, 1), 0);
      fmDeleteFileSpec(src);
      // The event is a bare ten-byte verb with code 0x60 and six zero bytes. It's handed to the
      // session, and the test does not free it itself.
      auto* ev = static_cast<unsigned char*>(malloc(10));
      SetVerbHdr(ev, 0x60, 10);
      memset(ev + 4, 0, 6);
      ASSERT_EQ(sess.sessCacheEvent(ev), 0);
      // The stream holds nothing but a transaction's end and the stream's end, so the two points
      // at which events can be sent are the only things that happen.
      sess.script = {nvShort(0x13, {1, 0}), nvEndNqr(0)};
      timeval t;
      gettimeofday(&t, nullptr);
      EXPECT_EQ(RestoreFiles(o, req, &t, nullptr), 0);
      std::vector<unsigned> codes;
      for (const Bytes& v : sess.sent) codes.push_back(GetVerbCode(v.data()));
      // With event-based policy the event goes out before the answer that ends the transaction.
      // Without it that answer comes first and the event follows at the stream's end. Comparing
      // the whole list of codes also shows that the event is sent once.
      const std::vector<unsigned> want = eventPolicy ? std::vector<unsigned>{0x60, VB_EndTxnResp}
                                                     : std::vector<unsigned>{VB_EndTxnResp, 0x60};
      EXPECT_EQ(codes, want);
      // The request and the restore object go before the block closes, while the session they were
      // given still exists.
      delete_RestoreSpec(req);
      delete_RestoreObj(o);
    }
  }
  sessGlobalDestroy();
}

// The end of a sub-file list: a half pair is reported failed and the list emptied,
// unless the list is in the no-query restore's mode with entries, kept for a restart.
TEST(NvSubFileEnd, AHalfPairIsReportedUnlessTheListIsKeptForARestart) {
  // Only kind 2, the mode the no-query request sets on its list, keeps the entries. The other
  // kinds empty the list and report the unfinished pair.
  const struct {
    int32_t kind;
    bool kept;
  } rows[] = {{2, true}, {3, false}, {1, false}};
  for (const auto& r : rows) {
    NvSeen seen;
    RestorePrivObject_t* o = new_RestoreObj(nullptr, 0, nvNotice, &seen);
    ASSERT_NE(o, nullptr);
    dcListObj_t* l = new_dcListObj();
    ASSERT_NE(l, nullptr);
    rmSetDcListObj(o, l);
    dcListItem_t* e = l->addListItemNqr(l, 7);
    ASSERT_NE(e, nullptr);
    // One half is marked as received and the other isn't, which is what makes the entry a half
    // pair.
    e->baseReceived = 1;  // the delta never came
    l->reconDirKind = r.kind;
    nqrEndSubFileList(o);
    EXPECT_EQ(l->items->llGetNumItems(l->items), r.kept ? 1u : 0u) << r.kind;
    EXPECT_EQ(seen.count(RESTCB_FAILED), r.kept ? 0 : 1) << r.kind;
    // The test owns the list, so it's detached before it is deleted. The restore object is then
    // freed without a pointer to a list that is gone.
    rmSetDcListObj(o, nullptr);
    delete_dcListObj(l);
    delete_RestoreObj(o);
  }
}

TEST_F(NvStream, AConfirmForASkippedObjectIsSkip) {
  // A name the restore refuses: the object is skipped, its Confirm answered 3.
  EXPECT_EQ(run({nvHeader("/v/../", "x", kNvFile, 1), nvShort(0x09, {}), nvEnd(1, 40), nvEndNqr(0)}), 0);
  // Only the Confirm brings an answer; the refused header itself is reported through the notice
  // with code 109 and sends nothing to the server.
  ASSERT_EQ(sess_.sent.size(), 1u);
  EXPECT_EQ(sess_.sent[0], (Bytes{0, 7, 0x56, 0xA5, 3, 0, 1}));
  EXPECT_EQ(seen_.count(RESTCB_FAILED, 109), 1);
}

// A restore stopped at an object's header drains the rest of the stream: its Confirm
// is answered no (next confirm 0), the EndTxn with an abort vote asking for a confirm,
// and nothing of the object is written.
TEST_F(NvStream, AStopAtAHeaderAnswersItsConfirmNo) {
  ASSERT_EQ(mkdir(out("/r").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(out("/r/v").c_str(), 0700), 0);
  ASSERT_TRUE(testWriteFile(out("/r/v/x"), "newer"));
  // The local file is given a time later than the one nvAttrib records, so the if-newer rule
  // raises the file-exists question, although the replace mode is to replace all.
  ASSERT_EQ(std::system(("touch -d '2030-01-01' '" + out("/r/v/x") + "'").c_str()), 0);
  s_->ifNewer = 1;
  // The question is answered with an abort, and that same value comes back as the result of the
  // run. The Confirm, the data and the transaction's end are still in the script at that moment.
  seen_.answerKind = RESTCB_FILE_EXISTS;
  seen_.answer = RC_ANS_ABORT;
  EXPECT_EQ(run({nvHeader("/v/", "x", kNvFile, 1), nvShort(0x09, {}), nvData(nvFileStream("hello")), nvEnd(1, 0),
                 nvShort(0x13, {1, 0}), nvEndNqr(0)}),
            RC_ANS_ABORT);
  EXPECT_EQ(testReadFile(out("/r/v/x")), "newer");
  ASSERT_EQ(sess_.sent.size(), 2u);
  EXPECT_EQ(sess_.sent[0], (Bytes{0, 7, 0x56, 0xA5, 2, 0, 0}));
  EXPECT_EQ(sess_.sent[1][2], 0x54);
  EXPECT_EQ(sess_.sent[1][4], 2) << "abort vote";
  EXPECT_EQ(sess_.sent[1][5], 1) << "a confirm asked for";
  // An empty script proves that reading went on after the stop. Verbs left unread would be taken
  // for the answer to whatever the session asks next.
  EXPECT_TRUE(sess_.script.empty()) << "drained to the end of the stream";
}

// A file whose destination is there, with the replace mode prompting: the file-exists
// question is asked at its header, once; the answer decides before any data is taken.
struct NvExistsRow {
  const char* name;
  uint64_t size;      // 0: an empty object, ended with code 5 and no data
  int answer;
  const char* after;  // the destination's content afterwards
};

class NvExists : public NvStream, public ::testing::WithParamInterface<NvExistsRow> {};

TEST_P(NvExists, AskedAtTheHeaderOnce) {
  const NvExistsRow& r = GetParam();
  ASSERT_EQ(std::system(("mkdir -p '" + out("/r/v") + "'").c_str()), 0);
  ASSERT_TRUE(testWriteFile(out("/r/v/x"), "old"));
  g_.replaceMode = REPLACE_MODE_PROMPT;
  seen_.answerKind = RESTCB_FILE_EXISTS;
  seen_.answer = r.answer;
  // This holds the number of verbs still waiting in the script when the question comes up, and -1
  // stands for a question that was never asked. Only the first question is recorded.
  int dataSeen = -1;  // notices before the first data was taken
  seen_.onNotice = [&](int kind) {
    if (kind == RESTCB_FILE_EXISTS && dataSeen < 0) dataSeen = static_cast<int>(sess_.script.size());
  };
  std::deque<Bytes> verbs;
  if (r.size == 0) {
    verbs = {nvHeader("/v/", "x", nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY, 0), 1), nvEnd(1, 5), nvEndNqr(0)};
  } else {
    verbs = {nvHeader("/v/", "x", kNvFile, 1), nvData(nvFileStream("hello")), nvEnd(1, 0), nvEndNqr(0)};
  }
  // The header has been taken from the script when the question comes, so all verbs but one
  // remain: 3 of the 4 with data, 2 of the 3 for the empty object. A smaller number would mean
  // that data had already been read.
  const size_t afterHeader = verbs.size() - 1;
  EXPECT_EQ(run(verbs), 0) << r.name;
  EXPECT_EQ(seen_.count(RESTCB_FILE_EXISTS), 1) << r.name;
  EXPECT_EQ(dataSeen, static_cast<int>(afterHeader)) << r.name << ": asked before the verb after the header";
  EXPECT_EQ(testReadFile(out("/r/v/x")), r.after) << r.name;
}

// Files with data and empty ones take different ways through the verb loop, so yes and no are
// tried for both. After a yes the empty object leaves an empty file in place of old.
INSTANTIATE_TEST_SUITE_P(Rows, NvExists,
                         ::testing::Values(NvExistsRow{"DataYesReplaces", 5, RC_ANS_YES, "hello"},
                                           NvExistsRow{"DataNoKeeps", 5, RC_ANS_NO, "old"},
                                           NvExistsRow{"EmptyYesEmpties", 0, RC_ANS_YES, ""},
                                           NvExistsRow{"EmptyNoKeeps", 0, RC_ANS_NO, "old"}),
                         [](const ::testing::TestParamInfo<NvExistsRow>& i) { return std::string(i.param.name); });

TEST_F(NvStream, AKeyWithoutTheCheckBytesFailsItsObjectAlone) {
  // The data and the end of x follow its refused key and have to be passed over without being
  // written. The object y without a key then shows that the failure left nothing behind.
  EXPECT_EQ(run({nvHeader("/v/", "x", kNvFile, 1, Bytes{1, 2, 3, 4, 'k'}), nvData(nvFileStream("hello")),
                 nvEnd(1, 0), nvHeader("/v/", "y", kNvFile, 2), nvData(nvFileStream("other")), nvEnd(2, 0),
                 nvEndNqr(0)}),
            0);
  EXPECT_EQ(seen_.count(RESTCB_WRONG_KEY, RC_RW_WRONG_KEY), 1);
  EXPECT_FALSE(there("/r/v/x"));
  EXPECT_EQ(testReadFile(out("/r/v/y")), "other") << "the next object is restored";
}

TEST_F(NvStream, AKeyThatCannotBeDecipheredEndsTheObjectWithTheDeciphersCode) {
  // Setting this says that keys arrive enciphered, which makes the header's key go through
  // pswdDecrypt before it is used.
  sess_.keyEncrypt = 1;
  // The decipher fails with a code that occurs nowhere else here, so finding 4242 as the result
  // shows that it was passed on unchanged. Unlike a wrong key, this failure is not reported with
  // the wrong-key notice.
  sess_.pswdDecrypt = [](Sess_o*, unsigned char*, unsigned, unsigned char*, unsigned*) { return 4242; };
  EXPECT_EQ(run({nvHeader("/v/", "x", kNvFile, 1, Bytes(20, 0xA5)), nvData(nvFileStream("hello")), nvEnd(1, 0),
                 nvEndNqr(0)}),
            4242)
      << "the object's code is the decipher's";
  EXPECT_EQ(seen_.count(RESTCB_WRONG_KEY), 0);
  EXPECT_FALSE(there("/r/v/x"));
}

// A row with rc 0 expects the restore to go on, with failCount failures of failCode; a row with
// another rc expects the stream to end with it. Where failCount is 0 the check is that no such
// failure was reported.
struct NvBadRow {
  const char* name;
  // The verbs are built when the test calls the function, so a mistake in a builder is reported
  // under the row that uses it.
  std::function<std::deque<Bytes>()> verbs;
  int rc;
  int failCode;   // the status message 4 code counted
  int failCount;
};

class NvBad : public NvStream, public ::testing::WithParamInterface<NvBadRow> {};

TEST_P(NvBad, NothingOutsideTheDestinationAndTheCode) {
  const NvBadRow& r = GetParam();
  EXPECT_EQ(run(r.verbs()), r.rc);
  EXPECT_EQ(seen_.count(RESTCB_FAILED, r.failCode), r.failCount);
  // For a path such as /v/../../ the name would resolve from /r/v two levels up, to /x in the
  // temporary root. That is beside the destination /r but still inside the test's own directory,
  // where it can be looked for.
  EXPECT_FALSE(there("/x")) << "nothing beside the destination";
  EXPECT_FALSE(there("/r/x"));
}

// Bad names cost one object and the stream goes on. A field that does not fit its verb, or has an
// impossible length, ends the stream with 136, as the following verbs can't be relied on. The name
// with a zero byte is given with its length of 4, because a plain literal would stop at the zero
// and be the harmless name a.
INSTANTIATE_TEST_SUITE_P(
    Rows, NvBad,
    ::testing::Values(
        NvBadRow{"DotDotInThePath", [] { return std::deque<Bytes>{nvHeader("/v/../../", "x", kNvFile, 1),
                                                                   nvData(std::string(1, '\0') + "hello"),
                                                                   nvEnd(1, 0), nvEndNqr(0)}; },
                 0, 109, 1},
        NvBadRow{"DotDotAsTheName", [] { return std::deque<Bytes>{nvHeader("/v/", "..", kNvFile, 1),
                                                                   nvEnd(1, 5), nvEndNqr(0)}; },
                 0, 109, 1},
        NvBadRow{"NulInTheName", [] { return std::deque<Bytes>{nvHeader("/v/", std::string("a\0/x", 4), kNvFile, 1),
                                                                nvEnd(1, 5), nvEndNqr(0)}; },
                 0, 109, 1},
        NvBadRow{"PathFieldOver6000IsSkipped", [] { return std::deque<Bytes>{
                                                        nvHeader("/" + std::string(6001, 'p') + "/", "x", kNvFile, 1),
                                                        nvData(std::string(1, '\0') + "hello"), nvEnd(1, 0),
                                                        nvEndNqr(0)}; },
                 0, 109, 0},
        NvBadRow{"FieldOutsideTheVerb", [] {
                   // The descriptor of the name is at 26, its offset first, so the length is at
                   // 28. The value 0x7000 is 28672, far more than the few hundred bytes of this
                   // verb.
                   Bytes h = nvHeader("/v/", "x", kNvFile, 1);
                   SetTwo(h.data() + 28, 0x7000);  // the name's length beyond the verb
                   return std::deque<Bytes>{h, nvEndNqr(0)};
                 },
                 136, 109, 0},
        NvBadRow{"KeyLongerThan84", [] { return std::deque<Bytes>{nvHeader("/v/", "x", kNvFile, 1, Bytes(85, 0xA5)),
                                                                   nvEndNqr(0)}; },
                 136, 109, 0},
        NvBadRow{"KeyInClearIsTakenAsItStands", [] {
                   // Twenty bytes sent on a session that doesn't encipher keys are accepted
                   // without calling a decipher. The row checks that code 4581 is not reported and
                   // the stream ends normally.
                   return std::deque<Bytes>{nvHeader("/v/", "x", kNvFile, 1, Bytes(20, 0xA5)), nvEndNqr(0)};
                 },
                 0, 4581, 0},
        NvBadRow{"KeyLongerThan68IsAProtocolError", [] {
                   // At 69 bytes the key is one over the limit for this case and ends the stream
                   // with 136, as the 85 bytes of the earlier row do.
                   return std::deque<Bytes>{nvHeader("/v/", "x", kNvFile, 1, Bytes(69, 0xA5)), nvEndNqr(0)};
                 },
                 136, 109, 0},

        NvBadRow{"UplevelBackupSet", [] {
                   // The body's first byte lands at byte 12 of the verb. The result must be 4218
                   // and not the 131 that an unexpected verb gives, so the verb is recognised and
                   // refused for its content.
                   Bytes b(40, 0);
                   b[0] = 8;
                   return std::deque<Bytes>{nvExt(0x1100, b), nvEndNqr(0)};
                 },
                 4218, 109, 0},
        NvBadRow{"OutOfSequenceVerb", [] { return std::deque<Bytes>{nvShort(0x33, {0, 0}), nvEndNqr(0)}; }, 131, 109, 0},
        NvBadRow{"DroppedInsideTheStream", [] { return std::deque<Bytes>{nvHeader("/v/", "x", kNvFile, 1),
                                                                          nvData(std::string(1, '\0') + "he")}; },
                 -50, 109, 0},
        NvBadRow{"DestinationPathTooLong", [] { return std::deque<Bytes>{
                                                    nvHeader("/v/" + std::string(1030, 'q') + "/", "x", kNvFile, 1),
                                                    nvData(std::string(1, '\0') + "hello"), nvEnd(1, 0),
                                                    nvEndNqr(0)}; },
                 0, 128, 1},
        NvBadRow{"ServerEndCode", [] { return std::deque<Bytes>{nvEndNqr(126)}; }, 126, 109, 0},
        NvBadRow{"ADataHeaderOfAnUnknownVersionFailsTheObjectAlone", [] {
                   // A long data header is eleven bytes, beginning with 0x80 and the version. The
                   // version 9 is not known, so this object fails with 150 while the run itself
                   // returns 0.
                   return std::deque<Bytes>{nvHeader("/v/", "x", kNvFile, 1),
                                            nvData(std::string{'\x80', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}),
                                            nvEnd(1, 0), nvEndNqr(0)};
                 },
                 0, 150, 1},
        NvBadRow{"ADataHeaderNamingAnUnknownCipher", [] {
                   // Here the version 4 is accepted and the cipher in byte 3 is the unknown part,
                   // which gives a code of its own, 4584.
                   return std::deque<Bytes>{nvHeader("/v/", "x", kNvFile, 1),
                                            nvData(std::string{'\x80', 4, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'}),
                                            nvEnd(1, 0), nvEndNqr(0)};
                 },
                 0, 4584, 1},
        NvBadRow{"AChunkReferenceShorterThanItsFields",
                 [] { return std::deque<Bytes>{nvExt(0x600, Bytes(11, 0)), nvEndNqr(0)}; }, 136, 109, 0},
        NvBadRow{"AChunkDigestFieldOutsideTheVerb", [] {
                   // Eighteen body bytes behind the 12-byte header make a verb of 30 bytes, so the
                   // data area at 30 is empty. The 20 bytes the digest field promises would need
                   // 50.
                   Bytes b(18, 0);
                   SetTwo(b.data() + 1, 30);   // the data area at 30
                   SetTwo(b.data() + 9, 20);   // a 20-byte digest the verb does not hold
                   return std::deque<Bytes>{nvExt(0x600, b), nvEndNqr(0)};
                 },
                 136, 109, 0},
        NvBadRow{"AnEndOfDataShorterThanItsFields",
                 [] { return std::deque<Bytes>{nvExt(0x700, Bytes(2, 0)), nvEndNqr(0)}; }, 136, 109, 0},
        NvBadRow{"AnEndOfDataDigestOfTheWrongLength",
                 [] { return std::deque<Bytes>{nvExt(0x700, Bytes{1, 0, 19, 0, 0, 0, 15}), nvEndNqr(0)}; }, 136, 109,
                 0}),
    [](const ::testing::TestParamInfo<NvBadRow>& i) { return std::string(i.param.name); });

// The data header may reach the writer in pieces: an empty data verb before it, or the
// header cut across two verbs; the file comes back whole either way.
TEST_F(NvStream, ADataHeaderInPiecesStillRestoresTheFile) {
  const std::string plain = nvFileStream("hello");
  // This is an eleven-byte header of version 4 whose cipher byte, the fourth, is 0, put in place
  // of the one-byte header. The length 11 is given because the literal contains zeros and would
  // otherwise end early.
  std::string v4 = std::string("\x80\x04\x00\x00\x29\x00\x00\x00\x00\x00\x00", 11) + plain.substr(1);
  const struct {
    const char* name;
    std::vector<std::string> data;
  } rows[] = {
      {"an empty verb first", {"", plain}},
      {"the header cut after six bytes", {v4.substr(0, 6), v4.substr(6)}},
      {"an empty verb inside the header", {v4.substr(0, 6), "", v4.substr(6)}},
  };
  // Each row sends its object under a new id, and the id is raised only in the end verb, so header
  // and end of one row agree.
  uint64_t id = 1;
  for (const auto& r : rows) {
    std::deque<Bytes> verbs{nvHeader("/v/", "x", kNvFile, id)};
    for (const std::string& d : r.data) verbs.push_back(nvData(d));
    verbs.push_back(nvEnd(id++, 0));
    verbs.push_back(nvEndNqr(0));
    // The file from the row before is removed, so the content read afterwards can only come from
    // this row.
    unlink(out("/r/v/x").c_str());
    seen_.notices.clear();
    EXPECT_EQ(run(verbs), 0) << r.name;
    EXPECT_EQ(testReadFile(out("/r/v/x")), "hello") << r.name;
    EXPECT_EQ(seen_.count(RESTCB_RESTORED), 1) << r.name;
  }
}

TEST_F(NvStream, ADroppedStreamLeavesNoPartialFile) {
  EXPECT_EQ(run({nvHeader("/v/", "x", kNvFile, 1), nvData(std::string(1, '\0') + "he")}), -50);
  EXPECT_FALSE(there("/r/v/x"));
  // find looks for regular files under the whole root, so a partial file under a temporary name
  // would be found as well. Directories made on the way are not counted.
  EXPECT_EQ(std::system(("test -z \"$(find '" + out_.path() + "' -type f)\"").c_str()), 0) << "no temporary file";
}

// A link's target travels as the object's data. size is the length the header announces, without
// the leading header byte, so for sub/text it is 8.
struct NvLinkRow {
  const char* name;
  std::vector<std::string> data;  // the data verbs' bytes
  uint8_t endCode;
  uint64_t size;
  std::string target;             // "" : no link
  int failed;                     // status message 4 with this code (0: none)
};

class NvSymLink : public NvStream, public ::testing::WithParamInterface<NvLinkRow> {};

TEST_P(NvSymLink, LinkText) {
  const NvLinkRow& r = GetParam();
  const Attrib a = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_SYMLINK, r.size);
  std::deque<Bytes> verbs{nvHeader("/v/", "l", a, 1)};
  // Each string becomes one data verb, and an empty list means that the end follows directly on
  // the header.
  for (const std::string& d : r.data) verbs.push_back(nvData(d));
  verbs.push_back(nvEnd(1, r.endCode));
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(verbs), 0);
  char buf[256] = {};
  // readlink returns the number of bytes and writes no terminator, so the text is taken with that
  // length. The result is negative both for a missing name and for a file that isn't a link.
  const ssize_t n = readlink(out("/r/v/l").c_str(), buf, sizeof buf - 1);
  if (r.target.empty()) {
    EXPECT_LT(n, 0) << "no link";
  } else {
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), r.target);
  }
  if (r.failed) {
    // The failure may come as the general failed notice or as the one for an empty target. The two
    // counts are added, and exactly one of them has to be there.
    EXPECT_EQ(seen_.count(RESTCB_FAILED, r.failed) + seen_.count(RESTCB_NULL_SYMLINK, r.failed), 1);
  }
}

// The size counts in both directions: 11 characters against an announced 4 give 115, and so does
// an announced 1048576, even though only three characters follow. End code 5 makes no link, but
// 180 is reported only where the target is empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, NvSymLink,
    ::testing::Values(NvLinkRow{"OneVerb", {std::string(1, '\0') + "sub/text"}, 0, 8, "sub/text", 0},
                      NvLinkRow{"TwoVerbsJoined", {std::string(1, '\0') + "sub/", "text"}, 0, 8, "sub/text", 0},
                      NvLinkRow{"NoLeadingZero", {"abc"}, 0, 3, "abc", 0},
                      NvLinkRow{"LongerThanItsSize", {std::string(1, '\0') + "toolongtext"}, 0, 4, "", 115},
                      NvLinkRow{"OneMebibyteOrMoreIsRefused", {std::string(1, '\0') + "abc"}, 0, 1u << 20, "", 115},
                      NvLinkRow{"AbortCode5MakesNoLink", {std::string(1, '\0') + "abc"}, 5, 3, "", 0},
                      NvLinkRow{"EmptyTargetIs180", {}, 5, 0, "", 180}),
    [](const ::testing::TestParamInfo<NvLinkRow>& i) { return std::string(i.param.name); });

// ---- Hard links of the stream ----

struct NvHardRow {
  const char* name;
  uint8_t replace;     // the standing replace mode
  int answer;          // the answer to the file-exists prompt (the alias is there)
  bool aliasThere;     // the alias's name holds another file before the restore
  bool linked;         // the alias ends as a link to the first
  uint8_t modeAfter;   // the standing mode afterwards
};

class NvHardLink : public NvStream, public ::testing::WithParamInterface<NvHardRow> {};

TEST_P(NvHardLink, Rules) {
  const NvHardRow& r = GetParam();
  g_.replaceMode = r.replace;
  Attrib a = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_HARDLINK, 5);
  // Both headers carry the same inode number, and this is what tells the restore that b is another
  // name of a.
  a.dep.inode = 4242;
  if (r.aliasThere) {
    ASSERT_EQ(std::system(("mkdir -p '" + out("/r/v/y") + "'").c_str()), 0);
    ASSERT_TRUE(testWriteFile(out("/r/v/y/b"), "other"));
  }
  // The answer is set for each row, but in rows without a prompt nobody asks for it and it has no
  // effect.
  seen_.answerKind = RESTCB_FILE_EXISTS;
  seen_.answer = r.answer;
  const std::string stream = nvFileStream("hello");
  // The alias brings the full data as well. If linking failed, b could still hold hello as a file
  // of its own, so the inode numbers are compared and not just the contents.
  EXPECT_EQ(run({nvHeader("/v/x/", "a", a, 1), nvData(stream), nvEnd(1, 0), nvHeader("/v/y/", "b", a, 2),
                 nvData(stream), nvEnd(2, 0), nvEndNqr(0)}),
            0);
  struct stat sa, sb;
  ASSERT_EQ(stat(out("/r/v/x/a").c_str(), &sa), 0);
  ASSERT_EQ(stat(out("/r/v/y/b").c_str(), &sb), 0);
  EXPECT_EQ(sa.st_ino == sb.st_ino, r.linked) << r.name;
  EXPECT_EQ(testReadFile(out("/r/v/y/b")), r.linked || !r.aliasThere ? "hello" : "other");
  EXPECT_EQ(g_.replaceMode, r.modeAfter);
  EXPECT_EQ(std::system(("test -z \"$(find '" + out_.path() + "' -name '.*zor*')\"").c_str()), 0)
      << "no temporary name left";
}

// Yes-to-all and no-to-all change the standing mode from prompt to yes or no, so later objects
// would not be asked about. A plain yes or a skip leaves the mode at prompt.
INSTANTIATE_TEST_SUITE_P(
    Rows, NvHardLink,
    ::testing::Values(NvHardRow{"AbsentAliasIsLinked", REPLACE_MODE_PROMPT, RC_CONTINUE, false, true, REPLACE_MODE_PROMPT},
                      NvHardRow{"PromptYes", REPLACE_MODE_PROMPT, RC_ANS_YES, true, true, REPLACE_MODE_PROMPT},
                      NvHardRow{"PromptYesToAll", REPLACE_MODE_PROMPT, RC_ANS_YES_ALL, true, true, REPLACE_MODE_YES},
                      NvHardRow{"PromptNoToAll", REPLACE_MODE_PROMPT, RC_ANS_NO_ALL, true, false, REPLACE_MODE_NO},
                      NvHardRow{"PromptSkip", REPLACE_MODE_PROMPT, RC_ANS_SKIP, true, false, REPLACE_MODE_PROMPT},
                      NvHardRow{"ReplaceNoLeavesIt", REPLACE_MODE_NO, RC_CONTINUE, true, false, REPLACE_MODE_NO},
                      NvHardRow{"ReplaceYes", REPLACE_MODE_YES, RC_CONTINUE, true, true, REPLACE_MODE_YES},
                      NvHardRow{"ReplaceAll", REPLACE_MODE_ALL, RC_CONTINUE, true, true, REPLACE_MODE_ALL}),
    [](const ::testing::TestParamInfo<NvHardRow>& i) { return std::string(i.param.name); });

// ---- Mount and volume requests ----

TEST_F(NvStream, AMountRequestNamesItsObjectDeviceClassAndVolumeToThePrompt) {
  // Two settings together turn the question on: the session's mount wait and the object's
  // mediaWait. The test without mount prompting leaves the first off, and then the server gets no
  // answer.
  sess_.mountWait = true;
  o_->mediaWait = RC_ANS_MEDIA_WAIT;
  // The dash marks a text that was never set. It differs from an empty text, which a null pointer
  // in the record is turned into.
  std::string vol = "-", dev = "-", hl = "-", ll = "-", dest = "-";
  seen_.onNotice = [&](int kind) {
    rCallBackData* cb = o_->cbData;
    if (kind != RESTCB_MEDIA_WAIT || !cb) return;
    dest = std::string(cb->destFs ? cb->destFs : "") + (cb->destHl ? cb->destHl : "") + (cb->destLl ? cb->destLl : "");
    // The volume and the device class are copied inside the notice, because the record's pointer
    // to them is null again once the notice is over.
    vol = cb->waitVolume ? cb->waitVolume : "";
    dev = cb->waitVolume2 ? cb->waitVolume2 : "";
    hl = cb->srcHl ? cb->srcHl : "";
    ll = cb->srcLl ? cb->srcLl : "";
  };
  // The four names are 3, 1, 9 and 4 bytes long, so their descriptors hold the offsets 0, 3, 4 and
  // 13 and the verb is 20 + 17 = 37 bytes.
  const Bytes mount =
      nvVerb(0x57, 20, {{4, nvStr("/v/")}, {8, nvStr("m")}, {12, nvStr("TAPECLASS")}, {16, nvStr("VOL7")}});
  // The mount request comes before the header of its object. The names in the notice can therefore
  // only have come from the request itself.
  EXPECT_EQ(run({mount, nvHeader("/v/", "m", kNvFile, 1), nvData(nvFileStream("hello")), nvEnd(1, 0),
                 nvEndNqr(0)}),
            0);
  EXPECT_EQ(vol, "VOL7");
  EXPECT_EQ(dev, "TAPECLASS");
  EXPECT_EQ(hl + ll, "/v/m") << "an object not yet written is named by the request";
  EXPECT_EQ(dest, out("/r/v/m")) << "and by its destination";
  ASSERT_NE(o_->cbData, nullptr);
  EXPECT_EQ(o_->cbData->waitVolume, nullptr) << "the record's own texts afterwards";
  EXPECT_EQ(testReadFile(out("/r/v/m")), "hello");
}

struct NvMountRow {
  const char* name;
  int answer;          // the status output's answer to the wait-for-media message
  // This byte is what the server acts on: 1 waits, 2 stops, 3 skips and 4 waits without further
  // questions.
  uint8_t sent;        // MediaMountResp's answer byte
  int rc;
  bool written;
  bool promptingAfter;
};

class NvMount : public NvStream, public ::testing::WithParamInterface<NvMountRow> {};

TEST_P(NvMount, Answers) {
  const NvMountRow& r = GetParam();
  sess_.mountWait = true;
  o_->mediaWait = RC_ANS_MEDIA_WAIT;
  seen_.answerKind = RESTCB_MEDIA_WAIT;
  seen_.answer = r.answer;
  // The mount request follows the header here and its name fields are all zero, so the question
  // concerns the object already begun. After a skip or a stop its data must not be written.
  EXPECT_EQ(run({nvHeader("/v/", "m", kNvFile, 1), nvShort(0x57, Bytes(40, 0)), nvData(nvFileStream("hello")),
                 nvEnd(1, 0), nvEndNqr(0)}),
            r.rc);
  ASSERT_GE(sess_.sent.size(), 1u);
  EXPECT_EQ(sess_.sent[0][2], 0x58) << "MediaMountResp";
  EXPECT_EQ(sess_.sent[0][4], r.sent);
  EXPECT_EQ(there("/r/v/m"), r.written);
  EXPECT_EQ(sess_.mountWait, r.promptingAfter);
}

// Waiting without asking is the one answer that turns the session's mount wait off. Skipping all
// leaves it on and sends the same byte as skipping one object.
INSTANTIATE_TEST_SUITE_P(Rows, NvMount,
                         ::testing::Values(NvMountRow{"Wait", RC_ANS_MEDIA_WAIT, 1, 0, true, true},
                                           NvMountRow{"WaitWithoutAsking", RC_ANS_MEDIA_WAIT_ALL, 4, 0, true, false},
                                           NvMountRow{"SkipThisObject", RC_ANS_MEDIA_SKIP, 3, 0, false, true},
                                           NvMountRow{"SkipAll", RC_ANS_MEDIA_SKIP_ALL, 3, 0, false, true},
                                           NvMountRow{"Stop", RC_ANS_ABORT, 2, RC_ANS_ABORT, false, true}),
                         [](const ::testing::TestParamInfo<NvMountRow>& i) { return std::string(i.param.name); });

// A skip-volume answer goes on skipping the mounts of its device class and volume
// without asking; a mount of another volume asks again.
TEST_F(NvStream, ASkippedVolumeIsSkippedUntilAnotherIsAsked) {
  sess_.mountWait = true;
  o_->mediaWait = RC_ANS_MEDIA_WAIT;
  seen_.answerKind = RESTCB_MEDIA_WAIT;
  seen_.answer = RC_ANS_MEDIA_SKIP_VOLUME;
  auto mount = [](const char* volume) {
    return nvVerb(0x57, 20, {{4, nvStr("/v/")}, {8, nvStr("m")}, {12, nvStr("TAPECLASS")}, {16, nvStr(volume)}});
  };
  std::deque<Bytes> verbs;
  // The first VOL1 is asked about and uses up the prepared answer. The second is skipped without a
  // question. VOL2 is asked about again and gets RC_CONTINUE, which counts as waiting.
  const char* volumes[] = {"VOL1", "VOL1", "VOL2"};
  for (uint64_t i = 0; i < 3; ++i) {
    const std::string name = "m" + std::to_string(i);
    // Each object is a header, its mount request, its data and its end. The skipped objects' data
    // therefore still arrives and has to be dropped.
    for (Bytes v : {nvHeader("/v/", name, kNvFile, i + 1), mount(volumes[i]), nvData(nvFileStream("hello")),
                    nvEnd(i + 1, 0)})
      verbs.push_back(v);
  }
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(verbs), 0);
  // VOL2's question is answered wait (the notice answers 911 once).
  EXPECT_EQ(seen_.count(RESTCB_MEDIA_WAIT), 2) << "asked for VOL1 once and for VOL2";
  // The remembered volume is still VOL1 at the end, so a question answered with waiting does not
  // replace what a skip has stored.
  EXPECT_EQ(std::string(o_->mediaDevClass) + " " + o_->mediaVolume, "TAPECLASS VOL1");
  EXPECT_FALSE(there("/r/v/m0"));
  EXPECT_FALSE(there("/r/v/m1"));
  EXPECT_TRUE(there("/r/v/m2"));
  std::vector<int> answers;
  for (const Bytes& v : sess_.sent)
    if (v[2] == 0x58) answers.push_back(v[4]);
  // Only codes 0x58 are collected, so other verbs sent would not disturb the list. The answers 3,
  // 3 and 1 show that a mount skipped without a question is still answered to the server.
  EXPECT_EQ(answers, (std::vector<int>{3, 3, 1}));
}

TEST_F(NvStream, WithoutMountPromptingTheServerIsNotAnswered) {
  o_->mediaWait = RC_ANS_MEDIA_WAIT_ALL;
  EXPECT_EQ(run({nvHeader("/v/", "m", kNvFile, 1), nvShort(0x57, Bytes(40, 0)), nvData(nvFileStream("hello")),
                 nvEnd(1, 0), nvEndNqr(0)}),
            0);
  EXPECT_TRUE(sess_.sent.empty());
  EXPECT_TRUE(there("/r/v/m"));
}

TEST_F(NvStream, AVolumeRequestIsAnswered) {
  Bytes body(8, 0);
  body[1] = 3;  // volume kind at 13
  body[2] = 7;  // number at 14
  EXPECT_EQ(run({nvExt(0x10000, body), nvEndNqr(0)}), 0);
  ASSERT_EQ(sess_.sent.size(), 1u);
  // Both the request and its answer use the extended form, so the code is read with GetVerbCode
  // and not from byte 2.
  EXPECT_EQ(GetVerbCode(sess_.sent[0].data()), 0x10001u);
  EXPECT_EQ(sess_.sent[0][13], 1) << "not tape";
  // The number from the verb, 7, arrives as the code of the notice, which is how the volume can be
  // told from others.
  EXPECT_EQ(seen_.count(30, 7), 1);
  // One body byte makes a verb of 13 bytes, which ends before the volume kind at 13.
  EXPECT_EQ(run({nvExt(0x10000, Bytes(1, 0)), nvEndNqr(0)}), 136) << "a verb too short for its fields";
}

// The answer's block sizes and buffer counts: 0 unless a test flag sets one.
TEST_F(NvStream, AVolumeAnswerCarriesTheTuningOfTheTestFlags) {
  struct Row {
    const char* name;
    int tapeBlock, diskBlock, tapeBuffers, diskBuffers;
  } rows[] = {{"no flag set", 0, 0, 0, 0}, {"every flag set", 262144, 32768, 4, 6}, {"one flag set", 0, 65536, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The order of the flags is the order of the values in the answer: block size for tape, block
    // size for disk, then the buffer counts for tape and for disk.
    TestFlag* flags[4] = {&TEST_PVRBLOCKSIZET, &TEST_PVRBLOCKSIZED, &TEST_PVRNUMBUFFST, &TEST_PVRNUMBUFFSD};
    const int values[4] = {r.tapeBlock, r.diskBlock, r.tapeBuffers, r.diskBuffers};
    for (int i = 0; i < 4; ++i) {
      flags[i]->on = values[i] != 0;
      flags[i]->value = values[i];
    }
    sess_.sent.clear();
    Bytes body(8, 0);
    body[1] = 2;
    EXPECT_EQ(run({nvExt(0x10000, body), nvEndNqr(0)}), 0);
    // The flags are global and are reset before the first ASSERT, which could otherwise leave the
    // test with them still set.
    for (TestFlag* f : flags) *f = TestFlag{};
    ASSERT_EQ(sess_.sent.size(), 1u);
    const Bytes& v = sess_.sent[0];
    ASSERT_GE(v.size(), 22u);
    // The descriptor at 18 holds an offset counted from the end of the 38 fixed bytes, so 38 is
    // added to get a position in the verb. The length at 20 must be 16, four values of 32 bits.
    // Both ends are checked against the verb's size before anything is read.
    const unsigned at = GetTwo(&v[18]) + 38, len = GetTwo(&v[20]);
    ASSERT_EQ(len, 16u);
    ASSERT_GE(v.size(), at + len);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GetFour(&v[at + 4 * i]), static_cast<uint32_t>(values[i])) << "value " << i;
  }
}

// An offer of further data paths: the counts and the position date of the verb reach
// the monitor's queue once; with the one-session flag nothing is queued, and without a
// queue the offer is only logged.
TEST_F(NvStream, AnOfferOfFurtherPathsIsQueuedForTheMonitor) {
  // The queue belongs to this test body and goes before the fixture does. It is detached from the
  // restore object at the end, so the object is not left with a pointer to it.
  std::unique_ptr<fifoObject, void (*)(fifoObject*)> q(newfifoObject(), deletefifoObject);
  ASSERT_NE(q, nullptr);
  Bytes body(12, 0);
  body[0] = 1;
  body[1] = 0;  // LAN-free paths at 13
  body[2] = 2;
  body[3] = 0;  // LAN paths at 15
  body[4] = 3;
  const unsigned char pos[7] = {0x07, 0xEA, 12, 28, 1, 2, 3};
  // The date fills body bytes 5 to 11, the last of the twelve, which are bytes 17 to 23 of the
  // verb.
  std::copy(pos, pos + 7, body.begin() + 5);
  struct Row {
    const char* name;
    bool queue;
    bool oneSession;
    int entries;
  } rows[] = {{"queued", true, false, 1}, {"one session", true, true, 0}, {"no queue", false, false, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    rmSetMonQueue(o_.get(), r.queue ? q.get() : nullptr);
    TEST_NQRONESRVSESS.on = r.oneSession ? 1 : 0;
    // The date is cleared for each row, so finding it afterwards shows that this row's offer
    // stored it, also in the rows where nothing is queued.
    memset(&s_->restartPosDate, 0, sizeof s_->restartPosDate);
    EXPECT_EQ(run({nvHeader("/v/", "a", kNvFile, 1), nvData(nvFileStream("hello")), nvEnd(1, 0),
                   nvExt(0x7200, body), nvEndNqr(0)}),
              0);
    TEST_NQRONESRVSESS.on = 0;
    EXPECT_EQ(memcmp(&s_->restartPosDate, pos, 7), 0) << "the position date is kept";
    ASSERT_EQ(q->fifoQreturnNumEntries(), r.entries);
    if (r.entries == 0) continue;
    void* e = nullptr;
    ASSERT_EQ(q->fifoQget(&e), 0);
    auto* m = static_cast<restMonQData_t*>(e);
    EXPECT_EQ(m->lanFreePaths, 2);
    EXPECT_EQ(m->lanPaths, 3);
    EXPECT_EQ(m->bEndRequest, 0);
    EXPECT_EQ(m->bLanFree, 0);
    // A copy of the request of its own: the sender goes on with its request.
    ASSERT_NE(m->req, nullptr);
    EXPECT_NE(m->req, s_.get());
    // Clearing the date in the sender's request and finding it still in the entry proves that the
    // two are separate objects, which the different addresses alone would not show for what they
    // hold.
    memset(&s_->restartPosDate, 0, sizeof s_->restartPosDate);
    EXPECT_EQ(memcmp(&m->req->restartPosDate, pos, 7), 0) << "the position the offer carried";
    // An entry taken from the queue belongs to the taker, which has to release it together with
    // the request in it.
    deleteMonEntry(m);
  }
  rmSetMonQueue(o_.get(), nullptr);
  EXPECT_EQ(run({nvExt(0x7200, Bytes(4, 0)), nvEndNqr(0)}), 136) << "too short for its fields";
}

namespace {

// ObjectInsNorm (0x1000, 149): file space @26, its type @30, object type @35, hl @36,
// ll @40, class @48, objInfo @56, group id @83, object id @110, member mark @120,
// group information @125.
Bytes nvOin(const std::string& fs, const std::string& fsType, uint8_t objType, const std::string& ll, uint64_t id,
            uint64_t groupId = 0, uint8_t member = 0, Bytes groupInfo = {}, const std::string& hl = "/v/") {
  // The layout follows the same rule as nvVerb, with offsets counted from the end of the 149 fixed
  // bytes, but the code and the total length are 32-bit numbers at 4 and 8. The attributes are
  // those of kNvFile, whatever object type is passed.
  const Attrib a = kNvFile;
  Bytes v(149, 0);
  v[2] = 0x08;
  v[3] = 0xA5;
  nvPut32(&v, 4, 0x1000);
  // Byte 12 is the verb's version. Tests change this and other fixed bytes in the finished verb,
  // which leaves its length and offsets as they are.
  v[12] = 2;
  size_t off = 0;
  const std::vector<std::pair<size_t, Bytes>> vars = {{26, nvStr(fs)},     {30, nvStr(fsType)},  {36, nvStr(hl)},
                                                      {40, nvStr(ll)},     {48, nvStr("STANDARD")},
                                                      {56, nvObjInfo(a)}, {125, groupInfo}};
  for (const auto& [at, bytes] : vars) {
    nvPut16(&v, at, static_cast<unsigned>(off));
    nvPut16(&v, at + 2, static_cast<unsigned>(bytes.size()));
    v.insert(v.end(), bytes.begin(), bytes.end());
    off += bytes.size();
  }
  v[35] = objType;
  nvPut32(&v, 83, static_cast<uint32_t>(groupId >> 32));
  nvPut32(&v, 87, static_cast<uint32_t>(groupId));
  nvPut32(&v, 110, static_cast<uint32_t>(id >> 32));
  nvPut32(&v, 114, static_cast<uint32_t>(id));
  v[120] = member;
  nvPut32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}
// One group-information entry: type 1 and the big-endian group id.
Bytes nvGroupInfo(uint64_t id, size_t size = 9) {
  Bytes b(size, 0);
  b[0] = 1;
  // The id is written from its highest byte down: for i = 1 it is shifted by 56 bits, for i = 8 by
  // none. The id 77 gives seven zero bytes and then 77. With size 8 the last id byte is missing,
  // which makes the entry too short.
  for (size_t i = 1; i < 9 && i < size; ++i) b[i] = static_cast<unsigned char>(id >> (8 * (8 - i)));
  return b;
}
// An object's header followed by its data and end.
std::vector<Bytes> nvWhole(Bytes header, uint64_t id) {
  // The data is the same for each object, so the tests can expect hello in whatever gets written.
  // The id has to be the one already in the header.
  return {std::move(header), nvData(nvFileStream("hello")), nvEnd(id, 0)};
}

// A row lists whole objects and says which names must appear below /r/v and which must not. An
// object left out still sends its data and end, so the rows also check that these are passed over.
struct NvSysRow {
  const char* name;
  std::function<std::vector<Bytes>()> objects;
  int rc;
  std::vector<std::string> written;   // below /r/v/
  std::vector<std::string> absent;
  int failCode;                       // status message 4 with this code
  int failCount;
  // This goes into the session's proxy attribute, which is how the restore learns of the
  // system-object mode.
  bool systemMode = false;
  const char* source = nullptr;       // the request's file name
  bool fileListFlag = false;
};

class NvSys : public NvStream, public ::testing::WithParamInterface<NvSysRow> {};

TEST_P(NvSys, WhatIsWritten) {
  const NvSysRow& r = GetParam();
  if (r.source) fmSetFileName(s_->srcFileSpec, r.source);
  sess_.proxy = r.systemMode;
  TEST_RESTOREFILELIST.on = r.fileListFlag ? 1 : 0;
  std::deque<Bytes> verbs;
  // The vector returned by the function lives until the loop is over, so its verbs can be moved
  // out instead of copied.
  for (Bytes& b : r.objects()) verbs.push_back(std::move(b));
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(std::move(verbs)), r.rc);
  // The global flag is cleared right after the run and before the checks.
  TEST_RESTOREFILELIST.on = 0;
  for (const std::string& f : r.written) EXPECT_EQ(testReadFile(out("/r/v/" + f)), "hello") << f;
  for (const std::string& f : r.absent) EXPECT_FALSE(there("/r/v/" + f)) << f;
  EXPECT_EQ(seen_.count(RESTCB_FAILED, r.failCode), r.failCount);
}

std::vector<Bytes> nvJoin(std::initializer_list<std::vector<Bytes>> parts) {
  std::vector<Bytes> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A member is tied to its leader by the group id: 77 matches, while 78 belongs to no leader seen
// and ends the stream, so even the plain object after it is missing. In the file-list row the
// marked member is /lead + m = /leadm. The object inner lies below it at /leadm/v/, that prefix is
// dropped, and it is written as /r/v/inner.
INSTANTIATE_TEST_SUITE_P(
    Rows, NvSys,
    ::testing::Values(
        NvSysRow{"SystemStateOfAnotherKindIsLeftOut",
                 [] { return nvJoin({nvWhole(nvOin("/fs", "EXT4", 8, "s", 1), 1), nvWhole(nvOin("/fs", "", 1, "a", 2), 2)}); },
                 0, {"a"}, {"s"}, 4221, 0},
        NvSysRow{"SystemStateWithAComponentNamed",
                 [] { return nvWhole(nvOin("SYSTEM STATE", "SYSTEM", 8, "s", 1), 1); }, 0, {}, {"s"}, 4221, 0},
        NvSysRow{"SystemStateWithoutAComponentIs4221",
                 [] { return nvWhole(nvOin("SYSTEM STATE", "SYSTEM", 8, "s", 1), 1); }, 0, {}, {"s"}, 4221, 1,
                 false, "/\\SystemState\\NULL\\x"},
        NvSysRow{"SystemStateInSystemObjectModeIs5751",
                 [] { return nvJoin({nvWhole(nvOin("SYSTEM OBJECT", "", 8, "s", 1), 1),
                                     nvWhole(nvOin("/fs", "", 1, "a", 2), 2)}); },
                 0, {"a"}, {"s"}, 5751, 1, true},
        NvSysRow{"ObjectsOfTheSystemKindAreNotWritten",
                 [] { return nvJoin({nvWhole(nvOin("/sys", "SYSTEM", 1, "x", 1), 1),
                                     nvWhole(nvOin("SYSTEM OBJECT", "", 1, "y", 2), 2)}); },
                 0, {}, {"x"}, 5751, 0, true},
        NvSysRow{"GroupLeaderAndItsMarkedMember",
                 [] { return nvJoin({nvWhole(nvOin("/grp", "EXT4", 20, "leader", 1, 77), 1),
                                     nvWhole(nvOin("/grp", "EXT4", 1, "member", 2, 0, 1, nvGroupInfo(77)), 2),
                                     nvWhole(nvOin("/grp", "EXT4", 1, "other", 3), 3),
                                     nvWhole(nvOin("/fs", "EXT4", 1, "plain", 4), 4)}); },
                 0, {"plain"}, {"leader", "member", "other"}, 136, 0},
        NvSysRow{"AMemberOfAnUnknownGroupEndsTheStream",
                 [] { return nvJoin({nvWhole(nvOin("/grp", "EXT4", 21, "leader", 1, 77), 1),
                                     nvWhole(nvOin("/grp", "EXT4", 1, "member", 2, 0, 1, nvGroupInfo(78)), 2),
                                     nvWhole(nvOin("/fs", "EXT4", 1, "plain", 3), 3)}); },
                 136, {}, {"leader", "member", "plain"}, 136, 0},
        NvSysRow{"GroupInformationUnder9BytesIs136",
                 [] { return nvWhole(nvOin("/fs", "EXT4", 1, "a", 1, 0, 0, nvGroupInfo(5, 8)), 1); }, 136, {}, {"a"},
                 136, 0},
        NvSysRow{"FromAFileListAMemberBelowAMarkedOneIsWritten",
                 [] { return nvJoin({nvWhole(nvOin("/grp", "EXT4", 20, "leader", 1, 77), 1),
                                     nvWhole(nvOin("/grp", "EXT4", 1, "m", 2, 0, 1, nvGroupInfo(77), "/lead"), 2),
                                     nvWhole(nvOin("/grp", "EXT4", 1, "inner", 3, 0, 0, {}, "/leadm/v/"), 3)}); },
                 0, {"inner"}, {"leader", "m"}, 136, 0, false, nullptr, true},
        NvSysRow{"TheSnapshotMarkerIsNotWritten",
                 [] { return nvJoin({nvWhole(nvOin("/vss", "VSS", 22, "marker", 1), 1),
                                     nvWhole(nvOin("/fs", "EXT4", 1, "a", 2), 2)}); },
                 0, {"a"}, {"marker"}, 136, 0}),
    [](const ::testing::TestParamInfo<NvSysRow>& i) { return std::string(i.param.name); });

// A snapshot writer's group leader goes to the system-object list, not to the disk.
TEST_F(NvStream, AWriterLeaderIsAddedToTheSystemObjectList) {
  ZccSystemObjectList list;
  ASSERT_EQ(list.init(), 0);
  // The list is attached by address and taken off again after the run, because it is a local that
  // goes before the restore object does.
  rmSetSystemObj(o_.get(), &list);
  std::deque<Bytes> verbs;
  for (Bytes& b : nvWhole(nvOin("WRITER A", "VSS", 20, "leader", 1, 91), 1)) verbs.push_back(std::move(b));
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(std::move(verbs)), 0);
  rmSetSystemObj(o_.get(), nullptr);
  EXPECT_FALSE(there("/r/v/leader"));
  EXPECT_FALSE(list.empty());
  RestoreSpec_t* r = nullptr;
  // The entry is found under the group id 91 of the header and not under the object id 1, and its
  // request is named after the file space.
  EXPECT_EQ(list.getGroupInfo(91, &r), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "WRITER A");
}

// A space-managed object's header is not a header this road takes.
TEST_F(NvStream, AMigratedObjectHeaderIsOutOfSequence) {
  EXPECT_EQ(run({nvVerb(0x93, 73, {}), nvEndNqr(0)}), 131);
}

}  // namespace

namespace {

// The base and delta halves of a sub-file backup (object type 9 and 10, one pair id).
Bytes nvHalf(const std::string& ll, uint64_t size, uint64_t pairId, uint8_t half) {
  // Both halves of a pair are ordinary file headers under the same name and the same id, which is
  // what joins them. Byte 21 is then set to 9 for the base or 10 for the delta. size is that of
  // the half and not of the rebuilt file.
  Bytes v = nvHeader("/v/", ll, nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY, size), pairId);
  v[21] = half;
  return v;
}

// On top of the stream fixture this one has a sub-file list attached to the restore object and a
// real delta, made by the backup side's code from two versions of a file. Tests send base_ and
// delta_ as objects and expect changed_ at the destination.
class NvSubFile : public NvStream {
 protected:
  void SetUp() override {
    // The base fixture has to come first, since it makes the restore object that the list is
    // attached to.
    NvStream::SetUp();
    list_ = new_dcListObj();
    ASSERT_NE(list_, nullptr);
    rmSetDcListObj(o_.get(), list_);
    base_ = std::string(30000, 'b');
    // Every 97th byte is varied, so the base isn't one long run of the same letter and the delta
    // has to find the matching stretches by position.
    for (size_t i = 0; i < base_.size(); i += 97) base_[i] = static_cast<char>('a' + i % 23);
    // Bytes 12000 to 12999 of the base are replaced by 16 characters and 14 are added at the end.
    // The new file has 12000 + 16 + 17000 + 14 = 29030 bytes, so all that follows the change lies
    // at another offset than in the base.
    changed_ = base_.substr(0, 12000) + "a changed middle" + base_.substr(13000) + "and a new tail";
    const std::string b = work_.path() + "/base", n = work_.path() + "/new", d = work_.path() + "/delta";
    ASSERT_TRUE(testWriteFile(b, base_));
    ASSERT_TRUE(testWriteFile(n, changed_));
    // The delta maker of the backup side, on this platform's services (the rebuild
    // needs them too).
    psSetDeltaPlatform(1);
    dcInitGlobalDeltaCompObj();
    // The options are static so that the lambda below can read them without a capture. Static data
    // outlives a test, so they are put back to their defaults at the start of each SetUp.
    static dcOptionValues opts;
    opts = dcOptionValues{};
    opts.subfileBackup = 1;
    std::snprintf(opts.cachePath, sizeof opts.cachePath, "%s/cache", work_.path().c_str());
    opts.cacheSize = 10485760;
    dcSetOptionSource([](dcOptionValues* out) {
      *out = opts;
      return 0;
    });
    dcSetInclExclCheck([](const char*, void*) { return 0; });
    int rc = 0;
    dcObject* dc = new_dcObject(nullptr, 9, &rc);
    const int made = dc ? dc->dcHPCPDiff(dc, b.c_str(), n.c_str(), d.c_str()) : rc;
    if (dc) destroy_dcObject(dc);
    // The two hooks are global and are removed before the result is checked. If the delta could
    // not be made, the ASSERT then leaves no hook behind.
    dcSetOptionSource(nullptr);
    dcSetInclExclCheck(nullptr);
    ASSERT_EQ(made, 0);
    delta_ = testReadFile(d);
    ASSERT_FALSE(delta_.empty());
  }
  void TearDown() override {
    // The list is detached before it is deleted, as the restore object is freed later. The delta
    // platform stays set until here because rebuilding a file during the test needs it too.
    rmSetDcListObj(o_.get(), nullptr);
    delete_dcListObj(list_);
    psSetDeltaPlatform(0);
  }
  // Regular files below the destination root.
  std::string files() {
    std::string out;
    // The names are sorted in byte order whatever the user's locale is, so the expected text can
    // be written out with one path on each line.
    FILE* p = popen(("cd '" + out_.path() + "' && find . -type f | LC_ALL=C sort").c_str(), "r");
    char buf[4096];
    size_t k;
    while (p && (k = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, k);
    if (p) pclose(p);
    return out;
  }
  dcListObj_t* list_ = nullptr;
  TestTempDir work_{"nqrsubfile"};
  std::string base_, changed_, delta_;
};

// Either half may come first: the file is rebuilt at its place once both are in, and
// no component file is left.
TEST_F(NvSubFile, APairIsRebuiltAtItsPlaceInEitherOrder) {
  for (bool baseFirst : {true, false}) {
    SCOPED_TRACE(baseFirst ? "base first" : "delta first");
    const std::string ll = baseFirst ? "one" : "two";
    // The two halves of one round share an id, and the rounds use different ids and names. The
    // list is kept from one round to the next, so a finished pair must not get in the way of the
    // second.
    const uint64_t id = baseFirst ? 5 : 6;
    std::deque<Bytes> b = {nvHalf(ll, base_.size(), id, 9), nvData(nvFileStream(base_)), nvEnd(id, 0)};
    std::deque<Bytes> d = {nvHalf(ll, delta_.size(), id, 10), nvData(nvFileStream(delta_)), nvEnd(id, 0)};
    std::deque<Bytes> verbs = baseFirst ? b : d;
    for (Bytes& x : baseFirst ? d : b) verbs.push_back(x);
    verbs.push_back(nvEndNqr(0));
    EXPECT_EQ(run(std::move(verbs)), 0);
    const std::string got = testReadFile(out("/r/v/" + ll));
    EXPECT_TRUE(got == changed_) << "rebuilt " << got.size() << " bytes of " << changed_.size();
  }
  // run only goes through the verb loop. The end of the restore is announced separately, and the
  // check of the remaining files comes after it.
  EXPECT_EQ(nqrNotifyEndOfNoQryRestore(o_.get(), s_.get(), 0, 0), 0);
  EXPECT_EQ(files(), "./r/v/one\n./r/v/two\n") << "the component files are gone";
  EXPECT_EQ(seen_.count(RESTCB_FAILED), 0);
  for (const auto& [k, c] : seen_.notices)
    if (k == RESTCB_FAILED) ADD_FAILURE() << "failed with " << c;
}

// The data of an object enciphered with a password, behind its data header (version 4
// with the key check), as the backup side sends it.
std::string nvEnciphered(const std::string& stream, const char* password) {
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(ATTR_ENCR_AES256), &rc);
  if (!c) {
    ADD_FAILURE() << "no cipher";
    return "";
  }
  // The password is copied because the cipher takes a pointer to writable characters.
  std::string pw = password;
  EXPECT_EQ(c->encDataInit(1, pw.data()), 0);
  // The output has 64 bytes more than the input, since the enciphered form can be longer. n
  // receives the real length, and only that many bytes are sent.
  Bytes in(stream.begin(), stream.end()), out(stream.size() + 64);
  unsigned n = 0;
  EXPECT_EQ(c->encData(1, in.data(), static_cast<unsigned>(in.size()), out.data(), &n), 0);
  delete_Crypto(c);
  Bytes hdr{0x80, 4, 0, static_cast<unsigned char>(0x80 | ATTR_ENCR_AES256), 41, 0, 0, 0, 0, 0, 0};
  // The checksum is taken over the first ten bytes of the clear stream and stored at bytes 6 to 9
  // of the header. The receiver can compare it after deciphering and so tell a wrong key from a
  // right one.
  SetFour(hdr.data() + 6, Crypto::encChecksum(in.data(), 10));
  return std::string(hdr.begin(), hdr.end()) + std::string(out.begin(), out.begin() + n);
}

// Both halves arrive enciphered: each is deciphered into its component file and the
// file is rebuilt from them.
TEST_F(NvSubFile, EncipheredHalvesAreDecipheredAndRebuilt) {
  ASSERT_EQ(keyInitGlobalKeyRing(), 0);
  int rc = 0;
  keyRingObject* ring = new_keyRingObject(nullptr, 0, 0, &rc);
  ASSERT_NE(ring, nullptr);
  rmSetKeyRingObj(o_.get(), ring);
  // The key is supplied through the key-request notice, as if a user had typed it. The ring starts
  // without it.
  seen_.typedKey = "pair key";
  // The one-byte data header is dropped here, since nvEnciphered puts its own eleven-byte header
  // in front.
  const std::string base = nvFileStream(base_).substr(1), delta = nvFileStream(delta_).substr(1);
  EXPECT_EQ(run({nvHalf("enc", base_.size(), 11, 9), nvData(nvEnciphered(base, "pair key")), nvEnd(11, 0),
                 nvHalf("enc", delta_.size(), 11, 10), nvData(nvEnciphered(delta, "pair key")), nvEnd(11, 0),
                 nvEndNqr(0)}),
            0);
  EXPECT_TRUE(testReadFile(out("/r/v/enc")) == changed_) << "rebuilt from the deciphered halves";
  EXPECT_EQ(nqrNotifyEndOfNoQryRestore(o_.get(), s_.get(), 0, 0), 0);
  EXPECT_EQ(files(), "./r/v/enc\n") << "the component files are gone";
  for (const auto& [k, c] : seen_.notices)
    if (k == RESTCB_FAILED || k == RESTCB_WRONG_KEY) ADD_FAILURE() << "notice " << k << " with " << c;
  // At least one question must have come. The number is left open, because the second half may be
  // served with a key already known.
  EXPECT_GE(seen_.count(RESTCB_KEY_REQUEST), 1);
  // The order matters: the ring is detached from the object, then deleted, and only then is the
  // global key ring it works on destroyed.
  rmSetKeyRingObj(o_.get(), nullptr);
  delete_keyRingObject(ring);
  keyDestroyGlobalKeyRing();
}

// A stream walks the key ring with a handle of its own; the restore object's handle is
// given back at the stream's end.
TEST_F(NvStream, TheStreamWalksTheKeyRingWithAHandleOfItsOwn) {
  ASSERT_EQ(keyInitGlobalKeyRing(), 0);
  int rc = 0;
  keyRingObject* ring = new_keyRingObject(nullptr, 0, 0, &rc);
  ASSERT_NE(ring, nullptr);
  rmSetKeyRingObj(o_.get(), ring);
  std::vector<keyRingObject*> during;
  // The object's handle is recorded at each notice, which is the only way to look at it while the
  // stream is being read.
  seen_.onNotice = [&](int) { during.push_back(o_->keyRing); };
  EXPECT_EQ(run({nvHeader("/v/", "k", kNvFile, 1), nvData(nvFileStream("hello")), nvEnd(1, 0), nvEndNqr(0)}), 0);
  ASSERT_FALSE(during.empty());
  for (keyRingObject* k : during) {
    EXPECT_NE(k, nullptr);
    EXPECT_NE(k, ring) << "the stream's own handle";
  }
  EXPECT_EQ(o_->keyRing, ring);
  // The lambda refers to the local vector, so it's removed before that vector goes out of scope.
  seen_.onNotice = nullptr;
  rmSetKeyRingObj(o_.get(), nullptr);
  delete_keyRingObject(ring);
  keyDestroyGlobalKeyRing();
}

// A half whose partner never comes is reported failed when the restore ends, and the
// final place stays untouched.
TEST_F(NvSubFile, AHalfWithoutItsPartnerIsReportedAtTheEnd) {
  EXPECT_EQ(run({nvHalf("alone", delta_.size(), 7, 10), nvData(nvFileStream(delta_)), nvEnd(7, 0), nvEndNqr(0)}), 0);
  // Until the restore ends a missing partner is no failure, as it could still arrive. The delta
  // must not appear at the final place in the meantime, since it's not the file.
  EXPECT_FALSE(there("/r/v/alone"));
  EXPECT_EQ(nqrNotifyEndOfNoQryRestore(o_.get(), s_.get(), 0, 0), 0);
  EXPECT_EQ(seen_.count(RESTCB_FAILED), 1);
  EXPECT_EQ(files(), "") << "the component files are gone";
}

}  // namespace

namespace {

Bytes nvDigestOf(cryptoDigestType_t kind, const std::string& text, size_t size) {
  int rc = 0;
  Digest d(kind, rc);
  // The constructor reports its result through rc, which is checked before the digest is used.
  EXPECT_EQ(rc, 0);
  d.DigestInit();
  Bytes copy(text.begin(), text.end());
  d.DigestData(copy.data(), static_cast<unsigned>(copy.size()));
  cryptoDigestValue v;
  d.DigestFinal(&v);
  // The value structure has room for more than one kind of digest, so the caller says how many
  // bytes count: 20 for SHA-1 and 16 for MD5.
  return Bytes(v.value, v.value + size);
}
// DistDedupChunk: version, data offset 30, the chunk length, the SHA-1 field, not
// compressed.
Bytes nvChunk(uint32_t length, const Bytes& sha) {
  // The fixed part ends at byte 30, of which nvExt supplies the first 12. The digest is appended
  // behind it and described by the offset 0, counted from 30, and its length. With 20 bytes the
  // verb is 50 bytes long.
  Bytes b(30 - 12, 0);
  b[0] = 1;
  SetTwo(b.data() + 1, 30);
  SetFour(b.data() + 3, length);
  SetTwo(b.data() + 7, 0);
  SetTwo(b.data() + 9, static_cast<unsigned short>(sha.size()));
  b.insert(b.end(), sha.begin(), sha.end());
  return nvExt(0x600, b);
}
// EndDataStream: version, data offset 19, the MD5 field.
Bytes nvEndStream(const Bytes& md5) {
  // The fixed part ends at 19, so seven body bytes come before the digest. With 16 bytes the verb
  // is 35 bytes long.
  Bytes b(19 - 12, 0);
  b[0] = 1;
  SetTwo(b.data() + 1, 19);
  SetTwo(b.data() + 5, static_cast<unsigned short>(md5.size()));
  b.insert(b.end(), md5.begin(), md5.end());
  return nvExt(0x700, b);
}

}  // namespace

// A deduplicated object: with the flag each chunk's SHA-1 is compared with the server's
// value and a difference fails the object (6300) with nothing left; without the flag
// the chunk values are not looked at.
TEST_F(NvStream, ChunkDigestsAreComparedWithTheFlag) {
  const std::string data = nvFileStream("deduplicated content");
  // The chunk digest covers the data as sent, with the leading header byte, while the digest for
  // the whole object starts behind that byte. Mixing up the two ranges would make even an
  // undamaged object fail.
  const Bytes sha = nvDigestOf(cryptoDigestSHA1, data, 20);
  const Bytes md5 = nvDigestOf(cryptoDigestMD5, data.substr(1), 16);
  Bytes otherSha = sha;
  // One flipped bit is enough to make the value differ.
  otherSha[3] ^= 0x40;
  const struct {
    const char* name;
    bool flag;
    Bytes chunkSha;
    int failures;
    bool restored;
  } rows[] = {
      {"matching", true, sha, 0, true},
      {"differing", true, otherSha, 1, false},
      {"differing without the flag", false, otherSha, 0, true},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row restores to a name of its own, so a file left by an earlier row can't be taken for
    // the result of this one.
    const std::string ll = "d" + std::to_string(++n);
    const Attrib a = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY, 20);
    seen_.notices.clear();
    // The flag is switched on for this run only and cleared before the checks.
    TEST_VERIFYSHAONRESTORE.on = r.flag ? 1 : 0;
    const int rc = run({nvHeader("/v/", ll, a, 1), nvChunk(static_cast<uint32_t>(data.size()), r.chunkSha),
                        nvData(data), nvEndStream(md5), nvEnd(1, 0), nvEndNqr(0)});
    TEST_VERIFYSHAONRESTORE.on = 0;
    // A digest that differs costs the object and not the restore, so the result is 0 in the
    // failing row too.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen_.count(RESTCB_FAILED, 6300), r.failures);
    EXPECT_EQ(there("/r/v/" + ll), r.restored);
    if (r.restored) {
      EXPECT_EQ(testReadFile(out("/r/v/" + ll)), "deduplicated content");
    }
  }
}

// A deduplicated object whose digest differs fails alone (6300), reported under its own
// name; the objects after it in the stream, deduplicated or not, are written.
TEST_F(NvStream, ADamagedDeduplicatedObjectFailsAloneUnderItsName) {
  const std::string data = nvFileStream("deduplicated content");
  const Bytes sha = nvDigestOf(cryptoDigestSHA1, data, 20);
  const Bytes md5 = nvDigestOf(cryptoDigestMD5, data.substr(1), 16);
  // Only the digest for the whole object is damaged and the chunk's value is right. The chunk flag
  // is off as well, so the failure comes from the comparison at the end of the object's data.
  Bytes wrong = md5;
  wrong[0] ^= 0xFF;
  const Attrib a = nvAttrib(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY, 20);
  std::vector<std::string> failedNames;
  seen_.onNotice = [&](int kind) {
    // The names the status output reads when it shows the failure.
    const rCallBackData* cb = o_->cbData;
    if (kind == RESTCB_FAILED && cb)
      failedNames.push_back(std::string(cb->destHl ? cb->destHl : "") + (cb->destLl ? cb->destLl : ""));
  };
  auto object = [&](const std::string& ll, uint64_t id, const Bytes& digest) {
    return std::vector<Bytes>{nvHeader("/v/", ll, a, id), nvChunk(static_cast<uint32_t>(data.size()), sha),
                              nvData(data), nvEndStream(digest), nvEnd(id, 0)};
  };
  std::deque<Bytes> verbs;
  // The damaged object is followed by a good deduplicated one and by a plain one. Digest state
  // left over from the first would make the second fail or be reported under the wrong name.
  for (const auto& part : {object("bad", 1, wrong), object("next", 2, md5)})
    verbs.insert(verbs.end(), part.begin(), part.end());
  verbs.push_back(nvHeader("/v/", "plain", kNvFile, 3));
  verbs.push_back(nvData(nvFileStream("hello")));
  verbs.push_back(nvEnd(3, 0));
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(verbs), 0);
  EXPECT_FALSE(there("/r/v/bad"));
  EXPECT_EQ(testReadFile(out("/r/v/next")), "deduplicated content");
  EXPECT_EQ(testReadFile(out("/r/v/plain")), "hello");
  EXPECT_EQ(seen_.count(RESTCB_FAILED, 6300), 1);
  EXPECT_EQ(seen_.count(RESTCB_RESTORED), 2);
  ASSERT_EQ(failedNames.size(), 1u);
  EXPECT_NE(failedNames[0].find("/v/bad"), std::string::npos) << failedNames[0];
}

// ---- Objects the server marks as not to be written ----

namespace {

// Byte 133 of the header says whether the object is to be written. Only the value 2 holds it back,
// and only then does deleteFiles decide what becomes of the local file.
struct NvKeepRow {
  const char* name;
  uint8_t mark;        // byte 133
  bool deleteFiles;
  const char* after;   // the local file afterwards; null: gone
};

class NvNotWritten : public NvStream, public ::testing::WithParamInterface<NvKeepRow> {};

TEST_P(NvNotWritten, TheLocalFile) {
  const NvKeepRow& r = GetParam();
  ASSERT_EQ(mkdir(out("/r").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(out("/r/v").c_str(), 0700), 0);
  // The local content differs from what the stream brings, so writing, keeping and deleting can be
  // told apart.
  ASSERT_TRUE(testWriteFile(out("/r/v/x"), "local"));
  s_->deleteFiles = r.deleteFiles ? 1 : 0;
  Bytes h = nvOin("/fs", "EXT4", 1, "x", 1);
  // The mark lies in the fixed part, so setting it in the finished verb changes neither its length
  // nor its offsets.
  h[133] = r.mark;
  std::deque<Bytes> verbs;
  for (Bytes& b : nvWhole(std::move(h), 1)) verbs.push_back(std::move(b));
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(std::move(verbs)), 0);
  if (r.after)
    EXPECT_EQ(testReadFile(out("/r/v/x")), r.after);
  else
    EXPECT_FALSE(there("/r/v/x"));
  EXPECT_EQ(seen_.count(RESTCB_FAILED), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, NvNotWritten,
                         ::testing::Values(NvKeepRow{"UnmarkedIsWritten", 0, true, "hello"},
                                           NvKeepRow{"MarkedLeavesTheLocalFile", 2, false, "local"},
                                           NvKeepRow{"MarkedWithDeleteFilesDeletesIt", 2, true, nullptr},
                                           NvKeepRow{"OtherMarkValueIsWritten", 1, true, "hello"}),
                         [](const ::testing::TestParamInfo<NvKeepRow>& i) { return std::string(i.param.name); });

// A deletion goes no further than the destination: a link planted for the object's
// directory is not followed.
TEST_F(NvStream, ADeletionDoesNotFollowAPlantedLink) {
  TestTempDir outside("nqroutside");
  ASSERT_TRUE(testWriteFile(outside.path() + "/x", "outside"));
  ASSERT_EQ(mkdir(out("/r").c_str(), 0700), 0);
  // The object's directory /r/v is a link to a directory outside the destination that holds a file
  // of the same name x. Removing /r/v/x by its plain path would delete that file.
  ASSERT_EQ(symlink(outside.path().c_str(), out("/r/v").c_str()), 0);
  s_->deleteFiles = 1;
  Bytes h = nvOin("/fs", "EXT4", 1, "x", 1);
  h[133] = 2;
  EXPECT_EQ(run({h, nvEnd(1, 5), nvEndNqr(0)}), 0);
  EXPECT_EQ(testReadFile(outside.path() + "/x"), "outside");
}

// ---- System-object groups ----

struct NvSysGroupRow {
  const char* name;
  bool withList;
  bool marksPlain;                          // the server marks plain objects (function 29)
  // The four values go into the header as name, object id, group id and member mark. A group id of
  // 0 means that the object belongs to no group.
  std::vector<std::tuple<std::string, uint64_t, uint64_t, uint8_t>> objects;  // name, id, group, mark
  std::vector<std::string> written;
  std::vector<uint64_t> listed;             // ids the list holds an entry for
};

class NvSysGroup : public NvStream, public ::testing::WithParamInterface<NvSysGroupRow> {};

TEST_P(NvSysGroup, WhatIsWrittenAndListed) {
  const NvSysGroupRow& r = GetParam();
  // The list is made and started in each row, attached or not, so the lookups below work for the
  // row without a list as well and must find nothing there.
  ZccSystemObjectList list;
  ASSERT_EQ(list.init(), 0);
  if (r.withList) rmSetSystemObj(o_.get(), &list);
  if (r.marksPlain) sess_.bits.insert(29);
  std::deque<Bytes> verbs;
  for (const auto& [ll, id, group, mark] : r.objects) {
    Bytes h = nvOin("/fs", "EXT4", 1, ll, id, group, mark);
    h[109] = 2;
    for (Bytes& b : nvWhole(std::move(h), id)) verbs.push_back(std::move(b));
  }
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(std::move(verbs)), 0);
  // The list is a local of this test, so it is taken off the restore object as soon as the stream
  // has been read.
  rmSetSystemObj(o_.get(), nullptr);
  for (const auto& [ll, id, group, mark] : r.objects) {
    const bool want = std::find(r.written.begin(), r.written.end(), ll) != r.written.end();
    if (want)
      EXPECT_EQ(testReadFile(out("/r/v/" + ll)), "hello") << ll;
    else
      EXPECT_FALSE(there("/r/v/" + ll)) << ll;
    RestoreSpec_t* req = nullptr;
    const bool listed = std::find(r.listed.begin(), r.listed.end(), id) != r.listed.end();
    // The lookup goes by object id and returns -1 for an id without an entry. A member written to
    // the disk must have no entry of its own.
    EXPECT_EQ(list.getGroupInfo(id, &req), listed ? 0 : -1) << ll;
  }
  EXPECT_EQ(seen_.count(RESTCB_FAILED), 0);
}

// A listed object's id is the group id of its members. The plain object 5 is listed, so a member
// of group 5 is written and one of group 9 is skipped. When the server sets marks, only the marked
// object 8 is listed; the unmarked object 10 is neither listed nor written.
INSTANTIATE_TEST_SUITE_P(
    Rows, NvSysGroup,
    ::testing::Values(
        NvSysGroupRow{"APlainObjectIsListedNotWritten", true, false, {{"plain", 5, 0, 0}}, {}, {5}},
        NvSysGroupRow{"AMemberOfAListedGroupIsWritten", true, false,
                      {{"plain", 5, 0, 0}, {"member", 6, 5, 0}}, {"member"}, {5}},
        NvSysGroupRow{"AMemberOfAnUnknownGroupIsSkipped", true, false,
                      {{"plain", 5, 0, 0}, {"stray", 7, 9, 0}}, {}, {5}},
        NvSysGroupRow{"WithTheServersMarksOnlyAMarkedObjectIsListed", true, true,
                      {{"marked", 8, 4, 1}, {"member", 9, 8, 0}, {"unmarked", 10, 0, 0}}, {"member"}, {8}},
        NvSysGroupRow{"WithoutAListNothingIsWritten", false, false,
                      {{"plain", 5, 0, 0}, {"member", 6, 5, 0}}, {}, {}}),
    [](const ::testing::TestParamInfo<NvSysGroupRow>& i) { return std::string(i.param.name); });

}  // namespace

// ---- The sub-file list of a request ----

// Each try of a request sets the list up: restore mode, a private directory named
// from the source and sent in the options information, the same directory with the
// restart mark on a resumed request, and none for a copy.  A request that joins an
// offered stream leaves the shared list alone.
TEST_F(NvSubFile, TheRequestSetsTheListUp) {
  char path[1025] = "";
  // The request reads an earlier directory name from this buffer and writes a new one into it.
  // Setting the text before each row therefore decides what the request finds, and reading it
  // afterwards shows what it chose.
  rmSetDcSubPath(o_.get(), path);
  struct Row {
    const char* name;
    int restart;
    int copy;
    const char* kept;  // the private directory held before the request
    bool joins;        // the request holds an offer's position date
  } rows[] = {{"new", 0, 0, "", false},
              {"resumed", 1, 0, "/~kvttemp/0123456789abcdefN", false},
              {"copy", 0, 1, "", false},
              {"joining an offer", 0, 0, "", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::snprintf(path, sizeof path, "%s", r.kept);
    // The end of each request clears the list: a new one for each row.
    rmSetDcListObj(o_.get(), nullptr);
    // The list was detached on the line before, so deleting it leaves no pointer in the restore
    // object. list_ then takes the new one, which TearDown releases.
    delete_dcListObj(list_);
    list_ = new_dcListObj();
    ASSERT_NE(list_, nullptr);
    rmSetDcListObj(o_.get(), list_);
    s_->restart = r.restart;
    s_->copyFlag = r.copy;
    dateSetMinusInfinite(&s_->restartPosDate);
    // A position date other than minus infinity is what makes the request join an offered stream.
    // The value itself doesn't matter here.
    if (r.joins) s_->restartPosDate.year[1] = 0x7D;
    sess_.sent.clear();
    sess_.script = {nvEndNqr(0)};
    // The list as the stream starts (the end of the request clears it).
    std::string given;
    int givenSet = -1;
    // The list's state is caught at the wait-for-files notice, after the request has set it up and
    // before the end of the request clears it. The value -1 in givenSet would mean that the notice
    // never came.
    seen_.onNotice = [&](int kind) {
      if (kind != NQR_MSG_WAIT_FILES) return;
      givenSet = list_->reconDirSet;
      given = list_->reconDir ? list_->reconDir : "";
    };
    EXPECT_EQ(nqrNoQryRestore(o_.get(), s_.get()), 0);
    seen_.onNotice = nullptr;
    if (r.joins) {
      EXPECT_EQ(list_->reconDirKind, 0);
      EXPECT_EQ(givenSet, 0);
      EXPECT_STREQ(path, "");
      continue;
    }
    EXPECT_EQ(list_->reconDirKind, 2);
    EXPECT_EQ(list_->restart, r.restart);
    ASSERT_FALSE(sess_.sent.empty());
    // The request is turned into a string with its full length, zero bytes included, so that find
    // can search all of it.
    const std::string request(sess_.sent[0].begin(), sess_.sent[0].end());
    if (r.copy) {
      EXPECT_STREQ(path, "") << "no private directory named";
      EXPECT_EQ(request.find("/~kvttemp/"), std::string::npos) << "no private directory for a copy";
      continue;
    }
    const std::string dir = path;
    if (r.restart) {
      EXPECT_EQ(dir, r.kept) << "the earlier try's directory";
    }
    EXPECT_EQ(dir.rfind("/~kvttemp/", 0), 0u) << dir;
    // The name is /~kvttemp/ with 10 characters, 16 characters of its own and the letter N, 27 in
    // all.
    EXPECT_EQ(dir.size(), 27u) << dir;
    EXPECT_EQ(dir.back(), 'N');
    EXPECT_EQ(givenSet, 1);
    EXPECT_EQ(given, dir);
    // The terminating zero is part of the search, so a longer name that merely begins with this
    // one would not match.
    EXPECT_NE(request.find(dir + std::string(1, '\0')), std::string::npos) << "sent in the options information";
  }
  // The path buffer is a local of the test and is taken back from the restore object before it
  // goes.
  rmSetDcSubPath(o_.get(), nullptr);
}

// ---- Unicode file-space names ----

namespace {

// Big-endian 16-bit units of an ASCII text.
std::string nvUcs(const std::string& text) {
  // Each character becomes a zero byte and the character itself, so /fs turns into the six bytes
  // 00 2F 00 66 00 73. This holds for ASCII only.
  std::string out;
  for (char c : text) {
    out += '\0';
    out += c;
  }
  return out;
}

struct NvUcsRow {
  const char* name;
  // The field is given as raw bytes, since a row may send 16-bit units, plain bytes or a
  // deliberately broken length.
  std::string fsField;
  uint8_t version;
  uint16_t codeSet;
  uint8_t objType;
  bool systemMode;
  int rc;
  const char* restoredFs;  // null: nothing restored
  int failCode, failCount;
};

class NvUcs : public NvStream, public ::testing::WithParamInterface<NvUcsRow> {};

TEST_P(NvUcs, TheFileSpaceName) {
  const NvUcsRow& r = GetParam();
  sess_.proxy = r.systemMode;
  // The header is built with the raw bytes as its file space, and the version and the code set, at
  // 12 and 118, are then overwritten. These two together decide how the bytes are read.
  Bytes h = nvOin(r.fsField, "EXT4", r.objType, "x", 1);
  h[12] = r.version;
  SetTwo(h.data() + 118, r.codeSet);
  std::deque<Bytes> verbs;
  for (Bytes& b : nvWhole(std::move(h), 1)) verbs.push_back(std::move(b));
  verbs.push_back(nvEndNqr(0));
  EXPECT_EQ(run(std::move(verbs)), r.rc);
  if (r.restoredFs) {
    // The name comes from the restored notice and not from the disk, because the destination path
    // does not contain the source file space.
    EXPECT_EQ(seen_.restoredFs, std::vector<std::string>{r.restoredFs});
    EXPECT_EQ(testReadFile(out("/r/v/x")), "hello");
  } else {
    EXPECT_TRUE(seen_.restoredFs.empty());
    EXPECT_FALSE(there("/r/v/x"));
  }
  EXPECT_EQ(seen_.count(RESTCB_FAILED, r.failCode), r.failCount);
}

// The name is converted only when the version is at least 2 and the code set is 0x7000; the second
// and third rows break one condition each and keep the bytes. A zero unit inside the name fails
// the object with 109 instead of cutting the name to /f. Seven bytes can't be whole 16-bit units,
// and that ends the stream with 136.
INSTANTIATE_TEST_SUITE_P(
    Rows, NvUcs,
    ::testing::Values(
        NvUcsRow{"UnicodeFromVersion2", nvUcs("/fs"), 2, 0x7000, 1, false, 0, "/fs", 109, 0},
        NvUcsRow{"Version1KeepsTheBytes", "/fs", 1, 0x7000, 1, false, 0, "/fs", 109, 0},
        NvUcsRow{"AnotherCodeSetKeepsTheBytes", "/fs", 3, 0, 1, false, 0, "/fs", 109, 0},
        NvUcsRow{"AUnicodeSystemObjectSpaceIsKnown", nvUcs("SYSTEM OBJECT"), 2, 0x7000, 8, true, 0, nullptr, 5751, 1},
        NvUcsRow{"AZeroUnitInsideIsRefused", nvUcs("/f") + std::string(2, '\0') + nvUcs("s"), 2, 0x7000, 1, false, 0,
                 nullptr, 109, 1},
        NvUcsRow{"AnOddLengthIs136", nvUcs("/fs") + "s", 2, 0x7000, 1, false, 136, nullptr, 109, 0}),
    [](const ::testing::TestParamInfo<NvUcsRow>& i) { return std::string(i.param.name); });

}  // namespace
