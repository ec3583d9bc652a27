// The preferences exchange's verbs against hand-built bytes: the document going out in
// acknowledged chunks, and the chunks of a changed document coming in within their bounds.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/opt/opterr.h"
#include "common/ut/base/rc.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/dipref.h"
#include "diagent/common/options/optcommon.h"
#include "diagent/common/options/optgui.h"
#include "diagent/dicu/dicuframe.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"
#include "tests/diagent/common/options/optfiles_fixture.h"

namespace preftest {

using Bytes = std::vector<unsigned char>;

// Drives the preferences code without a network: a scripted session hands out the GUI's verbs from
// a queue and records what the agent sends. The send tests queue one acknowledgement for the
// answer verb and one for each chunk, run prefSendDocument, and compare the recorded verbs with
// bytes built by header and be32. Further tests call the chunk, masking and entity checks
// directly, and run the two handlers on a verb they refuse. The PrefApply tests work on real
// options files and check the return code together with what the files hold afterwards, because an
// error code alone does not tell whether the document was saved.
class FakeGui : public Sess_o {
 public:
  FakeGui() : buf_(40000, 0) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  unsigned char* sessGetBufferP() override {
    // Zero answers null, a positive count goes down by one a call, and a negative one is left
    // alone. With 1, the first call gets the buffer and the second gets null.
    if (buffersLeft == 0) return nullptr;
    if (buffersLeft > 0) --buffersLeft;
    return buf_.data();
  }
  int sessSendVerb(unsigned char* v) override {
    // The length comes from the verb itself, so a wrong length field shows up as a recorded verb
    // of the wrong size.
    sent.emplace_back(v, v + diVerbLength(v));
    if (v == buf_.data()) ++sentFromSessionBuffer;
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** v) override {
    // An empty queue plays the lost connection; ALostGuiEndsTheExchangeWithItsCode expects this
    // same number back from the sender.
    if (incoming.empty()) return -50;
    const Bytes& b = incoming.front();
    // A queued verb must fit the 40000 bytes of buf_. Each receive overwrites the verb before it.
    std::memcpy(buf_.data(), b.data(), b.size());
    incoming.pop_front();
    *v = buf_.data();
    return 0;
  }
  std::vector<Bytes> sent;
  std::deque<Bytes> incoming;
  int buffersLeft = -1;  // buffers handed out before the session has none; -1: no end
  int sentFromSessionBuffer = 0;  // verbs sent from the buffer that receives the GUI's

 private:
  Bytes buf_;
};

// Most significant byte first: 32751 becomes 00 00 7F EF.
Bytes be32(uint32_t v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v)};
}

// The extended header written out by hand.
Bytes header(uint32_t code, uint32_t length) {
  // The length counts the whole verb, these 12 bytes included, and nothing is padded here: the
  // caller appends the rest. ackChunk passes 16 for the header and a 4-byte count.
  Bytes b = {0x00, 0x00, 0x08, 0xA5};
  for (unsigned char c : be32(code)) b.push_back(c);
  for (unsigned char c : be32(length)) b.push_back(c);
  return b;
}

// The GUI's diPrefChunk of a get exchange: the count it took in since its last one.
Bytes ackChunk(uint32_t count) {
  Bytes b = header(0x1D400, 16);
  for (unsigned char c : be32(count)) b.push_back(c);
  return b;
}

