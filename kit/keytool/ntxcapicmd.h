// The key-database tool: its exception, command line, messages, utilities and the
// command base class with the shared option and value constants.
#pragma once

#include <unicode/utypes.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/keymgmt/ntxkmdat.h"

namespace std {
class ostrstream;
}
class NTXASNx500Name;
class NTXASNx509Extensions;
class NTXASNGeneralName;
template <class T> class NTXASNSequenceOf;

// Error numbers that become exit statuses.
constexpr int NTXCAPICMD_ERROR_NULL_PARAMETER = 66;
constexpr int NTXCAPICMD_INITIALIZATION_FAILURE = 200;
constexpr int NTXCAPICMD_TOKENIZING_FAILURE = 201;
constexpr int NTXCAPICMD_ERROR_UNKNOWN_OBJECT = 202;
constexpr int NTXCAPICMD_ERROR_BAD_KEYDB_ACTION = 203;
constexpr int NTXCAPICMD_ERROR_BAD_CERT_ACTION = 204;
constexpr int NTXCAPICMD_ERROR_BAD_CERTREQ_ACTION = 205;
constexpr int NTXCAPICMD_ERROR_MISSING_TAG = 206;
constexpr int NTXCAPICMD_INCORRECT_VERSION_NUMBER = 207;
constexpr int NTXCAPICMD_INCORRECT_KEY_SIZE_NUMBER = 208;
constexpr int NTXCAPICMD_INCORRECT_DISTINCT_NAME_VALUE = 209;
constexpr int NTXCAPICMD_ERROR_INCORRECT_FORMAT = 210;
constexpr int NTXCAPICMD_ERROR_FILE_OPEN = 211;
constexpr int NTXCAPICMD_PFX_NOT_SUPPORTED = 212;
constexpr int NTXCAPICMD_TOKEN_PASSWORD_NOT_REQURED = 213;
constexpr int NTXCAPICMD_PKCS12_FORMAT_NOT_SUPPORTED = 214;
constexpr int NTXCAPICMD_ERR_WEAK_PASSWORD_STRENGTH = 215;
constexpr int NTXCAPICMD_ERROR_FIPS_UNAVAILABLE = 216;
constexpr int NTXCAPICMD_ERR_DATE_OUT_OF_RANGE = 217;
constexpr int NTXCAPICMD_ERR_PASSWORD_STRENGTH_FAILED = 218;
constexpr int NTXCAPICMD_ERR_NO_DEFAULT_CERT_FOUND = 219;
constexpr int NTXCAPICMD_ERR_UNKNOWN_TRUST_STATUS = 220;
constexpr int NTXCAPICMD_ERR_UNKNOWN_SIGNATURE_ALG = 221;
constexpr int NTXCAPICMD_PKCS11_FORMAT_NOT_SUPPORTED = 222;
constexpr int NTXCAPICMD_ERROR_BAD_RANDOM_ACTION = 223;
constexpr int NTXCAPICMD_ERROR_LENGTH_LESS_THEN_ZERO = 224;
constexpr int NTXCAPICMD_ERROR_LENGTH_PWD_FAILED = 225;
constexpr int NTXCAPICMD_ERROR_LENGTH_EXCEEDS_MAX = 226;
constexpr int NTXCAPICMD_ERROR_MD5_NOT_SUPPORTED_IN_FIPS_MODE = 227;
constexpr int NTXCAPICMD_ERROR_LIST_SITE_UNSUPPORTED = 228;
constexpr int NTXCAPICMD_INCORRECT_CA_TAG_VALUE = 229;
constexpr int NTXCAPICMD_ERROR_INCORRECT_TYPE = 230;
constexpr int NTXCAPICMD_ERROR_INCORRECT_EXPIRY = 231;
constexpr int NTXCAPICMD_ERROR_PKCS12_FIPS_UNSUPPORTED = 232;
constexpr int NTXCAPICMD_ERROR_TARGET_EXISTS = 233;
// A reported failure whose own number is none: the not-found number of a database.
constexpr int NTXCAPICMD_ERROR_NOT_FOUND = 11;

