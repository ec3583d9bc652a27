// NTXUtility: decimal text, host and network text, hex text, error names, the
// password rule, the PEM and hex dumps and reading whole files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit_test_util.h"

namespace {

TEST(KitUtility, DecimalText) {
  EXPECT_EQ(NTXUtility::numToString(static_cast<char>(0x80)).compare("-128"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<char>(0xFF)).compare("-1"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<unsigned char>(0x80)).compare("128"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<short>(-32768)).compare("-32768"), 0);
  EXPECT_EQ(NTXUtility::numToString(static_cast<unsigned short>(65535)).compare("65535"), 0);
  EXPECT_EQ(NTXUtility::numToString(INT_MIN).compare("-2147483648"), 0);
  EXPECT_EQ(NTXUtility::numToString(4294967295u).compare("4294967295"), 0);
  EXPECT_EQ(NTXUtility::numToString(LONG_MIN).compare("-9223372036854775808"), 0);
  EXPECT_EQ(NTXUtility::numToString(ULONG_MAX).compare("18446744073709551615"), 0);
}

TEST(KitUtility, ErrorNamesOfEveryRange) {
  const struct {
    int code;
    const char* name;
  } rows[] = {
      {571001, "NTX_ERR_BAD_ALLOC"},
      {571016, "NTX_ERR_INVALID_DATA"},
      {571000, "571000"},
      {571017, "571017"},
      {572001, "NTXKRY_ERR_INVALID_POLICY_LIBRARY"},
      {572022, "NTXKRY_ERR_COMPUTEKEY_FAILED"},
      {573501, "NTX_HTTPCLN_ERR_CHANNEL_INIT_ERROR"},
      {573508, "NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR"},
      {574001, "NTXDB_ERR_INVALID_IMPL_LIBRARY"},
      {574031, "NTXDB_ERR_DB_NOT_EXIST"},
      {575001, "NTXVAL_ERR_UNKNOWN_ERROR"},
      {575027, "NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED"},
      {575071, "NTXVAL_ERR_OCSP_OLDBUTREVOKED"},
      {576001, "NTXDIR_ERR_INVALID_IMPL_LIBRARY"},
      {576009, "NTXDIR_ERR_INVALID_CREDENTIALS"},
      {577001, "NTXPKCS11_ERR_INVALID_IMPL_LIBRARY"},
      {577014, "NTXPKCS11_ERR_INVALID_PIN"},
      {577015, "577015"},
      {577016, "NTXPKCS11_ERR_SESSIONDESTROY_FAILED"},
      {577901, "NTXPKCS11_ERR_GENERALFUNCTION_FAILED"},
      {577912, "NTXPKCS11_ERR_RANDOMDATAGEN_FAILED"},
      {578001, "578001"},
      {578002, "NTXCAPI_ERR_CSTORE_OPEN_FAILED"},
      {578016, "NTXCAPI_ERR_VERIFICATION_FAILED"},
      {0x04E80001, "ASN_NO_MORE_DATA"},
      {0x04E8001A, "ASN_PKCS12_BAD_VERSION"},
      {0x04E8001B, "82313243"},
      {0x04E80021, "82313249"},
      {0x04E80022, "ASN_PKCS12_BAD_PASSWORD"},
      {0x04E80023, "82313251"},
      {0, "0"},
      {-1, "-1"},
  };
  for (const auto& r : rows) EXPECT_EQ(NTXUtility::getErrorString(r.code).compare(r.name), 0) << r.code;
  EXPECT_EQ(NTXUtility::getErrorString(576008).compare("NTXDIR_ERR_AUTHENTICATION_FAILED"), 0);
}

std::string dump(const std::string& bytes, const char* label = nullptr) {
  std::ostringstream os;
  NTXASNCBuffer c(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  if (label)
    NTXUtility::hexdump(os, c, NTXConstString(label));
  else
    NTXUtility::hexdump(os, c);
  return os.str();
}

TEST(KitUtility, HexDumpRows) {
  EXPECT_EQ(dump(""), "-----BEGIN HEX-----\n    \n-----END HEX-----\n");
  const std::string sixteen = "ABCDEFGHIJKLMNO\x01";
  EXPECT_EQ(dump(sixteen, "X"),
            "-----BEGIN X-----\n"
            "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 01     ABCDEFGHIJKLMNO.\n"
            "-----END X-----\n");
  const std::string out = dump(sixteen + " ");
  const std::string second = "20 " + std::string(45, ' ') + "     \n";
  EXPECT_NE(out.find("\n" + second), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
}

}  // namespace

namespace {

std::string hex(const NTXBuffer& b) { return NTXUtility::binaryToHexString(b.get()).c_str(); }

TEST(KitUtility, HostAndNetworkTextAreTheSame) {
  const NTXString s("Zeile \xE4\x01");
  EXPECT_EQ(NTXUtility::hostStringToNetString(s).compare(s), 0);
  EXPECT_EQ(NTXUtility::netStringToHostString(s).compare(s), 0);
}

TEST(KitUtility, HexTextBothWays) {
  const unsigned char b[] = {0x00, 0x0F, 0xA0};
  EXPECT_EQ(NTXUtility::binaryToHexString(NTXASNCBuffer(b, 3)).compare("000fa0"), 0);
  EXPECT_EQ(NTXUtility::binaryToHexString(NTXASNCBuffer()).compare(""), 0);
  const struct {
    const char* text;
    const char* bytes;
  } rows[] = {
      {"000FA0", "000fa0"}, {"000fa0", "000fa0"}, {"", ""},       {"zz", "00"}, {" 5", "05"}, {"-1", "ff"},
      {"+f", "0f"},         {"1z", "01"},         {"0x", "00"},   {"ffFF", "ffff"}, {"\t7", "07"},
  };
  for (const auto& r : rows) EXPECT_EQ(hex(NTXUtility::hexStringToBinary(r.text)), r.bytes) << r.text;
  try {
    NTXUtility::hexStringToBinary("abc");
    ADD_FAILURE() << "odd length accepted";
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), 571002);
    EXPECT_EQ(e.getMessage().compare("hexString.length() not divisible by 2 evenly"), 0);
  }
}

TEST(KitUtility, PasswordStrengthRules) {
  const struct {
    const char* name;
    std::string password;
    bool strong;
  } rows[] = {
      {"14: one upper, twelve lower, one digit", "Abcdefghijklm1", true},
      {"13 bytes whatever they hold", "Abcdefghijkl1", false},
      {"a letter a fourth time", "Abcdafghiajka1a", false},
      {"three equal in a row", "Abcdefgggijkl1", false},
      {"three equal, not in a row", "Abgdefgjiklmng1", true},
      {"no upper-case letter", "abcdefghijklm1", false},
      {"no lower-case letter", "ABCDEFGHIJKLM1", false},
      {"letters and one punctuation mark", "Abcdefghijklm!", true},
      {"letters only", "Abcdefghijklmn", false},
      {"a zero byte is an ordinary byte", std::string("Abcdefghijklm\0", 14), true},
      {"bytes above 0x7F are other", "Abcdefghijklm\xE9", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(NTXUtility::checkPasswordStrength(NTXBuffer(r.password.data(), r.password.size())), r.strong) << r.name;
}

// The PEM framing around an installed encoder (here a stand-in that repeats 'Q').
unsigned long g_pemLength = 0;
NTXBuffer fixedEncoder(const NTXASNCBuffer&) { return NTXBuffer(std::string(g_pemLength, 'Q').c_str(), g_pemLength); }

TEST(KitUtility, PemDumpLines) {
  const NTXBase64Encoder before = ntxutility_set_base64_encoder(&fixedEncoder);
  ASSERT_NE(before, nullptr);  // the crypto layer installs one at load
  const unsigned char b[] = {1};
  const std::string q64(64, 'Q');
  const struct {
    unsigned long length;
    const char* label;
    std::string out;
  } rows[] = {
      {0, nullptr, "-----BEGIN PEM-----\n-----END PEM-----\n"},
      {64, "CERTIFICATE", "-----BEGIN CERTIFICATE-----\n" + q64 + "\n-----END CERTIFICATE-----\n"},
      {65, nullptr, "-----BEGIN PEM-----\n" + q64 + "\nQ\n-----END PEM-----\n"},
      {130, "X", "-----BEGIN X-----\n" + q64 + "\n" + q64 + "\nQQ\n-----END X-----\n"},
  };
  for (const auto& r : rows) {
    g_pemLength = r.length;
    std::ostringstream os;
    if (r.label)
      NTXUtility::pemdump(os, NTXASNCBuffer(b, 1), NTXConstString(r.label));
    else
      NTXUtility::pemdump(os, NTXASNCBuffer(b, 1));
    EXPECT_EQ(os.str(), r.out) << r.length;
  }
  ntxutility_set_base64_encoder(before);
}

TEST(KitUtility, ReadBinaryFile) {
  KitTempDir dir;
  const std::string bytes = std::string("\x00\x01\xFF", 3) + std::string(5000, 'z');
  ASSERT_TRUE(kitWriteFile(dir.file("f"), bytes));
  ASSERT_TRUE(kitWriteFile(dir.file("empty"), ""));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  NTXBuffer out(3ul, "old");
  EXPECT_EQ(NTXUtility::readBinaryFile(dir.file("f").c_str(), out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getValue()), out.getLength()), bytes);
  EXPECT_EQ(NTXUtility::readBinaryFile(dir.file("empty").c_str(), out), 0);
  EXPECT_EQ(out.getLength(), 0u);
  // Failures leave the buffer as it was; a pipe, a device or a folder is refused
  // without blocking.
  for (const std::string& bad : {dir.file("missing"), std::string(), dir.path(), dir.file("fifo"),
                                 std::string("/dev/zero")}) {
    NTXBuffer kept(4ul, "keep");
    EXPECT_EQ(NTXUtility::readBinaryFile(bad.c_str(), kept), -1) << bad;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.getValue()), kept.getLength()), "keep") << bad;
  }
}

// A file the caller may not read, checked as an unprivileged user when run as root.
TEST(KitUtility, ReadBinaryFileWithoutPermission) {
  KitTempDir dir;
  const std::string f = dir.file("secret");
  ASSERT_TRUE(kitWriteFile(f, "secret"));
  ASSERT_EQ(chmod(f.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    NTXBuffer kept(4ul, "keep");
    const int rc = NTXUtility::readBinaryFile(f.c_str(), kept);
    _exit(rc == -1 && kept.getLength() == 4 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
