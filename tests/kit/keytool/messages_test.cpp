// The message package: the texts of the tables, byte for byte, every key the code
// prints, the library status keys and the formatting with inserts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "kit/keytool/ntxcapicmd.h"

namespace {

// Expected message texts by key, compared exactly, so the trailing blank after an insert such as
// "{0} " and the newline and tabs inside some descriptions count too. Inserts stand here unfilled
// because the comparison reads the stored pattern, not a formatted message. Of the numbered
// library statuses the table holds only some; the others are checked for their number alone in
// EveryStatusHasItsKeyAndNumberedText. A new row needs no other change, since the test walks the
// whole array.
const struct {
  const char* key;
  const char* text;
} kTexts[] = {
    {"NTXCAPICMD_CERTREQS_FOUND", "Certificates requests found"},
    {"NTXCAPICMD_CERTS_FOUND", "Certificates found"},
    {"NTXCAPICMD_ERR_ACCESS", "access"},
    {"NTXCAPICMD_ERR_BAD", "bad"},
    {"NTXCAPICMD_ERR_EXISTS", "already exists"},
    {"NTXCAPICMD_ERR_FAILED", "failed"},
    {"NTXCAPICMD_ERR_FILE_EXISTS", "file already exists"},
    {"NTXCAPICMD_ERR_INTERNAL", "internal"},
    {"NTXCAPICMD_ERR_INVALID_ARG", "invalid argument"},
    {"NTXCAPICMD_ERR_INVALID_ARG_VALUE", "invalid argument value"},
    {"NTXCAPICMD_ERR_MISSING_ARG", "missing argument"},
    {"NTXCAPICMD_ERR_NOT_FOUND", "not found"},
    {"NTXCAPICMD_ERR_NOT_SUPPORTED", "not supported"},
    {"NTXCAPICMD_ERR_NOT_SUPPORTED_FIPS", "not supported in FIPS mode"},
    {"NTXCAPICMD_ERR_OK", "OK"},
    {"NTXCAPICMD_ERR_PASSWORD_BAD", "password bad"},
    {"NTXCAPICMD_ERR_PASSWORD_NOT_REQUIRED", "password not required"},
    {"NTXCAPICMD_ERR_PASSWORD_WEAK", "password weak"},
    {"NTXCAPICMD_ERR_UNUSED_ARG", "unused argument"},
    {"NTXCAPICMD_NO_CERTREQS_FOUND", "No certificate requests were found"},
    {"NTXCAPICMD_NO_CERTS_FOUND", "No certificates were found."},
    {"NTXCAPICMD_PROMPT_ATTRIBUTE", "Attributes"},
    {"NTXCAPICMD_PROMPT_DETAILS", "Details"},
    {"NTXCAPICMD_PROMPT_ERROR", "Error"},
    {"NTXCAPICMD_PROMPT_EXPIRY", "Password Expiry Time"},
    {"NTXCAPICMD_PROMPT_EXTENSION", "Extensions"},
    {"NTXCAPICMD_PROMPT_EXTENSION_REQ", "Extension Reqs"},
    {"NTXCAPICMD_PROMPT_FINGER_PRINT", "Fingerprint"},
    {"NTXCAPICMD_PROMPT_FOR_PASSWORD", "Source database password"},
    {"NTXCAPICMD_PROMPT_FOR_SECOND_PASSWORD", "Secondary database password"},
    {"NTXCAPICMD_PROMPT_FOR_TARGET_PASSWORD", "Target database password"},
    {"NTXCAPICMD_PROMPT_ISSUER", "Issuer"},
    {"NTXCAPICMD_PROMPT_KEY_SIZE", "Key Size"},
    {"NTXCAPICMD_PROMPT_LABEL", "Label"},
    {"NTXCAPICMD_PROMPT_NOT_AFTER", "Not After"},
    {"NTXCAPICMD_PROMPT_NOT_BEFORE", "Not Before"},
    {"NTXCAPICMD_PROMPT_PUBLIC_KEY_TYPE", "Public Key Type"},
    {"NTXCAPICMD_PROMPT_PUB_KEY", "Public Key"},
    {"NTXCAPICMD_PROMPT_SERIAL", "Serial"},
    {"NTXCAPICMD_PROMPT_SIG_ALG", "Signature Algorithm"},
    {"NTXCAPICMD_PROMPT_SUBJECT", "Subject"},
    {"NTXCAPICMD_PROMPT_TRUST_STATUS", "Trust Status"},
    {"NTXCAPICMD_PROMPT_VALUE", "Value"},
    {"NTXCAPICMD_PROMPT_VERSION", "Version"},
    {"NTXCAPICMD_SUPPORTED_KEYDB_TITLE", "Currently supported key database types:"},
    {"NTXCAPICMD_TXT_DEFAULT", "default"},
    {"NTXCAPICMD_TXT_DISABLED", "Disabled"},
    {"NTXCAPICMD_TXT_ENABLED", "Enabled"},
    {"NTXCAPICMD_TXT_PERSONAL", "personal"},
    {"NTXCAPICMD_TXT_TRUSTED", "trusted"},
    {"NTXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE", "QVNTX2041W An unsupported modulus size was found."},
    {"NTXKM_ERR_DATABASE_ALREADY_EXISTS", "QVNTX2009W The database already exists."},
    {"NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL", "QVNTX2023W A certificate with the same label already existed in the key database."},
    {"NTXKM_ERR_DATABASE_DUPLICATE_KEY_SIGNATURE", "QVNTX2024W A duplicate key already exists in the database (Signature)."},
    {"NTXKM_ERR_DATABASE_INVALID_PASSWORD", "QVNTX2016W An invalid database password was encountered."},
    {"NTXKM_ERR_DATABASE_OPEN", "QVNTX2006W An error occurred while opening the database file, check for file existence and permission."},
    {"NTXKM_ERR_FILE_OPEN_NOT_EXIST", "QVNTX2089W There is no such file."},
    {"NTXKM_ERR_KEYDB_NOT_EXIST", "QVNTX2101W The key database does not exist."},
    {"NTXKM_ERR_KEY_GET_BY_LABEL", "QVNTX2117W No key entry was found that has the specified key label."},
    {"NTXKM_ERR_NULL_PARAMETER", "QVNTX2066W A null parameter or memory allocation error was encountered."},
    {"NTXKM_ERR_PASSWORD_STRENGTH_FAILED", "QVNTX2154W The password entered does not meet the minimum required strength."},
    {"NTXKM_ERR_REQKEY_FOR_CERT_NULL", "QVNTX2108W No request key was found for the certificate."},
    {"NTXKM_ERR_UNKNOWN", "QVNTX2001W Unknown error occurred"},
    {"NTXKM_OK", "QVNTX2000W The task completed successfully."},
    {"NTX_M_ACTION", "Action"},
    {"NTX_M_ACTION_MUST_BE_SPECIFIED", "QVNTX3000W An action must be specified for this object."},
    {"NTX_M_ASN_EXTENSION_ERROR", "QVNTX3050W An internal error occurred while attempting to work with an ASN extension: {0} "},
    {"NTX_M_CANNOT_LOAD_KEYSTORE", "QVNTX3001W Cannot load keystore: {0} "},
    {"NTX_M_CERTIFICATE_CREATE_ERROR", "QVNTX3002W Error creating certificate."},
    {"NTX_M_CERTIFICATE_ERROR", "QVNTX3003W A certificate error has occurred."},
    {"NTX_M_CERTIFICATE_EXISTS_FOR_LABEL", "QVNTX3053W The database already contains a certificate with label \"{0}\" "},
    {"NTX_M_CERTIFICATE_REQUEST_DECODING_ERROR", "QVNTX3004W Error decoding certificate request for label {0}."},
    {"NTX_M_CERTIFICATE_STORE_ERROR", "QVNTX3005W Error storing one or more certificates."},
    {"NTX_M_CERT_REQUEST_ERROR", "QVNTX3039W Certificate request \"{0}\" could not be created."},
    {"NTX_M_CMD_DESC_CERTREQ_CREATE", "Create a certificate request"},
    {"NTX_M_CMD_DESC_CERTREQ_DELETE", "Delete a certificate request from a certificate request\n\t\t\tdatabase"},
    {"NTX_M_CMD_DESC_CERTREQ_DISPLAY", "Show the details of a specific certificate request"},
    {"NTX_M_CMD_DESC_CERTREQ_EXTRACT", "Extract a certificate from a certificate request database"},
    {"NTX_M_CMD_DESC_CERTREQ_LIST", "List all certificate requests in a certificate request\n\t\t\tdatabase"},
    {"NTX_M_CMD_DESC_CERTREQ_RECREATE", "Recreate a certificate request"},
    {"NTX_M_CMD_DESC_CERT_ADD", "Add a CA Certificate"},
    {"NTX_M_CMD_DESC_CERT_CREATE", "Create a self-signed certificate"},
    {"NTX_M_CMD_DESC_CERT_DELETE", "Delete a certificate"},
    {"NTX_M_CMD_DESC_CERT_DISPLAY", "Show the details of a specific certificate"},
    {"NTX_M_CMD_DESC_CERT_EXPORT", "Export a personal certificate and associated private key\n\t\t\tinto a PKCS12 file or a key database"},
    {"NTX_M_CMD_DESC_CERT_EXTRACT", "Extract a certificate from a key database"},
    {"NTX_M_CMD_DESC_CERT_GETDEFAULT", "Show the default personal certificate"},
    {"NTX_M_CMD_DESC_CERT_IMPORT", "Import a certificate from a key database or a PKCS12 file"},
    {"NTX_M_CMD_DESC_CERT_LIST", "List certificates in a key database"},
    {"NTX_M_CMD_DESC_CERT_MODIFY", "Modify a certificate (NOTE: the only field that may be\n\t\t\tmodified is the trust field)"},
    {"NTX_M_CMD_DESC_CERT_RECEIVE", "Receive a certificate"},
    {"NTX_M_CMD_DESC_CERT_RENAME", "Rename a certificate"},
    {"NTX_M_CMD_DESC_CERT_SETDEFAULT", "Set the default personal certificate"},
    {"NTX_M_CMD_DESC_CERT_SIGN", "Sign a certificate"},
    {"NTX_M_CMD_DESC_CERT_VALIDATE", "Validate a certificate"},
    {"NTX_M_CMD_DESC_DB_CHANGEPW", "Change the password for a key database"},
    {"NTX_M_CMD_DESC_DB_CONVERT", "Convert the format of a key database"},
    {"NTX_M_CMD_DESC_DB_CREATE", "Create a key database"},
    {"NTX_M_CMD_DESC_DB_DELETE", "Delete a key database"},
    {"NTX_M_CMD_DESC_DB_EXPIRY", "Display password expiry"},
    {"NTX_M_CMD_DESC_DB_LIST", "Currently supported types of key database."},
    {"NTX_M_CMD_DESC_DB_STASHPW", "Stash the password of a key database into a file"},
    {"NTX_M_CMD_DESC_OBJ_CERT", "Act on a certificate stored within a key database"},
    {"NTX_M_CMD_DESC_OBJ_CERTREQ", "Act on a certificate request stored within a key database"},
    {"NTX_M_CMD_DESC_OBJ_FIPS", "Set FIPS mode"},
    {"NTX_M_CMD_DESC_OBJ_HELP", "Display this help text"},
    {"NTX_M_CMD_DESC_OBJ_KEYDB", "Act on a key database"},
    {"NTX_M_CMD_DESC_OBJ_LOCALE", "Set the display language"},
    {"NTX_M_CMD_DESC_OBJ_RANDOM", "Create a random password"},
    {"NTX_M_CMD_DESC_OBJ_TRACE", "Set the trace file name"},
    {"NTX_M_CMD_DESC_OBJ_VERSION", "Display program version information"},
    {"NTX_M_COMMAND_USAGE", "\n-Command usage-\n{0} "},
    {"NTX_M_CORRUPT_PRIVATE_KEY", "QVNTX3006W The private key for entry \"{0}\" cannot be decrypted. It may have been corrupted."},
    {"NTX_M_DATABASE_PASSWORD_EXPIRED", "QVNTX3007W The database password has expired."},
    {"NTX_M_DATE_FORMAT_ERROR", "QVNTX3055W A \"{0}\" error occurred while formatting the date and time information for locale \"{0}\"."},
    {"NTX_M_DELETION_FAILED", "QVNTX3008W The entry for label \"{0}\" could not be deleted."},
    {"NTX_M_DESCRIPTION", "Description"},
    {"NTX_M_ERROR_LOADING_CERTIFICATE", "QVNTX3009W One or more certificates in the keystore could not be loaded."},
    {"NTX_M_ERROR_LOADING_ENTRY", "QVNTX3010W Error loading entry \"{0}\" "},
    {"NTX_M_FILE_DELETION_FAILED", "QVNTX3011W Failed to delete file \"{0}\" "},
    {"NTX_M_FILE_NOT_FOUND", "QVNTX3012W The input file \"{0}\" could not be found."},
    {"NTX_M_FMT_OPTIONAL", "Optional"},
    {"NTX_M_FMT_OPTIONAL_IF", "Optional if {0} present"},
    {"NTX_M_FMT_REQUIRED", "Required"},
    {"NTX_M_FMT_REQUIRED_IF", "Required if {0} present"},
    {"NTX_M_IMPORT_KEYS_FAILED", "QVNTX3046W The key file \"{0}\" could not be imported."},
    {"NTX_M_INVALID_ACTION", "QVNTX3013W \"{0}\" is not a valid action for this object."},
    {"NTX_M_INVALID_CERTIFICATE_DETAILS", "QVNTX3015W Invalid certificate details: {0} "},
    {"NTX_M_INVALID_CERTIFICATE_FILE", "QVNTX3016W Cannot parse certificates in file \"{0}\". It is not a valid certificate file."},
    {"NTX_M_INVALID_DATABASE_ACTION", "QVNTX3018W The action \"{0}\" is not supported for database type \"{1}\"."},
    {"NTX_M_INVALID_DATABASE_TYPE", "QVNTX3017W The database type \"{0}\" is not recognized."},
    {"NTX_M_INVALID_DN", "QVNTX3019W Invalid DN."},
    {"NTX_M_INVALID_FILE_TYPE", "QVNTX3056W The file is not of the correct type."},
    {"NTX_M_INVALID_OBJECT", "QVNTX3020W Invalid object: {0} "},
    {"NTX_M_INVALID_PARAMETER", "QVNTX3021W Invalid parameter: {0} "},
    {"NTX_M_INVALID_PARAMETER_FOR_COMMAND", "QVNTX3022W An invalid parameter was provided for the command: {0} "},
    {"NTX_M_INVALID_PASSWORD", "QVNTX3023W An invalid password was provided, the key database has been corrupted or it is of the wrong type."},
    {"NTX_M_INVALID_VALUE_FOR_PARAMETER", "QVNTX3024W Invalid value for parameter \"{0}\" ({1})."},
    {"NTX_M_INVALID_VALUE_FOR_TAG", "QVNTX3042W Invalid value for parameter \"{0}\" was specified: {1} "},
    {"NTX_M_INVALID_VERSION", "QVNTX3025W An invalid version was provided for certificate \"{0}\"."},
    {"NTX_M_KEY_FILE_NOT_FOUND", "QVNTX3026W The key file \"{0}\" does not exist or cannot be read."},
    {"NTX_M_KEY_STORE_ACCESS_ERROR", "QVNTX3028W An error has occurred while accessing the keystore."},
    {"NTX_M_KEY_STORE_CLOSE_ERROR", "QVNTX3027W An error has occurred while closing the keystore."},
    {"NTX_M_KEY_STORE_READ_ERROR", "QVNTX3045W An error has occurred while reading the keystore."},
    {"NTX_M_NOT_SUPPORTED_IN_FIPS_MODE", "QVNTX3047W Option \"{0}\" is not supported in FIPS mode."},
    {"NTX_M_NO_CERTIFICATE_FOR_LABEL", "QVNTX3029W The database does not contain a certificate with label \"{0}\" "},
    {"NTX_M_NO_ENTRY_FOR_LABEL", "QVNTX3030W The database does not contain an entry with label \"{0}\" "},
    {"NTX_M_NO_KEY_FOR_LABEL", "QVNTX3032W The database does not contain a key entry with label \"{0}\" "},
    {"NTX_M_NO_REQUEST_FOR_CERTIFICATE", "QVNTX3034W The certificate request created for the certificate is not in the key database."},
    {"NTX_M_NO_REQUEST_FOR_LABEL", "QVNTX3035W The database does not contain a certificate request with label \"{0}\" "},
    {"NTX_M_NO_VALUE_FOR_PARAMETER", "QVNTX3044W No value for parameter \"{0}\" was provided."},
    {"NTX_M_NULL_FILE_NAME", "QVNTX3031W The file name cannot be null."},
    {"NTX_M_OBJECT", "Object"},
    {"NTX_M_OPERATION_FAILED", "QVNTX3049W An attempted operation has failed:\n{0}\n{1} : {2} "},
    {"NTX_M_OUTPUT_FILE_EXISTS", "QVNTX3036W The output file \"{0}\" already exists."},
    {"NTX_M_OUTPUT_FILE_NOT_CREATED", "QVNTX3037W The output file \"{0}\" could not be created."},
    {"NTX_M_PASSWORD_CHANGE_ERROR", "QVNTX3038W An error occurred while trying to change the password of the request database."},
    {"NTX_M_REQUIRED_VALUE_NOT_SPECIFIED", "QVNTX3040W A required value for the command was not specified: {0} "},
    {"NTX_M_SIGNATURE_ALGORITHM_NOT_SUPPORTED", "QVNTX3052W \"{0}\" is not a supported signature algorithm."},
    {"NTX_M_SIGNATURE_ERROR", "QVNTX3041W A signature error has occurred while signing item \"{0}\" "},
    {"NTX_M_TOO_MANY_SELECTED", "QVNTX3057W Too many choices were selected, \"{0}\" is not valid in this context."},
    {"NTX_M_UNKNOWN_PARAMETER", "QVNTX3043W Unknown parameter \"{0}\" "},
    {"NTX_M_WEAK_PASSWORD", "QVNTX3048W The password is weak."},
};

// Fetches the stored pattern for a key as UTF-16 with its length and turns it into UTF-8, so it
// can be compared with plain string literals. Inserts stay as {0}, {1}. Both callers assert hasMsg
// first, so a missing key ends the test before it gets here.
std::string textOf(const char* key) {
  int32_t n = 0;
  const UChar* u = NTXCapiCmdUtilities::getMsgString(key, &n);
  std::string s;
  // The length from getMsgString bounds the text, so no terminator is searched for. toUTF8String
  // appends to its argument, which is why s starts out empty.
  icu::UnicodeString(u, n).toUTF8String(s);
  return s;
}

// Fixture that gives the tests one shared, already loaded message package. The tests only read
// from it, so they can run in any order or one at a time.
class Messages : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, also when a filter picks a
  // single test. The table and the formatting test expect English texts, so they hold only if this
  // load selects those.
  static void SetUpTestSuite() { NTXCapiCmdUtilities::loadmsg(nullptr); }
};