// The tool's exception: an error category key, a number and two inserts.
class NTXCAPICMDException {
 public:
  NTXCAPICMDException(const char* key, const char* insert1, const char* insert2);
  NTXCAPICMDException(const char* key, int errorNumber, const char* insert1, const char* insert2);
  NTXCAPICMDException(const char* key, int errorNumber, const std::string& text);
  // The text of the stream is copied; the stream's buffer is unfrozen afterwards.
  NTXCAPICMDException(const char* key, std::ostrstream& text);
  NTXCAPICMDException(const char* key, int errorNumber, std::ostrstream& text);
  NTXCAPICMDException(const NTXCAPICMDException& other);
  NTXCAPICMDException& operator=(const NTXCAPICMDException&) = delete;
  virtual ~NTXCAPICMDException();
  virtual void dump(std::ostream& out) const;

  const char* key;
  int errorNumber;
  const char* insert1;
  const char* insert2;
  char* ownedText;
};

// The parsed command line; reading an option consumes it.
class NTXCapiTokenizer {
 public:
  NTXCapiTokenizer();
  void tokenize(int argc, const char* const* argv);
  const char* getCmd();
  const char* getAction();
  const char* peekParam(const char* tag);
  void useArg(const char* tag);
  const char* getParam(const char* tag, const char* def);
  bool isPresent(const char* tag);
  const char* nextArg();
  static void resolveAlias(std::string& tag, std::string& value);
  // Whether the text is a tag (a "-" and more, not "-" and digits only).
  static bool isTag(const char* text);

 private:
  const char* object;
  const char* action;
  std::map<std::string, NTXBuffer> options;
  std::vector<std::string> pending;
  std::string objectText;
  std::string actionText;
  std::string lastArg;
};

// One row of a command's option table; a table ends with a row whose tag is null.
struct NTXCapiCmdOption {
  bool required;
  const char* tag;
  const char* alternative;
  const char* condition;
  const char* choices;
};

// Static helpers: messages, passwords, files, fingerprints and times.
class NTXCapiCmdUtilities {
 public:
  // Replaces out with the usage rows of the option table.
  static void buildCmdUsage(const NTXCapiCmdOption* table, NTXBuffer& out);
  static void loadmsg(const char* locale);
  static bool msgloaded();
  static const UChar* getMsgString(const char* key, int32_t* length);
  static bool hasMsg(const char* key);
  static void showmsg(const char* key);
  static void printMsg(const char* key, const char* i0 = nullptr, const char* i1 = nullptr, const char* i2 = nullptr);
  static void vprintMsg(const char* key, const UChar* i0, const UChar* i1, const UChar* i2);
  // The formatted text of the key with narrow inserts, as UTF-8.
  static std::string formatMsg(const char* key, const char* i0 = nullptr, const char* i1 = nullptr,
                               const char* i2 = nullptr);
  static void putMsg(const UChar* text, int32_t length);
  static void putMsg(const NTXBuffer& text);
  static UChar* uastrdup(const char* text);
  static char* austrdup(const UChar* text);
  static const char* getKmErrorString(int status);
  static void printNTXKMerr(int status, const char* = nullptr, const char* = nullptr);
  static void printNTXKMerr(int status, const NTXString&, const NTXString&);
  // The message locale in use.
  static const char* locale();

  static void promptForPassword(const char* promptKey, NTXBuffer& out);
  static NTXBuffer readBinaryFile(const char* name);
  static char* gettmpdir(char* area);
  static bool getFingerPrint(NTXBuffer* out, const NTXBuffer& data, const char* alg = "md5");
  static void showlocaltime(std::ostream& os, const char* labelKey, int64_t seconds);
  // The long localised date and time of the seconds, as UTF-8.
  static std::string localTimeText(int64_t seconds);
};

class NTXCapiCmdSha1FingerPrint {
 public:
  static bool getFingerPrint(NTXBuffer* out, const NTXBuffer& data);
};

