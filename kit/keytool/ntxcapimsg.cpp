// The tool's messages: the "capicmd_res" package carried inside the program, the
// message locale, formatting with string inserts and the library status texts.
#include <langinfo.h>
#include <unicode/datefmt.h>
#include <unicode/udat.h>
#include <unicode/utypes.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/ucnv.h>
#include <unicode/udata.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>
#include <unicode/ustdio.h>
#include <unicode/ustring.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "kit/keymgmt/ntxkmerr.h"
#include "kit/keytool/ntxcapicmd.h"

extern "C" const unsigned char capicmd_res_dat[];

namespace {

bool firstTime = true;
bool msgLoaded = false;
char g_locale[56] = "";
UResourceBundle* myResources = nullptr;
UFILE* u_out = nullptr;

const char* const kmKeys[156] = {
    "",
    "NTXKM_ERR_UNKNOWN",
    "NTXKM_ERR_ASN",
    "NTXKM_ERR_ASN_INITIALIZATION",
    "NTXKM_ERR_ASN_PARAMETER",
    "NTXKM_ERR_DATABASE",
    "NTXKM_ERR_DATABASE_OPEN",
    "NTXKM_ERR_DATABASE_RE_OPEN",
    "NTXKM_ERR_DATABASE_CREATE",
    "NTXKM_ERR_DATABASE_ALREADY_EXISTS",
    "NTXKM_ERR_DATABASE_DELETE",
    "NTXKM_ERR_DATABASE_NOT_OPENED",
    "NTXKM_ERR_DATABASE_READ",
    "NTXKM_ERR_DATABASE_WRITE",
    "NTXKM_ERR_DATABASE_VALIDATION",
    "NTXKM_ERR_DATABASE_INVALID_VERSION",
    "NTXKM_ERR_DATABASE_INVALID_PASSWORD",
    "NTXKM_ERR_DATABASE_INVALID_FILE_TYPE",
    "NTXKM_ERR_DATABASE_CORRUPTION",
    "NTXKM_ERR_DATABASE_PASSWORD_CORRUPTION",
    "NTXKM_ERR_DATABASE_KEY_INTEGRITY",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY_RECORD_ID",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY_SIGNATURE",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CERTIFICATE",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY_ISSUER_AND_SERIAL_NUMBER",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY_SUBJECT_PUBLIC_KEY_INFO",
    "NTXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CRL",
    "NTXKM_ERR_DATABASE_DUPLICATE_LABEL",
    "NTXKM_ERR_DATABASE_PASSWORD_ENCRYPTION",
    "NTXKM_ERR_DATABASE_LDAP",
    "NTXKM_ERR_CRYPTO",
    "NTXKM_ERR_CRYPTO_ENGINE",
    "NTXKM_ERR_CRYPTO_ALGORITHM",
    "NTXKM_ERR_CRYPTO_SIGN",
    "NTXKM_ERR_CRYPTO_VERIFY",
    "NTXKM_ERR_CRYPTO_DIGEST",
    "NTXKM_ERR_CRYPTO_PARAMETER",
    "NTXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM",
    "NTXKM_ERR_CRYPTO_INPUT_GREATER_THAN_MODULUS",
    "NTXKM_ERR_CRYPTO_UNSUPPORTED_MODULUS_SIZE",
    "NTXKM_ERR_VALIDATION",
    "NTXKM_ERR_VALIDATION_KEY",
    "NTXKM_ERR_VALIDATION_DUPLICATE_EXTENSIONS",
    "NTXKM_ERR_VALIDATION_KEY_WRONG_VERSION",
    "NTXKM_ERR_VALIDATION_KEY_EXTENSIONS_REQUIRED",
    "NTXKM_ERR_VALIDATION_KEY_VALIDITY",
    "NTXKM_ERR_VALIDATION_KEY_VALIDITY_PERIOD",
    "NTXKM_ERR_VALIDATION_KEY_VALIDITY_PRIVATE_KEY_USAGE",
    "NTXKM_ERR_VALIDATION_KEY_ISSUER_NOT_FOUND",
    "NTXKM_ERR_VALIDATION_KEY_MISSING_REQUIRED_EXTENSIONS",
    "NTXKM_ERR_VALIDATION_KEY_BASIC_CONSTRAINTS",
    "NTXKM_ERR_VALIDATION_KEY_SIGNATURE",
    "NTXKM_ERR_VALIDATION_KEY_ROOT_KEY_NOT_TRUSTED",
    "NTXKM_ERR_VALIDATION_KEY_IS_REVOKED",
    "NTXKM_ERR_VALIDATION_KEY_AUTHORITY_KEY_IDENTIFIER",
    "NTXKM_ERR_VALIDATION_KEY_PRIVATE_KEY_USAGE_PERIOD",
    "NTXKM_ERR_VALIDATION_SUBJECT_ALTERNATIVE_NAME",
    "NTXKM_ERR_VALIDATION_ISSUER_ALTERNATIVE_NAME",
    "NTXKM_ERR_VALIDATION_KEY_USAGE",
    "NTXKM_ERR_VALIDATION_KEY_UNKNOWN_CRITICAL_EXTENSION",
    "NTXKM_ERR_VALIDATION_KEY_PAIR",
    "NTXKM_ERR_VALIDATION_CRL",
    "NTXKM_ERR_MUTEX",
    "NTXKM_ERR_PARAMETER",
    "NTXKM_ERR_NULL_PARAMETER",
    "NTXKM_ERR_NUMBER_SIZE",
    "NTXKM_ERR_OLD_PASSWORD",
    "NTXKM_ERR_NEW_PASSWORD",
    "NTXKM_ERR_PASSWORD_EXPIRATION_TIME",
    "NTXKM_ERR_THREAD",
    "NTXKM_ERR_THREAD_CREATE",
    "NTXKM_ERR_THREAD_WAIT_FOR_EXIT",
    "NTXKM_ERR_IO",
    "NTXKM_ERR_LOAD",
    "NTXKM_ERR_PKCS11",
    "NTXKM_ERR_NOT_INITIALIZED",
    "NTXKM_ERR_DB_TABLE_CORRUPTED",
    "NTXKM_ERR_MEMORY_ALLOCATE",
    "NTXKM_ERR_UNSUPPORTED_OPTION",
    "NTXKM_ERR_GET_TIME",
    "NTXKM_ERR_CREATE_MUTEX",
    "NTXKM_ERR_CMDCAT_OPEN",
    "NTXKM_ERR_ERRCAT_OPEN",
    "NTXKM_ERR_FILENAME_NULL",
    "NTXKM_ERR_FILE_OPEN",
    "NTXKM_ERR_FILE_OPEN_TO_READ",
    "NTXKM_ERR_FILE_OPEN_TO_WRITE",
    "NTXKM_ERR_FILE_OPEN_NOT_EXIST",
    "NTXKM_ERR_FILE_OPEN_NOT_ALLOWED",
    "NTXKM_ERR_FILE_WRITE",
    "NTXKM_ERR_FILE_REMOVE",
    "NTXKM_ERR_BASE64_INVALID_DATA",
    "NTXKM_ERR_BASE64_INVALID_MSGTYPE",
    "NTXKM_ERR_BASE64_ENCODING",
    "NTXKM_ERR_BASE64_DECODING",
    "NTXKM_ERR_DN_TAG_NULL",
    "NTXKM_ERR_DN_CN_NULL",
    "NTXKM_ERR_DN_C_NULL",
    "NTXKM_ERR_INVALID_DB_HANDLE",
    "NTXKM_ERR_KEYDB_NOT_EXIST",
    "NTXKM_ERR_KEYPAIRDB_NOT_EXIST",
    "NTXKM_ERR_PWDFILE_NOT_EXIST",
    "NTXKM_ERR_PASSWORD_CHANGE_MATCH",
    "NTXKM_ERR_KEYDB_NULL",
    "NTXKM_ERR_REQKEYDB_NULL",
    "NTXKM_ERR_KEYDB_TRUSTCA_NULL",
    "NTXKM_ERR_REQKEY_FOR_CERT_NULL",
    "NTXKM_ERR_KEYDB_PRIVATE_KEY_NULL",
    "NTXKM_ERR_KEYDB_DEFAULT_KEY_NULL",
    "NTXKM_ERR_KEYREC_PRIVATE_KEY_NULL",
    "NTXKM_ERR_KEYREC_CERTIFICATE_NULL",
    "NTXKM_ERR_CRLS_NULL",
    "NTXKM_ERR_INVALID_KEYDB_NAME",
    "NTXKM_ERR_UNDEFINED_KEY_TYPE",
    "NTXKM_ERR_INVALID_DN_INPUT",
    "NTXKM_ERR_KEY_GET_BY_LABEL",
    "NTXKM_ERR_LABEL_LIST_CORRUPT",
    "NTXKM_ERR_INVALID_PKCS12_DATA",
    "NTXKM_ERR_PKCS12_PWD_CORRUPTION",
    "NTXKM_ERR_EXPORT_TYPE",
    "NTXKM_ERR_PBE_ALG_UNSUPPORT",
    "NTXKM_ERR_KYR2KDB",
    "NTXKM_ERR_KDB2KYR",
    "NTXKM_ERR_ISSUING_CERTIFICATE",
    "NTXKM_ERR_FIND_ISSUER_CHAIN",
    "NTXKM_ERR_WEBDB_DATA_BAD_FORMAT",
    "NTXKM_ERR_WEBDB_NOTHING_TO_WRITE",
    "NTXKM_ERR_EXPIRE_DAYS_TOO_LARGE",
    "NTXKM_ERR_PWD_TOO_SHORT",
    "NTXKM_ERR_PWD_NO_NUMBER",
    "NTXKM_ERR_PWD_NO_CONTROL_KEY",
    "NTXKM_ERR_SIGNATURE_ALGORITHM",
    "NTXKM_ERR_INVALID_DATABASE_TYPE",
    "NTXKM_ERR_SECONDARY_KEYDB_TO_OTHER",
    "NTXKM_ERR_NO_SECONDARY_KEYDB",
    "NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST",
    "NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_REQUIRED",
    "NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_PASSWORD_NOT_REQUIRED",
    "NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_LIBRARY_NOT_LOADED",
    "NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_NOT_SUPPORT",
    "NTXKM_ERR_CRYPTOGRAPHIC_TOKEN_FUNCTION_FAILED",
    "NTXKM_ERR_LDAP_USER_NOT_FOUND",
    "NTXKM_ERR_LDAP_INVALID_PASSWORD",
    "NTXKM_ERR_LDAP_QUERY_ENTRY_FAILED",
    "NTXKM_ERR_INVALID_CERT_CHAIN",
    "NTXKM_ERR_CERT_ROOT_NOT_TRUSTED",
    "NTXKM_ERR_CERT_REVOKED",
    "NTXKM_ERR_CRYPTOGRAPHIC_OBJECT_FUNCTION_FAILED",
    "NTXKM_ERR_NO_AVAILABLE_CRL_DATASOURCE",
    "NTXKM_ERR_NO_TOKEN_PRESENT",
    "NTXKM_ERR_FIPS_NOT_SUPPORTED",
    "NTXKM_ERR_FIPS_CONFLICT_SETTING",
    "NTXKM_ERR_PASSWORD_STRENGTH_FAILED",
    "NTXKM_ERR_DATABASE_BUSY",
};

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The display name of a locale in the default locale, in the local code page.
std::string displayName(const char* locale, int32_t maxUnits) {
  UChar name[256];
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = uloc_getDisplayName(locale, nullptr, name, 256, &st);
  if (U_FAILURE(st)) return "";
  if (n > maxUnits) n = maxUnits;
  name[n < 256 ? n : 255] = 0;
  char* narrow = NTXCapiCmdUtilities::austrdup(name);
  std::string out = narrow ? narrow : "";
  std::free(narrow);
  return out;
}

void installPackage(const char* locale) {
  UErrorCode st = U_ZERO_ERROR;
  udata_setAppData("capicmd_res", capicmd_res_dat, &st);
  if (U_FAILURE(st)) {
    std::fprintf(stderr, "udata_setAppData failed: \"%s\"\n", u_errorName(st));
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, locale, nullptr);
  }
}

}  // namespace

