// NTXASNUtility: the DER copy pair and its files, names in RFC 2253 text, the value
// setters and conversions, extensions carried as request attributes, and the
// request info, with openssl's requests and ECDSA signatures as the reference.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit_openssl.h"
#include "kit_trace.h"

namespace {

// Expands to two arguments, the arc array and its number of arcs, and so fills two parameters or
// two neighbouring table fields. It needs the real array, since sizeof of a pointer would give a
// wrong count.
#define OID(name) NTXASNOID::VALUE_##name, sizeof NTXASNOID::VALUE_##name / sizeof(unsigned)

// Passes the length explicitly, so zero bytes in the test data are kept.
NTXBuffer bufferOf(const std::string& s) { return NTXBuffer(s.data(), static_cast<unsigned long>(s.size())); }

TEST(AsnUtility, DerCopyPair) {
  NTXASNInteger i;
  ASSERT_EQ(i.set_value(300L), 0);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(i);
  // 300 is 0x012C, so the INTEGER has two content bytes.
  EXPECT_EQ(kitHex(kitBytesOf(der)), "02 02 01 2C");
  EXPECT_FALSE(der.isSensitiveData());
  NTXASNInteger j;
  NTXASNCBuffer cursor = der.get();
  NTXASNUtility::setDEREncoding(cursor, j);
  EXPECT_EQ(cursor.length(), 4u);  // the caller's cursor does not move
  long v = 0;
  EXPECT_EQ(j.get_value(v), 0);
  EXPECT_EQ(v, 300);
  // Failures carry the engine's code.
  NTXASNx509Certificate unset;
  // A certificate with nothing set cannot be encoded, and the call throws instead of returning a
  // partial result.
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::getDEREncoding(unset); }), ASN_VALUE_NOT_SET);
  // The bytes are a well-formed OCTET STRING, but j is an INTEGER.
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::setDEREncoding(kitCursor(kitBytes("04 01 00")), j); }), ASN_WRONG_TYPE);
  // The header promises five content bytes and one follows.
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::setDEREncoding(kitCursor(kitBytes("02 05 01")), j); }), ASN_NO_MORE_DATA);
}

// The DER of an object holding anything sensitive lands in a sensitive buffer, so a
// plain private key copied through it is wiped on release.
TEST(AsnUtility, EncodingOfSensitiveObjectsIsSensitive) {
  NTXASNPrivateKeyInfo key(NTXASN_SENSITIVE);
  // A version, an algorithm with the made-up identifier 1.2.3.4.5 and no parameters, and three key
  // octets.
  ASSERT_EQ(kitDecodeAll(key, kitBytes("30 10 02 01 00 30 06 06 04 2A 03 04 05 04 03 01 02 03")), 0);
  EXPECT_EQ(key.get_secure(), NTXASN_ORDINARY);  // only the key octets are marked
  // The outer object is marked ordinary, so the mark has to be found by looking down into its
  // members. The algorithm beside the key octets has nothing marked and gives an ordinary buffer.
  EXPECT_TRUE(NTXASNUtility::getDEREncoding(key).isSensitiveData());
  EXPECT_TRUE(NTXASNUtility::getDEREncoding(key.privateKey).isSensitiveData());
  EXPECT_FALSE(NTXASNUtility::getDEREncoding(key.privateKeyAlgorithm).isSensitiveData());
  // The same bytes in an object made without the flag. This shows that the mark comes from the
  // object and not from the data.
  NTXASNPrivateKeyInfo plain;
  ASSERT_EQ(kitDecodeAll(plain, kitBytes("30 10 02 01 00 30 06 06 04 2A 03 04 05 04 03 01 02 03")), 0);
  EXPECT_FALSE(NTXASNUtility::getDEREncoding(plain).isSensitiveData());
}