// Option tags.
#define NTXCAPICMD_TAG_DB "-db"
#define NTXCAPICMD_TAG_PASSWORD "-pw"
#define NTXCAPICMD_TAG_TYPE "-type"
#define NTXCAPICMD_TAG_EXPIRE "-expire"
#define NTXCAPICMD_TAG_STASH "-stash"
#define NTXCAPICMD_TAG_STASHED "-stashed"
#define NTXCAPICMD_TAG_CRYPTO "-crypto"
#define NTXCAPICMD_TAG_TOKENLABEL "-tokenlabel"
#define NTXCAPICMD_TAG_NEW_PASSWORD "-new_pw"
#define NTXCAPICMD_TAG_LABEL "-label"
#define NTXCAPICMD_TAG_FILE "-file"
#define NTXCAPICMD_TAG_FORMAT "-format"
#define NTXCAPICMD_TAG_OLD_FORMAT "-old_format"
#define NTXCAPICMD_TAG_NEW_FORMAT "-new_format"
#define NTXCAPICMD_TAG_TRUST "-trust"
#define NTXCAPICMD_TAG_SHOWOID "-showoid"
#define NTXCAPICMD_TAG_DN "-dn"
#define NTXCAPICMD_TAG_SIZE "-size"
#define NTXCAPICMD_TAG_LENGTH "-length"
#define NTXCAPICMD_TAG_X509VERSION "-x509version"
#define NTXCAPICMD_TAG_DEFAULT_CERT "-default_cert"
#define NTXCAPICMD_TAG_TARGET "-target"
#define NTXCAPICMD_TAG_TARGET_PW "-target_pw"
#define NTXCAPICMD_TAG_TARGET_TYPE "-target_type"
#define NTXCAPICMD_TAG_ENCRYPTION "-encryption"
#define NTXCAPICMD_TAG_NEW_LABEL "-new_label"
#define NTXCAPICMD_TAG_CA_LABEL "-ca_label"
#define NTXCAPICMD_TAG_SECONDARYDB "-secondarydb"
#define NTXCAPICMD_TAG_SECONDARYDBPW "-secondarydbpw"
#define NTXCAPICMD_TAG_SECONDARYDBTYPE "-secondarydbtype"
#define NTXCAPICMD_TAG_PFX "-pfx"
#define NTXCAPICMD_TAG_STRONG "-strong"
#define NTXCAPICMD_TAG_FIPS "-fips"
#define NTXCAPICMD_TAG_EXPIRY "-expiry"
#define NTXCAPICMD_TAG_LDAP "-ldap"
#define NTXCAPICMD_TAG_CONTINUE_ON_ERROR "-continueonerror"
#define NTXCAPICMD_TAG_LOG_FILE "-logfile"
#define NTXCAPICMD_TAG_NEW_DB_NAME "-new_db"
#define NTXCAPICMD_TAG_PRESERVE "-preserve"
#define NTXCAPICMD_TAG_SIG_ALG "-sig_alg"
#define NTXCAPICMD_TAG_SIGALG "-sigalg"
#define NTXCAPICMD_TAG_SER_NUM "-sernum"
#define NTXCAPICMD_TAG_CA "-ca"
#define NTXCAPICMD_TAG_EKU "-eku"
#define NTXCAPICMD_TAG_KU "-ku"
#define NTXCAPICMD_TAG_CRL_DP "-crldp"
#define NTXCAPICMD_TAG_AIA "-aia"
#define NTXCAPICMD_TAG_ISSUING_DP "-issuingdp"
#define NTXCAPICMD_TAG_CERT_POLICY "-certpolicy"
#define NTXCAPICMD_TAG_POLICY_CONSTRAINTS "-policyconstraints"
#define NTXCAPICMD_TAG_POLICY_MAPPINGS "-policymappings"
#define NTXCAPICMD_TAG_NAME_CONSTRAINTS "-nameconstraints"
#define NTXCAPICMD_TAG_SAN_EMAIL_ADDR "-san_emailaddr"
#define NTXCAPICMD_TAG_SAN_IP_ADDR "-san_ipaddr"
#define NTXCAPICMD_TAG_SAN_DNS_NAME "-san_dnsname"
#define NTXCAPICMD_TAG_TRACE "-trace"
#define NTXCAPICMD_TAG_FORCE "-f"
#define NTXCAPICMD_TAG_EMPTY "-empty"
#define NTXCAPICMD_TAG_POPULATE "-populate"
#define NTXCAPICMD_TAG_LOCALE "-locale"
#define NTXCAPICMD_TAG_T61_LATIN "-t61"
#define NTXCAPICMD_TAG_DEPRECATED "-deprecated"
#define NTXCAPICMD_TAG_TEMPLATE "-template"
#define NTXCAPICMD_TAG_HELP "-help"

