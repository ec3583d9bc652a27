// The BER codec, the filter encoder, controls and URLs against hand-built vectors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/ldap/libraries/libiconv/ldap_iconv.h"
#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

// While an element is being written, ber_ptr is the write position, so the encoding made so far
// runs from ber_buf up to it.
std::string Bytes(const BerElement* ber) { return std::string((const char*)ber->ber_buf, ber->ber_ptr - ber->ber_buf); }

// A received element over the given bytes (content only, as read from a connection).
struct Reader {
  // The element borrows the storage of data, with ber_ptr on the first byte and ber_end one past
  // the last. The string must therefore not change while the element is in use.
  explicit Reader(const std::string& hex) : data(Unhex(hex)) {
    ber = fber_alloc_size(0);
    ber->ber_buf = ber->ber_ptr = (unsigned char*)data.data();
    ber->ber_end = ber->ber_buf + data.size();
  }
  // The bytes belong to the string, so the destructor releases the element alone with free.
  ~Reader() { free(ber); }
  std::string data;
  BerElement* ber;
};

// Each row runs one format string and compares the whole encoding. Sequences and sets are expected
// with a fixed five-byte length, 84 and four bytes, even when short: "{i}" with 5 gives 30 84
// 00000003 and then 02 01 05.
TEST(BerEncoder, LettersWriteTheTablesBytes) {
  struct Case {
    const char* name;
    std::string (*make)();
    const char* hex;
  } cases[] = {
      {"sequence of one integer",
       [] {
         BerElement* b = fber_alloc();
         fber_printf(b, "{i}", 5);
         std::string s = Bytes(b);
         fber_free(b);
         return s;
       },
       "30840000000302 0105"},
      {"integers",
       [] {
         BerElement* b = fber_alloc();
         // The expected integers are not in their shortest form: 127 takes one content byte, while
         // 128 and -1 take four, 00000080 and FFFFFFFF.
         fber_printf(b, "iii", 128, -1, 127);
         std::string s = Bytes(b);
         fber_free(b);
         return s;
       },
       "020400000080 0204FFFFFFFF 02017F"},
      {"boolean, enumerated, null",
       [] {
         BerElement* b = fber_alloc();
         // A boolean is written as FF or 00, so the argument 2 comes out as 01 01 FF and not as
         // its own value.
         fber_printf(b, "bben", 2, 0, 3);
         std::string s = Bytes(b);
         fber_free(b);
         return s;
       },
       "0101FF 010100 0A0103 0500"},
      {"tag for the next item only",
       [] {
         BerElement* b = fber_alloc();
         // The tag A0 replaces the sequence's 30, and the string after it is back to 04. A
         // variadic call does not convert its arguments to a parameter type, so the cast fixes the
         // tag's width.
         fber_printf(b, "t{}s", (uint64_t)0xA0, "x");
         std::string s = Bytes(b);
         fber_free(b);
         return s;
       },
       "A08400000000 040178"},
      {"bit string",
       [] {
         BerElement* b = fber_alloc();
         // The length is given in bits: 10 bits fill two bytes and leave 16 - 10 = 6 unused, so
         // the content is the count 06 and then A0 80, three bytes in all.
         fber_printf(b, "B", "\xA0\x80", 10);
         std::string s = Bytes(b);
         fber_free(b);
         return s;
       },
       "030306A080"},
      {"strings and values",
       [] {
         BerElement* b = fber_alloc();
         const char* v[] = {"a", "bc", nullptr};
         // A berval carries its own length, so a value made of one zero byte survives as 04 01 00.
         // The plain strings of v end at their terminator instead.
         berval x{1, (char*)"\0"};
         berval* V[] = {&x, nullptr};
         fber_printf(b, "[v][V]o", v, V, "\x01\x02", 2);
         std::string s = Bytes(b);
         fber_free(b);
         return s;
       },
       "318400000007 040161 04026263 318400000003 040100 04020102"},
      {"empty arrays write nothing",
       [] {
         BerElement* b = fber_alloc();
         const char* v[] = {nullptr};
         // An array that holds just its terminator and a null array pointer both succeed and leave
         // an empty sequence.
         fber_printf(b, "{v}{V}", v, (berval**)nullptr);
         std::string s = Bytes(b);
         fber_free(b);
         return s;
       },
       "308400000000 308400000000"},
      {"long content uses 0x84",
       [] {
         BerElement* b = fber_alloc();
         std::string v(200, 'q');
         fber_printf(b, "o", v.data(), (int)v.size());
         // The first eight bytes are the tag, the five length bytes and two bytes of content. The
         // size 200 is C8, too large for a one-byte length, which ends at 127.
         std::string s = Bytes(b).substr(0, 8);
         fber_free(b);
         return s;
       },
       "0484000000C87171"},
  };
  // The expected text also passes through Unhex and Hex, so the spaces in the table just group the
  // bytes and cannot cause a mismatch.
  for (const Case& c : cases) EXPECT_EQ(Hex(c.make()), Hex(Unhex(c.hex))) << c.name;
}

// Pins the nesting limit at 100 open sequences: the next opening returns -1. Closing with none
// open and an unknown letter are refused with -1 as well.
TEST(BerEncoder, SequencesNestToAHundredAndClosingNeedsOneOpen) {
  BerElement* b = fber_alloc();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(fber_printf(b, "{"), 0) << i;
  EXPECT_EQ(fber_printf(b, "{"), -1);
  fber_free(b);
  b = fber_alloc();
  EXPECT_EQ(fber_printf(b, "}"), -1);
  EXPECT_EQ(fber_printf(b, "q"), -1);
  fber_free(b);
}

// Starts from a size of 8 so that the content must outgrow it. Both headers take 6 bytes, so the
// inner length is 20000 (4E20) and the outer one is 20000 + 6 = 20006 (4E26).
TEST(BerEncoder, AnElementGrowsPastItsInlineBuffer) {
  BerElement* b = fber_alloc_size(8);
  std::string big(20000, 'x');
  ASSERT_EQ(fber_printf(b, "{o}", big.data(), (int)big.size()), 0);
  std::string out = Bytes(b);
  EXPECT_EQ(out.size(), 6 + 6 + big.size());
  EXPECT_EQ(Hex(out.substr(0, 12)), "308400004E26048400004E20");
  fber_free(b);
}