TEST(AsnUtility, WriteFilesWhole) {
  KitTempDir dir;
  const std::string path = dir.file("out.der");
  NTXASNInteger i;
  ASSERT_EQ(i.set_value(5L), 0);
  // The mask belongs to the whole process. It is set to a known value so that the expected mode is
  // fixed, 0666 without 022 being 0644, and it is put back before any check that could leave the
  // test.
  const mode_t mask = umask(022);
  NTXASNUtility::writeDEREncodingToFile(path.c_str(), i);
  umask(mask);
  EXPECT_EQ(kitHex(kitReadFile(path)), "02 01 05");
  // A new file gets 0666 before the file-creation mask.
  struct stat created;
  ASSERT_EQ(stat(path.c_str(), &created), 0);
  // 07777 cuts off the file type bits that st_mode also holds.
  EXPECT_EQ(created.st_mode & 07777, 0644u);
  // A file being replaced keeps its permissions; no temporary file stays behind.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // The overload for raw bytes writes them as they are, without requiring valid DER.
  NTXASNUtility::writeDEREncodingToFile(path.c_str(), kitCursor("abc"));
  EXPECT_EQ(kitReadFile(path), "abc");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Counts the directory entries: out.der has to be the single one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::writeDEREncodingToFile(dir.file("no/such/dir/f").c_str(), kitCursor("x")); },
                     &message),
            571015);
  // The message names the call that failed and its errno. 2 is ENOENT, as the directory does not
  // exist.
  EXPECT_EQ(message, "fopen: error 2");
}

// A write that runs out of room is reported and leaves the old file as it was.
TEST(AsnUtility, ShortWriteLeavesTheOldFile) {
  KitTempDir dir;
  const std::string path = dir.file("keep.der");
  ASSERT_TRUE(kitWriteFile(path, "old content"));
  // The file size limit and the ignored signal apply to a whole process, so they are set in a
  // child and the other tests keep their normal limits.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with an error code
    // that can be reported.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {100, 100};
    // The child reports through its exit code: 0 for the expected error, 10 if the limit could not
    // be set, 11 for another error and 12 if the write succeeded. _exit skips destructors and exit
    // handlers, so the child does not clean up objects that the parent still uses.
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(10);
    // Ten times the limit of 100 bytes, so the write cannot complete.
    const std::string big(1000, 'x');
    try {
      NTXASNUtility::writeDEREncodingToFile(path.c_str(), kitCursor(big));
    } catch (const NTXException& e) {
      // Errno 27 is EFBIG on Linux, the error for passing the file size limit.
      _exit(e.getError() == 571015 && e.getMessage().compare("fwrite: error 27") == 0 ? 0 : 11);
    }
    _exit(12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code, so this is checked before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(kitReadFile(path), "old content");
  // The partly written temporary file has to be gone too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(AsnUtility, IssuerAndSerialAndStrings) {
  NTXASNx500Name issuer;
  NTXASNUtility::setRFC2253CName(issuer, "CN=Issuer,O=Kit", true);
  NTXASNInteger serial;
  ASSERT_EQ(serial.set_value(77L), 0);
  NTXASNIssuerAndSerialNumber out;
  NTXASNUtility::getIssuerAndSerialNumber(issuer, serial, out);
  // Names are compared by their encodings, which covers the order and string types of the parts as
  // well as their text.
  EXPECT_EQ(kitEncodeChecked(out.issuer), kitEncodeChecked(issuer));
  EXPECT_EQ(kitEncodeChecked(out.serialNumber), "02 01 4D");

  NTXASNLabelString label;
  // The label is a choice between string types. Before one is selected there is no string to
  // return.
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::getAsString(label); }), ASN_SELECTION_OUT_OF_RANGE);
  ASSERT_EQ(kitDecodeAll(label, kitBytes("13 03 6B 65 79")), 0);  // PrintableString "key"
  EXPECT_EQ(NTXASNUtility::getAsString(label).compare("key"), 0);
  // Decoding into the same object again has to replace the earlier choice; otherwise the text
  // would still be "key".
  ASSERT_EQ(kitDecodeAll(label, kitBytes("1A 04 6D 79 20 6B")), 0);  // VisibleString "my k"
  EXPECT_EQ(NTXASNUtility::getAsString(label).compare("my k"), 0);
}

