// The legacy key-ring file byte by byte against an independent python reader and
// writer of the format, its limits and damage, and the conversions between key rings
// and real key-database files.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/keymgmt/ntxkmbatch.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmcms.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keymgmt/ntxkmsign.h"
#include "kit/keymgmt/ntxkmwebdb.h"
#include "km_test.h"

namespace {

// The arguments go into a shell command as they stand, so callers put their own single quotes
// around paths. With 2>&1 the script's error text comes back in the returned string, which is why
// failing checks print it.
std::string ringTool(const std::string& args, int* status) {
  return kitRun(std::string(ZOR_PYTHON3_BIN " '") + ZOR_KM_TEST_DIR + "/probe/keyring.py' " + args + " 2>&1", status);
}

// The bytes are copied into memory from NTXKM_Malloc, which then belongs to the entry and is
// released with its ring. An old pointer is overwritten, not freed, so call this on a field that
// is still empty. No terminator is added: a label that needs one has to carry it in bytes.
void setField(WebDbEntry* e, int f, const std::string& bytes) {
  e->at(f).bytes = static_cast<unsigned char*>(NTXKM_Malloc(bytes.size()));
  std::memcpy(e->at(f).bytes, bytes.data(), bytes.size());
  e->at(f).length = static_cast<uint32_t>(bytes.size());
}

// Two lowercase digits a byte, high half first, the form the python reader prints: 0xda becomes
// "da". With n of 0 the pointer is not touched and the result is empty.
std::string hexOf(const unsigned char* p, uint32_t n) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    out += d[p[i] >> 4];
    out += d[p[i] & 15];
  }
  return out;
}

TEST(KmKeyRing, EmptyRingIs48BytesAndCode128) {
  kmInit();
  KitTempDir d;
  WebDbKeyRing ring{};
  ring.expiry = 1234567;
  // The code for nothing to write does not mean that no file was made: the ring has no entries,
  // yet the file with its expiry is written, as the lines below check.
  ASSERT_EQ(WebDb_WriteKeyRing(d.file("e.kyr").c_str(), "ringpass", &ring), NTXKM_ERR_WEBDB_NOTHING_TO_WRITE);
  EXPECT_EQ(kitReadFile(d.file("e.kyr")).size(), 48u);
  EXPECT_EQ(kmMode(d.file("e.kyr")), 0600);
  int status = -1;
  // The whole output is compared, so a python warning sent through 2>&1 would also fail here.
  EXPECT_EQ(ringTool("read '" + d.file("e.kyr") + "' ringpass", &status), "{\"expiry\": 1234567, \"entries\": []}\n");
  EXPECT_EQ(status, 0);
  WebDbKeyRing back{};
  EXPECT_EQ(WebDb_ReadKeyRing(d.file("e.kyr").c_str(), "ringpass", &back), NTXKM_OK);
  EXPECT_EQ(back.entries, nullptr);
  EXPECT_EQ(back.expiry, 1234567);
  WebDb_FreeKeyRing(&back);
  // No password and the empty one give the same bytes.
  ASSERT_EQ(WebDb_WriteKeyRing(d.file("n.kyr").c_str(), nullptr, &ring), NTXKM_ERR_WEBDB_NOTHING_TO_WRITE);
  ASSERT_EQ(WebDb_WriteKeyRing(d.file("z.kyr").c_str(), "", &ring), NTXKM_ERR_WEBDB_NOTHING_TO_WRITE);
  // Equal files also show that the format holds nothing random and no time of writing: the same
  // password, expiry and entries give the same bytes.
  EXPECT_EQ(kitReadFile(d.file("n.kyr")), kitReadFile(d.file("z.kyr")));
  EXPECT_EQ(WebDb_WriteKeyRing(d.file("x.kyr").c_str(), "p", nullptr), NTXKM_ERR_NULL_PARAMETER);
}

TEST(KmKeyRing, AKeyRingNamedByALinkIsWrittenAtItsTarget) {
  kmInit();
  KitTempDir d;
  // The link dangles at this point, since target.kyr does not exist yet. The writer has to follow
  // it and create the target.
  ASSERT_EQ(::symlink(d.file("target.kyr").c_str(), d.file("link.kyr").c_str()), 0);
  WebDbKeyRing ring{};
  ASSERT_EQ(WebDb_WriteKeyRing(d.file("link.kyr").c_str(), "ringpass", &ring), NTXKM_ERR_WEBDB_NOTHING_TO_WRITE);
  // This is the check that matters. If the writer replaced the link by a plain file, reading
  // through link.kyr below would still succeed, but target.kyr would be missing.
  EXPECT_EQ(kitReadFile(d.file("target.kyr")).size(), 48u);
  WebDbKeyRing back{};
  EXPECT_EQ(WebDb_ReadKeyRing(d.file("link.kyr").c_str(), "ringpass", &back), NTXKM_OK);
  WebDb_FreeKeyRing(&back);
}