TEST_F(Messages, TextsOfTheTablesByteForByte) {
  for (const auto& r : kTexts) {
    // A missing key stops the test here, before its text is looked up. A wrong text below is only
    // recorded, so one run can show several differing texts.
    ASSERT_TRUE(NTXCapiCmdUtilities::hasMsg(r.key)) << r.key;
    EXPECT_EQ(textOf(r.key), r.text) << r.key;
  }
}

// Ties three things together for a library status n: the key getKmErrorString gives, a text for
// that key in the package, and the number 2000 + n at the start of that text. For n = 16 the text
// must begin with "QVNTX2016W ", as the table's text for NTXKM_ERR_DATABASE_INVALID_PASSWORD does.
TEST_F(Messages, EveryStatusHasItsKeyAndNumberedText) {
  // The range covers message numbers 2001 to 2154. The statuses 0, 155 and 156 do not follow the
  // rule and are checked one by one after the loop.
  for (int n = 1; n <= 154; ++n) {
    const char* key = NTXCapiCmdUtilities::getKmErrorString(n);
    ASSERT_TRUE(NTXCapiCmdUtilities::hasMsg(key)) << n << " " << key;
    // The prefix takes 11 characters and a terminator, for example "QVNTX2154W " for the last
    // status, so 32 bytes leave ample room.
    char id[32];
    std::snprintf(id, sizeof id, "QVNTX%04dW ", 2000 + n);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 when the text begins with id, npos otherwise. The blank at the end of id makes sure
    // that the number and its letter end there.
    EXPECT_EQ(textOf(key).rfind(id, 0), 0u) << key;
  }
  // Status 155 has a key but no text in the package. Getting a key back therefore does not prove
  // that there is a message to print; hasMsg has to answer that.
  EXPECT_STREQ(NTXCapiCmdUtilities::getKmErrorString(155), "NTXKM_ERR_DATABASE_BUSY");
  EXPECT_FALSE(NTXCapiCmdUtilities::hasMsg("NTXKM_ERR_DATABASE_BUSY"));
  // The values just outside the known range must still yield a string: EXPECT_STREQ fails if the
  // lookup returns a null pointer for 0 or 156.
  EXPECT_STREQ(NTXCapiCmdUtilities::getKmErrorString(0), "");
  EXPECT_STREQ(NTXCapiCmdUtilities::getKmErrorString(156), "");
  // The loop starts at 1 and so never reaches the success message, number 2000; its key is checked
  // by name instead.
  EXPECT_TRUE(NTXCapiCmdUtilities::hasMsg("NTXKM_OK"));
}