TEST(AsnUtility, Rfc2253NamesByRepresentation) {
  const std::string text = "CN=Kit Test,O=Widgets,C=US";
  NTXASNx500Name reference;
  NTXASNUtility::setRFC2253CName(reference, text.c_str(), false);
  const std::string der = kitEncodeChecked(reference);
  EXPECT_EQ(NTXASNUtility::getRFC2253String(reference, false, NTXASN_STRREP_UTF8).compare(text.c_str()), 0);
  std::string bmp, univ;
  // For ASCII text the wider forms are the same bytes with zeros in front: C is 00 43 in BMP and
  // 00 00 00 43 in Universal.
  for (char c : text) {
    bmp += std::string(1, '\0') + c;
    univ += std::string(3, '\0') + c;
  }
  // The type numbers are cast to NTXASNStrRepType below, so they have to match the values of that
  // enumeration.
  const struct {
    const char* name;
    std::string bytes;
    int type;
  } rows[] = {{"local", text, 0}, {"IA5", text, 2}, {"BMP", bmp, 3}, {"Universal", univ, 4}, {"UTF-8", text, 5}};
  for (const auto& r : rows) {
    NTXASNx500Name n;
    NTXASNUtility::setRFC2253Name(n, kitCursor(r.bytes), static_cast<NTXASNStrRepType>(r.type), false);
    // The same name; its values take the string type of the text's representation.
    EXPECT_EQ(NTXASNUtility::getRFC2253String(n, false, NTXASN_STRREP_UTF8).compare(text.c_str()), 0) << r.name;
    // One child for each of CN, O and C.
    EXPECT_EQ(n.get_child_count(), 3) << r.name;
  }
  // Local text ends at a zero byte or with the buffer; type 1 is no input form.
  NTXASNx500Name cut;
  // The count of 9 is needed because the text starts with a zero byte, at which a plain C string
  // would already end. What follows that byte must not reach the name, so the encoding equals the
  // reference.
  NTXASNUtility::setRFC2253Name(cut, kitCursor(text + std::string("\0,CN=more", 9)), NTXASN_STRREP_C, false);
  EXPECT_EQ(kitEncodeChecked(cut), der);
  NTXASNx500Name whole;
  const std::string exact = text.substr(0, text.size());
  // Passes 8 bytes out of a longer string with no zero byte at the cut. Reading past the given
  // length would bring in the rest of "Kit Test".
  NTXASNUtility::setRFC2253Name(whole, NTXASNCBuffer(reinterpret_cast<const unsigned char*>(exact.data()), 8),
                                NTXASN_STRREP_C, false);
  EXPECT_EQ(NTXASNUtility::getRFC2253String(whole, false, NTXASN_STRREP_UTF8).compare("CN=Kit T"), 0);
  NTXASNx500Name bad;
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::setRFC2253Name(bad, kitCursor(text), NTXASN_STRREP_VISIBLE, false); }),
            571002);
  // Accepts any error code, as long as the text is refused.
  EXPECT_NE(kitErrorOf([&] { NTXASNUtility::setRFC2253CName(bad, "no equals sign", false); }), 0);
}

TEST(AsnUtility, ValueSetters) {
  NTXASNInteger i;
  // The bytes are taken as two's complement content, so a lone FF is -1 and not 255.
  NTXASNUtility::setASNInteger(i, bufferOf("\xFF"));
  long v = 0;
  EXPECT_EQ(i.get_value(v), 0);
  EXPECT_EQ(v, -1);
  // An INTEGER needs at least one content byte, so an empty buffer is refused.
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::setASNInteger(i, NTXBuffer()); }), ASN_INVALID_VALUE);
  NTXASNBitString b;
  NTXASNUtility::setASNBitString(b, bufferOf("\xA5\x01"));
  // A buffer holds whole bytes, so the count of unused bits, the first content byte, is 0.
  EXPECT_EQ(kitEncodeChecked(b), "03 03 00 A5 01");
  NTXASNOctetString o;
  NTXASNUtility::setASNOctetString(o, bufferOf("xy"));
  EXPECT_EQ(kitEncodeChecked(o), "04 02 78 79");
  // Bit and octet strings.
  NTXASNBitString twelve;
  const unsigned char bits[] = {0xAB, 0xC0};
  // Twelve bits: AB and the upper half of C0.
  ASSERT_EQ(twelve.set_value(bits, 12), 0);
  NTXASNOctetString fromBits;
  // An octet string has no place for the number of unused bits. The result is the two full bytes
  // AB C0, and the length of 12 bits is lost.
  NTXASNUtility::convertBitString2OctetString(twelve, fromBits);
  EXPECT_EQ(kitEncodeChecked(fromBits), "04 02 AB C0");
  NTXASNBitString fromOctets;
  // In this direction each octet counts as eight used bits.
  NTXASNUtility::convertOctetString2BitString(o, fromOctets);
  EXPECT_EQ(kitEncodeChecked(fromOctets), "03 03 00 78 79");
  NTXASNOctetString unset;
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::convertOctetString2BitString(unset, fromOctets); }), ASN_VALUE_NOT_SET);
}