TEST(KmKeyRing, DigestBySelector) {
  kmInit();
  // The password's characters come first, then the bytes: "ab" then "c" digests "abc".
  const unsigned char c = 'c';
  struct Case {
    const char* name;
    // An unknown selector, whether 0, too large or negative, gives an empty vector and no
    // exception, so its expected hex is the empty string.
    int selector;
    const char* hex;
  };
  const Case cases[] = {
      {"md2", WEBDB_DIGEST_MD2, "da853b0d3f88d99b30283a69e6ded6bb"},
      {"md5", WEBDB_DIGEST_MD5, "900150983cd24fb0d6963f7d28e17f72"},
      {"sha1 cut to 16 bytes", WEBDB_DIGEST_SHA1, "a9993e364706816aba3e25717850c26c"},
      {"selector 0", 0, ""},
      {"selector 4", 4, ""},
      {"negative selector", -2, ""},
  };
  for (const Case& k : cases) {
    // The three hex values are the digests of "abc". SHA-1 gives 20 bytes, of which the first 16
    // are kept, so all three selectors yield the same length.
    const std::vector<unsigned char> d = WebDb_Digest(k.selector, "ab", &c, 1);
    EXPECT_EQ(hexOf(d.data(), static_cast<uint32_t>(d.size())), k.hex) << k.name;
  }
  // A null password and null data with a count of 0 are taken as empty input, and the result is
  // MD5's digest of no bytes at all.
  const std::vector<unsigned char> none = WebDb_Digest(WEBDB_DIGEST_MD5, nullptr, nullptr, 0);
  EXPECT_EQ(hexOf(none.data(), static_cast<uint32_t>(none.size())), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(KmKeyRing, BytesAgainstTheIndependentReaderAndWriter) {
  kmInit();
  KitTempDir d;
  WebDbKeyRing ring{};
  ring.expiry = 0x1FFFFFFFFll;  // kept as its low 32 bits, read back signed
  WebDbEntry* a = WebDb_AppendEntry(&ring);
  // The explicit length of 6 takes in the terminating zero, which is part of a label in the file:
  // the reader below shows 666972737400.
  setField(a, WEBDB_LABEL, std::string("first", 6));
  // Made from a plain literal, the string would end at the first zero byte. These five bytes have
  // none; the CRL bytes further down do, so they are given with their length.
  setField(a, WEBDB_CERTS, "\x30\x03\x02\x01\x05");
  a->flags = 1;
  WebDbEntry* b = WebDb_AppendEntry(&ring);
  setField(b, WEBDB_LABEL, std::string("second", 7));
  setField(b, WEBDB_SENSITIVE, "secret bytes");
  setField(b, WEBDB_CRL, std::string("\x30\x00", 2));
  ASSERT_EQ(WebDb_WriteKeyRing(d.file("r.kyr").c_str(), "Ring-Pass", &ring), NTXKM_OK);
  int status = -1;
  const std::string seen = ringTool("read '" + d.file("r.kyr") + "' Ring-Pass", &status);
  ASSERT_EQ(status, 0) << seen;
  // Expiry 0x1FFFFFFFF loses its upper bits and becomes 0xFFFFFFFF, which is -1 as a signed 32-bit
  // number. The seven fields stand in file order, so the certificate bytes come sixth and the CRL
  // bytes seventh, and unset fields appear as empty strings.
  EXPECT_EQ(seen,
            "{\"expiry\": -1, \"entries\": [{\"fields\": [\"666972737400\", \"\", \"\", \"\", \"\", \"3003020105\", "
            "\"\"], \"flags\": 1}, {\"fields\": [\"7365636f6e6400\", \"\", \"" +
                hexOf(reinterpret_cast<const unsigned char*>("secret bytes"), 12) +
                "\", \"\", \"\", \"\", \"3000\"], \"flags\": 0}]}\n");
  ringTool("read '" + d.file("r.kyr") + "' wrong", &status);
  // The python reader has an exit status of its own for a password that does not fit, so a script
  // that merely crashed with another status would not pass for it.
  EXPECT_EQ(status, 3);
  // The independent writer's file reads back the same entries, in order.
  kitWriteFile(d.file("e.json"), "[{\"fields\": [\"6f6e6500\", \"\", \"\", \"\", \"\", \"\", \"3000\"], \"flags\": 0},"
                                 " {\"fields\": [\"74776f00\", \"\", \"\", \"\", \"\", \"aa\", \"\"], \"flags\": 1}]");
  ringTool("write '" + d.file("p.kyr") + "' Ring-Pass 77 '" + d.file("e.json") + "'", &status);
  ASSERT_EQ(status, 0);
  WebDbKeyRing back{};
  ASSERT_EQ(WebDb_ReadKeyRing(d.file("p.kyr").c_str(), "Ring-Pass", &back), NTXKM_OK);
  EXPECT_EQ(back.expiry, 77);
  ASSERT_NE(back.entries, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(back.entries->entry->at(WEBDB_LABEL).bytes), "one");
  ASSERT_NE(back.entries->next, nullptr);
  EXPECT_EQ(back.entries->next->entry->flags, 1);
  EXPECT_EQ(back.entries->next->next, nullptr);
  // Written again by the library, the bytes are the independent writer's.
  ASSERT_EQ(WebDb_WriteKeyRing(d.file("q.kyr").c_str(), "Ring-Pass", &back), NTXKM_OK);
  // Entries, flags, expiry 77 and password all come from p.kyr or match it, so one differing byte
  // means the library lays out or encrypts something differently from the python writer.
  EXPECT_EQ(kitReadFile(d.file("q.kyr")), kitReadFile(d.file("p.kyr")));
  WebDb_FreeKeyRing(&back);
  WebDb_FreeKeyRing(&ring);
}

// Each field of an entry read from a file is its named member, in the file's order.
TEST(KmKeyRing, FieldsAreTheNamedMembers) {
  kmInit();
  KitTempDir d;
  // Each field has a length and a first byte that no other field shares, so two members swapped in
  // the layout cannot go unnoticed.
  kitWriteFile(d.file("e.json"),
               "[{\"fields\": [\"6f6e6500\", \"01\", \"0202\", \"030303\", \"04040404\", \"0505050505\", "
               "\"060606060606\"], \"flags\": 1}]");
  int status = -1;
  ringTool("write '" + d.file("n.kyr") + "' Ring-Pass 0 '" + d.file("e.json") + "'", &status);
  ASSERT_EQ(status, 0);
  WebDbKeyRing ring{};
  ASSERT_EQ(WebDb_ReadKeyRing(d.file("n.kyr").c_str(), "Ring-Pass", &ring), NTXKM_OK);
  ASSERT_NE(ring.entries, nullptr);
  const WebDbEntry& e = *ring.entries->entry;
  const struct {
    // A reference, not a copy: the address comparison below needs the member itself. It points
    // into the ring, so the ring is freed after the loop.
    const WebDbBytes& member;
    WebDbField number;
    uint32_t length;
    unsigned char first;
  } cases[] = {{e.label, WEBDB_LABEL, 4, 'o'},         {e.subjectName, WEBDB_SUBJECT, 1, 1},
               {e.sensitiveData, WEBDB_SENSITIVE, 2, 2}, {e.publicKeyInfo, WEBDB_PUBLIC_KEY, 3, 3},
               {e.encryptedKey, WEBDB_KEY, 4, 4},       {e.certificates, WEBDB_CERTS, 5, 5},
               {e.crl, WEBDB_CRL, 6, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.member.length, c.length) << c.number;
    ASSERT_NE(c.member.bytes, nullptr) << c.number;
    EXPECT_EQ(c.member.bytes[0], c.first) << c.number;
    // Comparing addresses shows that at() and the named member are the same object, so a write
    // through one is seen through the other. Equal contents alone would not prove that.
    EXPECT_EQ(&e.at(c.number), &c.member) << c.number;
  }
  EXPECT_EQ(e.flags, 1);
  WebDb_FreeKeyRing(&ring);
}

// Before the library has a crypto provider no digest can be made: a ring is neither
// read nor written, and the failure is told.  The cases run in a fresh run of the program
// (the death-test style that starts it again): the other cases give the library its
// provider for the rest of the process.
TEST(KmKeyRing, WithoutDigestsNothingIsReadOrWritten) {
  // There is no kmInit() here, unlike in the other tests: the call would provide the digests whose
  // absence is being tested. The outcome is gathered as bits in the exit status: 1 read code, 2
  // entries left, 4 write code, 8 python writer. A status of 5 would mean that both library calls
  // gave the wrong code.
  auto cases = [] {
    int failed = 0;
    {
      // The inner block ends before _Exit, which runs no destructors. Without it the temporary
      // directory would stay on disk.
      KitTempDir d;
      kitWriteFile(d.file("e.json"),
                   "[{\"fields\": [\"6f6e6500\", \"\", \"\", \"\", \"\", \"\", \"3000\"], \"flags\": 0}]");
      int status = -1;
      ringTool("write '" + d.file("good.kyr") + "' Ring-Pass 0 '" + d.file("e.json") + "'", &status);
      if (status != 0) failed |= 8, std::fprintf(stderr, "the independent writer gave %d\n", status);
      WebDbKeyRing ring{};
      const int read = WebDb_ReadKeyRing(d.file("good.kyr").c_str(), "Ring-Pass", &ring);
      // With no digest to compare, the reader gives the same code as for a wrong password, so a
      // caller cannot tell the two apart by the code.
      if (read != NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION) failed |= 1, std::fprintf(stderr, "read gave %d\n", read);
      if (ring.entries != nullptr) failed |= 2, std::fprintf(stderr, "the read ring has entries\n");
      WebDbKeyRing one{};
      setField(WebDb_AppendEntry(&one), WEBDB_LABEL, std::string("one", 4));
      const int written = WebDb_WriteKeyRing(d.file("out.kyr").c_str(), "Ring-Pass", &one);
      if (written != NTXKM_ERR_FILE_WRITE) failed |= 4, std::fprintf(stderr, "write gave %d\n", written);
      WebDb_FreeKeyRing(&one);
    }
    // _Exit need not flush open streams, so the messages are pushed out by hand.
    std::fflush(stderr);
    std::_Exit(failed);
  };
  // In this style the child starts the program anew and runs this one test up to the EXPECT_EXIT
  // line. The default style may fork the running process, which would inherit a provider set up by
  // an earlier test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(cases(), ::testing::ExitedWithCode(0), "");
}

TEST(KmKeyRing, LimitsAndDamage) {
  kmInit();
  KitTempDir d;
  // The label takes 5 bytes and the sensitive field the rest, two hex digits a byte. For 8000 that
  // is 5 + 7995 bytes, written as 15990 letters 'a', so bodyBytes must be at least 5. Both calls
  // share j.json, which is fine because the tool has finished before the next call.
  auto oneEntry = [&](const std::string& name, uint32_t bodyBytes) {
    // An entry of bodyBytes through the independent writer (it has no limit).
    const std::string label(5, 'l');
    std::ostringstream j;
    j << "[{\"fields\": [\"" << hexOf(reinterpret_cast<const unsigned char*>(label.data()), 5) << "\", \"\", \"" <<
        std::string(2 * (bodyBytes - 5), 'a') << "\", \"\", \"\", \"\", \"\"], \"flags\": 0}]";
    kitWriteFile(d.file("j.json"), j.str());
    int status = -1;
    ringTool("write '" + d.file(name) + "' pw 0 '" + d.file("j.json") + "'", &status);
    EXPECT_EQ(status, 0);
  };
  oneEntry("8000.kyr", 8000);
  oneEntry("8001.kyr", 8001);
  const struct {
    // The limit is tested on both sides: a body of 8000 bytes is read and one of 8001 is refused.
    // A missing file gives the same code as a wrong password, not an input error.
    const char* name;
    std::string file;
    const char* password;
    int rc;
  } rows[] = {
      {"body of 8000 bytes", "8000.kyr", "pw", NTXKM_OK},
      {"body of 8001 bytes", "8001.kyr", "pw", NTXKM_ERR_IO},
      {"wrong password", "8000.kyr", "px", NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION},
      {"missing file", "none.kyr", "pw", NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION},
  };
  for (const auto& r : rows) {
    WebDbKeyRing ring{};
    EXPECT_EQ(WebDb_ReadKeyRing(d.file(r.file).c_str(), r.password, &ring), r.rc) << r.name;
    if (r.rc != NTXKM_OK) {
      EXPECT_EQ(ring.entries, nullptr) << r.name;
    }
    // Freeing is allowed after a failed read too, so the loop needs no separate path for the
    // failing rows.
    WebDb_FreeKeyRing(&ring);
  }
  // Damaged copies of the 8000-byte file.
  const std::string good = kitReadFile(d.file("8000.kyr"));
  const struct {
    // The offsets follow the file's layout: a 16-byte header with the magic at 0, the expiry byte
    // at 5 and the check byte at 15, then a 16-byte record header, then the body from 32 to 8031.
    // Damage to the expiry or check byte looks like a wrong password, while damage to the magic,
    // body or trailer is reported as bad format.
    const char* name;
    std::size_t at;  // the byte changed, or npos: cut at cut
    std::size_t cut;
    int rc;
  } damage[] = {
      {"magic", 0, 0, NTXKM_ERR_WEBDB_DATA_BAD_FORMAT},
      {"expiry byte", 5, 0, NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION},
      {"check byte", 15, 0, NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION},
      {"body byte", 100, 0, NTXKM_ERR_WEBDB_DATA_BAD_FORMAT},
      {"trailer byte", good.size() - 1, 0, NTXKM_ERR_WEBDB_DATA_BAD_FORMAT},
      {"cut in the header", std::string::npos, 10, NTXKM_ERR_IO},
      {"cut after the entry", std::string::npos, 16 + 16 + 8000, NTXKM_ERR_WEBDB_DATA_BAD_FORMAT},
      {"cut in a record header", std::string::npos, 16 + 16 + 8000 + 5, NTXKM_ERR_WEBDB_DATA_BAD_FORMAT},
      {"no trailer", std::string::npos, good.size() - 16, NTXKM_ERR_WEBDB_DATA_BAD_FORMAT},
  };
  // Where at is npos the copy is shortened to cut bytes; otherwise one bit of one byte is flipped
  // by the XOR with 0x40, which is certain to change it whatever its value was.
  for (const auto& r : damage) {
    std::string bytes = good;
    if (r.at == std::string::npos)
      bytes.resize(r.cut);
    else
      bytes[r.at] = static_cast<char>(bytes[r.at] ^ 0x40);
    kitWriteFile(d.file("bad.kyr"), bytes);
    WebDbKeyRing ring{};
    EXPECT_EQ(WebDb_ReadKeyRing(d.file("bad.kyr").c_str(), "pw", &ring), r.rc) << r.name;
    // In the row cut after the entry, the one entry is complete and only what follows it is
    // missing. It is still dropped: a ring that fails at its end hands back none of its entries.
    EXPECT_EQ(ring.entries, nullptr) << r.name;
    WebDb_FreeKeyRing(&ring);
  }
  // Writing: a record header and fields over 8,000 bytes fail with 91.
  WebDbKeyRing big{};
  // The 16-byte record header and 7985 bytes make 8001, one over the limit. The header counts here
  // but not when reading, where a body of a full 8000 bytes is accepted.
  setField(WebDb_AppendEntry(&big), WEBDB_SENSITIVE, std::string(7985, 's'));
  EXPECT_EQ(WebDb_WriteKeyRing(d.file("big.kyr").c_str(), "pw", &big), NTXKM_ERR_FILE_WRITE);
  WebDb_FreeKeyRing(&big);
  // The length reader of the certificate field.
  const struct {
    // A byte below 0x80 is the length itself. 0x81 and 0x82 announce one or two length bytes, high
    // byte first, so 82 01 02 is 1 * 256 + 2 = 258 with 3 bytes used. 0x80 gives 0, and 0x83 is
    // returned as its own value. If the announced bytes are not all there, both length and used
    // are 0.
    std::string bytes;
    uint32_t length, used;
  } lengths[] = {{"\x05", 5, 1}, {std::string("\x80", 1), 0, 1}, {"\x81\x90", 0x90, 2},
                 {"\x82\x01\x02", 0x102, 3}, {"\x83", 0x83, 1}, {"\x82\x01", 0, 0}};
  for (const auto& l : lengths) {
    // Starting from 9, which no row expects, shows that used is set in each case, including the
    // truncated one.
    uint32_t used = 9;
    EXPECT_EQ(WebDb_GetDERLength(reinterpret_cast<const unsigned char*>(l.bytes.data()),
                                 static_cast<uint32_t>(l.bytes.size()), &used),
              l.length);
    EXPECT_EQ(used, l.used);
  }
}

TEST(KmKeyRing, KeyDatabaseToKeyRingAndBack) {
  kmInit();
  KitTempDir d;
  const std::string kdb = d.file("a.kdb");
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(kdb.c_str(), "Ring-Conv-Passw0rd", 0, 1, false, false, &h), NTXKM_OK);
  const KmCert ca = kmMakeCert("Ring CA"), other = kmMakeCert("Ring Other");
  // One trusted and one untrusted certificate, so that the trust read back at the end must have
  // travelled with its own entry and is not a fixed value.
  kmStoreCertEntry(h, "ca", ca, true);
  kmStoreCertEntry(h, "other", other, false);
  KitTempDir t;
  kitMakeCa(t);
  kitSh(t, "openssl ca -config ca.cnf -gencrl -batch -out crl.pem && openssl crl -in crl.pem -outform DER -out crl.der");
  const std::string crlDer = kitFile(t, "crl.der");
  {
    NTXASNCertificateList crl;
    setDEREncoding(reinterpret_cast<const unsigned char*>(crlDer.data()), static_cast<unsigned>(crlDer.size()), crl);
    NTXASNLabelString label;
    KMCMS_ConvertToNTXASNLabelString("the crl", label);
    // The container owns its records and deletes them, so the record made with new below is not
    // deleted by hand.
    NTXASNCRLRecordContainer crls(NTXOWNERSHIP_OWNER);
    auto* r = new NTXASNCRLRecord;
    KMCMS_BuildCRLRecord(crl, label, *r);
    crls.push_back(r);
    ASSERT_EQ(KMCMS_InsertCRLRecords(h, crls), NTXKM_OK);
  }
  // The conversion takes a file name and a password, not a handle, so the database is closed
  // before it is read again from disk.
  NTXKM_CloseKeyDb(h);
  const std::string kyr = d.file("a.kyr");
  ASSERT_EQ(NTXKM_Kdb2Kyr(kdb.c_str(), "Ring-Conv-Passw0rd", kyr.c_str(), "ringpw"), NTXKM_OK);
  // In the file: the records of each kind from the database's end.
  int status = -1;
  const std::string seen = ringTool("read '" + kyr + "' ringpw", &status);
  ASSERT_EQ(status, 0) << seen;
  // The hex strings are the labels "other", "ca" and "the crl", each with its zero byte. "other"
  // was stored after "ca" yet comes first, and the CRL follows both certificates.
  const auto o = seen.find("6f7468657200"), c = seen.find("636100"), l = seen.find("7468652063726c00");
  EXPECT_TRUE(o != std::string::npos && c != std::string::npos && l != std::string::npos && o < c && c < l) << seen;
  NTXKM_KeyDbInfo info{};
  info.dbType = 3;
  info.keyDbFileName = kyr.c_str();
  bool required = false;
  // The question is answered from the file name alone; no password is handed over.
  EXPECT_EQ(NTXKM_IsPasswordRequired(&info, &required), NTXKM_OK);
  EXPECT_TRUE(required);
  info.keyDbFileName = "/nonexistent.kyr";
  EXPECT_EQ(NTXKM_IsPasswordRequired(&info, &required), NTXKM_ERR_KEYDB_NOT_EXIST);
  // Back into a new key database: labels, certificates, trust and the CRL.
  const std::string back = d.file("b.kdb");
  ASSERT_EQ(NTXKM_Kyr2Kdb(kyr.c_str(), "ringpw", back.c_str(), "Back-Conv-Passw0rd"), NTXKM_OK);
  ASSERT_EQ(NTXKM_OpenKeyDb(back.c_str(), "Back-Conv-Passw0rd", &h), NTXKM_OK);
  // The value 9 is neither answer, so a call that leaves it alone is noticed. The second query
  // starts from the 1 of the first and has to bring it down to 0.
  unsigned char trusted = 9;
  EXPECT_EQ(NTXKM_IsTrusted(h, "ca", &trusted), NTXKM_OK);
  EXPECT_EQ(trusted, 1);
  EXPECT_EQ(NTXKM_IsTrusted(h, "other", &trusted), NTXKM_OK);
  EXPECT_EQ(trusted, 0);
  _ntxkm_KeyItem* item = nullptr;
  ASSERT_EQ(NTXKM_GetKeyItemByLabel(h, "ca", &item), NTXKM_OK);
  // The certificate is compared as whole DER, so it must come through both conversions without
  // being encoded differently.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(item->certList->item->der), item->certList->item->derLength), ca.der);
  NTXKM_FreeKeyItem(item);
  // The manager belongs to the open database and is borrowed here, while the iterator and the
  // record it hands out are owned by the unique_ptrs.
  NTXDBManager* m = DBList_get(h)->dbManager;
  std::unique_ptr<NTXDBIterator> it(m->getCRLIterator());
  std::unique_ptr<NTXASNCRLRecord> crl(m->getCRLNextRecord(*it));
  ASSERT_NE(crl, nullptr);
  EXPECT_EQ(std::string(NTXASNUtility::getAsString(crl->label).c_str()), "the crl");
  NTXKM_CloseKeyDb(h);
  // A wrong key-ring password: 19 and no database.
  EXPECT_EQ(NTXKM_Kyr2Kdb(kyr.c_str(), "wrongpw", d.file("c.kdb").c_str(), "Back-Conv-Passw0rd"),
            NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
  // The ring is opened before the target is left on disk, so a failed conversion leaves no empty
  // database behind.
  EXPECT_FALSE(kmExists(d.file("c.kdb")));
  // An empty key database gives a 48-byte key ring and 128.
  kmMakeKdb(d.file("e.kdb"), "Empty-Conv-Passw0rd");
  EXPECT_EQ(NTXKM_Kdb2Kyr(d.file("e.kdb").c_str(), "Empty-Conv-Passw0rd", d.file("e.kyr").c_str(), "pw"),
            NTXKM_ERR_WEBDB_NOTHING_TO_WRITE);
  EXPECT_EQ(kitReadFile(d.file("e.kyr")).size(), 48u);
  // The way back differs from the way out: an empty ring converts with plain success and not with
  // the code for nothing to write.
  EXPECT_EQ(NTXKM_Kyr2Kdb(d.file("e.kyr").c_str(), "pw", d.file("f.kdb").c_str(), "Empty-Conv-Passw0rd"), NTXKM_OK);
}

// Records into a key ring: the key pairs, the keys and the CRLs, each container from
// its end, one entry a record; without a password, or with a record whose key does not
// open under it, nothing is handed back.
TEST(KmKeyRing, BuildingARingFromRecords) {
  kmInit();
  const KmCert a = kmMakeCert("Build A"), b = kmMakeCert("Build B");
  auto certOf = [](const KmCert& c, NTXASNx509Certificate& out) {
    setDEREncoding(reinterpret_cast<const unsigned char*>(c.der.data()), static_cast<unsigned>(c.der.size()), out);
  };
  NTXASNLabelString first, second, keyed, plain;
  KMCMS_ConvertToNTXASNLabelString("first", first);
  KMCMS_ConvertToNTXASNLabelString("second", second);
  KMCMS_ConvertToNTXASNLabelString("keyed", keyed);
  KMCMS_ConvertToNTXASNLabelString("plain", plain);
  NTXASNKeyRecordContainer keys(NTXOWNERSHIP_OWNER);
  NTXASNKeyPairRecordContainer pairs(NTXOWNERSHIP_OWNER);
  NTXASNCRLRecordContainer crls(NTXOWNERSHIP_OWNER);
  NTXASNx509Certificate ca, cb;
  certOf(a, ca);
  certOf(b, cb);
  auto* ra = new NTXASNKeyRecord;
  // The first flag is the trust: true here and false for the second record. It comes out as flags
  // 1 and 0 in the table of expected entries.
  KMCMS_BuildKeyRecord(ca, first, *ra, true, false);
  keys.push_back(ra);
  auto* rb = new NTXASNKeyRecord;
  KMCMS_BuildKeyRecord(cb, second, *rb, false, false);
  keys.push_back(rb);
  WebDbKeyRing ring{};
  // The pairs and crls containers are empty, so the ring's entries can come from keys alone.
  ASSERT_EQ(WebDb_BuildKeyRing("ringpw", 4242, keys, pairs, crls, ring), NTXKM_OK);
  ASSERT_NE(ring.password, nullptr);
  EXPECT_STREQ(ring.password, "ringpw");
  EXPECT_EQ(ring.expiry, 4242);
  struct Want {
    const char* label;
    const std::string* der;
    uint8_t flags;
  };
  // The expected order is the reverse of the push order, because each container is walked from its
  // end.
  const Want want[] = {{"second", &b.der, 0}, {"first", &a.der, 1}};
  const WebDbEntryNode* n = ring.entries;
  for (const Want& w : want) {
    ASSERT_NE(n, nullptr) << w.label;
    const WebDbEntry& e = *n->entry;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.at(WEBDB_LABEL).bytes), e.at(WEBDB_LABEL).length),
              std::string(w.label) + '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.at(WEBDB_CERTS).bytes), e.at(WEBDB_CERTS).length), *w.der);
    // A record with a certificate but no private key leaves the key field empty, while the subject
    // and public key fields are still filled.
    EXPECT_EQ(e.at(WEBDB_KEY).length, 0u);
    EXPECT_NE(e.at(WEBDB_SUBJECT).length, 0u);
    EXPECT_NE(e.at(WEBDB_PUBLIC_KEY).length, 0u);
    EXPECT_EQ(e.flags, w.flags);
    n = n->next;
  }
  // After the two expected entries the list has to end; this catches an entry made twice.
  EXPECT_EQ(n, nullptr);
  WebDb_FreeKeyRing(&ring);

  // No password: 124, the ring empty.
  WebDbKeyRing none{};
  EXPECT_EQ(WebDb_BuildKeyRing(nullptr, 1, keys, pairs, crls, none), NTXKM_ERR_KDB2KYR);
  EXPECT_EQ(none.entries, nullptr);
  EXPECT_EQ(none.password, nullptr);

  // A key under another password stops the building after the entries made before it.
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  setDEREncoding(reinterpret_cast<const unsigned char*>(a.keyP8.data()), static_cast<unsigned>(a.keyP8.size()), key);
  NTXASNEncryptedPrivateKeyInfo sealed;
  // The key is sealed under a password other than the ring's, so building the ring cannot open it
  // with "ringpw".
  KMCMS_GetEncryptedPrivateKeyInfo(key, NTXKRYUtility::getPasswordAsBuffer("not-the-ring-pw"), sealed);
  NTXASNKeyRecordContainer bad(NTXOWNERSHIP_OWNER);
  auto* rk = new NTXASNKeyRecord;
  KMCMS_BuildKeyRecord(ca, sealed, keyed, *rk, true, false);
  // The order of the two pushes matters. Building starts at the end, so "plain" becomes an entry
  // first and "keyed" fails after it. Pushed the other way round, the failure would come first and
  // there would be no finished entry to discard.
  bad.push_back(rk);
  auto* rc = new NTXASNKeyRecord;
  KMCMS_BuildKeyRecord(cb, plain, *rc, true, false);
  bad.push_back(rc);
  WebDbKeyRing broken{};
  EXPECT_NE(WebDb_BuildKeyRing("ringpw", 1, bad, pairs, crls, broken), NTXKM_OK);
  // The entry already made for "plain" is gone as well, and the password and expiry are back to
  // null and 0, not the 1 that was passed in. With nothing handed back, there is nothing to free.
  EXPECT_EQ(broken.entries, nullptr);
  EXPECT_EQ(broken.password, nullptr);
  EXPECT_EQ(broken.expiry, 0);
}