// Reads the tool's own sources at run time, collects the message keys written there as string
// literals and looks each one up in the package. A key used in the code without a text fails here.
// Keys put together at run time are not seen, and NTXKM_ keys are not matched; the status test
// deals with those.
TEST_F(Messages, EveryKeyTheCodeUsesIsInThePackage) {
  std::set<std::string> used;
  // Group 1 is the key without its quotes. Requiring a quote on both sides takes whole literals
  // only, so one with a blank or a lower-case letter is passed over. NTXCAPICMD_ names count only
  // when a listed word follows: "NTXCAPICMD_CERTS_FOUND" matches through CERTS, with _FOUND taken
  // by the tail.
  std::regex key("\"((NTX_M_|NTXCAPICMD_(ERR_|PROMPT_|TXT_|CERTS|CERTREQS|NO_|SUPPORTED))[A-Z0-9_]*)\"");
  DIR* d = opendir(ZOR_KT_SOURCE_DIR);
  // Must end the test on failure, because readdir and closedir need a valid directory stream.
  ASSERT_NE(d, nullptr);
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The length is tested first because size() - 4 would wrap around for a shorter name and make
    // substr throw. The check also drops the "." and ".." entries; subdirectories are not
    // searched.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".cpp") continue;
    std::ifstream in(std::string(ZOR_KT_SOURCE_DIR) + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    // Needs to be a named string that outlives the loop below: the regex iterator keeps positions
    // inside it and would dangle on a temporary.
    std::string text = ss.str();
    for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it) used.insert((*it)[1]);
  }
  closedir(d);
  // Keeps the test from passing on nothing. With a wrong directory or a pattern that no longer
  // matches, the set would be empty and the loop below would check no key at all.
  EXPECT_GT(used.size(), 100u);
  for (const auto& k : used) EXPECT_TRUE(NTXCapiCmdUtilities::hasMsg(k.c_str())) << k;
}