#define NTXCAPICMD_OBJECT_TAG_KEYDB "-keydb"
#define NTXCAPICMD_OBJECT_TAG_CERT "-cert"
#define NTXCAPICMD_OBJECT_TAG_CERTREQ "-certreq"
#define NTXCAPICMD_OBJECT_TAG_VERSION "-version"
#define NTXCAPICMD_OBJECT_TAG_HELP "-help"
#define NTXCAPICMD_OBJECT_TAG_RANDOM "-random"

#define NTXCAPICMD_ACTION_TAG_CREATE "-create"
#define NTXCAPICMD_ACTION_TAG_CHANGEPW "-changepw"
#define NTXCAPICMD_ACTION_TAG_DELETE "-delete"
#define NTXCAPICMD_ACTION_TAG_STASHPW "-stashpw"
#define NTXCAPICMD_ACTION_TAG_LIST "-list"
#define NTXCAPICMD_ACTION_TAG_CONVERT "-convert"
#define NTXCAPICMD_ACTION_TAG_EXPIRY "-expiry"
#define NTXCAPICMD_ACTION_TAG_CRYPTO "-crypto"
#define NTXCAPICMD_ACTION_TAG_ADD "-add"
#define NTXCAPICMD_ACTION_TAG_DETAILS "-details"
#define NTXCAPICMD_ACTION_TAG_EXPORT "-export"
#define NTXCAPICMD_ACTION_TAG_RECEIVE "-receive"
#define NTXCAPICMD_ACTION_TAG_IMPORT "-import"
#define NTXCAPICMD_ACTION_TAG_EXTRACT "-extract"
#define NTXCAPICMD_ACTION_TAG_GETDEFAULT "-getdefault"
#define NTXCAPICMD_ACTION_TAG_SETDEFAULT "-setdefault"
#define NTXCAPICMD_ACTION_TAG_MODIFY "-modify"
#define NTXCAPICMD_ACTION_TAG_RECREATE "-recreate"
#define NTXCAPICMD_ACTION_TAG_RENAME "-rename"
#define NTXCAPICMD_ACTION_TAG_SIGN "-sign"
#define NTXCAPICMD_ACTION_TAG_VALIDATE "-validate"

#define NTXCAPICMD_TRUE "true"
#define NTXCAPICMD_FALSE "false"
#define NTXCAPICMD_TRUE_OR_FALSE "<true | false>"
#define NTXCAPICMD_ENABLE "enable"
#define NTXCAPICMD_DISABLE "disable"
#define NTXCAPICMD_ENABLE_CHOICE "<enable | disable>"
#define NTXCAPICMD_FORMAT_TXT "ascii"
#define NTXCAPICMD_FORMAT_BINARY "binary"
#define NTXCAPICMD_FORMAT_CHOICE "<ascii | binary>"
#define NTXCAPICMD_LIST_ALL "all"
#define NTXCAPICMD_LIST_PERSONAL "personal"
#define NTXCAPICMD_LIST_CA "ca"

#define NTXCAPICMD_CMS_KEYDB "cms"
#define NTXCAPICMD_KDB_KEYDB "kdb"
#define NTXCAPICMD_PKCS11_KEYDB "pkcs11"
#define NTXCAPICMD_PKCS12_KEYDB "pkcs12"
#define NTXCAPICMD_P12_KEYDB "p12"
#define NTXCAPICMD_PKCS7_KEYDB "pkcs7"
#define NTXCAPICMD_CSP_KEYDB "csp"
#define NTXCAPICMD_EXT_CMS ".kdb"
#define NTXCAPICMD_EXT_PKCS12 ".p12"
#define NTXCAPICMD_EXT_PFX ".pfx"
#define NTXCAPICMD_EXT_PKCS7 ".p7"
#define NTXCAPICMD_EXT_SMIME ".smime"
#define NTXCAPICMD_EXT_EMAIL ".eml"
#define NTXCAPICMD_EXT_PEM ".pem"

