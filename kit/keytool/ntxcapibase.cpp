// The command base class: shared constants, the object and action table, the usage
// texts and the check for options nothing read.
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <limits.h>
#include <string.h>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <set>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmerr.h"
#include "kit/keytool/ntxcapicmd.h"

const char* NTXCAPICMD_DEFAULT_FORMAT = NTXCAPICMD_FORMAT_TXT;
const char* NTXCAPICMD_DEFAULT_TRUST = NTXCAPICMD_ENABLE;
const char* NTXCAPICMD_DEFAULT_DEFAULT_CERT = NTXCAPICMD_DISABLE;

std::string NTXCAPICMD_LIST_ALL_SUPPORTED;
std::string NTXCAPICMD_ALG_ALL_SUPPORTED;
std::string NTXCAPICMD_KEYDB_ALL_SUPPORTED;
std::string NTXCAPICMD_KEYDB_ALL_SRC;

const NTXCapiAlgorithm NTXCAPICMD_ALGORITHM_MAP[] = {
    {"MD2_WITH_RSA", 0},        {"MD2WithRSA", 0},           {"md5", 1},
    {"MD5_WITH_RSA", 1},        {"MD5WithRSA", 1},           {"sha1", 2},
    {"SHA_WITH_RSA", 2},        {"SHAWithRSA", 2},           {"SHA1WithRSA", 2},
    {"sha224", 3},              {"SHA224_WITH_RSA", 3},      {"SHA224WithRSA", 3},
    {"sha256", 4},              {"SHA256_WITH_RSA", 4},      {"SHA256WithRSA", 4},
    {"SHA2WithRSA", 4},         {"sha384", 5},               {"SHA384_WITH_RSA", 5},
    {"SHA384WithRSA", 5},       {"SHA3WithRSA", 5},          {"sha512", 6},
    {"SHA512_WITH_RSA", 6},     {"SHA512WithRSA", 6},        {"SHA5WithRSA", 6},
    {"SHA1WithECDSA", 20},      {"EC_ecdsa_with_SHA1", 20},  {"SHA224WithECDSA", 21},
    {"EC_ecdsa_with_SHA224", 21}, {"SHA256WithECDSA", 22},   {"EC_ecdsa_with_SHA256", 22},
    {"SHA384WithECDSA", 23},    {"EC_ecdsa_with_SHA384", 23}, {"SHA512WithECDSA", 24},
    {"EC_ecdsa_with_SHA512", 24}, {nullptr, 0},
};

int ntxcapiAlgorithmCode(const char* name) {
  if (!name) return -1;
  for (const NTXCapiAlgorithm* a = NTXCAPICMD_ALGORITHM_MAP; a->name; ++a)
    if (strcasecmp(a->name, name) == 0) return a->code;
  return -1;
}

NTXBuffer NTXCmd::msg;
int NTXCmd::tmpCount = 0;