const char* NTXCapiCmdUtilities::locale() { return g_locale; }

void NTXCapiCmdUtilities::loadmsg(const char* locale) {
  if (!firstTime) return;
  firstTime = false;
  installPackage(locale);
  if (locale && std::strcmp(locale, "?") == 0) {
    std::setlocale(LC_ALL, "");
    const char* def = uloc_getDefault();
    std::printf("current locale: %s %s\n", def, displayName(def, 255).c_str());
    std::printf("CODESET is %s\n", nl_langinfo(CODESET));
    std::printf("Default converter is %s\n", ucnv_getDefaultName());
    std::fflush(stdout);
    std::exit(0);
  }
  if (locale && std::strcmp(locale, "??") == 0) {
    std::setlocale(LC_ALL, "");
    std::printf("ntxcapicmd locales:\n");
    int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
      const char* name = uloc_getAvailable(i);
      UErrorCode st = U_ZERO_ERROR;
      UResourceBundle* b = ures_open("capicmd_res", name, &st);
      if (U_SUCCESS(st) && st != U_USING_FALLBACK_WARNING && st != U_USING_DEFAULT_WARNING)
        std::printf("%s  %s\n", name, displayName(name, 100).c_str());
      if (b) ures_close(b);
    }
    std::fflush(stdout);
    std::exit(0);
  }
  std::setlocale(LC_ALL, "");
  UErrorCode st = U_ZERO_ERROR;
  const char* from = locale ? locale : uloc_getDefault();
  // 55 characters and the terminator fit; a 56-character name comes back unterminated.
  uloc_canonicalize(from, g_locale, sizeof(g_locale), &st);
  if (U_FAILURE(st) || st == U_STRING_NOT_TERMINATED_WARNING) {
    g_locale[0] = '\0';
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 1, locale, nullptr);
  }
  if (strcasecmp(g_locale, "zh_TW") == 0) std::strcpy(g_locale, "zh_Hant_TW");
  if (strcasecmp(g_locale, "zh_CN") == 0) std::strcpy(g_locale, "zh_Hans_CN");
  u_out = u_finit(stdout, g_locale, nullptr);
  st = U_ZERO_ERROR;
  // A locale without a bundle falls back along its own parents to root, never to the
  // process's default locale: the first of the chain with a bundle of its own is opened.
  std::string chosen = "root";
  for (std::string loc = g_locale; !loc.empty() && loc != "root";) {
    UErrorCode s1 = U_ZERO_ERROR;
    UResourceBundle* own = ures_openDirect("capicmd_res", loc.c_str(), &s1);
    if (own) ures_close(own);
    if (U_SUCCESS(s1)) {
      chosen = loc;
      break;
    }
    char parent[ULOC_FULLNAME_CAPACITY] = {0};
    UErrorCode s2 = U_ZERO_ERROR;
    uloc_getParent(loc.c_str(), parent, sizeof parent, &s2);
    if (U_FAILURE(s2)) break;
    loc = parent;
  }
  st = U_ZERO_ERROR;
  myResources = ures_open("capicmd_res", chosen.c_str(), &st);
  if (U_FAILURE(st)) {
    std::fprintf(stderr, "ures_open, locale=\"%s\", failed: \"%s\"\n", locale ? locale : "NULL", u_errorName(st));
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, g_locale, nullptr);
  }
  if (chosen != g_locale && locale)
    std::fprintf(stderr, "\"%s\" catalog not found, using \"%s\"\n", locale, chosen.c_str());
  msgLoaded = true;
}