#define NTXCAPICMD_DEFAULT_X509VERSION "3"
#define NTXCAPICMD_DEFAULT_SIG_ALG "sha1"
#define NTXCAPICMD_DEFAULT_EXPIRE "365"
extern const char* NTXCAPICMD_DEFAULT_FORMAT;
extern const char* NTXCAPICMD_DEFAULT_TRUST;
extern const char* NTXCAPICMD_DEFAULT_DEFAULT_CERT;

constexpr int NTXCAPICMD_SECONDSPERHOUR = 3600;
constexpr int NTXCAPICMD_HOURSPERDAY = 24;
constexpr int NTXCAPICMD_DAYPERYEAR = 365;
#define NTXCAPICMD_ICON_BAD "X"
#define NTXCAPICMD_ICON_TRUSTED "!"
#define NTXCAPICMD_ICON_PERSONAL "-"
#define NTXCAPICMD_ICON_DEFAULT "*"
#define NTXCAPICMD_DN_DELIMIT_STR ","
constexpr char NTXCAPICMD_DN_DELIMIT = ',';
constexpr char NTXCAPICMD_ESC_CHAR = '\\';
constexpr char NTXCAPICMD_COMMA = ',';
constexpr char NTXCAPICMD_EQUAL_SIGN = '=';

extern std::string NTXCAPICMD_LIST_ALL_SUPPORTED;
extern std::string NTXCAPICMD_ALG_ALL_SUPPORTED;
extern std::string NTXCAPICMD_KEYDB_ALL_SUPPORTED;
extern std::string NTXCAPICMD_KEYDB_ALL_SRC;

struct NTXCapiAlgorithm {
  const char* name;
  int code;
};
extern const NTXCapiAlgorithm NTXCAPICMD_ALGORITHM_MAP[];

// The code of a "-sig_alg" name (case ignored), -1 when the map has none.
int ntxcapiAlgorithmCode(const char* name);

// The command base class.
class NTXCmd {
 public:
  using CmdOption = NTXCapiCmdOption;
  struct CmdAction {
    const char* tag;
    const char* descKey;
  };
  struct CmdInfo {
    const char* tag;
    const char* descKey;
    const CmdAction* actions;  // ended by a null tag; null for none
  };
  class TmpKdb {
   public:
    TmpKdb(const char* source, const NTXBuffer& password, bool sw, bool fips);
    ~TmpKdb();
    unsigned int handle;
    char name[1024];
    NTXString source;
    NTXBuffer password;
    bool fips;
  };

  NTXCmd();
  virtual ~NTXCmd();
  NTXCmd(const NTXCmd&) = delete;
  NTXCmd& operator=(const NTXCmd&) = delete;
  virtual void execute(NTXCapiTokenizer& tokens) = 0;

  static NTXCmd* create(const char* object, const char* action);
  static void usage();
  static void getUsageHeader(int& objectWidth, int& actionWidth, NTXBuffer& out);
  static void appendUsage(int objectWidth, int actionWidth, NTXBuffer& out, const CmdInfo& info);
  static void unusedArgCheck(NTXCapiTokenizer& tokens);
  static bool isKnownTag(const char* tag);

  int open_db(NTXCapiTokenizer& tokens, unsigned int* handle, const char* mode, std::string* kind,
              std::string* name, NTXBuffer* password, bool target, bool allowTemporary,
              const char* dbTag = NTXCAPICMD_TAG_DB, const char* typeTag = NTXCAPICMD_TAG_TYPE,
              const char* pwTag = NTXCAPICMD_TAG_PASSWORD, const char* promptKey = "NTXCAPICMD_PROMPT_FOR_PASSWORD");
  int open_db_cms(NTXCapiTokenizer& tokens, unsigned int* handle, const char* mode, std::string* kind,
                  std::string* name, NTXBuffer* password, bool target);
  int do_secondary(NTXCapiTokenizer& tokens, unsigned int primary, unsigned int* secondary);
  static int emptyKdb(unsigned int handle);
  static char* tmpkdbnam(char* area, const char* dir);
  static int readFile(NTXBuffer& out, const char* name, unsigned long* size);
  static long readSMimeFile(NTXBuffer& out, const char* name);
  // The private folder of this process's temporary databases (made on first use).
  static const char* tmpFolder();
  static void removeTmpFolder();