// Inserts fill the numbered places in the order they are passed: "-fips" goes to {0} and "yes" to
// {1}.
TEST_F(Messages, FormattingWithInserts) {
  EXPECT_EQ(NTXCapiCmdUtilities::formatMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", "-fips", "yes"),
            "QVNTX3024W Invalid value for parameter \"-fips\" (yes).");
  // A null insert is printed as [null] instead of being dropped or read through, and the blank
  // that ends the pattern is kept.
  EXPECT_EQ(NTXCapiCmdUtilities::formatMsg("NTX_M_INVALID_OBJECT", nullptr), "QVNTX3020W Invalid object: [null] ");
  // Three inserts across a pattern with line breaks: the newlines of the stored text must come
  // through unchanged around them.
  EXPECT_EQ(NTXCapiCmdUtilities::formatMsg("NTX_M_OPERATION_FAILED", "a", "b", "c"),
            "QVNTX3049W An attempted operation has failed:\na\nb : c ");
}

// Each translated bundle holds root's keys (all, or the short words and prompts of the two
// smaller ones), and each of its texts keeps the root text's inserts and message number.
TEST_F(Messages, TranslationsKeepTheInsertsAndNumbersOfTheirTexts) {
  // One row for each translated bundle. When whole is true the bundle must have as many entries as
  // root; otherwise it must have the fixed smaller number checked below.
  const struct {
    const char* locale;
    bool whole;
  } rows[] = {{"cs", true}, {"de", true},  {"es", true},         {"fr", true},      {"hu", true},
              {"it", true}, {"ja", true},  {"ko", true},         {"pl", true},      {"pt_BR", true},
              {"ru", true}, {"zh", false}, {"zh_Hans_CN", true}, {"zh_Hant", false}, {"zh_Hant_TW", true}};
  auto utf8 = [](const UChar* u, int32_t n) {
    std::string out;
    icu::UnicodeString(u, n).toUTF8String(out);
    return out;
  };
  // Collects the inserts and message numbers of a text. A multiset ignores order but counts
  // repeats, so a translation may put {1} before {0} but may not lose one of two {0}. The English
  // NTX_M_INVALID_DATABASE_ACTION gives QVNTX3018W, {0} and {1}.
  auto marks = [](const std::string& text) {
    static const std::regex mark("\\{[0-9]\\}|QVNTX[0-9]{4}[A-Z]");
    std::multiset<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), mark), end; it != end; ++it) found.insert(it->str());
    return found;
  };
  UErrorCode st = U_ZERO_ERROR;
  // ures_openDirect opens exactly the named bundle, without falling back to a parent or default
  // locale. With a fallback, a missing translation could be answered by another bundle and go
  // unnoticed.
  UResourceBundle* root = ures_openDirect("capicmd_res", "root", &st);
  ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
  std::map<std::string, std::string> rootTexts;
  ures_resetIterator(root);
  while (ures_hasNext(root)) {
    int32_t n = 0;
    const char* key = nullptr;
    const UChar* u = ures_getNextString(root, &n, &key, &st);
    ASSERT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    // Stores copies, since the key and text pointers belong to the bundle. The map then serves as
    // the reference for each translation.
    rootTexts[key] = utf8(u, n);
  }
  for (const auto& r : rows) {
    // ICU calls do nothing when the status passed in already holds a failure, so each bundle
    // starts with a cleared one.
    st = U_ZERO_ERROR;
    UResourceBundle* b = ures_openDirect("capicmd_res", r.locale, &st);
    ASSERT_TRUE(U_SUCCESS(st)) << r.locale << " " << u_errorName(st);
    // Together with the check that each key exists in root, an equal count means that a whole
    // bundle lacks none of root's keys.
    EXPECT_EQ(static_cast<size_t>(ures_getSize(b)), r.whole ? rootTexts.size() : 73u) << r.locale;
    size_t translated = 0;
    ures_resetIterator(b);
    while (ures_hasNext(b)) {
      int32_t n = 0;
      const char* key = nullptr;
      const UChar* u = ures_getNextString(b, &n, &key, &st);
      ASSERT_TRUE(U_SUCCESS(st)) << r.locale << " " << u_errorName(st);
      const auto base = rootTexts.find(key);
      // Has to stop the test, because base is dereferenced just below and a key unknown to root
      // would leave it at end().
      ASSERT_NE(base, rootTexts.end()) << r.locale << ": " << key;
      const std::string text = utf8(u, n);
      EXPECT_EQ(marks(text), marks(base->second)) << r.locale << ": " << key << "\n" << text;
      if (text != base->second) ++translated;
    }
    // More than nine tenths of the texts must differ from root, written without division to avoid
    // rounding. With 73 entries, 66 differing texts pass (660 > 657) and 65 fail (650), so a few
    // words may be the same as in English. This shows only that the texts differ, not that they
    // are in the right language.
    EXPECT_GT(translated * 10, static_cast<size_t>(ures_getSize(b)) * 9) << r.locale;
    // Comes after the last use of key and u, which point into this bundle.
    ures_close(b);
  }
  ures_close(root);
}

}  // namespace