// A repeating alphabet makes a chunk cut at the wrong offset visible: the byte at 100 is 'w', the
// one at 32751 is 'r'. Only a shift by a multiple of 26 would look the same.
std::string documentOf(size_t n) {
  std::string s(n, 'x');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// The limit follows from the verb size: 12 header bytes, 4 for the count, 32751 of text and a
// closing zero make 32768.
TEST(PrefExchange, ADocumentOfTheChunkLimitGoesInOneVerbOf32768Bytes) {
  FakeGui gui;
  const std::string doc = documentOf(32751);
  // The first acknowledgement, of 0 bytes, answers the response verb and lets the first chunk go;
  // the second one covers the whole document.
  gui.incoming = {ackChunk(0), ackChunk(32751)};
  ASSERT_EQ(prefSendDocument(&gui, doc), 0);
  ASSERT_EQ(gui.sent.size(), 2u);
  Bytes resp = header(0x18000, 17);
  for (unsigned char c : be32(32751)) resp.push_back(c);
  resp.push_back(0);
  EXPECT_EQ(gui.sent[0], resp);
  Bytes chunk = header(0x1D500, 32768);
  for (unsigned char c : be32(32751)) chunk.push_back(c);
  chunk.insert(chunk.end(), doc.begin(), doc.end());
  chunk.push_back(0);
  EXPECT_EQ(gui.sent[1], chunk);
}

// 32752 bytes leave one over after a full chunk. Its verb is 12 + 4 + 1 + 1 = 18 bytes long, the
// closing zero included.
TEST(PrefExchange, OneByteMoreTakesASecondChunkOfOneByte) {
  FakeGui gui;
  const std::string doc = documentOf(32752);
  gui.incoming = {ackChunk(0), ackChunk(32751), ackChunk(1)};
  ASSERT_EQ(prefSendDocument(&gui, doc), 0);
  ASSERT_EQ(gui.sent.size(), 3u);
  Bytes last = header(0x1D500, 18);
  for (unsigned char c : be32(1)) last.push_back(c);
  last.push_back(static_cast<unsigned char>(doc.back()));
  last.push_back(0);
  EXPECT_EQ(gui.sent[2], last);
}

TEST(PrefExchange, UnacknowledgedBytesComeAgain) {
  FakeGui gui;
  const std::string doc = documentOf(40000);
  // Each count is what was taken since the last acknowledgement, not a running total: 0 + 100 +
  // 32751 + 7149 = 40000.
  gui.incoming = {ackChunk(0), ackChunk(100), ackChunk(32751), ackChunk(40000 - 32851)};
  ASSERT_EQ(prefSendDocument(&gui, doc), 0);
  ASSERT_EQ(gui.sent.size(), 4u);
  // The second chunk starts at the 100 bytes the GUI took, not at the 32,751 sent.
  const Bytes& second = gui.sent[2];
  ASSERT_EQ(second.size(), 32768u);
  // The text starts at offset 16, after the header and the count.
  EXPECT_EQ(std::string(second.begin() + 16, second.begin() + 26), doc.substr(100, 10));
  const Bytes& third = gui.sent[3];
  // 7149 bytes remain after 32851, and the 17 are header, count and closing zero. The comparison
  // below leaves that zero out.
  EXPECT_EQ(third.size(), 40000u - 32851u + 17u);
  EXPECT_EQ(std::string(third.begin() + 16, third.end() - 1), doc.substr(32851));
}

TEST(PrefExchange, ACountPastTheEndGetsNoAnswerAndAnotherVerbEndsTheExchange) {
  FakeGui gui;
  const std::string doc = documentOf(10);
  // The GUI cannot have taken 11 bytes of a document of 10. The last verb has another code than
  // the 0x1D400 of an acknowledgement, for which the sender answers 136.
  gui.incoming = {ackChunk(0), ackChunk(11), header(0x17F00, 12)};
  EXPECT_EQ(prefSendDocument(&gui, doc), 136);
  EXPECT_EQ(gui.sent.size(), 2u);  // the answer and the one chunk, nothing for the count past the end
}

TEST(PrefExchange, ALostGuiEndsTheExchangeWithItsCode) {
  FakeGui gui;
  // The queue runs dry after the first chunk, with bytes of the 50000 still to send.
  gui.incoming = {ackChunk(0)};
  EXPECT_EQ(prefSendDocument(&gui, documentOf(50000)), -50);
}

// Every answer is built in a buffer of its own: the session's buffer holds the GUI's verb.
TEST(PrefExchange, AnswersAreNotBuiltInTheSessionsBuffer) {
  FakeGui gui;
  const std::string doc = documentOf(40000);
  gui.incoming = {ackChunk(0), ackChunk(kPrefChunkMax), ackChunk(40000 - kPrefChunkMax)};
  ASSERT_EQ(prefSendDocument(&gui, doc), 0);
  EXPECT_EQ(gui.sent.size(), 3u);  // the answer and two chunks
  EXPECT_EQ(gui.sentFromSessionBuffer, 0);
}

// Without a verb buffer for the next chunk the exchange ends with 102 before it receives.
TEST(PrefExchange, NoBufferForTheNextChunkEndsTheExchange) {
  FakeGui gui;
  gui.buffersLeft = 0;  // none for the GUI's next verb
  gui.incoming = {ackChunk(0)};
  EXPECT_EQ(prefSendDocument(&gui, documentOf(10)), 102);
  // The answer goes out although the session has no buffer to give, and the acknowledgement still
  // in the queue shows that nothing was received.
  EXPECT_EQ(gui.sent.size(), 1u);
  EXPECT_EQ(gui.incoming.size(), 1u);
}

TEST(PrefExchange, SetChunksMustLieInsideTheirVerbAndTheDocument) {
  auto chunk = [](uint32_t count, size_t bytes) {
    // The data starts at 20: 12 header bytes, 4 of count and 4 that are skipped. The count and the
    // real number of bytes are set apart, so that a verb can claim more than it holds.
    Bytes b = header(0x1D400, static_cast<uint32_t>(20 + bytes));
    for (unsigned char c : be32(count)) b.push_back(c);
    for (int i = 0; i < 4; ++i) b.push_back(0xEE);  // not read
    for (size_t i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>('0' + i % 10));
    return b;
  };
  struct Case {
    const char* what;
    uint32_t count;
    size_t bytes;
    // Bytes of the 10-byte document already filled. From 7, a chunk of 3 just fits, while one of 4
    // would end at 11 and is refused.
    uint32_t already;
    int rc;
  } cases[] = {
      {"inside", 5, 5, 0, 0},
      {"fills the document", 3, 3, 7, 0},
      {"count past the verb", 6, 5, 0, 136},
      {"count past the document", 4, 4, 7, 136},
      {"empty chunk", 0, 0, 3, 0},
  };
  for (const Case& c : cases) {
    std::vector<char> doc(10, '\0');
    uint32_t received = c.already;
    Bytes v = chunk(c.count, c.bytes);
    EXPECT_EQ(prefTakeChunk(v.data(), static_cast<uint32_t>(v.size()), doc, received), c.rc) << c.what;
    // A refused chunk must leave the counter where it was.
    EXPECT_EQ(received, c.rc ? c.already : c.already + c.count) << c.what;
    if (c.rc == 0 && c.count) {
      EXPECT_EQ(doc[c.already], '0') << c.what;
    }
  }
  std::vector<char> doc(10, '\0');
  uint32_t received = 0;
  // The array holds just the 12 header bytes while the length says 16, so the refusal has to come
  // from the length, before the count at offset 12 is read.
  Bytes shortVerb = header(0x1D400, 16);
  EXPECT_EQ(prefTakeChunk(shortVerb.data(), 16, doc, received), 136);
}

// PasswordDir and PasswordAccess begin like the secret Password element, so the element name must
// match as a whole: their values stay readable. The empty VmCPw element has no value to hide.
TEST(PrefExchange, SecretsAreNotTraced) {
  const std::string doc =
      "<AuthPanel>\n    <Password available=\"yes\" type=\"string\">new-secret</Password>\n"
      "    <PasswordDir available=\"yes\" type=\"string\">/pw</PasswordDir>\n"
      "    <PasswordAccess>1</PasswordAccess>\n    <VmCPw>vm-secret</VmCPw>\n    <VmCPw/>\n</AuthPanel>\n";
  const std::string masked = prefMaskSecrets(doc);
  EXPECT_EQ(masked.find("secret"), std::string::npos) << masked;
  EXPECT_NE(masked.find(">/pw<"), std::string::npos);
  EXPECT_NE(masked.find("<PasswordAccess>1<"), std::string::npos);
}

TEST(PrefExchange, DocumentsThatMayDeclareEntitiesAreRefused) {
  struct Case {
    const char* what;
    // The cases with zero bytes give their length, since a string made from the literal alone
    // would end at the first zero. The terminator case counts 10 + 1 + 2 = 13.
    std::string doc;
    // Zero bytes pass at the end but not with text after them. UTF-16 and EBCDIC are refused
    // whatever they declare, as a search for the ASCII bytes of a declaration would not find it
    // there.
    bool refused;
  } cases[] = {
      {"a plain document", "<?xml version='1.0'?>\n<Options><GeneralPanel/></Options>\n", false},
      {"a byte-order mark and blanks first", "\xEF\xBB\xBF \n<Options/>", false},
      {"a terminator after the document", std::string("<Options/>\n\0\0", 13), false},
      {"an external entity",
       "<?xml version='1.0'?>\n<!DOCTYPE Options [<!ENTITY e SYSTEM 'file:///etc/x'>]>\n"
       "<Options><GeneralPanel><NodeName>&e;</NodeName></GeneralPanel></Options>",
       true},
      {"a document type alone", "<!DOCTYPE Options SYSTEM 'x.dtd'><Options/>", true},
      {"an entity declaration alone", "<Options><!ENTITY x 'y'></Options>", true},
      {"a zero byte inside", std::string("<Options>\0<!DOCTYPE</Options>", 29), true},
      {"UTF-16", std::string("<\0O\0/\0>\0", 8), true},
      {"EBCDIC", "\x4C\x6F\xA7\x94", true},
      {"empty", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(prefMayDeclareEntities(c.doc.data(), static_cast<uint32_t>(c.doc.size())), c.refused) << c.what;
}

// An offset at or past the end gives 0. For 100001 of 100000 a plain unsigned subtraction would
// wrap round to a huge remainder and yield a full chunk.
TEST(PrefExchange, ChunkLengthsStopAtTheLimit) {
  EXPECT_EQ(prefChunkLength(100000, 0), 32751u);
  EXPECT_EQ(prefChunkLength(100000, 99999), 1u);
  EXPECT_EQ(prefChunkLength(100000, 100000), 0u);
  EXPECT_EQ(prefChunkLength(100000, 100001), 0u);
}

// Entry lines go to the entry class, exit lines to the exit class, also on a refused verb.
TEST(PrefExchange, HandlersTraceEntryAndExitInTheirOwnClasses) {
  struct Case {
    const char* classes;
    bool entry, exit;
  } cases[] = {{"enter", true, false}, {"exit", false, true}, {"enter exit", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classes);
    TestTraceFile trace(c.classes);
    ASSERT_TRUE(trace.ok());
    FakeGui gui;  // its buffer holds no preferences verb
    EXPECT_EQ(diGetPreferences(nullptr, &gui, nullptr), 136);
    EXPECT_EQ(diSetPreferences(nullptr, &gui, nullptr), 136);
    const std::string t = trace.text();
    for (const char* line : {"=========> Entering diGetPreferences()\n", "=========> Entering diSetPreferences()\n"})
      EXPECT_EQ(t.find(line) != std::string::npos, c.entry) << line << t;
    // The texts are compared byte for byte, so the spelling in each has to stay the same as in its
    // handler.
    for (const char* line : {"<========= Exeting diGetPreferences()\n", "<========= Exiting diSetPreferences()\n"})
      EXPECT_EQ(t.find(line) != std::string::npos, c.exit) << line << t;
  }
}

// Received documents applied to a system and a user options file ending their lines in
// CR LF.
class PrefApply : public OptionFilesTest {
 protected:
  // The CR LF ends and the indents are part of the expected text: the tests compare whole files,
  // so a rewrite that normalised either would fail.
  static constexpr const char* kSys = "SERVERNAME STANDIN\r\n   NODENAME N1\r\n   PASSWORDACCESS GENERATE\r\n";
  static constexpr const char* kUser = "SERVERNAME STANDIN\r\nSUBDIR yes\r\n";
  PrefApply() : OptionFilesTest(kSys, kUser) {}

  int apply(const std::string& doc) {
    std::string parsed;
    std::vector<std::string> refusals;
    return prefApplyDocument(
        &store, doc.data(), static_cast<uint32_t>(doc.size()),
        [this] {
          // Counted to tell a document that was saved from one that was not, which the return code
          // alone cannot do.
          ++confirms;
          return 0;
        },
        &parsed, &refusals);
  }
  // The node name the options files give now, or "(unreadable)".
  std::string nodeNameRead() {
    std::unique_ptr<optError, void (*)(optError*)> err(new_optError(), delete_optError);
    optionCommonClass common(1, &store, 0);
    optCommonGuiData* record = common.getCommonGuiData(err.get());
    // A failed read gives a text no test expects, so the check fails with a readable message
    // instead of using a null record.
    if (!record) return "(unreadable)";
    // Copied into a string before the record that owns the name is freed.
    std::string name = record->nodeName;
    optGuiDataFree(record);
    return name;
  }

  int confirms = 0;
};

TEST_F(PrefApply, AnIncludeExcludeEntryThatIsNoStatementChangesNeitherFile) {
  // "EXCLQDE /tmp/*", beside a changed node name.
  const std::string doc =
      "<?xml version=\"1.0\"?><Options><GeneralPanel><NodeName available=\"yes\">N</NodeName></GeneralPanel>"
      "<InclExclPanel><InclExclInList available=\"yes\"><ListEntry encoding=\"baSe64\">RVhDTFFERSAvdG1wLyo="
      "</ListEntry></InclExclInList></InclExclPanel></Options>";
  // The node name in the same document would be acceptable by itself; the bad entry holds back the
  // whole document, and the confirm callback is not reached.
  EXPECT_EQ(apply(doc), RC_WRITE_FAILED);
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(testReadFile(sys()), kSys);
  EXPECT_EQ(testReadFile(user()), kUser);
  EXPECT_EQ(nodeNameRead(), "N1");
}

TEST_F(PrefApply, ASystemFileThatCannotBeWrittenPutsTheUserFileBack) {
  // The user file fits under the process's file size limit, the system file does not.
  const std::string sysText = std::string(kSys) + "* " + std::string(3000, 'x') + "\r\n";
  ASSERT_TRUE(testWriteFile(sys(), sysText));
  const std::string doc = "<Options><GeneralPanel><NodeName available=\"yes\">N</NodeName></GeneralPanel></Options>";
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  // Only the soft limit is lowered; the hard one stays, so the process may raise the limit again
  // without privileges.
  rlimit small = was;
  small.rlim_cur = 1024;
  // By default SIGXFSZ ends the process. Ignored, it lets the write past 1024 bytes fail with an
  // error that the code under test can handle, so this must come before the limit is set.
  auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int rc = apply(doc);
  // Limit and signal are put back before the checks, so that neither affects what the test program
  // writes from here on.
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(rc, RC_WRITE_FAILED);
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(testReadFile(sys()), sysText);
  // The 32 bytes of the user file are well under the limit, so its old text can be written back
  // while the limit still holds.
  EXPECT_EQ(testReadFile(user()), kUser);
}

TEST_F(PrefApply, ASavedDocumentStaysSavedWhenItCannotBeWrittenOutAfterwards) {
  // A processing instruction of bytes that are not UTF-8: read, but not written out again.
  const std::string doc =
      "<?xvl r\xDE\xAD\xDE\xADon=\"1.0\"?><Options><GeneralPanel><NodeName available=\"yes\">N</NodeName>"
      "</GeneralPanel></Options>";
  // The error concerns the writing out that follows the save. It does not undo the save: the
  // callback ran once and the new node name is in the file.
  EXPECT_EQ(apply(doc), RC_PROTOCOL);
  EXPECT_EQ(confirms, 1);
  // Only the value changes; the indent, the other lines and the CR LF ends stay as they were.
  EXPECT_EQ(testReadFile(sys()), "SERVERNAME STANDIN\r\n   NODENAME N\r\n   PASSWORDACCESS GENERATE\r\n");
  EXPECT_EQ(nodeNameRead(), "N");
}

}  // namespace preftest