bool NTXCapiCmdUtilities::msgloaded() { return msgLoaded; }

bool NTXCapiCmdUtilities::hasMsg(const char* key) {
  if (!myResources || !key || !*key) return false;
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = 0;
  ures_getStringByKey(myResources, key, &n, &st);
  return U_SUCCESS(st);
}

const UChar* NTXCapiCmdUtilities::getMsgString(const char* key, int32_t* length) {
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = 0;
  const UChar* s = myResources ? ures_getStringByKey(myResources, key, &n, &st) : nullptr;
  if (!myResources) st = U_MISSING_RESOURCE_ERROR;
  if (U_FAILURE(st) || !s) {
    std::fprintf(stderr, "ures_getStringByKey(\"%s\") failed: %s\n", key, u_errorName(st));
    // The key itself stands for its text (kept for the process's life).
    static std::vector<icu::UnicodeString> kept;
    kept.emplace_back(icu::UnicodeString::fromUTF8(key ? key : ""));
    if (length) *length = kept.back().length();
    return kept.back().getTerminatedBuffer();
  }
  if (length) *length = n;
  return s;
}

void NTXCapiCmdUtilities::showmsg(const char* key) {
  if (!key || !*key) return;
  if (!hasMsg(key)) {
    std::cout << key << std::flush;
    return;
  }
  int32_t n = 0;
  const UChar* s = getMsgString(key, &n);
  putMsg(s, n);
}