// On success fber_scanf returns the tag of the last item read: 2, 1 or 10 here. Values are
// sign-extended, so FF00 reads as -256 and a boolean FF as -1, and an integer without content
// reads as 0. The refused rows include the tag 1F, a length byte that is missing and a header
// announcing nine length bytes.
TEST(BerDecoder, IntegersBooleansAndTheirLimits) {
  struct Case {
    const char* hex;
    const char* fmt;
    long rc;
    int value;
  } cases[] = {
      {"0202FF00", "i", 2, -256},  {"020180", "i", 2, -128},  {"020100", "i", 2, 0},
      {"0200", "i", 2, 0},         {"0101FF", "b", 1, -1},    {"0A0102", "e", 10, 2},
      {"020900000000000000000", "i", -1, 0}, {"1F0100", "i", -1, 0}, {"0281", "i", -1, 0},
      {"02890000000000000000000000", "i", -1, 0},
  };
  for (const Case& c : cases) {
    Reader r(c.hex);
    int v = 0;
    EXPECT_EQ(fber_scanf(r.ber, c.fmt, &v), c.rc) << c.hex;
    // The value is compared only after a successful read, so what a refused read leaves in v is
    // not part of the contract tested here.
    if (c.rc != -1) {
      EXPECT_EQ(v, c.value) << c.hex;
    }
  }
}

TEST(BerDecoder, SetsOfValues) {
  {
    Reader r("3100");
    // Starting from a pointer that is not null proves that the scan itself stores the null for an
    // empty set.
    berval** v = (berval**)1;
    EXPECT_NE(fber_scanf(r.ber, "[V]", &v), -1);
    EXPECT_EQ(v, nullptr);
  }
  {
    Reader r("318400000006 040141 040142");
    berval** v = nullptr;
    EXPECT_NE(fber_scanf(r.ber, "[V]", &v), -1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v[0]->bv_val, v[0]->bv_len), "A");
    EXPECT_EQ(std::string(v[1]->bv_val, v[1]->bv_len), "B");
    EXPECT_EQ(v[2], nullptr);
    ldap_value_free_len(v);
  }
  {
    // a value that runs past the end: the array ends there and the letter fails
    Reader r("3105 040141 0405");
    // The set holds five bytes: 04 01 41 uses three, and the remaining 04 05 promises five bytes
    // that are not there.
    char** v = nullptr;
    EXPECT_EQ(fber_scanf(r.ber, "[v]", &v), -1);
    // Although the call failed, the array built so far is handed over, closed with a null pointer,
    // and the caller has to free it.
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v[0], "A");
    EXPECT_EQ(v[1], nullptr);
    ldap_value_free(v);
  }
}

TEST(BerDecoder, StringsFitTheirBuffer) {
  {
    Reader r("04054142434445");
    char buf[8];
    // size goes in as the capacity of buf and must leave room for the terminating zero: five
    // characters do not fit in 5 but fit in 6, and size then comes back as 5, without the
    // terminator.
    unsigned long size = 5;
    EXPECT_EQ(fber_scanf(r.ber, "s", buf, &size), -1);
  }
  {
    Reader r("04054142434445");
    char buf[8];
    unsigned long size = 6;
    EXPECT_EQ(fber_scanf(r.ber, "s", buf, &size), 4);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(buf, "ABCDE");
  }
  {
    Reader r("0403414243 0402");
    char* a = nullptr;
    char* b = nullptr;
    // The second string announces two bytes and has none. The first was already allocated, so the
    // caller must free it although the scan returns -1.
    EXPECT_EQ(fber_scanf(r.ber, "aa", &a, &b), -1);
    EXPECT_STREQ(a, "ABC");
    EXPECT_EQ(b, nullptr);
    free(a);
  }
  {
    Reader r("30 05 02 01 07 04 00");
    int t = 0, n = 0;
    unsigned long len = 0;
    char* s = nullptr;
    // The letters t and l look at the header without consuming it, since the brace after them
    // still opens the same sequence. The result 4 is the tag of the last item, and an empty string
    // arrives as "" and not as null.
    EXPECT_EQ(fber_scanf(r.ber, "tl{ia}", &t, &len, &n, &s), 4);
    EXPECT_EQ(t, 0x30);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(s, "");
    free(s);
  }
  {
    Reader r("04 02 41");
    // Skipping accepts a length that runs past the end: two bytes are announced and one is
    // present, yet the tag 4 comes back.
    EXPECT_EQ(fber_scanf(r.ber, "x"), 4);
    int t;
    EXPECT_EQ(fber_scanf(r.ber, "t", &t), -1);  // nothing left after a length beyond the end
  }
  {
    Reader r("0400");
    EXPECT_EQ(fber_scanf(r.ber, "q"), -1);
  }
}

