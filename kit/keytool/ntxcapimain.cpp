// The program entry: one command per run.
#include <dlfcn.h>
#include <limits.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/ntxcapicmd.h"

int ntxcapiDefaultFips(int (*setFipsOn)(bool), bool* on) {
  *on = true;
  int rc = setFipsOn(true);
  if (rc == 0) return 0;
  *on = false;
  return setFipsOn(false);
}

int ntxcapiMain(int argc, const char* const* argv) {
  bool help = false;
  int status = 0;
  try {
    NTXCapiTokenizer tokens;
    tokens.tokenize(argc, argv);
    const char* locale = tokens.getParam(NTXCAPICMD_TAG_LOCALE, nullptr);
    NTXCapiCmdUtilities::loadmsg(locale);
    int rc = NTXKM_Init();
    if (rc != 0) {
      NTXCapiCmdUtilities::printNTXKMerr(rc);
      std::cout << std::endl;
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_Init", nullptr);
    }
    const char* trace = tokens.getParam(NTXCAPICMD_TAG_TRACE, nullptr);
    if (!trace) trace = std::getenv("NTXCAPICMD_TRACE_FILE");
    if (trace && *trace) NTXKM_StartTrace("ntxcapicmd_dump", trace, 0, 0);
    bool fipsOn = true;
    int fipsStatus = 0;
    if (tokens.isPresent(NTXCAPICMD_TAG_FIPS)) {
      const char* v = tokens.getParam(NTXCAPICMD_TAG_FIPS, NTXCAPICMD_TRUE);
      std::string value = v;
      if (strcasecmp(v, NTXCAPICMD_TRUE) == 0) {
        fipsOn = true;
      } else if (strcasecmp(v, NTXCAPICMD_FALSE) == 0) {
        fipsOn = false;
      } else {
        static std::string kept;
        kept = value;
        NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_FIPS, kept.c_str());
        throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", 1, NTXCAPICMD_TAG_FIPS, kept.c_str());
      }
      rc = NTXKM_SetFIPSOn(fipsOn);
      if (rc != 0) {
        NTXCapiCmdUtilities::printNTXKMerr(rc);
        std::cout << std::endl;
        throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_SetFIPSOn", nullptr);
      }
    } else {
      fipsStatus = ntxcapiDefaultFips(NTXKM_SetFIPSOn, &fipsOn);
    }
    if (tokens.isPresent(NTXCAPICMD_TAG_T61_LATIN)) NTXCMSGlobal::setT61asLatin1(true);
    help = tokens.isPresent(NTXCAPICMD_TAG_HELP);
    const char* object = tokens.getCmd();
    const char* action = tokens.getAction();
    {
      std::unique_ptr<NTXCmd> cmd(NTXCmd::create(object, action));
      cmd->fips = fipsOn;
      cmd->execute(tokens);
      if (help) {
        NTXBuffer copy = NTXCmd::msg;
        copy.append(2, reinterpret_cast<const unsigned char*>("\0\0"));
        NTXCapiCmdUtilities::vprintMsg("NTX_M_COMMAND_USAGE", reinterpret_cast<const UChar*>(copy.getValue()),
                                       nullptr, nullptr);
      } else {
        NTXCmd::unusedArgCheck(tokens);
      }
    }
    status = fipsStatus;
  } catch (const NTXCAPICMDException& e) {
    if (NTXCapiCmdUtilities::msgloaded()) {
      if (NTXCmd::msg.getLength() == 0) NTXCmd::usage();
      NTXBuffer copy = NTXCmd::msg;
      copy.append(2, reinterpret_cast<const unsigned char*>("\0\0"));
      NTXCapiCmdUtilities::vprintMsg("NTX_M_COMMAND_USAGE", reinterpret_cast<const UChar*>(copy.getValue()), nullptr,
                                     nullptr);
      status = help ? 0 : e.errorNumber;
    } else {
      status = e.errorNumber;
    }
  } catch (const NTXException& e) {
    e.dump(std::cout);
    status = 2;
  }
  NTXCmd::removeTmpFolder();
  std::cout.flush();
  return status;
}

extern "C" __attribute__((visibility("default"))) char* ntxcapicmd_loaded_from() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ntxcapicmd_loaded_from), &info) == 0 || !info.dli_fname) return nullptr;
  char name[1024];
  if (std::strlen(info.dli_fname) >= sizeof name) return nullptr;
  std::strcpy(name, info.dli_fname);
  // realpath writes up to PATH_MAX bytes: a 1024-byte buffer could overflow.
  char real[PATH_MAX > 1024 ? PATH_MAX : 1024];
  if (!realpath(name, real)) return nullptr;
  return strdup(real);
}