UChar* NTXCapiCmdUtilities::uastrdup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  UChar* out = static_cast<UChar*>(std::malloc((n + 1) * sizeof(UChar)));
  if (!out) return nullptr;
  u_uastrncpy(out, text, static_cast<int32_t>(n));
  out[n] = 0;
  return out;
}

char* NTXCapiCmdUtilities::austrdup(const UChar* text) {
  if (!text) return nullptr;
  UErrorCode st = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(nullptr, &st);
  if (U_FAILURE(st)) return nullptr;
  int32_t len = u_strlen(text);
  int32_t room = UCNV_GET_MAX_BYTES_FOR_STRING(len, ucnv_getMaxCharSize(cnv)) + 1;
  char* out = static_cast<char*>(std::malloc(room));
  if (out) {
    st = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(cnv, out, room, text, len, &st);
    if (U_FAILURE(st)) n = 0;
    out[n] = '\0';
  }
  ucnv_close(cnv);
  return out;
}

std::string NTXCapiCmdUtilities::formatMsg(const char* key, const char* i0, const char* i1, const char* i2) {
  int32_t n = 0;
  const UChar* pattern = getMsgString(key, &n);
  UErrorCode st = U_ZERO_ERROR;
  icu::MessageFormat fmt(icu::UnicodeString(pattern, n), icu::Locale(g_locale), st);
  if (U_FAILURE(st)) return "";
  const char* ins[3] = {i0, i1, i2};
  icu::Formattable args[3];
  for (int i = 0; i < 3; ++i) args[i] = icu::Formattable(icu::UnicodeString::fromUTF8(ins[i] ? ins[i] : "[null]"));
  icu::UnicodeString result;
  icu::FieldPosition pos;
  fmt.format(args, 3, result, pos, st);
  if (U_FAILURE(st)) return "";
  return toUtf8(result);
}