// Private keys travel in the key ring's own scheme, pbeWithMD2AndDES-CBC, which the
// crypto library offers: a key entry goes to a key ring and back.
TEST(KmKeyRing, KeyEntriesNeedTheRingScheme) {
  kmInit();
  KitTempDir d;
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(d.file("k.kdb").c_str(), "Ring-Key-Passw0rd", 0, 1, false, false, &h), NTXKM_OK);
  kmStoreKeyEntry(h, "me", kmMakeCert("Ring Key"), true);
  NTXKM_CloseKeyDb(h);
  const int rc = NTXKM_Kdb2Kyr(d.file("k.kdb").c_str(), "Ring-Key-Passw0rd", d.file("k.kyr").c_str(), "ringpw");
  ASSERT_EQ(rc, NTXKM_OK);
  // The target is a new file, so a key found in it can have come from the ring alone and not from
  // the database it started in.
  ASSERT_EQ(NTXKM_Kyr2Kdb(d.file("k.kyr").c_str(), "ringpw", d.file("b.kdb").c_str(), "Ring-Key-Passw0rd"), NTXKM_OK);
  ASSERT_EQ(NTXKM_OpenKeyDb(d.file("b.kdb").c_str(), "Ring-Key-Passw0rd", &h), NTXKM_OK);
  unsigned char key = 0;
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, "me", &key), NTXKM_OK);
  EXPECT_EQ(key, 1);
  _ntxkm_KeyItem* def = nullptr;
  EXPECT_EQ(NTXKM_GetDefaultKeyItem(h, &def), NTXKM_OK);
  ASSERT_NE(def, nullptr);
  // The entry is also the default key of the new database, under its old label.
  EXPECT_STREQ(def->label, "me");
  NTXKM_FreeKeyItem(def);
  NTXKM_CloseKeyDb(h);
}

