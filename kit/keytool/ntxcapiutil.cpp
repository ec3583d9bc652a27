// Passwords from the terminal, whole files, fingerprints and the failure helpers.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmerr.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keytool/ntxcapicmd.h"

void NTXCapiCmdUtilities::promptForPassword(const char* promptKey, NTXBuffer& out) {
  showmsg(promptKey);
  char* pw = NTXKM_GetPassword(" : ");
  // Marked once cleared (a clear installs ordinary storage), so that every storage the
  // password passes through is wiped when it is released.
  out.clear();
  out.setSensitiveData();
  if (pw) {
    size_t n = std::strlen(pw);
    out.assign(n, pw);
    explicit_bzero(pw, n);
    NTXKM_Free(pw);
  }
  out.append('\0');
}

NTXBuffer NTXCapiCmdUtilities::readBinaryFile(const char* name) {
  if (!name || !*name) {
    printMsg("NTX_M_NULL_FILE_NAME");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", NTXCAPICMD_ERROR_FILE_OPEN, "readBinaryFile:null file name",
                              nullptr);
  }
  NTXBuffer out;
  if (NTXUtility::readBinaryFile(NTXString(name), out) != 0) {
    printMsg("NTX_M_FILE_NOT_FOUND", name);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 1, name, nullptr);
  }
  return out;
}

char* NTXCapiCmdUtilities::gettmpdir(char* area) {
  if (!area) return nullptr;
  std::strcpy(area, "/tmp/");
  return area;
}

bool NTXCapiCmdUtilities::getFingerPrint(NTXBuffer* out, const NTXBuffer& data, const char* alg) {
  if (!out) return false;
  if (!alg) alg = "md5";
  try {
    NTXKRYCompositeAlgorithmFactory factory;
    factory.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
    const NTXKRYAlgorithmFactory* f = &factory;
    if (std::strcmp(alg, "sha1") == 0)
      *out = NTXKRYUtility::digestData_SHA1(data.get(), f);
    else if (std::strcmp(alg, "sha256") == 0)
      *out = NTXKRYUtility::digestData_SHA256(data.get(), f);
    else if (std::strcmp(alg, "md5") == 0)
      *out = NTXKRYUtility::digestData_MD5(data.get(), f);
    else
      return false;
  } catch (...) {
    // Whatever fails in the provider only leaves the fingerprint out.
    return false;
  }
  return true;
}

bool NTXCapiCmdSha1FingerPrint::getFingerPrint(NTXBuffer* out, const NTXBuffer& data) {
  return NTXCapiCmdUtilities::getFingerPrint(out, data, "sha1");
}

void ntxcapiKmFail(int status, const char* function, const char* insert2, const char* key) {
  NTXCapiCmdUtilities::printNTXKMerr(status);
  std::cout << std::endl;
  throw NTXCAPICMDException(key, status, function, insert2);
}

void ntxcapiFail(const char* msgKey, const char* category, int number, const char* insert1, const char* insert2) {
  if (msgKey) NTXCapiCmdUtilities::printMsg(msgKey, insert1, insert2);
  throw NTXCAPICMDException(category, number, insert1, insert2);
}

const char* ntxcapiKeep(const std::string& text) {
  static std::deque<std::string> kept;
  kept.push_back(text);
  return kept.back().c_str();
}

int64_t ntxcapiExpiry(NTXCapiTokenizer& tokens) {
  if (!tokens.isPresent(NTXCAPICMD_TAG_EXPIRE)) return 0;
  const char* v = tokens.getParam(NTXCAPICMD_TAG_EXPIRE, nullptr);
  if (!v || !NTXCmd::isdigstr(v)) {
    const char* shown = ntxcapiKeep(v ? v : "");
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRE, shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_EXPIRY,
                              NTXCAPICMD_TAG_EXPIRE, shown);
  }
  errno = 0;
  long long days = std::strtoll(v, nullptr, 10);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  constexpr int64_t kDay = NTXCAPICMD_HOURSPERDAY * NTXCAPICMD_SECONDSPERHOUR;
  // No upper limit of its own; a count whose seconds added to now would overflow the
  // 64-bit time (a wrong expiry) is out of range, as a negative count is.
  if (days < 0 || errno == ERANGE || days > (INT64_MAX - now) / kDay) {
    const char* shown = ntxcapiKeep(v);
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRE, shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERR_DATE_OUT_OF_RANGE,
                              NTXCAPICMD_TAG_EXPIRE, shown);
  }
  return now + days * kDay;
}