void NTXCapiCmdUtilities::vprintMsg(const char* key, const UChar* i0, const UChar* i1, const UChar* i2) {
  int32_t n = 0;
  const UChar* pattern = getMsgString(key, &n);
  UErrorCode st = U_ZERO_ERROR;
  icu::MessageFormat fmt(icu::UnicodeString(pattern, n), icu::Locale(g_locale), st);
  icu::UnicodeString result;
  if (U_SUCCESS(st)) {
    const UChar* ins[3] = {i0, i1, i2};
    icu::Formattable args[3];
    for (int i = 0; i < 3; ++i) args[i] = icu::Formattable(icu::UnicodeString(ins[i] ? ins[i] : u"[null]"));
    icu::FieldPosition pos;
    fmt.format(args, 3, result, pos, st);
    if (U_FAILURE(st)) result.remove();
  }
  putMsg(result.getBuffer(), result.length());
  std::cout << std::endl;
}

void NTXCapiCmdUtilities::printMsg(const char* key, const char* i0, const char* i1, const char* i2) {
  // Inserts are in the local code page (ICU's default converter).
  icu::UnicodeString u0(i0 ? i0 : "[null]", "");
  icu::UnicodeString u1(i1 ? i1 : "[null]", "");
  icu::UnicodeString u2(i2 ? i2 : "[null]", "");
  vprintMsg(key, u0.getTerminatedBuffer(), u1.getTerminatedBuffer(), u2.getTerminatedBuffer());
}