// A ring made wholly outside the library: the file by the python writer, its key entry
// under pbeWithMD2AndDES-CBC by a python MD2 and openssl's DES.  The conversion keeps the
// key: exported again, it is openssl's key.
TEST(KmKeyRing, HandMadeRingKeyEntryConverts) {
  kmInit();
  KitTempDir d;
  kitSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -subj '/CN=Hand Ring' -days 30 -outform DER "
           "-out c.der && openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.p8");
  int status = -1;
  // The key is sealed under the same password as the ring file, because the conversion is given
  // one password and opens both the ring and its keys with it.
  const std::string made = kitRun(std::string(ZOR_PYTHON3_BIN " '") + ZOR_KM_TEST_DIR + "/probe/md2_pbe.py' Ring-Pass " +
                                      "a1b2c3d4e5f60718 2048 '" + d.file("k.p8") + "' '" + d.file("k.epki") + "' 2>&1",
                                  &status);
  ASSERT_EQ(status, 0) << made;
  const std::string label = "hand";
  // The order is that of the file: label first, key fifth, certificate sixth. The label has no
  // zero byte at its end here, unlike the library's own entries, and is still found as "hand"
  // after the conversion.
  const std::string fields[7] = {label, "", "", "", kitFile(d, "k.epki"), kitFile(d, "c.der"), ""};
  std::string json = "[{\"fields\": [";
  for (int i = 0; i < 7; ++i)
    json += std::string(i ? ", " : "") + "\"" + hexOf(reinterpret_cast<const unsigned char*>(fields[i].data()),
                                                    static_cast<uint32_t>(fields[i].size())) + "\"";
  json += "], \"flags\": 1}]";
  kitWriteFile(d.file("e.json"), json);
  const std::string wrote = ringTool("write '" + d.file("h.kyr") + "' Ring-Pass 0 '" + d.file("e.json") + "'", &status);
  ASSERT_EQ(status, 0) << wrote;
  ASSERT_EQ(NTXKM_Kyr2Kdb(d.file("h.kyr").c_str(), "Ring-Pass", d.file("h.kdb").c_str(), "Hand-Ring-Passw0rd"), NTXKM_OK);
  int h = 0;
  ASSERT_EQ(NTXKM_OpenKeyDb(d.file("h.kdb").c_str(), "Hand-Ring-Passw0rd", &h), NTXKM_OK);
  unsigned char key = 0;
  EXPECT_EQ(NTXKM_IsPrivateKeyPresent(h, label.c_str(), &key), NTXKM_OK);
  EXPECT_EQ(key, 1);
  // The list node borrows the label's characters, so the string must live until the export is
  // done. The cast is needed because the node's pointer is not const.
  NTXKM_LabelList one{const_cast<char*>(label.c_str()), nullptr};
  EXPECT_EQ(NTXKM_ExportKeysEx(h, 1, d.file("h.p12").c_str(), "Export-Passw0rd", &one, 0), NTXKM_OK);
  NTXKM_CloseKeyDb(h);
  // In OpenSSL 3 the -legacy option makes older PKCS#12 ciphers available. The last openssl pkey
  // prints the key in its usual PEM form without the bag attributes, and the pipe's exit status is
  // that of this last command.
  const std::string ours = kitRun("openssl pkcs12 -in '" + d.file("h.p12") +
                                      "' -legacy -nocerts -nodes -passin pass:Export-Passw0rd 2>/dev/null | openssl pkey 2>&1",
                                  &status);
  EXPECT_EQ(status, 0) << ours;
  // The original key goes through the same command, so both texts have the same form and differ
  // only if the keys do.
  EXPECT_EQ(ours, kitRun("openssl pkey -in '" + d.file("k.pem") + "' 2>&1", &status));
  // The wrong ring password opens nothing.
  EXPECT_NE(NTXKM_Kyr2Kdb(d.file("h.kyr").c_str(), "Wrong-Pass", d.file("w.kdb").c_str(), "Hand-Ring-Passw0rd"),
            NTXKM_OK);
}