// The input is r followed by s in halves of equal size. Each half is an unsigned number and has to
// become the shortest non-negative INTEGER: 80 01 gets a leading 00, as it would otherwise be
// negative, and 00 05 becomes 05.
TEST(AsnUtility, EcdsaSignatureFromRawHalves) {
  const struct {
    const char* name;
    std::string raw;
    const char* der;
  } rows[] = {
      {"high bit gets a zero", kitBytes("80 01 00 02"), "30 08 02 03 00 80 01 02 01 02"},
      {"leading zeros dropped", kitBytes("00 00 05 00 7F 01"), "30 07 02 01 05 02 02 7F 01"},
      {"all zero keeps one byte", kitBytes("00 00 00 00"), "30 06 02 01 00 02 01 00"},
      {"odd byte ignored", kitBytes("01 02 03 04 FF"), "30 08 02 02 01 02 02 02 03 04"},
  };
  for (const auto& r : rows) {
    NTXASNECDSASignature s;
    // The half size is the length divided by two without remainder, so five bytes give halves of
    // two and the fifth is not used.
    NTXASNUtility::setASNECDSASignature(s, bufferOf(r.raw));
    EXPECT_EQ(kitEncodeChecked(s), r.der) << r.name;
  }
  NTXASNECDSASignature s;
  // One byte gives halves of length zero, which is refused just like an empty buffer.
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::setASNECDSASignature(s, bufferOf("\x01")); }), ASN_INVALID_VALUE);
  EXPECT_EQ(kitErrorOf([&] { NTXASNUtility::setASNECDSASignature(s, NTXBuffer()); }), ASN_INVALID_VALUE);
}

// Appends an extension that the list owns; the returned pointer is for further changes. The checks
// are EXPECT because ASSERT can be used only in functions returning void.
NTXASNx509Extension* addExtension(NTXASNx509Extensions& list, const unsigned* arcs, unsigned n, const std::string& value,
                                  bool critical) {
  NTXASNx509Extension* e = list.add_child();
  EXPECT_EQ(e->extnID.set_value(arcs, n), 0);
  // The flag is left unset instead of set to false. Its default is FALSE, and DER leaves a default
  // value out.
  if (critical) {
    EXPECT_EQ(e->critical.set_value(true), 0);
  }
  EXPECT_EQ(e->extnValue.set_value(reinterpret_cast<const unsigned char*>(value.data()), static_cast<unsigned>(value.size())), 0);
  return e;
}

TEST(AsnUtility, ExtensionsAsAttributes) {
  NTXASNx509Extensions none;
  NTXASNAttributes attributes;
  // An empty list gives no attribute at all, not one with an empty value.
  NTXASNUtility::attributesFromExtensions(none, attributes);
  EXPECT_EQ(attributes.get_child_count(), 0);

  NTXASNx509Extensions list;
  addExtension(list, OID(KeyUsage), kitBytes("03 02 07 80"), true);
  addExtension(list, OID(BasicConstraints), kitBytes("30 00"), false);
  // The whole list goes into one attribute, the PKCS #9 extension request 1.2.840.113549.1.9.14,
  // whose SET holds a single SEQUENCE of both extensions.
  NTXASNUtility::attributesFromExtensions(list, attributes);
  EXPECT_EQ(kitEncodeChecked(attributes),
            "31 2C 30 2A 06 09 2A 86 48 86 F7 0D 01 09 0E 31 1D 30 1B 30 0E 06 03 55 1D 0F 01 01 FF 04 04 03 02 07 80 "
            "30 09 06 03 55 1D 13 04 02 30 00");
  NTXASNx509Extensions back;
  NTXASNUtility::extensionsFromAttributes(attributes, back);
  EXPECT_EQ(kitEncodeChecked(back), kitEncodeChecked(list));

  // Another attribute is skipped with a trace message; two values both count.
  NTXASNAttributes mixed;
  ASSERT_EQ(kitDecodeAll(mixed, kitBytes("31 2E "
                                         "30 11 06 09 2A 86 48 86 F7 0D 01 09 07 31 04 13 02 70 77 "
                                         "30 19 06 09 2A 86 48 86 F7 0D 01 09 0E 31 0C 30 0A 30 08 06 03 55 1D 13 04 01 00")),
            0);
  // Has to exist before the call whose message it is to catch.
  KitTraceCapture trace;
  NTXASNUtility::extensionsFromAttributes(mixed, back);
  // back held two extensions from the call above. A count of 1 shows that the old content is
  // replaced and not added to.
  EXPECT_EQ(back.get_child_count(), 1);
  EXPECT_EQ(trace.count(8, 1, "attribute OID not PKCS9extensionReq - ignored"), 1);
}