namespace {

const NTXCmd::CmdInfo localeInfo = {NTXCAPICMD_TAG_LOCALE, "NTX_M_CMD_DESC_OBJ_LOCALE", nullptr};
const NTXCmd::CmdInfo fipsInfo = {NTXCAPICMD_TAG_FIPS, "NTX_M_CMD_DESC_OBJ_FIPS", nullptr};
const NTXCmd::CmdInfo traceInfo = {NTXCAPICMD_TAG_TRACE, "NTX_M_CMD_DESC_OBJ_TRACE", nullptr};
const NTXCmd::CmdInfo helpInfo = {NTXCAPICMD_OBJECT_TAG_HELP, "NTX_M_CMD_DESC_OBJ_HELP", nullptr};

const NTXCmd::CmdAction kdbActions[] = {
    {"-changepw", "NTX_M_CMD_DESC_DB_CHANGEPW"}, {"-convert", "NTX_M_CMD_DESC_DB_CONVERT"},
    {"-create", "NTX_M_CMD_DESC_DB_CREATE"},     {"-delete", "NTX_M_CMD_DESC_DB_DELETE"},
    {"-expiry", "NTX_M_CMD_DESC_DB_EXPIRY"},     {"-list", "NTX_M_CMD_DESC_DB_LIST"},
    {"-stashpw", "NTX_M_CMD_DESC_DB_STASHPW"},   {nullptr, nullptr}};
const NTXCmd::CmdAction certActions[] = {
    {"-add", "NTX_M_CMD_DESC_CERT_ADD"},
    {"-create", "NTX_M_CMD_DESC_CERT_CREATE"},
    {"-delete", "NTX_M_CMD_DESC_CERT_DELETE"},
    {"-details", "NTX_M_CMD_DESC_CERT_DISPLAY"},
    {"-export", "NTX_M_CMD_DESC_CERT_EXPORT"},
    {"-extract", "NTX_M_CMD_DESC_CERT_EXTRACT"},
    {"-getdefault", "NTX_M_CMD_DESC_CERT_GETDEFAULT"},
    {"-import", "NTX_M_CMD_DESC_CERT_IMPORT"},
    {"-list", "NTX_M_CMD_DESC_CERT_LIST"},
    {"-modify", "NTX_M_CMD_DESC_CERT_MODIFY"},
    {"-receive", "NTX_M_CMD_DESC_CERT_RECEIVE"},
    {"-rename", "NTX_M_CMD_DESC_CERT_RENAME"},
    {"-setdefault", "NTX_M_CMD_DESC_CERT_SETDEFAULT"},
    {"-sign", "NTX_M_CMD_DESC_CERT_SIGN"},
    {"-validate", "NTX_M_CMD_DESC_CERT_VALIDATE"},
    {nullptr, nullptr}};
const NTXCmd::CmdAction reqActions[] = {
    {"-create", "NTX_M_CMD_DESC_CERTREQ_CREATE"},   {"-delete", "NTX_M_CMD_DESC_CERTREQ_DELETE"},
    {"-details", "NTX_M_CMD_DESC_CERTREQ_DISPLAY"}, {"-extract", "NTX_M_CMD_DESC_CERTREQ_EXTRACT"},
    {"-list", "NTX_M_CMD_DESC_CERTREQ_LIST"},       {"-recreate", "NTX_M_CMD_DESC_CERTREQ_RECREATE"},
    {nullptr, nullptr}};
const NTXCmd::CmdAction randomActions[] = {{"-create", "NTX_M_CMD_DESC_OBJ_RANDOM"}, {nullptr, nullptr}};

// UTF-16 helpers over the usage buffer.
void appendU(NTXBuffer& out, const icu::UnicodeString& s) {
  out.append(static_cast<unsigned long>(s.length()) * 2, reinterpret_cast<const unsigned char*>(s.getBuffer()));
}
void appendA(NTXBuffer& out, const char* s) { appendU(out, icu::UnicodeString::fromUTF8(s ? s : "")); }
void appendSpaces(NTXBuffer& out, int n) {
  for (int i = 0; i < n; ++i) appendA(out, " ");
}
void endU(NTXBuffer& out) {
  const unsigned char zero[2] = {0, 0};
  out.append(2, zero);
}
icu::UnicodeString text(const char* key) {
  int32_t n = 0;
  const UChar* s = NTXCapiCmdUtilities::getMsgString(key, &n);
  return icu::UnicodeString(s, n);
}
void objectUsage(NTXBuffer& out, const NTXCmd::CmdInfo& info) {
  int ow = 0, aw = 0;
  NTXCmd::getUsageHeader(ow, aw, out);
  NTXCmd::appendUsage(ow, aw, out, info);
  endU(out);
}

const std::set<std::string>& knownTags() {
  static const std::set<std::string> tags = {
      "-db",          "-pw",          "-type",           "-expire",        "-stash",          "-crypto",
      "-tokenlabel",  "-new_pw",      "-label",          "-file",          "-format",         "-old_format",
      "-new_format",  "-trust",       "-showoid",        "-dn",            "-size",           "-length",
      "-x509version", "-default_cert", "-target",        "-target_pw",     "-target_type",    "-encryption",
      "-new_label",   "-ca_label",    "-secondarydb",    "-secondarydbpw", "-secondarydbtype", "-pfx",
      "-strong",      "-fips",        "-expiry",         "-ldap",          "-continueonerror", "-logfile",
      "-new_db",      "-preserve",    "-sig_alg",        "-sernum",        "-ca",             "-eku",
      "-ku",          "-crldp",       "-aia",            "-issuingdp",     "-certpolicy",     "-policyconstraints",
      "-policymappings", "-nameconstraints", "-san_emailaddr", "-san_ipaddr", "-san_dnsname", "-trace",
      "-f",           "-empty",       "-locale"};
  return tags;
}

void buildChoiceTexts() {
  static bool built = false;
  if (built) return;
  built = true;
  NTXCAPICMD_LIST_ALL_SUPPORTED = "<all | personal | ca>";
  std::string algs = "<";
  bool first = true;
  for (const NTXCapiAlgorithm* a = NTXCAPICMD_ALGORITHM_MAP; a->name; ++a) {
    if (a->code == 0) continue;
    if (!first) algs += " | ";
    algs += a->name;
    first = false;
  }
  NTXCAPICMD_ALG_ALL_SUPPORTED = algs + ">";
  NTXCAPICMD_KEYDB_ALL_SUPPORTED = "<cms | pkcs11 | pkcs12 | csp | pkcs7>";
  NTXCAPICMD_KEYDB_ALL_SRC = "<cms | pkcs12 | pkcs11 | csp>";
}

}  // namespace