// The password's expiry travels unchanged both ways: an expired one stays expired.
// A password expiry already reached is moved 60 days past the conversion, both ways;
// a later one and none (0) travel as they are.
TEST(KmKeyRing, ExpiryReachedMovesSixtyDaysOn) {
  kmInit();
  KitTempDir d;
  const long now = static_cast<long>(std::time(nullptr));
  // 5184000 seconds are 60 * 86400, that is 60 days. The later case lies about 400 days ahead, far
  // enough from the moved value that the two cannot be confused.
  const long past = now - 1000, later = past + 400 * 86400, moved = now + 5184000;
  // The conversion reads the clock itself, a little after now was taken, so a moved expiry can be
  // checked only to within 300 seconds.
  auto near = [](long got, long want) { return got >= want - 300 && got <= want + 300; };
  for (const long expiry : {past, later, 0L}) {
    WebDbKeyRing ring{};
    ring.expiry = expiry;
    // One entry is needed for the write to return plain success; without it the code would be the
    // one for nothing to write.
    setField(WebDb_AppendEntry(&ring), WEBDB_LABEL, std::string("x", 2));
    ASSERT_EQ(WebDb_WriteKeyRing(d.file("r.kyr").c_str(), "ringpw", &ring), NTXKM_OK);
    WebDb_FreeKeyRing(&ring);
    // The expiry is part of the name, so each round converts into a database file of its own.
    const std::string kdb = d.file("e" + std::to_string(expiry) + ".kdb");
    ASSERT_EQ(NTXKM_Kyr2Kdb(d.file("r.kyr").c_str(), "ringpw", kdb.c_str(), "Expiry-Passw0rd"), NTXKM_OK);
    long got = -1;
    EXPECT_EQ(KMCMS_GetKeyDbPwdExpireTime(kdb.c_str(), "Expiry-Passw0rd", &got), NTXKM_OK);
    // For the past case the result must lie within 300 seconds of now + 5184000. The later case
    // and 0 must come back exactly.
    EXPECT_TRUE(expiry == past ? near(got, moved) : got == expiry) << expiry << " became " << got;
    int h = 0;
    EXPECT_EQ(NTXKM_OpenKeyDb(kdb.c_str(), "Expiry-Passw0rd", &h), NTXKM_OK) << expiry;
    NTXKM_CloseKeyDb(h);
  }
  // A key database whose password expired (the conversion itself, under the exported
  // call's own expiry check) gives a ring whose expiry lies 60 days on.
  const std::string kdb = d.file("old.kdb");
  kmMakeKdb(kdb, "Expiry-Passw0rd", past);
  // The database has no records, hence this code, but the ring file is written all the same and
  // its expiry can be read below.
  ASSERT_EQ(KMCMS_Kdb2Kyr(kdb.c_str(), "Expiry-Passw0rd", d.file("old.kyr").c_str(), "ringpw"),
            NTXKM_ERR_WEBDB_NOTHING_TO_WRITE);
  WebDbKeyRing back{};
  ASSERT_EQ(WebDb_ReadKeyRing(d.file("old.kyr").c_str(), "ringpw", &back), NTXKM_OK);
  EXPECT_TRUE(near(static_cast<long>(back.expiry), moved)) << back.expiry;
  WebDb_FreeKeyRing(&back);
}