void NTXCapiCmdUtilities::putMsg(const UChar* text, int32_t length) {
  std::cout.flush();
  if (!text || length <= 0) return;
  if (u_out) {
    u_file_write(text, length, u_out);
    u_fflush(u_out);
  } else {
    std::cout << toUtf8(icu::UnicodeString(text, length)) << std::flush;
  }
}

void NTXCapiCmdUtilities::putMsg(const NTXBuffer& text) {
  const UChar* u = reinterpret_cast<const UChar*>(text.getValue());
  int32_t n = static_cast<int32_t>(text.getLength() / sizeof(UChar));
  while (n > 0 && u[n - 1] == 0) --n;
  putMsg(u, n);
}

const char* NTXCapiCmdUtilities::getKmErrorString(int status) {
  if (status < 1 || status > 155) return "";
  return kmKeys[status];
}

void NTXCapiCmdUtilities::printNTXKMerr(int status, const char*, const char*) { showmsg(getKmErrorString(status)); }

void NTXCapiCmdUtilities::printNTXKMerr(int status, const NTXString&, const NTXString&) {
  showmsg(getKmErrorString(status));
}

std::string NTXCapiCmdUtilities::localTimeText(int64_t seconds) {
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* df = udat_open(UDAT_LONG, UDAT_LONG, g_locale, nullptr, 0, nullptr, 0, &status);
  if (U_FAILURE(status) || !df) {
    if (df) udat_close(df);
    const char* error = U_FAILURE(status) ? u_errorName(status) : "U_MISSING_RESOURCE_ERROR";
    printMsg("NTX_M_DATE_FORMAT_ERROR", error, g_locale);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, g_locale, nullptr);
  }
  const UDate when = static_cast<UDate>(seconds) * 1000.0;
  UErrorCode sizing = U_ZERO_ERROR;
  const int32_t length = udat_format(df, when, nullptr, 0, nullptr, &sizing);
  icu::UnicodeString out;
  if (length > 0) {
    UErrorCode done = U_ZERO_ERROR;
    UChar* room = out.getBuffer(length + 1);
    const int32_t written = room ? udat_format(df, when, room, length + 1, nullptr, &done) : 0;
    out.releaseBuffer(room && U_SUCCESS(done) ? written : 0);
  }
  udat_close(df);
  return toUtf8(out);
}

void NTXCapiCmdUtilities::showlocaltime(std::ostream& os, const char* labelKey, int64_t seconds) {
  std::string text = localTimeText(seconds);
  showmsg(labelKey);
  os << " : " << std::flush;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  putMsg(u.getBuffer(), u.length());
  os << std::endl;
}