  static void dumpdn(const char* label, const NTXASNx500Name& name);
  static void dumpdnoid(const char* label, const NTXKM_DNItem* name);
  static void hexdump(const char* label, const unsigned char* bytes, uint32_t length);
  static int dumpSan(const NTXASNSequenceOf<NTXASNGeneralName>& names, const char* label);
  static void dumpExtensions(const NTXASNx509Extensions& extensions, const char* label);
  static int getDnDetails(NTXKM_DNItem** out, const char* text);
  static bool isdigstr(const char* text);
  // Adds the extensions of the extension options to the list.
  static void loadExtensions(NTXASNx509Extensions& extensions, NTXCapiTokenizer& tokens);
  // The bytes of an IPv4 or IPv6 address (with its mask after "/") appended to out: 0,
  // or -1 to -6.
  static int sanIP(NTXBuffer& out, const char* text);
  // Sets the general name to the alternative with the value: 0 or a kit code.
  static int buildGeneralName(NTXASNGeneralName& name, const NTXBuffer& value, int choice, int form);

  // Raises the missing-value error of a tag.
  [[noreturn]] static void missingValue(const char* tag);
  // Closes the database handle of the command.
  void closeDb();

  int resultCode;
  unsigned int kdbHandle;
  TmpKdb* tmpKdb;
  bool fips;
  static NTXBuffer msg;
  static int tmpCount;
};

// Commands are made by NTXCmd::create alone: this factory makes none (null).
class NTXCapiCmdFactory {
 public:
  static NTXCmd* createCmd();
};

class NTXDBCmd : public NTXCmd {
 public:
  static void usage(NTXBuffer& out);
};
class NTXCertCmd : public NTXCmd {
 public:
  static void usage(NTXBuffer& out);
};
class NTXCertReqCmd : public NTXCmd {
 public:
  static void usage(NTXBuffer& out);
};
class NTXRandomPwdCmd : public NTXCmd {
 public:
  static void usage(NTXBuffer& out);
  void execute(NTXCapiTokenizer& tokens) override;
};
class NTXVersionCmd : public NTXCmd {
 public:
  static void usage(NTXBuffer& out);
  void execute(NTXCapiTokenizer& tokens) override;
};

// The objects' usage tables: the object's row, then one row per action.
extern const NTXCmd::CmdInfo kdbCmdInfo;
extern const NTXCmd::CmdInfo certCmdInfo;
extern const NTXCmd::CmdInfo certReqCmdInfo;
extern const NTXCmd::CmdInfo randomCmdInfo;
extern const NTXCmd::CmdInfo versionCmdInfo;

#define NTXCAPI_DECLARE_CMD(Name, Base)                 \
  class Name : public Base {                            \
   public:                                              \
    void execute(NTXCapiTokenizer& tokens) override;    \
  }