// A request key comes back with its request made anew and signed with MD5 and RSA.
TEST(KmKeyRing, RequestKeysAreSignedAnewWithMd5) {
  kmInit();
  KitTempDir d;
  const std::string kdb = d.file("q.kdb");
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(kdb.c_str(), "Ring-Req-Passw0rd", 0, 1, false, false, &h), NTXKM_OK);
  _ntxkm_dnitem subject{};
  subject.commonName = const_cast<char*>("Ring Request");
  // SHA-256 is asked for on purpose: had the request been made with MD5 from the start, the test
  // could not tell a new signature from the old one.
  ASSERT_EQ(NTXKM_CreateNewCertReqSigExt(h, "pending", 1024, &subject, KM_SIG_SHA256_RSA, nullptr, 0, nullptr,
                                         nullptr, nullptr),
            NTXKM_OK);
  NTXKM_CloseKeyDb(h);
  ASSERT_EQ(NTXKM_Kdb2Kyr(kdb.c_str(), "Ring-Req-Passw0rd", d.file("q.kyr").c_str(), "ringpw"), NTXKM_OK);
  WebDbKeyRing ring{};
  ASSERT_EQ(WebDb_ReadKeyRing(d.file("q.kyr").c_str(), "ringpw", &ring), NTXKM_OK);
  ASSERT_NE(ring.entries, nullptr);
  NTXASNKeyPairRecord record;
  // The ring's password is needed again here, because the private key in the entry is sealed under
  // it and must be opened to sign the new request.
  WebDb_EntryToKeyPairRecord(*ring.entries->entry, "ringpw", record);
  // The ring is freed before the record is encoded, so the record must hold its own data and not
  // point into the entry.
  WebDb_FreeKeyRing(&ring);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(record);
  const std::string bytes(reinterpret_cast<const char*>(der.getValue()), der.getLength());
  // md5WithRSAEncryption with NULL parameters; no SHA-256 with RSA.
  EXPECT_NE(bytes.find(kitBytes("06 09 2A 86 48 86 F7 0D 01 01 04 05 00")), std::string::npos);
  EXPECT_EQ(bytes.find(kitBytes("06 09 2A 86 48 86 F7 0D 01 01 0B")), std::string::npos);
}