const NTXCmd::CmdInfo kdbCmdInfo = {NTXCAPICMD_OBJECT_TAG_KEYDB, "NTX_M_CMD_DESC_OBJ_KEYDB", kdbActions};
const NTXCmd::CmdInfo certCmdInfo = {NTXCAPICMD_OBJECT_TAG_CERT, "NTX_M_CMD_DESC_OBJ_CERT", certActions};
const NTXCmd::CmdInfo certReqCmdInfo = {NTXCAPICMD_OBJECT_TAG_CERTREQ, "NTX_M_CMD_DESC_OBJ_CERTREQ",
                                             reqActions};
const NTXCmd::CmdInfo randomCmdInfo = {NTXCAPICMD_OBJECT_TAG_RANDOM, "NTX_M_CMD_DESC_OBJ_RANDOM",
                                               randomActions};
const NTXCmd::CmdInfo versionCmdInfo = {NTXCAPICMD_OBJECT_TAG_VERSION, "NTX_M_CMD_DESC_OBJ_VERSION", nullptr};

void NTXDBCmd::usage(NTXBuffer& out) { objectUsage(out, kdbCmdInfo); }
void NTXCertCmd::usage(NTXBuffer& out) { objectUsage(out, certCmdInfo); }
void NTXCertReqCmd::usage(NTXBuffer& out) { objectUsage(out, certReqCmdInfo); }
void NTXRandomPwdCmd::usage(NTXBuffer& out) { objectUsage(out, randomCmdInfo); }
void NTXVersionCmd::usage(NTXBuffer& out) { objectUsage(out, versionCmdInfo); }

NTXCmd::NTXCmd() : resultCode(0), kdbHandle(0), tmpKdb(nullptr), fips(false) {
  buildChoiceTexts();
  usage();
}

NTXCmd::~NTXCmd() { delete tmpKdb; }

void NTXCmd::closeDb() {
  if (kdbHandle != 0) NTXKM_CloseKeyDb(static_cast<int>(kdbHandle));
  kdbHandle = 0;
}

void NTXCmd::getUsageHeader(int& objectWidth, int& actionWidth, NTXBuffer& out) {
  out.clear();
  icu::UnicodeString o = text("NTX_M_OBJECT"), a = text("NTX_M_ACTION"), d = text("NTX_M_DESCRIPTION");
  int lo = o.length(), la = a.length(), ld = d.length();
  objectWidth = lo < 8 ? 9 : lo + 2;
  actionWidth = la < 12 ? 13 : la + 2;
  appendU(out, o);
  appendSpaces(out, objectWidth - lo);
  appendU(out, a);
  appendSpaces(out, actionWidth - la);
  appendU(out, d);
  appendA(out, "\n");
  appendA(out, std::string(lo, '-').c_str());
  appendSpaces(out, objectWidth - lo);
  appendA(out, std::string(la, '-').c_str());
  appendSpaces(out, actionWidth - la);
  appendA(out, std::string(ld, '-').c_str());
  appendA(out, "\n");
}