void ntxcapiNewPassword(NTXCapiTokenizer& tokens, const char* tag, NTXBuffer& out, bool emptyAllowed) {
  out.setSensitiveData();
  out.clear();
  if (tokens.isPresent(tag)) {
    const char* v = tokens.getParam(tag, "");
    out.assign(std::strlen(v), v);
  } else {
    NTXBuffer first, second;
    NTXCapiCmdUtilities::promptForPassword("NTXCAPICMD_PROMPT_FOR_NEW_PASSWORD", first);
    if (first.getLength() > 1) {
      NTXCapiCmdUtilities::promptForPassword("NTXCAPICMD_PROMPT_CONFIRM_PASSWORD", second);
      if (std::strcmp(first.c_str(), second.c_str()) != 0) {
        NTXCapiCmdUtilities::printMsg("NTX_M_PASSWORDS_DIFFER");
        throw NTXCAPICMDException("NTXCAPICMD_ERR_PASSWORD_BAD", 1, tag, nullptr);
      }
    }
    const char* typed = first.c_str();
    out.assign(std::strlen(typed), typed);
  }
  out.setSensitiveData();
  if (!emptyAllowed && out.getLength() == 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_REQUIRED_VALUE_NOT_SPECIFIED", tag);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_MISSING_ARG", NTXCAPICMD_ERROR_MISSING_TAG, tag, nullptr);
  }
}

const char* ntxcapiNeedValue(NTXCapiTokenizer& tokens, const char* tag) {
  const char* v = tokens.getParam(tag, nullptr);
  if (!v) NTXCmd::missingValue(tag);
  return ntxcapiKeep(v);
}

bool ntxcapiIsPkcs7Name(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string e = name.substr(dot);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".p7" || e == ".p7b" || e == ".eml" || e == ".smime";
}

bool ntxcapiAsciiFormat(NTXCapiTokenizer& tokens) {
  return std::strcmp(tokens.getParam(NTXCAPICMD_TAG_FORMAT, NTXCAPICMD_DEFAULT_FORMAT), "ascii") == 0;
}

unsigned char ntxcapiMakeDefault(NTXCapiTokenizer& tokens) {
  const char* def = tokens.getParam(NTXCAPICMD_TAG_DEFAULT_CERT, NTXCAPICMD_DEFAULT_DEFAULT_CERT);
  return (std::strcmp(def, "enable") == 0 || std::strcmp(def, "yes") == 0) ? 1 : 0;
}

int ntxcapiKeySize(NTXCapiTokenizer& tokens) {
  // 0 lets the key-management library choose.
  return tokens.isPresent(NTXCAPICMD_TAG_SIZE) ? std::atoi(tokens.getParam(NTXCAPICMD_TAG_SIZE, "")) : 0;
}

NTXBuffer ntxcapiReadBundle(const char* file, bool ascii) {
  NTXBuffer data;
  long n = -1;
  if (ascii) {
    n = NTXCmd::readSMimeFile(data, file);
  } else {
    unsigned long size = 0;
    n = NTXCmd::readFile(data, file, &size) == 0 ? static_cast<long>(size) : -1;
  }
  if (n < 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_FILE_NOT_FOUND", file);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 1, file, nullptr);
  }
  if (n == 0) {
    NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_CERTIFICATE_FILE", file);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_BAD", 1, file, nullptr);
  }
  return data;
}

int ntxcapiDerOrNone(const NTXBuffer& der, const unsigned char** start) {
  bool some = der.getLength() > 2;
  *start = some ? der.getValue() : nullptr;
  return some ? static_cast<int>(der.getLength()) : 0;
}

NTXKM_LabelList* ntxcapiOneLabel(const char* label) {
  auto* list = static_cast<NTXKM_LabelList*>(NTXKM_Calloc(1, sizeof(NTXKM_LabelList)));
  list->label = NTXKM_Strdup(label);
  return list;
}

bool ntxcapiHeldElsewhere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // A write lock asked for the whole file meets any lock another process holds on it.
  const bool held = fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool ntxcapiSayBusy(int rc, const std::string&) {
  // The library answers a lock another process holds with its own code; a second look
  // at the lock afterwards would find it as it is then, not as the refusal found it.
  if (rc != NTXKM_ERR_DATABASE_BUSY) return false;
  NTXCapiCmdUtilities::printNTXKMerr(NTXKM_ERR_DATABASE_BUSY);
  return true;
}

std::string ntxcapiNameText(const NTXASNx500Name& name) {
  return NTXASNUtility::getRFC2253String(name, false, NTXASNStrRepType(5)).c_str();
}

void ntxcapiShowSha1(const unsigned char* der, uint32_t length) {
  NTXBuffer digest;
  if (!NTXCapiCmdSha1FingerPrint::getFingerPrint(&digest, NTXBuffer(der, length))) return;
  NTXCapiCmdUtilities::showmsg("NTXCAPICMD_PROMPT_FINGER_PRINT");
  std::cout << " : ";
  digest.dump(std::cout);
  std::cout << std::endl;
}

void ntxcapiNotFound(const char* msgKey, int rc, const char* label) {
  NTXCapiCmdUtilities::printMsg(msgKey, label);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", rc, label, nullptr);
}