TEST(KmKeyRing, LongPasswordsAndTheirWorkingForm) {
  kmInit();
  KitTempDir d;
  WebDbKeyRing ring{};
  setField(WebDb_AppendEntry(&ring), WEBDB_LABEL, std::string("x", 2));
  ASSERT_EQ(WebDb_WriteKeyRing(d.file("r.kyr").c_str(), "12345678", &ring), NTXKM_OK);
  WebDb_FreeKeyRing(&ring);
  char buffer[129];
  // The ring was written under the first eight characters of this password. The full twelve do not
  // open it, the first eight do, and it is this working form that is put in the buffer.
  EXPECT_EQ(WebDb_DetectRealPassword(d.file("r.kyr").c_str(), "123456789012", buffer, sizeof buffer), NTXKM_OK);
  EXPECT_STREQ(buffer, "12345678");
  // Neither this password nor its first eight characters, "abcdefgh", open the ring, so shortening
  // does not let a wrong password through.
  EXPECT_NE(WebDb_DetectRealPassword(d.file("r.kyr").c_str(), "abcdefghijkl", buffer, sizeof buffer), NTXKM_OK);
  // The ring has a password, so trying the empty one gives the same code as a wrong password.
  EXPECT_EQ(WebDb_CheckEmptyPassword(d.file("r.kyr").c_str()), NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION);
}