void NTXCmd::appendUsage(int objectWidth, int actionWidth, NTXBuffer& out, const CmdInfo& info) {
  appendA(out, info.tag);
  int tl = static_cast<int>(std::strlen(info.tag));
  appendSpaces(out, objectWidth - tl);
  if (!info.actions || !info.actions[0].tag) {
    appendSpaces(out, actionWidth);
    appendU(out, text(info.descKey));
    appendA(out, "\n");
    return;
  }
  for (const CmdAction* a = info.actions; a->tag; ++a) {
    if (a != info.actions) appendSpaces(out, objectWidth);
    appendA(out, a->tag);
    appendSpaces(out, actionWidth - static_cast<int>(std::strlen(a->tag)));
    appendU(out, text(a->descKey));
    appendA(out, "\n");
  }
}

void NTXCmd::usage() {
  int ow = 0, aw = 0;
  getUsageHeader(ow, aw, msg);
  const CmdInfo* rows[] = {&localeInfo,          &fipsInfo,           &traceInfo,
                           &kdbCmdInfo,      &certCmdInfo,   &certReqCmdInfo,
                           &randomCmdInfo, &versionCmdInfo, &helpInfo};
  for (const CmdInfo* r : rows) appendUsage(ow, aw, msg, *r);
  endU(msg);
}

void NTXCapiCmdUtilities::buildCmdUsage(const NTXCapiCmdOption* table, NTXBuffer& out) {
  out.clear();
  icu::UnicodeString req = text("NTX_M_FMT_REQUIRED"), opt = text("NTX_M_FMT_OPTIONAL");
  icu::UnicodeString reqIf = text("NTX_M_FMT_REQUIRED_IF"), optIf = text("NTX_M_FMT_OPTIONAL_IF");
  for (const NTXCmd::CmdOption* r = table; r->tag; ++r) {
    std::string t = r->tag;
    if (r->alternative) {
      t += " | ";
      t += r->alternative;
    }
    if (t.size() < 22) t.append(22 - t.size(), ' ');
    appendA(out, t.c_str());
    if (r->condition) {
      UErrorCode st = U_ZERO_ERROR;
      icu::MessageFormat fmt(r->required ? reqIf : optIf, icu::Locale(NTXCapiCmdUtilities::locale()), st);
      icu::Formattable arg(icu::UnicodeString::fromUTF8(r->condition));
      icu::UnicodeString result;
      icu::FieldPosition pos;
      if (U_SUCCESS(st)) fmt.format(&arg, 1, result, pos, st);
      appendU(out, result);
    } else {
      appendU(out, r->required ? req : opt);
    }
    if (r->choices) {
      appendA(out, " ");
      appendA(out, r->choices);
    }
    appendA(out, "\n");
  }
  endU(out);
}

bool NTXCmd::isKnownTag(const char* tag) { return tag && knownTags().count(tag) != 0; }

void NTXCmd::unusedArgCheck(NTXCapiTokenizer& tokens) {
  const char* tag = tokens.nextArg();
  if (!tag) return;
  if (isKnownTag(tag)) {
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_PARAMETER_FOR_COMMAND", tag);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_UNUSED_ARG", NTXCAPICMD_TOKENIZING_FAILURE, tag, nullptr);
  }
  NTXCapiCmdUtilities::printMsg("NTX_M_UNKNOWN_PARAMETER", tag);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG", 1, tag, nullptr);
}

void NTXCmd::missingValue(const char* tag) {
  NTXCapiCmdUtilities::printMsg("NTX_M_NO_VALUE_FOR_PARAMETER", tag);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_ERROR_MISSING_TAG, tag, nullptr);
}

NTXCmd* NTXCapiCmdFactory::createCmd() { return nullptr; }

