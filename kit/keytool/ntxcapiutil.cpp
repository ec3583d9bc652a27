// Passwords from the terminal, whole files, fingerprints and the failure helpers.
#include <cstring>
#include <iostream>

#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/ntxcapicmd.h"

void NTXCapiCmdUtilities::promptForPassword(const char* promptKey, NTXBuffer& out) {
  showmsg(promptKey);
  char* pw = NTXKM_GetPassword(" : ");
  out.setSensitiveData();
  out.clear();
  if (pw) {
    size_t n = std::strlen(pw);
    out.assign(n, pw);
    volatile char* p = pw;
    for (size_t i = 0; i < n; ++i) p[i] = 0;
    NTXKM_Free(pw);
  }
  out.append('\0');
  out.setSensitiveData();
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
    const NTXKRYAlgorithmFactory* f = &NTXKRYUtility::getDefaultNonFIPSAlgorithmFactory();
    if (std::strcmp(alg, "sha1") == 0)
      *out = NTXKRYUtility::digestData_SHA1(data.get(), f);
    else if (std::strcmp(alg, "sha256") == 0)
      *out = NTXKRYUtility::digestData_SHA256(data.get(), f);
    else if (std::strcmp(alg, "md5") == 0)
      *out = NTXKRYUtility::digestData_MD5(data.get(), f);
    else
      return false;
  } catch (const NTXException&) {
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