// The conversion steps one by one: certificates split out of a field, a certificate
// entry and its key record, a CRL entry and its record, and the refusals.
TEST(KmKeyRing, EntriesAndRecordsStepByStep) {
  kmInit();
  const KmCert a = kmMakeCert("Ring A"), b = kmMakeCert("Ring B");
  // The field holds its certificates end to end with no count or separator, so the parser must
  // find where each one stops from its own DER length.
  const std::string both = a.der + b.der;
  NTXASNCertificateContainer certs(NTXOWNERSHIP_OWNER);
  WebDb_ParseCertificates(certs, static_cast<uint32_t>(both.size()), reinterpret_cast<const unsigned char*>(both.data()));
  ASSERT_EQ(certs.size(), 2u);
  // The second element is compared, which shows both that the split fell at the right byte and
  // that the order was kept.
  EXPECT_EQ(NTXASNUtility::getDEREncoding(*certs[1]).compare(NTXBuffer(b.der.data(), b.der.size())), 0);
  NTXASNCertificateContainer cut(NTXOWNERSHIP_OWNER);
  try {
    // One byte short: the first certificate is whole and the second claims a byte more than is
    // left. The parser throws a plain int, not an NTXException, so a caller has to catch both
    // kinds.
    WebDb_ParseCertificates(cut, static_cast<uint32_t>(both.size() - 1),
                            reinterpret_cast<const unsigned char*>(both.data()));
    ADD_FAILURE() << "an overrun is refused";
  } catch (int code) {
    EXPECT_EQ(code, NTXKM_ERR_WEBDB_DATA_BAD_FORMAT);
  }
  // The first certificate was complete, yet the container stays empty after the failure, so a
  // caller never sees part of a field.
  EXPECT_EQ(cut.size(), 0u);
  // A trusted certificate record becomes an entry with label, name, key and certificate.
  NTXASNx509Certificate cert;
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(a.der.data()),
                                              static_cast<unsigned>(a.der.size())),
                                cert);
  NTXASNLabelString label;
  KMCMS_ConvertToNTXASNLabelString("ring a", label);
  NTXASNKeyRecord record;
  KMCMS_BuildKeyRecord(cert, label, record, true, false);
  // The entry comes back as a pointer the caller owns; it is released by WebDb_FreeEntry at the
  // end of the test.
  WebDbEntry* e = WebDb_KeyRecordToEntry(record, "ringpw");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e->at(WEBDB_LABEL).bytes), e->at(WEBDB_LABEL).length),
            std::string("ring a", 7));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(e->at(WEBDB_CERTS).bytes), e->at(WEBDB_CERTS).length), a.der);
  EXPECT_GT(e->at(WEBDB_SUBJECT).length, 0u);
  EXPECT_GT(e->at(WEBDB_PUBLIC_KEY).length, 0u);
  EXPECT_EQ(e->at(WEBDB_KEY).length, 0u);
  EXPECT_EQ(e->flags, 1);
  // And back: one record per certificate of the field, trusted from the flags.
  NTXASNKeyRecordContainer back(NTXOWNERSHIP_OWNER);
  WebDb_EntryToKeyRecords(back, *e);
  ASSERT_EQ(back.size(), 1u);
  // The container hands out its elements as a more general type, so the cast is needed to reach
  // the certificate.
  const auto* r = static_cast<const NTXASNKeyRecord*>(back[0]);
  EXPECT_TRUE(KMCMS_GetIsTrusted(*r));
  EXPECT_EQ(NTXASNUtility::getDEREncoding(r->getCertificate()).compare(NTXBuffer(a.der.data(), a.der.size())), 0);
  // An entry without a label is refused as an invalid argument.
  ntx_free(e->at(WEBDB_LABEL).bytes, nullptr);
  e->at(WEBDB_LABEL).bytes = nullptr;
  e->at(WEBDB_LABEL).length = 0;
  NTXASNKeyRecordContainer none(NTXOWNERSHIP_OWNER);
  try {
    WebDb_EntryToKeyRecords(none, *e);
    ADD_FAILURE() << "an entry without a label is refused";
  } catch (const NTXException& x) {
    EXPECT_EQ(x.getError(), 571002);
  }
  WebDb_FreeEntry(e);
}

}  // namespace