NTXCmd* NTXCmd::create(const char* object, const char* action) {
  NTXBuffer& msg = NTXCmd::msg;
  if (!object) {
    NTXCmd::usage();
    throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_TOKENIZING_FAILURE, "", nullptr);
  }
  struct Row {
    const char* action;
    NTXCmd* (*make)();
  };
#define ROW(a, C) {a, []() -> NTXCmd* { return new C(); }}
  static const Row kdbRows[] = {ROW("-create", NTXDBCreateCmd),   ROW("-changepw", NTXDBChangepwCmd),
                                ROW("-delete", NTXDBDeleteCmd),   ROW("-stashpw", NTXDBStashpwCmd),
                                ROW("-list", NTXDBListCmd),       ROW("-convert", NTXDBConvertCmd),
                                ROW("-expiry", NTXDBExpiryCmd),   {nullptr, nullptr}};
  static const Row certRows[] = {ROW("-add", NTXCertAddCmd),           ROW("-create", NTXCertCreateCmd),
                                 ROW("-delete", NTXCertDeleteCmd),     ROW("-details", NTXCertDetailsCmd),
                                 ROW("-export", NTXCertExportCmd),     ROW("-receive", NTXCertReceiveCmd),
                                 ROW("-import", NTXCertImportCmd),     ROW("-extract", NTXCertExtractCmd),
                                 ROW("-getdefault", NTXCertGetdefaultCmd), ROW("-setdefault", NTXCertSetdefaultCmd),
                                 ROW("-list", NTXCertListCmd),         ROW("-modify", NTXCertModifyCmd),
                                 ROW("-rename", NTXCertRenameCmd),     ROW("-sign", NTXCertSignCmd),
                                 ROW("-validate", NTXCertValCmd),      {nullptr, nullptr}};
  static const Row reqRows[] = {ROW("-create", NTXCertReqCreateCmd),   ROW("-delete", NTXCertReqDeleteCmd),
                                ROW("-details", NTXCertReqDetailsCmd), ROW("-extract", NTXCertReqExtractCmd),
                                ROW("-list", NTXCertReqListCmd),       ROW("-recreate", NTXCertReqRecreateCmd),
                                {nullptr, nullptr}};
  static const Row randomRows[] = {ROW("-create", NTXRandomPwdCmd), {nullptr, nullptr}};
#undef ROW
  const Row* rows = nullptr;
  int badAction = 0;
  if (std::strcmp(object, NTXCAPICMD_OBJECT_TAG_KEYDB) == 0) {
    NTXDBCmd::usage(msg);
    rows = kdbRows;
    badAction = NTXCAPICMD_ERROR_BAD_KEYDB_ACTION;
  } else if (std::strcmp(object, NTXCAPICMD_OBJECT_TAG_CERT) == 0) {
    NTXCertCmd::usage(msg);
    rows = certRows;
    badAction = NTXCAPICMD_ERROR_BAD_CERT_ACTION;
  } else if (std::strcmp(object, NTXCAPICMD_OBJECT_TAG_CERTREQ) == 0) {
    NTXCertReqCmd::usage(msg);
    rows = reqRows;
    badAction = NTXCAPICMD_ERROR_BAD_CERTREQ_ACTION;
  } else if (std::strcmp(object, NTXCAPICMD_OBJECT_TAG_RANDOM) == 0) {
    NTXRandomPwdCmd::usage(msg);
    rows = randomRows;
    badAction = NTXCAPICMD_ERROR_BAD_RANDOM_ACTION;
  } else if (std::strcmp(object, NTXCAPICMD_OBJECT_TAG_VERSION) == 0) {
    return new NTXVersionCmd();
  } else {
    NTXCmd::usage();
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_OBJECT", object);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG", 1, object, nullptr);
  }
  if (!action) {
    NTXCapiCmdUtilities::printMsg("NTX_M_ACTION_MUST_BE_SPECIFIED");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_TOKENIZING_FAILURE, "", nullptr);
  }
  for (const Row* r = rows; r->action; ++r) {
    if (std::strcmp(r->action, action) != 0) continue;
    return r->make();
  }
  NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_ACTION", action);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG", badAction, action, nullptr);
}

void NTXRandomPwdCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, "-create", nullptr, nullptr, nullptr},
                                      {true, NTXCAPICMD_TAG_LENGTH, nullptr, nullptr, "<1 - 125>"},
                                      {false, NTXCAPICMD_TAG_STRONG, nullptr, nullptr, nullptr},
                                      {false, nullptr, nullptr, nullptr, nullptr}};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* value = tokens.getParam(NTXCAPICMD_TAG_LENGTH, nullptr);
  if (!value) {
    NTXCapiCmdUtilities::printMsg("NTX_M_REQUIRED_VALUE_NOT_SPECIFIED", NTXCAPICMD_TAG_LENGTH);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_ERROR_MISSING_TAG, NTXCAPICMD_TAG_LENGTH,
                              nullptr);
  }
  std::string given = value;
  // As atoi reads it (blanks, a sign, digits; what follows is ignored), without its
  // overflow (strtoll saturates): a length beyond an int is beyond what the generator
  // takes.
  const long long parsed = std::strtoll(value, nullptr, 10);
  const bool tooLong = parsed > INT_MAX;
  const int length = tooLong ? INT_MAX : static_cast<int>(parsed);
  if (length <= 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_VALUE_FOR_TAG", NTXCAPICMD_TAG_LENGTH, given.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_LENGTH_LESS_THEN_ZERO,
                              NTXCAPICMD_TAG_LENGTH, value);
  }
  bool strong = tokens.isPresent(NTXCAPICMD_TAG_STRONG);
  unusedArgCheck(tokens);
  int number = 0;
  if (strong && length < 14) number = NTXCAPICMD_ERROR_LENGTH_PWD_FAILED;
  if ((strong && length > 125) || tooLong) number = NTXCAPICMD_ERROR_LENGTH_EXCEEDS_MAX;
  if (number) {
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_VALUE_FOR_TAG", NTXCAPICMD_TAG_LENGTH, given.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", number, NTXCAPICMD_TAG_LENGTH, value);
  }
  NTXBuffer buffer;
  buffer.setSensitiveData();
  // Without -strong no upper limit applies: a length the memory cannot hold is told so.
  std::string room;
  try {
    room.assign(static_cast<size_t>(length) + 1, '\0');
  } catch (const std::bad_alloc&) {
    resultCode = NTXKM_ERR_MEMORY_ALLOCATE;
    ntxcapiKmFail(NTXKM_ERR_MEMORY_ALLOCATE, "NTXKM_GenerateRandomData");
  }
  for (;;) {
    int rc = NTXKM_GenerateRandomData(length, room.data());
    resultCode = rc;
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GenerateRandomData");
    if (!strong || NTXKM_CheckPasswordStrength(room.c_str())) break;
  }
  std::cout.write(room.data(), length);
  std::cout << std::endl;
  explicit_bzero(room.data(), room.size());
}

namespace {
const char kBuildRecord[] =
    "@(#)CompanyName:      The backup suite's developers\n"
    "@(#)LegalTrademarks:  None\n"
    "@(#)FileDescription:  Security kit key-database tool\n"
    "@(#)FileVersion:      8.1.0.0\n"
    "@(#)InternalName:     ntxcapicmd\n"
    "@(#)LegalCopyright:   Copyright the backup suite's developers.\n"
    "                      All rights reserved.\n"
    "                      This program is part of the backup suite and\n"
    "                      is distributed with it under the suite's terms.\n"
    "                      No warranty of any kind is given.\n"
    "@(#)OriginalFilename: ntx8capicmd_64\n"
    "@(#)ProductName:      Security kit 8.1 (" __DATE__ ")\n"
    "@(#)ProductVersion:   8.1.0.0\n"
    "@(#)ProductInfo:      " ZOR_KEYTOOL_BUILD_STAMP "\n"
    "@(#)SourceLevels:     keytool 1, keymgmt 1, core 1";
}  // namespace

void NTXVersionCmd::execute(NTXCapiTokenizer& tokens) {
  unusedArgCheck(tokens);
  std::cout << "NTXCAPICMD" << std::endl;
  std::cout << "==========" << std::endl;
  std::cout << kBuildRecord << std::endl;
}