// An entry counts as the same when identifier and value both match; the critical flag is not part
// of the comparison. A match is replaced in its place, and anything else is appended in the order
// of from.
TEST(AsnUtility, MergeExtensions) {
  NTXASNx509Extensions into;
  addExtension(into, OID(KeyUsage), kitBytes("03 02 07 80"), true);
  addExtension(into, OID(BasicConstraints), kitBytes("30 00"), false);
  NTXASNx509Extensions from;
  addExtension(from, OID(KeyUsage), kitBytes("03 02 07 80"), false);        // same value: replaces, flag from from
  addExtension(from, OID(BasicConstraints), kitBytes("30 03 01 01 FF"), true);  // other value: appended
  addExtension(from, OID(SubjectAlternativeName), kitBytes("30 00"), false);
  NTXASNUtility::mergeExtensions(from, into);
  // Two old entries plus two appended ones. Key usage is replaced and adds nothing.
  ASSERT_EQ(into.get_child_count(), 4);
  // The flag bytes 01 01 FF are gone, since the entry in from is not critical.
  EXPECT_EQ(kitEncodeChecked(*into.get_element(0)), "30 0B 06 03 55 1D 0F 04 04 03 02 07 80");
  // The old basic constraints stay beside the new ones, so the list now holds that identifier
  // twice.
  EXPECT_EQ(kitEncodeChecked(*into.get_element(1)), "30 09 06 03 55 1D 13 04 02 30 00");
  EXPECT_EQ(kitEncodeChecked(*into.get_element(2)), "30 0F 06 03 55 1D 13 01 01 FF 04 05 30 03 01 01 FF");
  EXPECT_EQ(kitEncodeChecked(*into.get_element(3)), "30 09 06 03 55 1D 11 04 02 30 00");
  NTXASNx509Extensions empty;
  NTXASNUtility::mergeExtensions(from, empty);
  EXPECT_EQ(kitEncodeChecked(empty), kitEncodeChecked(from));
}

TEST(AsnUtility, AllocationEntryPoints) {
  void* p = ntxasn_malloc(16);
  ASSERT_NE(p, nullptr);
  // The old pointer is no longer valid after a successful call, so p takes the result.
  p = ntxasn_realloc(p, 4096);
  ASSERT_NE(p, nullptr);
  ntxasn_free(p);
  auto* z = static_cast<unsigned char*>(ntxasn_calloc(8, 8));
  ASSERT_NE(z, nullptr);
  // 8 elements of 8 bytes, each of which calloc has to clear.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  ntxasn_free(z);
  ntxasn_free(nullptr);
}