// A socket pair: the test writes, the element reads.
struct Pipe {
  // The element's end, fd[0], is made non-blocking, so that a read without data or a write into a
  // full buffer returns at once. The mode belongs to the open socket, so setting it through tmp
  // also holds for sb, which uses the same descriptor.
  Pipe() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fd);
    sb.sb_sd = fd[0];
    Sockbuf tmp{fd[0], nullptr};
    set_socket_nb(&tmp);
  }
  // A test that closes the writing end itself sets fd[1] to -1, which keeps the descriptor from
  // being closed twice.
  ~Pipe() {
    close(fd[0]);
    if (fd[1] >= 0) close(fd[1]);
  }
  // A failed ASSERT leaves only this function, so the calling test records the failure and goes
  // on.
  void Put(const std::string& bytes) { ASSERT_EQ(write(fd[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  int fd[2];
  Sockbuf sb{};
};

// The thirteen bytes arrive one by one, so the read stops in each part of the header and of the
// content. The element and state have to be passed unchanged from call to call, as they hold the
// progress made so far.
TEST(BerReading, AnElementArrivingOneByteAtATimeIsTheSameAsWhole) {
  std::string msg = Unhex("30 84 00 00 00 07 02 01 05 61 02 0A 00");
  Pipe p;
  BerElement* b = fber_alloc_size(0);
  long state = 0;
  for (size_t i = 0; i < msg.size(); ++i) {
    // Asking before the next byte is sent must give 11, the would-block code, which is how a
    // caller tells waiting from the failure -1.
    EXPECT_EQ(fber_get_next_nb(&p.sb, b, &state), 11) << i;
    p.Put(msg.substr(i, 1));
  }
  EXPECT_EQ(fber_get_next_nb(&p.sb, b, &state), 0x30);
  EXPECT_EQ(state, 0);
  // The header has been taken off: ber_ptr stands on the first of the seven content bytes, and the
  // outer tag is known only from the return value.
  EXPECT_EQ(Hex(std::string((char*)b->ber_ptr, b->ber_end - b->ber_ptr)), "020105" "61020A00");
  EXPECT_EQ(b->ber_end[0], 0);  // a zero byte follows the content
  fber_free(b);
}

TEST(BerReading, HeadersThatAreRefused) {
  struct Case {
    const char* name;
    const char* hex;
  } cases[] = {
      {"multi-byte tag 1F", "1F0100"}, {"multi-byte tag 3F", "3F0100"}, {"multi-byte tag 7F", "7F0100"},
      {"indefinite length", "3080"},   {"nine length bytes", "3089"},   {"length 7FFFFFFF", "30847FFFFFFF"},
      {"content length 0", "3000"},   {"end of stream in content", "3005 0201"},
      {"tag 11, the would-block code", "0B0102 3003020105"},
  };
  for (const Case& c : cases) {
    Pipe p;
    p.Put(Unhex(c.hex));
    // With the writing end closed, a read that wants more bytes meets the end of the stream and
    // not a would-block. Bytes already sent can still be read. A message whose own tag is 0B, or
    // 11, is refused too, as its tag would look like the would-block code.
    close(p.fd[1]);
    p.fd[1] = -1;
    BerElement* b = fber_alloc_size(0);
    long state = 0;
    EXPECT_EQ(fber_get_next_nb(&p.sb, b, &state), -1) << c.name;
    fber_free(b);
  }
}

TEST(BerReading, ContentLengthsUpTo0x7FFFFFFEAreTaken) {
  // 0x7FFFFFFF is refused before any allocation; 0x7FFFFFFE is taken when memory allows
  // and the element then waits for its content.
  Pipe refused;
  refused.Put(Unhex("30847FFFFFFF"));
  BerElement* b = fber_alloc_size(0);
  long state = 0;
  EXPECT_EQ(fber_get_next_nb(&refused.sb, b, &state), -1);
  EXPECT_EQ(b->ber_heap, nullptr);
  fber_free(b);
  Pipe taken;
  taken.Put(Unhex("30847FFFFFFE"));
  b = fber_alloc_size(0);
  state = 0;
  long rc = fber_get_next_nb(&taken.sb, b, &state);
  // The length is stored before the memory is obtained, so this holds on both branches below.
  EXPECT_EQ(b->ber_len, 0x7FFFFFFEu);
  if (b->ber_heap)
    EXPECT_EQ(rc, 11);  // the content is yet to come
  else
    EXPECT_EQ(rc, -1);  // no memory for it here
  fber_free(b);
}

TEST(BerWriting, AFlushIsResumedWhereItStopped) {
  Pipe p;
  // The small send buffer cannot take the whole message of 6 + 6 + 200000 = 200012 bytes, so the
  // first flush has to stop early with -11.
  int small = 4096;
  setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  BerElement* b = fber_alloc();
  std::string big(200000, 'z');
  ASSERT_EQ(fber_printf(b, "{o}", big.data(), (int)big.size()), 0);
  // The size is taken before the first flush and tells the loop when to stop. Reading on after the
  // last byte would block, since fd[1] is a blocking socket.
  size_t total = b->ber_ptr - b->ber_buf;
  EXPECT_EQ(fber_flush_nb(&p.sb, b), -11);
  std::string got;
  char buf[65536];
  while (got.size() < total) {
    ssize_t n = read(p.fd[1], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, n);
    // The read above made room, so the flush can send more from where it stopped. It returns -11
    // while bytes remain and 0 when they are gone, also when called again after that.
    int rc = fber_flush_nb(&p.sb, b);
    ASSERT_TRUE(rc == 0 || rc == -11);
  }
  // The element still holds its bytes after they are sent, so they can be compared with what
  // arrived. A repeated or lost piece at a resume would show here.
  EXPECT_EQ(got, std::string((char*)b->ber_buf, total));
  fber_free(b);
}

TEST(BerTrace, AReFlushTracesItsSuffixAndDumpsOnlyTheBytesItSends) {
  char tmpl[] = "/tmp/ntxlt.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ldap_debug_reset_for_tests();
  // The two variables are set between the reset and ldap_debug_init, so they are in place when
  // tracing is set up.
  setenv("LDAP_DEBUG_FILE", (dir + "/t").c_str(), 1);
  setenv("LDAP_DEBUG", "16", 1);
  ldap_debug_init();
  Pipe p;
  int small = 4096;
  setsockopt(p.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  BerElement* b = fber_alloc();
  std::string body(20000, 'z');
  ASSERT_EQ(fber_printf(b, "{o}", body.data(), (int)body.size()), 0);
  long total = b->ber_ptr - b->ber_buf;
  ASSERT_EQ(fber_flush_nb(&p.sb, b), -11);
  // ber_flushptr marks how far the first flush got, so this is the unsent part. The two checks
  // below make sure the flush stopped in the middle, without which the second trace line would
  // prove nothing.
  long rest = b->ber_ptr - b->ber_flushptr;
  ASSERT_GT(rest, 0);
  ASSERT_LT(rest, total);
  std::string got;
  char buf[65536];
  // Reads just the total - rest bytes already sent. That makes room for the second flush without
  // waiting for bytes nobody has written yet.
  while ((long)got.size() < total - rest) {
    ssize_t n = read(p.fd[1], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, n);
  }
  int rc = fber_flush_nb(&p.sb, b);
  // The second flush may finish or stop again. Its trace line gives the bytes left when it began,
  // so both results suit the checks below.
  ASSERT_TRUE(rc == 0 || rc == -11);
  fber_free(b);
  ldap_debug_reset_for_tests();
  unsetenv("LDAP_DEBUG_FILE");
  unsetenv("LDAP_DEBUG");
  std::string text = Shell("cat " + dir + "/t");
  char first[64], again[96], len_total[32], len_rest[32];
  // The newline right after the descriptor keeps this text from matching the line of the second
  // flush, which goes on with "(re-flush)".
  snprintf(first, sizeof first, "fber_flush_nb: %ld bytes to sd=%d\n", total, p.fd[0]);
  snprintf(again, sizeof again, "fber_flush_nb: %ld bytes to sd=%d (re-flush)\n", rest, p.fd[0]);
  // The dump heading shows the low 16 bits in four digits: the total of 20012 bytes appears as
  // 4E2C.
  snprintf(len_total, sizeof len_total, "Length = %04lX", total & 0xFFFF);
  snprintf(len_rest, sizeof len_rest, "Length = %04lX", rest & 0xFFFF);
  size_t at = text.find(first);
  ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
  // Searching from the first line onwards also checks the order. The full length must then appear
  // between the two lines, and the shorter one after the second.
  size_t at2 = text.find(again, at);
  ASSERT_NE(at2, std::string::npos);
  EXPECT_NE(text.substr(at, at2 - at).find(len_total), std::string::npos);
  EXPECT_NE(text.find(len_rest, at2), std::string::npos);
  Shell("rm -rf " + dir);
}

TEST(BerTrace, ADumpMasksPasswords) {
  char tmpl[] = "/tmp/ntxlt.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ldap_debug_reset_for_tests();
  setenv("LDAP_DEBUG_FILE", (dir + "/t").c_str(), 1);
  setenv("LDAP_DEBUG", "16", 1);
  ldap_debug_init();
  BerElement* b = fber_alloc();
  const char* pw[] = {"SECRETPW", nullptr};
  // A modify request, tag 66, that replaces userPassword. The password sits in the set of values,
  // so the dump has to connect it with the attribute name written before it.
  fber_printf(b, "{it{s{{e{s[v]}}}}}", 3, (uint64_t)0x66, "cn=x", 2, "userPassword", pw);
  fber_dump(b, 0);
  BerElement* bind = fber_alloc();
  // A bind request, tag 60: the version 3, the name, and then the password under the context tag
  // 80 of simple authentication. No attribute name announces this one.
  fber_printf(bind, "{it{ists}}", 1, (uint64_t)0x60, 3, "cn=x", (uint64_t)0x80, "BINDPASS");
  fber_dump(bind, 0);
  fber_free(b);
  fber_free(bind);
  ldap_debug_reset_for_tests();
  unsetenv("LDAP_DEBUG_FILE");
  unsetenv("LDAP_DEBUG");
  std::string text = Shell("cat " + dir + "/t");
  EXPECT_EQ(text.find("SECRETPW"), std::string::npos);
  EXPECT_EQ(text.find("BINDPASS"), std::string::npos);
  // Eight x are as many as the characters of either password. Finding them, and the dump heading
  // below, shows that the dump was really written and that the passwords are not just absent.
  EXPECT_NE(text.find("xxxxxxxx"), std::string::npos);
  EXPECT_NE(text.find("fber_dump: buf="), std::string::npos);
  Shell("rm -rf " + dir);
}

// The character columns of the trace's hex dump rows, joined: a value cut by a row's end reads whole.
std::string DumpedCharacters(const std::string& trace) {
  std::string out;
  size_t at = 0;
  while (at < trace.size()) {
    size_t eol = trace.find('\n', at);
    if (eol == std::string::npos) eol = trace.size();
    std::string row = trace.substr(at, eol - at);
    at = eol + 1;
    size_t bar = row.find('|');
    // A dump row has bars at offsets 0, 5 and 41 from its first bar, and its sixteen characters
    // start at offset 42. A line that is too short or has no bars in these places is passed over.
    if (bar == std::string::npos || row.size() < bar + 59 || row[bar + 5] != '|' || row[bar + 41] != '|') continue;
    if (!isxdigit((unsigned char)row[bar + 1])) continue;  // the heading row
    std::string chars = row.substr(bar + 42, 16);
    // Trailing blanks are dropped as padding. For a row of blanks find_last_not_of returns npos,
    // and npos + 1 wraps to 0, so nothing is added.
    out += chars.substr(0, chars.find_last_not_of(' ') + 1);
  }
  return out;
}

TEST(BerTrace, ADumpMasksAssertionsSubstringsAndNamesWithOptions) {
  char tmpl[] = "/tmp/ntxlt.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ldap_debug_reset_for_tests();
  setenv("LDAP_DEBUG_FILE", (dir + "/t").c_str(), 1);
  setenv("LDAP_DEBUG", "16", 1);
  ldap_debug_init();
  BerElement* cmp = fber_alloc();  // a compare request
  // The attribute name is written with a capital U, so the masking has to ignore case to cover the
  // value compared.
  ASSERT_EQ(fber_printf(cmp, "{it{s{ss}}}", 4, (uint64_t)0x6E, "cn=x", "UserPassword", "CMPSECRET"), 0);
  fber_dump(cmp, 0);
  BerElement* mod = fber_alloc();  // a modify request on the attribute with an option
  const char* pw[] = {"OPTSECRET", nullptr};
  // The name carries the option ";binary", so comparing the whole name with userPassword would
  // miss it and leave the value readable.
  ASSERT_EQ(fber_printf(mod, "{it{s{{e{s[v]}}}}}", 5, (uint64_t)0x66, "cn=x", 2, "userPassword;binary", pw), 0);
  fber_dump(mod, 0);
  BerElement* flt = fber_alloc();
  flt->ber_utf8 = (int32_t*)malloc(sizeof(int32_t));
  *flt->ber_utf8 = 1;
  // The filter has an equality and a substring match. The latter splits its text into three
  // separate values, initial, middle and final, and each has to be masked.
  ASSERT_EQ(put_filter(flt, "(&(userPassword=EQSECRET)(userpassword=SUB1*SUB2*SUB3))", 0), 0);
  fber_dump(flt, 0);
  fber_free(cmp);
  fber_free(mod);
  fber_free(flt);
  ldap_debug_reset_for_tests();
  unsetenv("LDAP_DEBUG_FILE");
  unsetenv("LDAP_DEBUG");
  // Rows hold sixteen characters, so a secret could be split between two of them. Searching the
  // raw trace would then miss it and the checks for absence would pass wrongly.
  std::string text = DumpedCharacters(Shell("cat " + dir + "/t"));
  for (const char* secret : {"CMPSECRET", "OPTSECRET", "EQSECRET", "SUB1", "SUB2", "SUB3"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  // Masking must leave the rest readable: the attribute names and the entry's name stay, and the
  // runs of nine and eight x match the lengths of the hidden values.
  for (const char* shown : {"UserPassword", "userPassword;binary", "xxxxxxxxx", "xxxxxxxx", "cn=x"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
  Shell("rm -rf " + dir);
}

// Encodes one filter on its own and returns its hex text, or "error" when put_filter refuses it,
// so that a table row can compare either outcome as a string.
std::string Filter(const char* text) {
  BerElement* b = fber_alloc();
  int32_t one = 1;
  b->ber_utf8 = (int32_t*)malloc(sizeof one);
  *b->ber_utf8 = 1;
  std::string out = put_filter(b, text, 0) == 0 ? Hex(Bytes(b)) : "error";
  fber_free(b);
  return out;
}

std::string H(const char* hex) { return Hex(Unhex(hex)); }

// The outer parentheses and leading spaces do not change the encoding, so the first three rows
// share their bytes. For (cn=Babs Jensen) the name takes 2 + 2 bytes and the value 2 + 11,
// together 17, or 11 in hex.
TEST(FilterEncoder, EachKindWritesItsTag) {
  struct Case {
    const char* filter;
    // The first byte gives the kind: A0 and, A1 or, A2 not, A3 equal, A4 substrings, A5 and A6 the
    // two orderings, 87 present, A8 approximate, A9 extensible. Within substrings 80, 81 and 82
    // are initial, middle and final. In an extensible match 84 is the dn flag, written even when
    // false. An escaped star, \2a, is plain text and makes no presence test.
    const char* hex;
  } cases[] = {
      {"(cn=Babs Jensen)", "A384000000110402636E040B42616273204A656E73656E"},
      {"cn=Babs Jensen", "A384000000110402636E040B42616273204A656E73656E"},
      {"   (cn=Babs Jensen)", "A384000000110402636E040B42616273204A656E73656E"},
      {"(cn=*)", "8702636E"},
      {"(cn=a*b*c)", "A4840000001304 02636E 308400000009 800161 810162 820163"},
      {"(cn=*b*)", "A484000000 0D0402636E3084000000 03810162"},
      {"(cn>=5)", "A58400000007 0402636E 040135"},
      {"(cn<=5)", "A68400000007 0402636E 040135"},
      {"(cn~=5)", "A88400000007 0402636E 040135"},
      {"(cn=\\2a)", "A38400000007 0402636E 04012A"},
      {"(cn=a\\00b)", "A38400000009 0402636E 0403610062"},
      {"(cn:dn:2.5.13.5:=x)", "A98400000014 8108322E352E31332E35 8202636E 830178 8401FF"},
      {"(:2.5.13.5:=x)", "A98400000010 8108322E352E31332E35 830178 840100"},
      {"(ou:dn:=people)", "A9840000000F 82026F75 830670656F706C65 8401FF"},
      {"(cn:=x)", "A9840000000A 8202636E 830178 840100"},
      {"(!(cn=a))", "A2840000000D A384000000070402636E040161"},
      {"(&(objectClass=person)(|(sn=Jensen)(cn=Babs J*)))",
       "A0 840000004B"
       "A38400000015 040B 6F626A656374436C617373 0406 706572736F6E"
       "A1 840000002A"
       "A3840000000C 0402736E 04064A656E73656E"
       "A48400000012 0402636E 308400000008 8006 42616273204A"},
      {"(&)", "A08400000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Filter(c.filter), H(c.hex)) << c.filter;
}

// Covers escapes without two hex digits, a closing parenthesis too many or too few, a text without
// an operator, and an extensible match with an empty part between its colons.
TEST(FilterEncoder, TextsThatAreRefused) {
  for (const char* f : {"(cn=\\zz)", "(cn=\\4)", "(cn=x))", "((cn=x)", "(cnx)", "(cn::=x)", "(cn:dn::=x)",
                        "(&(cn=x)"})
    EXPECT_EQ(Filter(f), "error") << f;
}

TEST(FilterEncoder, NinetySevenNestedLevelsFitAndTheNextFails) {
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "(&";
    s += "(cn=x)";
    for (int i = 0; i < n; ++i) s += ")";
    return s;
  };
  // the request holds two sequences open around the filter
  for (int n : {97, 98}) {
    // The encoder allows 100 open sequences: 2 of the request, 97 nested ones and 1 for the
    // innermost (cn=x) reach exactly that, and one level more makes 101.
    BerElement* b = fber_alloc();
    fber_printf(b, "{{");
    int rc = put_filter(b, nested(n).c_str(), 0);
    EXPECT_EQ(rc, n == 97 ? 0 : -1) << n;
    fber_free(b);
  }
}

TEST(Controls, AControlWithoutValueAndOneWithAnEmptyValue) {
  // A null value pointer means no value, so nothing is written for it, while the empty but
  // non-null one in b becomes 04 00. The contents are thus 5 + 3 = 8 and 5 + 3 + 2 = 10 bytes.
  LDAPControl a{(char*)"1.2", {0, nullptr}, 0};
  LDAPControl b{(char*)"1.3", {0, (char*)""}, 1};
  LDAPControl* list[] = {&a, &b, nullptr};
  BerElement* ber = fber_alloc();
  ASSERT_EQ(put_ctrls_into_ber(ber, list), 0);
  // The criticality is written out even when it is false, as 01 01 00. With two six-byte headers
  // the list holds 6 + 8 + 6 + 10 = 30 bytes, or 1E.
  EXPECT_EQ(Hex(Bytes(ber)), H("A0840000001E 308400000008 0403312E32 010100 30840000000A 0403312E33 0101FF 0400"));
  fber_free(ber);
}

TEST(Controls, ReadingControlsAndTheirErrors) {
  {
    Reader r("A0 0F 30 0D 0403312E32 0101FF 0403414243");
    LDAPControl** c = nullptr;
    ASSERT_EQ(get_ctrls_from_ber(r.ber, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c[0]->ldctl_oid, "1.2");
    EXPECT_EQ(c[0]->ldctl_iscritical, 1);
    EXPECT_EQ(std::string(c[0]->ldctl_value.bv_val, c[0]->ldctl_value.bv_len), "ABC");
    EXPECT_EQ(c[1], nullptr);
    ldap_controls_free(c);
  }
  // After the oid there may be one boolean and then one value, in that order. A repeated,
  // misplaced or foreign item makes the whole list fail.
  struct Case {
    const char* name;
    const char* hex;
    int rc;
  } bad[] = {
      {"boolean after value", "A0 0D 30 0B 0403312E32 0400 0101FF", LDAP_DECODING_ERROR},
      {"two booleans", "A0 0E 30 0C 0403312E32 0101FF 010100", LDAP_DECODING_ERROR},
      {"two values", "A0 0B 30 09 0403312E32 0400 0400", LDAP_DECODING_ERROR},
      {"other tag", "A0 0A 30 08 0403312E32 0200", LDAP_DECODING_ERROR},
      {"oid missing", "A0 04 30 02 0201", LDAP_DECODING_ERROR},
  };
  for (const Case& c : bad) {
    Reader r(c.hex);
    // The output starts as a pointer that is not null, so the check below proves that a failed
    // read clears it.
    LDAPControl** out = (LDAPControl**)1;
    EXPECT_EQ(get_ctrls_from_ber(r.ber, &out), c.rc) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  // An element that does not begin with the controls tag A0 simply has no controls: the result is
  // 0 with a null list, not an error.
  Reader none("0400");
  LDAPControl** out = (LDAPControl**)1;
  EXPECT_EQ(get_ctrls_from_ber(none.ber, &out), 0);
  EXPECT_EQ(out, nullptr);
}

TEST(Controls, ACopyOfAListWithoutAnOidLeavesTheOutputAlone) {
  LDAPControl a{(char*)"1.2", {3, (char*)"abc"}, 1};
  LDAPControl b{nullptr, {0, nullptr}, 0};
  LDAPControl* list[] = {&a, &b, nullptr};
  // On failure ldap_copy_controls leaves the caller's pointer as it was, unlike
  // get_ctrls_from_ber, which stores null. The value 7 is just a marker and must not be followed.
  LDAPControl** out = (LDAPControl**)7;
  EXPECT_EQ(ldap_copy_controls(&out, list), LDAP_PARAM_ERROR);
  EXPECT_EQ(out, (LDAPControl**)7);
  LDAPControl* one[] = {&a, nullptr};
  ASSERT_EQ(ldap_copy_controls(&out, one), 0);
  // The string is built without a length, so the copied value has to end in a zero byte although
  // bv_len already gives its size.
  EXPECT_EQ(std::string(out[0]->ldctl_value.bv_val), "abc");
  EXPECT_EQ(out[0]->ldctl_iscritical, 1);
  ldap_controls_free(out);
}

struct UrlCase {
  const char* url;
  // When this is not 0 the other columns are not compared, as the parser must then return no
  // description at all.
  int rc;
  const char* scheme;
  const char* host;
  int port;
  const char* dn;
  const char* attrs;  // comma-joined
  int scope;
  const char* filter;
};

// A null list and an empty one both give "", so the table can write a URL without attributes in
// one way.
std::string Join(char** v) {
  std::string s;
  for (int i = 0; v && v[i]; ++i) s += (i ? "," : "") + std::string(v[i]);
  return s;
}

TEST(LdapUrls, TheParserAppliesItsDefaults) {
  // The scheme is accepted in capitals, but the scope words must be in lower case. A port left
  // empty after its colon gives 0, not the default, and numbers above 65535 are refused however
  // long they are. In "%%41" the first percent sign takes "%4" as its digits, which gives E4, and
  // the 1 stays. The expected text is split in two because \xE41 would be read as one escape.
  UrlCase cases[] = {
      {"ldap://host", 0, "ldap", "host", 389, nullptr, "", 0, "(objectClass=*)"},
      {"ldaps://host", 0, "ldaps", "host", 636, nullptr, "", 0, "(objectClass=*)"},
      {"<URL:LDAP://h:10/o=x?cn,sn?one?(cn=a)>", 0, "LDAP", "h", 10, "o=x", "cn,sn", 1, "(cn=a)"},
      {"ldap://[fe80::1]:389/o=x", 0, "ldap", "fe80::1", 389, "o=x", "", 0, "(objectClass=*)"},
      {"ldap://h:/", 0, "ldap", "h", 0, nullptr, "", 0, "(objectClass=*)"},
      {"ldap://h/o=x??", 0, "ldap", "h", 389, "o=x", "", 0, "(objectClass=*)"},
      {"ldap:///o=x", 0, "ldap", nullptr, 389, "o=x", "", 0, "(objectClass=*)"},
      {"ldap://h/o=x%2cy", 0, "ldap", "h", 389, "o=x,y", "", 0, "(objectClass=*)"},
      {"ldap://h/o=x%4", 0, "ldap", "h", 389, "o=x", "", 0, "(objectClass=*)"},
      {"ldap://h/o=%%41", 0, "ldap", "h", 389, "o=\xE4" "1", "", 0, "(objectClass=*)"},
      {"ldap://h/o=x?a%2cb?sub?(a=?)?x", 0, "ldap", "h", 389, "o=x", "a,b", 2, "(a=?)?x"},
      {"ldap://h:12a/", LDAP_INVALID_SYNTAX, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap://h:65535/", 0, "ldap", "h", 65535, nullptr, "", 0, "(objectClass=*)"},
      {"ldap://h:65536/", LDAP_INVALID_SYNTAX, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap://h:0/", 0, "ldap", "h", 0, nullptr, "", 0, "(objectClass=*)"},
      {"ldap://h:000/", 0, "ldap", "h", 0, nullptr, "", 0, "(objectClass=*)"},
      {"ldap://h/o=x??BASE", LDAP_URL_ERR_BADSCOPE, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap://h/o=x??Sub", LDAP_URL_ERR_BADSCOPE, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap://h:2149638230/o=x", LDAP_INVALID_SYNTAX, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap://h:99999999999999999999/", LDAP_INVALID_SYNTAX, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap://[::1]:70000/", LDAP_INVALID_SYNTAX, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap://h/o=x??bogus", LDAP_URL_ERR_BADSCOPE, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"http://h/", LDAP_URL_ERR_NOTLDAP, "", nullptr, 0, nullptr, "", 0, nullptr},
      {"ldap:/h", LDAP_URL_ERR_NOTLDAP, "", nullptr, 0, nullptr, "", 0, nullptr},
  };
  for (const UrlCase& c : cases) {
    // The marker 1 shows that a refused URL stores a null pointer and does not just leave the
    // output alone.
    LDAPURLDesc* d = (LDAPURLDesc*)1;
    ASSERT_EQ(ldap_url_parse(c.url, &d), c.rc) << c.url;
    if (c.rc != 0) {
      EXPECT_EQ(d, nullptr) << c.url;
      continue;
    }
    EXPECT_STREQ(d->lud_scheme, c.scheme) << c.url;
    if (c.host)
      EXPECT_STREQ(d->lud_host, c.host) << c.url;
    else
      EXPECT_EQ(d->lud_host, nullptr) << c.url;
    EXPECT_EQ(d->lud_port, c.port) << c.url;
    if (c.dn)
      EXPECT_STREQ(d->lud_dn, c.dn) << c.url;
    else
      EXPECT_EQ(d->lud_dn, nullptr) << c.url;
    EXPECT_EQ(Join(d->lud_attrs), c.attrs) << c.url;
    EXPECT_EQ(d->lud_scope, c.scope) << c.url;
    EXPECT_STREQ(d->lud_filter, c.filter) << c.url;
    EXPECT_EQ(d->lud_string, nullptr) << c.url;
    ldap_free_urldesc(d);
  }
}

// Here the gaps stay visible: a missing port is -2 for ldaps and -1 for ldap, a missing scope is
// -1 and a missing filter is null. The public parser returns 636, 389, 0 and (objectClass=*) for
// the same gaps.
TEST(LdapUrls, TheInternalParseLeavesThePortAndScopeUnset) {
  LDAPURLDesc* d = nullptr;
  ASSERT_EQ(ldap_url_parse_internal("ldaps://h/o=x", &d), 0);
  EXPECT_EQ(d->lud_port, -2);
  EXPECT_EQ(d->lud_scope, -1);
  EXPECT_EQ(d->lud_filter, nullptr);
  ldap_free_urldesc(d);
  ASSERT_EQ(ldap_url_parse_internal("ldap://h", &d), 0);
  EXPECT_EQ(d->lud_port, -1);
  ldap_free_urldesc(d);
}

TEST(CodePages, UnicodeIntermediatesAndUtf8) {
  unsigned char* out = nullptr;
  unsigned long n = 0;
  // Three two-byte units, high byte first: 0041 becomes 41, 00E9 becomes C3 A9, and the lone
  // surrogate D800 is encoded as ED A0 80 and not refused.
  const unsigned char in[] = {0x00, 0x41, 0x00, 0xE9, 0xD8, 0x00};
  ASSERT_EQ(convert_UniCodetoUTF8(in, 6, 2, &out, &n), 0);
  EXPECT_EQ(Hex(std::string((char*)out, n)), "41C3A9EDA080");
  free(out);
  // Five bytes cannot be split into two-byte units, so the call fails.
  EXPECT_EQ(convert_UniCodetoUTF8(in, 5, 2, &out, &n), LDAP_ENCODING_ERROR);
  int w = -1;
  ASSERT_EQ(convert_UTF8toUniCode((const unsigned char*)"A", 1, &out, &n, &w), 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(Hex(std::string((char*)out, n)), "0041");
  free(out);
  const unsigned char u10000[] = {0xF0, 0x90, 0x80, 0x80};
  // The width w is chosen from the text: U+10000 does not fit in two bytes, so three are used in
  // place of a surrogate pair. The letter A above needs two.
  ASSERT_EQ(convert_UTF8toUniCode(u10000, 4, &out, &n, &w), 0);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(Hex(std::string((char*)out, n)), "010000");
  free(out);
  const unsigned char lone[] = {0x80};
  // 80 is a continuation byte with no lead byte before it. In the next case the lead byte E2 asks
  // for two more bytes and gets one.
  EXPECT_EQ(convert_UTF8toUniCode(lone, 1, &out, &n, &w), LDAP_DECODING_ERROR);
  const unsigned char cut[] = {0xE2, 0x82};
  EXPECT_EQ(convert_UTF8toUniCode(cut, 2, &out, &n, &w), LDAP_DECODING_ERROR);
  // A null input of length 0 is valid and gives width 0 and no bytes. Freeing the output is right
  // either way, since free accepts null.
  ASSERT_EQ(convert_UTF8toUniCode(nullptr, 0, &out, &n, &w), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(n, 0u);
  free(out);
}

TEST(CodePages, VersionTwoCopiesAndTheNoOpLeavesTheBytes) {
  char* buf = (char*)"abc";
  unsigned long len = 3;
  // buf starts out pointing at a literal and must point at a new heap copy afterwards, otherwise
  // the free below would be invalid.
  ASSERT_EQ(xlate_copy_v2(&buf, &len, 0), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(len, 3u);
  free(buf);
  char* none = nullptr;
  // For a null buffer the copying variant reports 1, while the one that does nothing still reports
  // success.
  EXPECT_EQ(xlate_copy_v2(&none, &len, 0), 1);
  EXPECT_EQ(xlate_noop_v2(&none, &len, 0), 0);
}

// Handles opened with the backslash switch keep their direction in both modes: the
// first conversions of this process are these, so each handle is opened with it on.
TEST(Translation, BackslashSwitchKeepsEachHandlesDirection) {
  setenv("LDAP_CODEPAGE", "ISO8859-1", 1);
  setenv("LDAP_BACKSLASH", "yes", 1);
  struct Case {
    bool unicode;
    int direction;  // 0 local to UTF-8, 1 UTF-8 to local
  } cases[] = {{false, 0}, {false, 1}, {true, 0}, {true, 1}};
  for (const Case& c : cases) {
    if (c.unicode)
      setenv("LDAP_USE_UNICODE", "y", 1);
    else
      unsetenv("LDAP_USE_UNICODE");
    char* buf = strdup("Ab");
    // The conversion may put a new buffer in buf or keep the old one. Remembering the first
    // pointer lets the code below free both without freeing the same one twice.
    char* const old = buf;
    unsigned long len = 2;
    int rc = c.direction == 0 ? ldap_xlate_local_to_utf8(&buf, &len, 0) : xlate_utf8_to_local(&buf, &len, 0);
    ASSERT_EQ(rc, 0) << c.unicode << c.direction;
    EXPECT_EQ(Hex(std::string(buf, len)), "4162") << "unicode " << c.unicode << " direction " << c.direction;
    if (buf != old) free(buf);
    free(old);
  }
  unsetenv("LDAP_USE_UNICODE");
  unsetenv("LDAP_BACKSLASH");
  unsetenv("LDAP_CODEPAGE");
}

// The conversion trace shows the locale as it is at the call, not the one saved at the
// first conversion.
TEST(Translation, TraceShowsTheLocaleInForceNow) {
  char tmpl[] = "/tmp/ntxlt.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  ldap_debug_reset_for_tests();
  setenv("LDAP_DEBUG_FILE", (dir + "/t").c_str(), 1);
  setenv("LDAP_DEBUG", "65535", 1);
  ldap_debug_init();
  setenv("LDAP_CODEPAGE", "UTF-8", 1);
  char* buf = strdup("x");
  unsigned long len = 1;
  ASSERT_EQ(ldap_xlate_local_to_utf8(&buf, &len, 1), 0);
  // Copied into a string, because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string saved = setlocale(LC_ALL, nullptr);
  // The second conversion must run under a locale that differs from the present one, or the trace
  // would look the same with a saved name.
  const char* other = saved == "C" ? "C.UTF-8" : "C";
  if (!setlocale(LC_ALL, other)) GTEST_SKIP() << "no locale " << other;
  // The last argument is 1 here and only the final pointer is freed, whereas the test above passes
  // 0 and frees the old buffer itself.
  ASSERT_EQ(ldap_xlate_local_to_utf8(&buf, &len, 1), 0);
  EXPECT_EQ(std::string(buf, len), "x");
  free(buf);
  setlocale(LC_ALL, saved.c_str());
  ldap_debug_reset_for_tests();
  unsetenv("LDAP_DEBUG_FILE");
  unsetenv("LDAP_DEBUG");
  unsetenv("LDAP_CODEPAGE");
  std::string text = Shell("cat " + dir + "/t");
  Shell("rm -rf " + dir);
  EXPECT_NE(text.find(std::string(", locale ") + other + "\n"), std::string::npos) << text;
}

TEST(CodePages, CodeSetNamesAreNormalisedAndMappedThroughAliases) {
  char tmpl[] = "/tmp/ntxlt.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  Shell("mkdir -p " + dir + "/codeset");
  // An entry an earlier session put ("PURDIR=...", never freed) goes back in at the end.
  char* const was = getenv("PURDIR");
  // getenv points just past the equals sign, so stepping back the seven characters of "PURDIR="
  // gives the start of the whole entry, which is the form putenv takes.
  char* const entry = was ? was - strlen("PURDIR=") : nullptr;
  setenv("PURDIR", dir.c_str(), 1);
  char name[64];
  // The "qrn-" prefix and the underscore are dropped and the letters become capitals. No aliases
  // file exists yet, so the normalised name comes back as it is.
  ldap_cs_table_name("qrn-iso8859_1", name, sizeof name);
  EXPECT_STREQ(name, "ISO88591");
  // a last line without its newline is not taken
  Shell("printf '# comment\\nISO88591 819' >" + dir + "/codeset/aliases");
  ldap_cs_table_name("ISO8859-1", name, sizeof name);
  EXPECT_STREQ(name, "ISO88591");
  Shell("printf 'ISO88591 819\\n' >" + dir + "/codeset/aliases");
  // The same name now gives 819, although it was looked up a moment ago with another result, so
  // the aliases are read again and not kept from the earlier call.
  ldap_cs_table_name("ISO8859-1", name, sizeof name);
  EXPECT_STREQ(name, "819");
  ldap_cs_table_name("INTERNAL37", name, sizeof name);
  EXPECT_STREQ(name, "INTERNAL37");
  // putenv puts the given string itself into the environment and makes no copy, so the earlier
  // entry is in place again as the same object.
  if (entry)
    putenv(entry);
  else
    unsetenv("PURDIR");
  Shell("rm -rf " + dir);
}

}  // namespace
