// Description files as templates of the create commands, and as a source of entries.
#include <fstream>
#include <iostream>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kit/keytool/testutils/ntxcertreader.h"

NTXCertificateReader* ntxcapiReadTemplate(NTXCapiTokenizer& tokens, NTXCertificateReaderList& list, bool report) {
  if (!tokens.isPresent(NTXCAPICMD_TAG_TEMPLATE)) return nullptr;
  const char* v = tokens.getParam(NTXCAPICMD_TAG_TEMPLATE, nullptr);
  const char* file = ntxcapiKeep(v ? v : "");
  std::ifstream in(file);
  if (!v || !in) {
    NTXCapiCmdUtilities::printMsg("NTX_M_KEY_FILE_NOT_FOUND", file);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", NTXCAPICMD_ERROR_NOT_FOUND, file, nullptr);
  }
  try {
    list.read(in);
  } catch (const NTXException& e) {
    if (!report) throw;
    e.dump(std::cout);
    NTXCapiCmdUtilities::printMsg("NTX_M_OPERATION_FAILED", file);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", NTXCAPICMD_ERROR_NOT_FOUND, file, nullptr);
  }
  return list.empty() ? nullptr : list.begin()->second;
}

int ntxcapiTemplateAlgorithm(const NTXCertificateReader& entry, int keep) {
  if (!entry.outerSignatureAlgorithm) return keep;
  const unsigned* arcs = nullptr;
  unsigned count = 0;
  if (entry.outerSignatureAlgorithm->get_value(arcs, count) != 0) return keep;
  const char* name = NTXASNOID::oid2String(arcs, count);
  int code = name ? ntxcapiAlgorithmCode(name) : -1;
  return code >= 0 ? code : keep;
}