NTXCAPI_DECLARE_CMD(NTXDBCreateCmd, NTXDBCmd);
NTXCAPI_DECLARE_CMD(NTXDBChangepwCmd, NTXDBCmd);
NTXCAPI_DECLARE_CMD(NTXDBDeleteCmd, NTXDBCmd);
NTXCAPI_DECLARE_CMD(NTXDBStashpwCmd, NTXDBCmd);
NTXCAPI_DECLARE_CMD(NTXDBListCmd, NTXDBCmd);
NTXCAPI_DECLARE_CMD(NTXDBConvertCmd, NTXDBCmd);
NTXCAPI_DECLARE_CMD(NTXDBExpiryCmd, NTXDBCmd);
NTXCAPI_DECLARE_CMD(NTXCertAddCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertCreateCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertDeleteCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertDetailsCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertExportCmd, NTXCertCmd);
class NTXCertReceiveCmd : public NTXCertCmd {
 public:
  void execute(NTXCapiTokenizer& tokens) override;
  // Stores one received certificate against its request (or as a renewal).
  void importCert(int handle, const unsigned char* der, int length, unsigned char makeDefault);
};
NTXCAPI_DECLARE_CMD(NTXCertImportCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertExtractCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertGetdefaultCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertSetdefaultCmd, NTXCertCmd);
class NTXCertListCmd : public NTXCertCmd {
 public:
  void execute(NTXCapiTokenizer& tokens) override;
  // One entry of the list: its marks and label, and its dates when it expires before
  // limit (seconds; 0 for none).
  void showki(const NTXKM_KeyItem* item, long long limit);
};
NTXCAPI_DECLARE_CMD(NTXCertModifyCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertRenameCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertSignCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertValCmd, NTXCertCmd);
NTXCAPI_DECLARE_CMD(NTXCertReqCreateCmd, NTXCertReqCmd);
NTXCAPI_DECLARE_CMD(NTXCertReqDeleteCmd, NTXCertReqCmd);
NTXCAPI_DECLARE_CMD(NTXCertReqDetailsCmd, NTXCertReqCmd);
NTXCAPI_DECLARE_CMD(NTXCertReqExtractCmd, NTXCertReqCmd);
NTXCAPI_DECLARE_CMD(NTXCertReqListCmd, NTXCertReqCmd);
NTXCAPI_DECLARE_CMD(NTXCertReqRecreateCmd, NTXCertReqCmd);

// Raises the internal error of a failed key-management call after its text.
[[noreturn]] void ntxcapiKmFail(int status, const char* function, const char* insert2 = nullptr,
                                const char* key = "NTXCAPICMD_ERR_INTERNAL");
// Raises an error after printing the message with up to two inserts.
[[noreturn]] void ntxcapiFail(const char* msgKey, const char* category, int number, const char* insert1,
                              const char* insert2 = nullptr);

// A copy of the text that lives until the process ends (inserts of exceptions).
const char* ntxcapiKeep(const std::string& text);
// The value of "-expire" as an expiry time (now + days), 0 when absent; refuses a
// value that is no number (231) or negative (217).
int64_t ntxcapiExpiry(NTXCapiTokenizer& tokens);
// A new password: the value of the tag, else asked twice on the terminal; an empty
// one is refused (206) unless emptyAllowed.
void ntxcapiNewPassword(NTXCapiTokenizer& tokens, const char* tag, NTXBuffer& out, bool emptyAllowed);

// ---- Shared by the certificate and request commands ----

// Option rows: the database or token, the secondary database, the end of a table.
#define NTXCAPI_ROWS_DB                                                                           \
  {true, NTXCAPICMD_TAG_DB, NTXCAPICMD_TAG_CRYPTO, nullptr, nullptr},                             \
      {true, NTXCAPICMD_TAG_TOKENLABEL, nullptr, NTXCAPICMD_TAG_CRYPTO, nullptr}
#define NTXCAPI_ROWS_SECONDARY                                                                    \
  {false, NTXCAPICMD_TAG_SECONDARYDB, nullptr, NTXCAPICMD_TAG_CRYPTO, nullptr},                   \
      {false, NTXCAPICMD_TAG_SECONDARYDBPW, nullptr, NTXCAPICMD_TAG_SECONDARYDB, nullptr},        \
      {false, NTXCAPICMD_TAG_SECONDARYDBTYPE, nullptr, NTXCAPICMD_TAG_SECONDARYDB, nullptr}
#define NTXCAPI_ROW_END \
  { false, nullptr, nullptr, nullptr, nullptr }