// openssl's request: its extensions come back from its attributes, and the request
// info rebuilt from its subject, key and those extensions is openssl's byte for byte.
TEST(AsnUtilityOpenssl, RequestInfoAndExtensions) {
  KitTempDir dir;
  // The option -strparse 4 skips the header of the outer SEQUENCE and lands on the request info.
  // This relies on a 4-byte header, 30 82 and two length bytes, and so on a request of at least
  // 256 content bytes.
  kitSh(dir,
        "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -subj '/C=DE/O=Kit/CN=req.example' "
        "-addext 'subjectAltName=DNS:req.example,DNS:www.req.example' -addext 'keyUsage=critical,digitalSignature' "
        "-addext 'basicConstraints=CA:FALSE' -addext 'extendedKeyUsage=serverAuth' -outform DER -out req.der && "
        "openssl asn1parse -inform DER -in req.der -strparse 4 -out cri.der -noout && "
        "openssl req -inform DER -in req.der -noout -text > req.txt");
  NTXASNCertificationRequest req;
  ASSERT_EQ(kitDecodeAll(req, kitFile(dir, "req.der")), 0);
  NTXASNx509Extensions extensions;
  NTXASNUtility::extensionsFromAttributes(req.certificationRequestInfo.attributes.inner, extensions);
  // The extensions openssl -text lists, in its order, with their criticality.
  const std::string text = kitFile(dir, "req.txt");
  const struct {
    const char* shown;
    const unsigned* arcs;
    unsigned n;
  } expected[] = {{"X509v3 Subject Alternative Name: \n", OID(SubjectAlternativeName)},
                  {"X509v3 Key Usage: critical\n", OID(KeyUsage)},
                  {"X509v3 Basic Constraints: \n", OID(BasicConstraints)},
                  {"X509v3 Extended Key Usage: \n", OID(ExtendedKeyUsage)}};
  ASSERT_EQ(extensions.get_child_count(), 4);
  // Starts at this heading, so that earlier parts of the listing cannot match.
  size_t at = text.find("Requested Extensions:");
  ASSERT_NE(at, std::string::npos) << text;
  for (int i = 0; i < 4; ++i) {
    // Searching on from the previous hit checks the order too. After a miss the position is npos,
    // and the remaining searches fail as well.
    const size_t next = text.find(expected[i].shown, at);
    EXPECT_NE(next, std::string::npos) << expected[i].shown << text;
    at = next;
    const NTXASNx509Extension& e = *extensions.get_element(i);
    EXPECT_TRUE(e.extnID.is_equal(expected[i].arcs, expected[i].n)) << i;
    // An extension without the flag counts as not critical, so false is the starting value.
    bool critical = false;
    e.critical.get_value(critical);
    EXPECT_EQ(critical, std::string(expected[i].shown).find("critical") != std::string::npos) << i;
  }
  NTXASNAttributes attributes;
  NTXASNUtility::attributesFromExtensions(extensions, attributes);
  NTXASNCertificationRequestInfo info;
  // The version is not passed in, so the call has to supply it for the bytes to match.
  NTXASNUtility::buildCertificationRequestInfo(req.certificationRequestInfo.subject,
                                               req.certificationRequestInfo.subjectPKInfo, attributes, info);
  EXPECT_EQ(kitHex(kitEncodeBytes(info)), kitHex(kitFile(dir, "cri.der")));
}

// openssl's ECDSA signatures rebuilt from their r and s padded to the curve size.
TEST(AsnUtilityOpenssl, EcdsaSignaturesAgainstOpenssl) {
  KitTempDir dir;
  std::string cmd =
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out k.pem && printf 'data to sign' > data";
  // ECDSA signatures normally use a fresh random number, so signing the same data 16 times gives
  // different r and s. About half of these have the high bit set and need a leading zero, which
  // exercises both forms.
  for (int i = 0; i < 16; ++i)
    cmd += " && openssl dgst -sha256 -sign k.pem -out s" + std::to_string(i) + ".der data && "
           "openssl asn1parse -inform DER -in s" + std::to_string(i) + ".der > s" + std::to_string(i) + ".txt";
  kitSh(dir, cmd);
  for (int i = 0; i < 16; ++i) {
    const std::string sig = kitFile(dir, "s" + std::to_string(i) + ".der");
    std::istringstream parsed(kitFile(dir, "s" + std::to_string(i) + ".txt"));
    std::string line, raw;
    while (std::getline(parsed, line)) {
      // The value follows the last colon of the line; the offset and length columns contain colons
      // of their own.
      const size_t colon = line.rfind(':');
      // Skips the line of the outer SEQUENCE, leaving r and then s.
      if (line.find("INTEGER") == std::string::npos || colon == std::string::npos) continue;
      std::string hex = line.substr(colon + 1);
      while (hex.size() < 64) hex = "0" + hex;  // the 32-byte half of r || s
      // Two hex digits make one byte.
      for (size_t k = 0; k < 64; k += 2) raw += static_cast<char>(std::stoul(hex.substr(k, 2), nullptr, 16));
    }
    // 32 bytes each for r and s. A missing or extra INTEGER line stops the test here.
    ASSERT_EQ(raw.size(), 64u) << i;
    NTXASNECDSASignature s;
    NTXASNUtility::setASNECDSASignature(s, bufferOf(raw));
    EXPECT_EQ(kitHex(kitEncodeBytes(s)), kitHex(sig)) << i;
  }
}

}  // namespace