// The extension options of the commands that make certificates and requests.
#define NTXCAPI_ROWS_EXTENSIONS                                                                   \
  {false, NTXCAPICMD_TAG_SAN_DNS_NAME, nullptr, nullptr, nullptr},                                \
      {false, NTXCAPICMD_TAG_SAN_EMAIL_ADDR, nullptr, nullptr, nullptr},                          \
      {false, NTXCAPICMD_TAG_SAN_IP_ADDR, nullptr, nullptr, nullptr},                             \
      {false, NTXCAPICMD_TAG_CERT_POLICY, nullptr, nullptr, nullptr},                             \
      {false, NTXCAPICMD_TAG_EKU, nullptr, nullptr, NTXCAPI_EKU_HINT},                            \
      {false, NTXCAPICMD_TAG_KU, nullptr, nullptr, NTXCAPI_KU_HINT}
#define NTXCAPI_EKU_HINT \
  "<ocspSigning, timeStamping, emailProtection, codeSigning, clientAuth, serverAuth, SSLStepUpApproval, any>"
#define NTXCAPI_KU_HINT                                                                                  \
  "<digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement, keyCertSign, cRLSign, " \
  "encipherOnly, decipherOnly>"

// The value of a tag, kept; the missing-value error when there is none.
const char* ntxcapiNeedValue(NTXCapiTokenizer& tokens, const char* tag);
// A file name ending in .p7, .p7b, .eml or .smime (any case).
bool ntxcapiIsPkcs7Name(const std::string& name);
// "-format ascii" (the default) rather than binary.
bool ntxcapiAsciiFormat(NTXCapiTokenizer& tokens);
// "-default_cert" enable or yes.
unsigned char ntxcapiMakeDefault(NTXCapiTokenizer& tokens);
// The key size: the number of "-size" when given, else 0 (the library's size).
int ntxcapiKeySize(NTXCapiTokenizer& tokens);
// The signature-algorithm code of "-sig_alg" (default SHA-1 with RSA).
int ntxcapiSigAlg(NTXCapiTokenizer& tokens, bool fips);
// The bytes of a PKCS#7 file, S/MIME text or binary; raises not found or an empty file.
NTXBuffer ntxcapiReadBundle(const char* file, bool ascii);
// A DER value when it holds more than an empty SEQUENCE or SET: its start (else null)
// and length (else 0).
int ntxcapiDerOrNone(const NTXBuffer& der, const unsigned char** start);
// A label list of one label, for the key-management library to free.
NTXKM_LabelList* ntxcapiOneLabel(const char* label);
// The RFC 2253 text of a name.
std::string ntxcapiNameText(const NTXASNx500Name& name);
// The SHA-1 fingerprint line of a DER value (nothing when it cannot be made).
void ntxcapiShowSha1(const unsigned char* der, uint32_t length);
// Stores the certificates of a PKCS#7 bundle as signer certificates: the first under
// the label, the others under their subject names. 0 when all are stored.
int addPKCS7Certs(int handle, const unsigned char* data, int length, const char* label);
// Whether another process holds a lock on the file (a reader or a writer of it).
bool ntxcapiHeldElsewhere(const std::string& path);
// A failure rc of the database file path that is its being in use by another process
// (the library's busy code) prints the busy text: whether it did.
bool ntxcapiSayBusy(int rc, const std::string& path);
// Prints the message naming the label and raises not found with the code.
[[noreturn]] void ntxcapiNotFound(const char* msgKey, int rc, const char* label);

// The run of main, for the tests: 0 or the exit status.
int ntxcapiMain(int argc, const char* const* argv);
// The mode of a run without "-fips": on, else off; *on tells which. Neither failure is
// reported: the status of the last call made is the answer.
int ntxcapiDefaultFips(int (*setFipsOn)(bool), bool* on);

// The first entry of the description file of "-template" (null when absent). A file that
// does not open is reported and raised as the commands' error; a kit failure of the
// reading likewise, or, with report false, thrown on as it is.
class NTXCertificateReader;
class NTXCertificateReaderList;
NTXCertificateReader* ntxcapiReadTemplate(NTXCapiTokenizer& tokens, NTXCertificateReaderList& list,
                                          bool report = true);
// The algorithm-map code of a template's outer signature algorithm, or keep.
int ntxcapiTemplateAlgorithm(const NTXCertificateReader& entry, int keep);
