// The "-cert" commands that add, create, show, list, change, delete, export and
// extract certificate entries.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbase64.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmp7.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kit/keytool/testutils/ntxcertreader.h"

namespace {

using Msg = NTXCapiCmdUtilities;

// The DER of a certificate file: Base64 when it decodes, else the bytes as they are.
NTXBuffer readCertificateFile(const char* file, bool base64) {
  if (base64) {
    unsigned char* data = nullptr;
    uint32_t length = 0;
    const int rc = NTXKM_Base64DecodeFileToBuf(file, &data, &length);
    if (rc == 0) {
      NTXBuffer bytes;
      bytes.assign(length, data);
      NTXKM_Free(data);
      return bytes;
    }
    if (rc == 89) {
      Msg::printMsg("NTX_M_FILE_NOT_FOUND", file);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", NTXCAPICMD_ERROR_FILE_OPEN, file, nullptr);
    }
  }
  return Msg::readBinaryFile(file);
}

void showOIDLine(const char* key, const NTXASNObjectID& id) {
  Msg::showmsg(key);
  std::cout << " : ";
  NTXASNBuffer name, dotted;
  id.display(dotted);
  std::string d(reinterpret_cast<const char*>(dotted.data()), dotted.length());
  if (id.display_name(name) == 0 && name.length() > 0)
    std::cout << std::string(reinterpret_cast<const char*>(name.data()), name.length()) << " (" << d << ")";
  else
    std::cout << d;
  std::cout << std::endl;
}

void line(const char* key, const std::string& value) {
  Msg::showmsg(key);
  std::cout << " : " << value << std::endl;
}

// The common lines of the details and get-default commands.
void headLines(const NTXKM_KeyItem* item, const NTXKM_CertItem* cert, const NTXASNx509Certificate& decoded,
               bool showOid) {
  line("NTXCAPICMD_PROMPT_LABEL", item->label ? item->label : "");
  line("NTXCAPICMD_PROMPT_KEY_SIZE", std::to_string(item->keySize));
  line("NTXCAPICMD_PROMPT_VERSION", "X509 V" + std::to_string(cert->version));
  line("NTXCAPICMD_PROMPT_SERIAL", cert->serialNumber ? cert->serialNumber : "<null>");
  if (showOid) {
    NTXCmd::dumpdnoid("NTXCAPICMD_PROMPT_ISSUER", cert->issuer);
    NTXCmd::dumpdnoid("NTXCAPICMD_PROMPT_SUBJECT", cert->subject);
  } else {
    NTXCmd::dumpdn("NTXCAPICMD_PROMPT_ISSUER", decoded.tbsCertificate.issuer);
    NTXCmd::dumpdn("NTXCAPICMD_PROMPT_SUBJECT", decoded.tbsCertificate.subject);
  }
  Msg::showlocaltime(std::cout, "NTXCAPICMD_PROMPT_NOT_BEFORE", cert->notBefore);
  Msg::showlocaltime(std::cout, "NTXCAPICMD_PROMPT_NOT_AFTER", cert->notAfter);
}

const NTXKM_CertItem* firstCert(const NTXKM_KeyItem* item) {
  return (item && item->certList) ? item->certList->item : nullptr;
}

}  // namespace

// The validity days of "-expire" for the certificate commands.
int ntxcapiCertDays(NTXCapiTokenizer& tokens) {
  if (!tokens.isPresent(NTXCAPICMD_TAG_EXPIRE)) return std::atoi(NTXCAPICMD_DEFAULT_EXPIRE);
  const char* v = tokens.getParam(NTXCAPICMD_TAG_EXPIRE, nullptr);
  const char* shown = ntxcapiKeep(v ? v : "");
  if (!v || !NTXCmd::isdigstr(v)) {
    Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRE, shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_EXPIRY,
                              NTXCAPICMD_TAG_EXPIRE, shown);
  }
  // The value as a 32-bit number (a longer digit string wraps, as the C conversion does).
  long long wide = std::strtoll(v, nullptr, 10);
  int days = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(wide)));
  if (days == 0) {
    Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRE, shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_EXPIRY,
                              NTXCAPICMD_TAG_EXPIRE, shown);
  }
  if (days < 0) {
    Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRE, shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", 129, NTXCAPICMD_TAG_EXPIRE, shown);
  }
  return days;
}

// The signature-algorithm code of "-sig_alg" (default "sha1").
int ntxcapiSigAlg(NTXCapiTokenizer& tokens, bool fips) {
  const char* v = tokens.getParam(NTXCAPICMD_TAG_SIG_ALG, NTXCAPICMD_DEFAULT_SIG_ALG);
  const char* shown = ntxcapiKeep(v);
  int code = ntxcapiAlgorithmCode(v);
  if (code < 0) {
    Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_SIG_ALG, shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERR_UNKNOWN_SIGNATURE_ALG,
                              NTXCAPICMD_TAG_SIG_ALG, shown);
  }
  if (code == 0) {
    Msg::printMsg("NTX_M_SIGNATURE_ALGORITHM_NOT_SUPPORTED", shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERR_UNKNOWN_SIGNATURE_ALG,
                              NTXCAPICMD_TAG_SIG_ALG, shown);
  }
  if (code == 1 && fips) {
    Msg::printMsg("NTX_M_NOT_SUPPORTED_IN_FIPS_MODE", shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED_FIPS", NTXCAPICMD_ERROR_MD5_NOT_SUPPORTED_IN_FIPS_MODE,
                              shown, nullptr);
  }
  return code;
}

// The X.509 version code of "-x509version" (0 to 2).
int ntxcapiVersion(NTXCapiTokenizer& tokens) {
  const char* v = tokens.getParam(NTXCAPICMD_TAG_X509VERSION, NTXCAPICMD_DEFAULT_X509VERSION);
  int n = std::atoi(v);
  if (n < 1 || n > 3) {
    const char* shown = ntxcapiKeep(v);
    Msg::printMsg("NTX_M_INVALID_VERSION", shown);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_INCORRECT_VERSION_NUMBER,
                              NTXCAPICMD_TAG_X509VERSION, shown);
  }
  return n - 1;
}

int addPKCS7Certs(int handle, const unsigned char* data, int length, const char* label) {
  NTXKM_CertItemList* list = nullptr;
  int rc = NTXKM_ExtractCertListFromPKCS7Data(data, length, &list);
  for (NTXKM_CertItemList* node = list; rc == 0 && node; node = node->next) {
    std::string l = label;
    if (node != list) {
      NTXASNx509Certificate cert;
      NTXASNUtility::setDEREncoding(NTXASNCBuffer(node->item->der, node->item->derLength), cert);
      l = ntxcapiNameText(cert.tbsCertificate.subject);
    }
    rc = NTXKM_StoreCACert(handle, node->item->der, static_cast<int>(node->item->derLength), l.c_str());
  }
  NTXKM_FreeCertItemList(list);
  return rc;
}

void NTXCertAddCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_FILE, nullptr, nullptr, nullptr},
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, NTXCAPICMD_TAG_DB,
                                       "<cms | kdb | pkcs12 | p12 | pkcs7>"},
                                      {false, NTXCAPICMD_TAG_FORMAT, nullptr, nullptr, NTXCAPICMD_FORMAT_CHOICE},
                                      {false, NTXCAPICMD_TAG_TRUST, nullptr, nullptr, NTXCAPICMD_ENABLE_CHOICE},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  const char* file = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_FILE);
  open_db(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false, true);
  bool bundle = ntxcapiIsPkcs7Name(file);
  bool trusted = true;
  if (tokens.isPresent(NTXCAPICMD_TAG_TRUST)) {
    const char* t = tokens.getParam(NTXCAPICMD_TAG_TRUST, nullptr);
    if (!t || (std::strcmp(t, NTXCAPICMD_ENABLE) != 0 && std::strcmp(t, NTXCAPICMD_DISABLE) != 0)) {
      Msg::printMsg("NTX_M_INVALID_PARAMETER", NTXCAPICMD_TAG_TRUST);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERR_UNKNOWN_TRUST_STATUS,
                                NTXCAPICMD_TAG_TRUST, t ? ntxcapiKeep(t) : "NULL");
    }
    trusted = std::strcmp(t, NTXCAPICMD_ENABLE) == 0;
  }
  bool base64 = ntxcapiAsciiFormat(tokens);
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  if (bundle) {
    NTXBuffer data = ntxcapiReadBundle(file, base64);
    int rc = addPKCS7Certs(h, data.getValue(), static_cast<int>(data.getLength()), label);
    resultCode = rc;
    if (rc != 0) {
      Msg::printMsg("NTX_M_IMPORT_KEYS_FAILED", file);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "KMCMS_ImportKeysFromP7Data", label);
    }
  } else {
    NTXBuffer der = readCertificateFile(file, base64);
    int rc = NTXKM_StoreCACert(h, der.getValue(), static_cast<int>(der.getLength()), label);
    resultCode = rc;
    if (rc != 0) {
      Msg::printMsg("NTX_M_CERTIFICATE_STORE_ERROR");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_StoreCACert", label);
    }
  }
  int rc = NTXKM_SetTrustStatus(h, label, trusted ? 1 : 0);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_CERTIFICATE_ERROR");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_SetTrustStatus", label);
  }
  closeDb();
}

namespace {
// The "-dn" value parsed; an invalid one is reported and raised.
NTXKM_DNItem* parsedDn(const char* text) {
  NTXKM_DNItem* dn = nullptr;
  if (NTXCmd::getDnDetails(&dn, text) == 0) return dn;
  const char* shown = ntxcapiKeep(text);
  Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_DN, shown);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_INCORRECT_DISTINCT_NAME_VALUE,
                            NTXCAPICMD_TAG_DN, shown);
}
}  // namespace

void NTXCertCreateCmd::execute(NTXCapiTokenizer& tokens) {
  static std::string algs;
  algs = NTXCAPICMD_ALG_ALL_SUPPORTED;
  static const CmdOption options[] = {
      NTXCAPI_ROWS_DB,
      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
      {true, NTXCAPICMD_TAG_DN, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_TYPE, nullptr, NTXCAPICMD_TAG_DB, "<cms | kdb>"},
      {false, NTXCAPICMD_TAG_EXPIRE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_SIZE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_X509VERSION, nullptr, nullptr, "<1 | 2 | 3>"},
      {false, NTXCAPICMD_TAG_DEFAULT_CERT, nullptr, nullptr, "<yes | no>"},
      {false, NTXCAPICMD_TAG_CA, nullptr, nullptr, NTXCAPICMD_TRUE_OR_FALSE},
      {false, NTXCAPICMD_TAG_SIG_ALG, NTXCAPICMD_TAG_SIGALG, nullptr, algs.c_str()},
      {false, NTXCAPICMD_TAG_CA_LABEL, nullptr, nullptr, nullptr},
      NTXCAPI_ROWS_EXTENSIONS,
      {false, NTXCAPICMD_TAG_TEMPLATE, nullptr, nullptr, nullptr},
      NTXCAPI_ROWS_SECONDARY,
      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  bool base64 = ntxcapiAsciiFormat(tokens);
  const char* target = tokens.getParam(NTXCAPICMD_TAG_TARGET, nullptr);
  if (!target) target = tokens.getParam(NTXCAPICMD_TAG_FILE, nullptr);
  std::string outFile = target ? target : "";
  const char* labelValue = tokens.getParam(NTXCAPICMD_TAG_LABEL, nullptr);
  std::string label = labelValue ? labelValue : "";
  // A label the template's subject gives may be empty; it is still a label.
  bool haveLabel = labelValue != nullptr;
  unsigned char makeDefault = ntxcapiMakeDefault(tokens);
  int version = ntxcapiVersion(tokens);
  const char* dnText = tokens.getParam(NTXCAPICMD_TAG_DN, nullptr);
  NTXKM_DNItem* dn = dnText ? parsedDn(dnText) : nullptr;
  std::unique_ptr<NTXKM_DNItem, void (*)(NTXKM_DNItem*)> dnHolder(dn, NTXKM_FreeDNItem);
  int days = ntxcapiCertDays(tokens);
  int alg = ntxcapiSigAlg(tokens, fips);
  int size = ntxcapiKeySize(tokens);
  NTXASNx509Extensions extensions;
  loadExtensions(extensions, tokens);
  NTXCertificateReaderList templates(1);
  if (const NTXCertificateReader* t = ntxcapiReadTemplate(tokens, templates)) {
    if (!haveLabel && t->label.getLength() != 0) {
      label.assign(reinterpret_cast<const char*>(t->label.getValue()), t->label.getLength());
      haveLabel = true;
    }
    std::string subject =
        t->subjectName ? ntxcapiNameText(*t->subjectName) : "";
    if (!haveLabel) {
      label = subject;
      haveLabel = true;
    }
    if (!subject.empty() && !dnHolder) {
      dn = parsedDn(subject.c_str());
      dnHolder.reset(dn);
    }
    alg = ntxcapiTemplateAlgorithm(*t, alg);
    size = static_cast<int>(t->modulusBits);
    NTXASNBuilder::addExtensions(extensions, t->extensions);
  }
  NTXBuffer extDer = NTXASNUtility::getDEREncoding(extensions);
  const unsigned char* ext = nullptr;
  int extLen = ntxcapiDerOrNone(extDer, &ext);
  const char* caLabel = tokens.getParam(NTXCAPICMD_TAG_CA_LABEL, nullptr);
  std::string ca = caLabel ? caLabel : "";
  const char* serial = tokens.getParam(NTXCAPICMD_TAG_SER_NUM, nullptr);
  std::string ser = serial ? serial : "";
  open_db(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false, true);
  if (!haveLabel) missingValue(NTXCAPICMD_TAG_LABEL);
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  const char* out = outFile.empty() ? nullptr : outFile.c_str();
  if (ca.empty()) {
    int rc = NTXKM_CreateSelfSignedCertSigExt(h, label.c_str(), makeDefault, version, size, dn, days, alg, ext,
                                              extLen, out, base64 ? 1 : 0);
    resultCode = rc;
    if (rc != 0) {
      ntxcapiKmFail(rc, "NTXKM_CreateSelfSignedCertSigExt", ntxcapiKeep(label), "NTXCAPICMD_ERR_FAILED");
    }
  } else {
    unsigned char* req = nullptr;
    int reqLen = 0;
    int rc = NTXKM_CreateNewCertReqSigExt(h, label.c_str(), size, dn, alg, nullptr, 0, nullptr, &req, &reqLen);
    resultCode = rc;
    if (rc != 0) {
      ntxcapiKmFail(rc, "NTXKM_CreateNewCertReqSigExt", ntxcapiKeep(label), "NTXCAPICMD_ERR_FAILED");
    }
    unsigned char* cert = nullptr;
    int certLen = 0;
    try {
      rc = NTXKM_IssueCertSig(h, req, reqLen, ca.c_str(), version, ser.empty() ? nullptr : ser.c_str(), days, 0, out,
                              base64 ? 1 : 0, &cert, &certLen);
      resultCode = rc;
      if (rc == 111) {
        Msg::printMsg("NTX_M_CORRUPT_PRIVATE_KEY", ca.c_str());
        throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 1, ntxcapiKeep(ca), nullptr);
      }
      if (rc != 0) ntxcapiKmFail(rc, "NTXKM_IssueCertSig", ntxcapiKeep(label), "NTXCAPICMD_ERR_FAILED");
      NTXKM_Free(req);
      req = nullptr;
      rc = NTXKM_ReceiveCert(h, cert, certLen, makeDefault);
      resultCode = rc;
      if (rc != 0) ntxcapiKmFail(rc, "NTXKM_ReceiveCert", ntxcapiKeep(label), "NTXCAPICMD_ERR_FAILED");
      NTXKM_Free(cert);
      cert = nullptr;
    } catch (...) {
      NTXKM_DeleteRequestKeyPair(h, label.c_str());
      NTXKM_Free(req);
      NTXKM_Free(cert);
      throw;
    }
  }
  closeDb();
}

void NTXCertDetailsCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, NTXCAPICMD_TAG_DB,
                                       "<cms | kdb | pkcs12 | p12 | pkcs7>"},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  bool showOid = tokens.isPresent(NTXCAPICMD_TAG_SHOWOID);
  open_db(tokens, &kdbHandle, "ro", nullptr, nullptr, nullptr, false, true);
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  NTXKM_KeyItem* item = nullptr;
  int rc = NTXKM_GetKeyItemByLabel(h, label, &item);
  resultCode = rc;
  if (rc == 117) ntxcapiNotFound("NTX_M_NO_CERTIFICATE_FOR_LABEL", 117, label);
  if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GetKeyItemByLabel", label);
  // An item without a certificate record is "no certificate": its first record would be
  // read through a null pointer.
  const NTXKM_CertItem* cert = firstCert(item);
  if (!cert) {
    NTXKM_FreeKeyItem(item);
    ntxcapiNotFound("NTX_M_NO_CERTIFICATE_FOR_LABEL", 117, label);
  }
  NTXASNx509Certificate decoded;
  NTXASNCBuffer cursor(cert->der, cert->derLength);
  decoded.read(cursor);
  headLines(item, cert, decoded, showOid);
  if (cert->publicKeyInfo) hexdump("NTXCAPICMD_PROMPT_PUB_KEY", cert->publicKeyInfo, cert->publicKeyInfoLength);
  showOIDLine("NTXCAPICMD_PROMPT_PUBLIC_KEY_TYPE",
              decoded.tbsCertificate.subjectPublicKeyInfo.algorithm.algorithm);
  NTXBuffer der(cert->der, cert->derLength);
  const struct {
    const char* alg;
    const char* text;
  } prints[] = {{"sha1", " : SHA1 : "}, {"md5", " : MD5 : "}, {"sha256", " : SHA256 : "}};
  for (const auto& p : prints) {
    NTXBuffer digest;
    if (!Msg::getFingerPrint(&digest, der, p.alg)) continue;
    Msg::showmsg("NTXCAPICMD_PROMPT_FINGER_PRINT");
    std::cout << p.text;
    hexdump(nullptr, digest.getValue(), digest.getLength());
  }
  if (cert->version == 3 && cert->hasExtensions)
    dumpExtensions(decoded.tbsCertificate.extensions.inner, "NTXCAPICMD_PROMPT_EXTENSION");
  showOIDLine("NTXCAPICMD_PROMPT_SIG_ALG", decoded.tbsCertificate.signature.algorithm);
  if (cert->signature) hexdump("NTXCAPICMD_PROMPT_VALUE", cert->signature, cert->signatureLength);
  unsigned char trusted = 0;
  NTXKM_IsTrusted(h, label, &trusted);
  Msg::showmsg("NTXCAPICMD_PROMPT_TRUST_STATUS");
  std::cout << " : " << std::flush;
  Msg::showmsg(trusted ? "NTXCAPICMD_TXT_ENABLED" : "NTXCAPICMD_TXT_DISABLED");
  std::cout << std::endl;
  NTXKM_FreeKeyItem(item);
  closeDb();
}

void NTXCertDeleteCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, NTXCAPICMD_TAG_DB, "<cms | kdb>"},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  open_db(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false, true);
  unusedArgCheck(tokens);
  int rc = NTXKM_DeleteKey(static_cast<int>(kdbHandle), label);
  resultCode = rc;
  if (rc == 117) ntxcapiNotFound("NTX_M_NO_CERTIFICATE_FOR_LABEL", 117, label);
  if (rc != 0) ntxcapiKmFail(rc, "NTXKM_DeleteKey", label);
  closeDb();
}

void NTXCertExportCmd::execute(NTXCapiTokenizer& tokens) {
  static std::string targetKinds;
  targetKinds = NTXCAPICMD_KEYDB_ALL_SUPPORTED;
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, NTXCAPICMD_TAG_DB,
                                       "<cms | kdb | pkcs12 | p12>"},
                                      {true, NTXCAPICMD_TAG_TARGET, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TARGET_PW, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TARGET_TYPE, nullptr, nullptr, targetKinds.c_str()},
                                      {false, NTXCAPICMD_TAG_ENCRYPTION, nullptr, nullptr, "<strong | weak>"},
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  std::string kind, name;
  NTXBuffer pw;
  open_db(tokens, &kdbHandle, "ro", &kind, &name, &pw, false, true);
  std::string tkind, tname;
  NTXBuffer tpw;
  unsigned int th = 0;
  open_db(tokens, &th, "rw", &tkind, &tname, &tpw, true, false);
  int exportKind = 0;
  if (strcasecmp(tkind.c_str(), "cms") == 0) exportKind = 2;
  if (strcasecmp(tkind.c_str(), "pkcs12") == 0) exportKind = 1;
  if (!exportKind) {
    Msg::printMsg("NTX_M_INVALID_DATABASE_TYPE", tkind.c_str());
    // Never the number 0: the run would end with status 0 after this failure.
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", resultCode ? resultCode : 1, ntxcapiKeep(tkind),
                              nullptr);
  }
  NTXKM_CloseKeyDb(static_cast<int>(th));
  const char* label = tokens.getParam(NTXCAPICMD_TAG_LABEL, nullptr);
  std::string labelText = label ? label : "";
  tokens.getParam(NTXCAPICMD_TAG_ENCRYPTION, nullptr);
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  NTXKM_LabelList* list = nullptr;
  if (label) {
    list = ntxcapiOneLabel(labelText.c_str());
  } else {
    int rc = NTXKM_GetKeyDbLabelList(h, &list);
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GetKeyDbLabelList");
  }
  int rc = NTXKM_ExportKeysEx(h, exportKind, tname.c_str(), tpw.c_str(), list, fips);
  NTXKM_FreeLabelList(list);
  resultCode = rc;
  if (rc == 0x04E80021) {
    Msg::printMsg("NTX_M_NOT_SUPPORTED_IN_FIPS_MODE", "pkcs12");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED_FIPS", rc, ntxcapiKeep(tname), nullptr);
  }
  if (rc != 0) ntxcapiKmFail(rc, "NTXKM_ExportKeysEx", ntxcapiKeep(tname));
  closeDb();
}

void NTXCertExtractCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {true, NTXCAPICMD_TAG_TARGET, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_FORMAT, nullptr, nullptr, NTXCAPICMD_FORMAT_CHOICE},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  const char* t = tokens.getParam(NTXCAPICMD_TAG_TARGET, nullptr);
  if (!t) t = tokens.getParam(NTXCAPICMD_TAG_FILE, nullptr);
  if (!t) missingValue(NTXCAPICMD_TAG_TARGET);
  std::string file = t;
  bool exists = NTXKM_IsFilePresent(file.c_str());
  resultCode = exists ? 1 : 0;
  if (exists) {
    Msg::printMsg("NTX_M_OUTPUT_FILE_EXISTS", file.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FILE_EXISTS", NTXCAPICMD_ERROR_TARGET_EXISTS, ntxcapiKeep(file),
                              nullptr);
  }
  std::string format = tokens.getParam(NTXCAPICMD_TAG_FORMAT, NTXCAPICMD_DEFAULT_FORMAT);
  if (format != "ascii" && format != "binary") {
    Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_FORMAT, format.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_FORMAT,
                              NTXCAPICMD_TAG_FORMAT, ntxcapiKeep(format));
  }
  open_db(tokens, &kdbHandle, "ro", nullptr, nullptr, nullptr, false, true);
  int rc = NTXKM_ExportCert(static_cast<int>(kdbHandle), label, file.c_str(), format == "ascii" ? 1 : 0);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_CERTIFICATE_CREATE_ERROR");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_ExportCert", nullptr);
  }
  closeDb();
}

void NTXCertGetdefaultCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  if (!tokens.isPresent(NTXCAPICMD_TAG_DB)) missingValue(NTXCAPICMD_TAG_DB);
  open_db_cms(tokens, &kdbHandle, "ro", nullptr, nullptr, nullptr, false);
  unusedArgCheck(tokens);
  NTXKM_KeyItem* item = nullptr;
  int rc = NTXKM_GetDefaultKeyItem(static_cast<int>(kdbHandle), &item);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_ERROR_LOADING_CERTIFICATE");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetDefaultKeyItem", nullptr);
  }
  // An item without a certificate record is "no default": its first record would be
  // read through a null pointer.
  const NTXKM_CertItem* cert = firstCert(item);
  if (!item || !cert) {
    NTXKM_FreeKeyItem(item);
    static std::string word;
    word = Msg::formatMsg("NTXCAPICMD_TXT_DEFAULT");
    Msg::printMsg("NTX_M_NO_CERTIFICATE_FOR_LABEL", word.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", NTXCAPICMD_ERR_NO_DEFAULT_CERT_FOUND, word.c_str(),
                              nullptr);
  }
  NTXASNx509Certificate decoded;
  NTXASNCBuffer cursor(cert->der, cert->derLength);
  decoded.read(cursor);
  headLines(item, cert, decoded, false);
  ntxcapiShowSha1(cert->der, cert->derLength);
  NTXKM_FreeKeyItem(item);
  closeDb();
}

void NTXCertListCmd::showki(const NTXKM_KeyItem* item, long long limit) {
  unsigned char trusted = 0;
  NTXKM_IsTrusted(static_cast<int>(kdbHandle), item->label, &trusted);
  std::string marks;
  if (item->isDefault) marks += NTXCAPICMD_ICON_DEFAULT;
  if (item->hasPrivateKey)
    marks += NTXCAPICMD_ICON_PERSONAL;
  else if (trusted)
    marks += NTXCAPICMD_ICON_TRUSTED;
  std::cout << marks << "\t" << (item->label ? item->label : "") << std::endl;
  const NTXKM_CertItem* cert = firstCert(item);
  if (limit > 0 && cert && cert->notAfter < limit) {
    std::cout << "    " << std::flush;
    Msg::showlocaltime(std::cout, "NTXCAPICMD_PROMPT_NOT_BEFORE", cert->notBefore);
    std::cout << "    " << std::flush;
    Msg::showlocaltime(std::cout, "NTXCAPICMD_PROMPT_NOT_AFTER", cert->notAfter);
  }
}

void NTXCertListCmd::execute(NTXCapiTokenizer& tokens) {
  static std::string listChoices;
  listChoices = NTXCAPICMD_LIST_ALL_SUPPORTED;
  static const CmdOption options[] = {{true, NTXCAPICMD_ACTION_TAG_LIST, nullptr, nullptr, listChoices.c_str()},
                                      {false, NTXCAPICMD_TAG_EXPIRY, nullptr, nullptr, nullptr},
                                      NTXCAPI_ROWS_DB,
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  open_db(tokens, &kdbHandle, "ro", nullptr, nullptr, nullptr, false, true);
  long long limit = 0;
  if (tokens.isPresent(NTXCAPICMD_TAG_EXPIRY)) {
    const char* v = tokens.getParam(NTXCAPICMD_TAG_EXPIRY, nullptr);
    if (v) {
      std::istringstream in(v);
      long long days = 0;
      in >> days;
      if (!in && !in.eof()) days = 0;
      if (days > 10000 || std::strlen(v) > 6) {
        const char* shown = ntxcapiKeep(v);
        Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRY, shown);
        throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERR_DATE_OUT_OF_RANGE,
                                  NTXCAPICMD_TAG_EXPIRY, shown);
      }
      limit = static_cast<long long>(std::time(nullptr)) +
              days * NTXCAPICMD_HOURSPERDAY * NTXCAPICMD_SECONDSPERHOUR;
    }
  }
  std::string sel = tokens.getParam(NTXCAPICMD_ACTION_TAG_LIST, NTXCAPICMD_LIST_ALL);
  if (sel != "all" && sel != "personal" && sel != "ca") {
    const char* shown = ntxcapiKeep(sel);
    Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_ACTION_TAG_LIST, shown);
    if (sel == "site")
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_LIST_SITE_UNSUPPORTED, shown,
                                nullptr);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", 1, NTXCAPICMD_ACTION_TAG_LIST, shown);
  }
  const char* label = tokens.getParam(NTXCAPICMD_TAG_LABEL, nullptr);
  std::string labelText = label ? label : "";
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  if (label) {
    NTXKM_KeyItemList* items = nullptr;
    int rc = NTXKM_GetKeyItemListByLabel(h, labelText.c_str(), &items);
    resultCode = rc;
    if (rc == 117) {
      Msg::printMsg("NTX_M_NO_ENTRY_FOR_LABEL", labelText.c_str());
      throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", rc, ntxcapiKeep(labelText), nullptr);
    }
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GetKeyItemListByLabel", ntxcapiKeep(labelText));
    for (NTXKM_KeyItemList* n = items; n; n = n->next) showki(n->item, limit);
    NTXKM_FreeKeyItemList(items);
  } else {
    NTXKM_LabelList* list = nullptr;
    int rc = NTXKM_GetKeyDbLabelList(h, &list);
    resultCode = rc;
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GetKeyDbLabelList");
    if (!list) {
      Msg::showmsg("NTXCAPICMD_NO_CERTS_FOUND");
      std::cout << std::endl;
    } else {
      Msg::showmsg("NTXCAPICMD_CERTS_FOUND");
      std::cout << std::endl << NTXCAPICMD_ICON_DEFAULT " " << std::flush;
      Msg::showmsg("NTXCAPICMD_TXT_DEFAULT");
      std::cout << ", " NTXCAPICMD_ICON_PERSONAL " " << std::flush;
      Msg::showmsg("NTXCAPICMD_TXT_PERSONAL");
      std::cout << ", " NTXCAPICMD_ICON_TRUSTED " " << std::flush;
      Msg::showmsg("NTXCAPICMD_TXT_TRUSTED");
      std::cout << std::endl;
      for (NTXKM_LabelList* n = list; n; n = n->next) {
        NTXKM_KeyItem* item = nullptr;
        rc = NTXKM_GetKeyItemByLabel(h, n->label, &item);
        resultCode = rc;
        if (rc != 0) {
          std::cout << NTXCAPICMD_ICON_BAD " " << Msg::getKmErrorString(rc) << " : " << n->label << std::endl;
          continue;
        }
        bool personal = item->hasPrivateKey != 0;
        if (sel == "all" || (sel == "personal" && personal) || (sel == "ca" && !personal)) showki(item, limit);
        NTXKM_FreeKeyItem(item);
      }
      NTXKM_FreeLabelList(list);
    }
  }
  closeDb();
}

void NTXCertModifyCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      {false, NTXCAPICMD_TAG_TRUST, nullptr, nullptr, NTXCAPICMD_ENABLE_CHOICE},
                                      NTXCAPI_ROW_END};
  // "-help" does not stop this command: it runs, and the usage is shown after it.
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  open_db(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false, true);
  const char* t = tokens.getParam(NTXCAPICMD_TAG_TRUST, nullptr);
  std::string trust = t ? t : "";
  unusedArgCheck(tokens);
  if (t) {
    if (trust != NTXCAPICMD_ENABLE && trust != NTXCAPICMD_DISABLE) {
      Msg::printMsg("NTX_M_INVALID_PARAMETER", NTXCAPICMD_TAG_TRUST);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERR_UNKNOWN_TRUST_STATUS,
                                NTXCAPICMD_TAG_TRUST, ntxcapiKeep(trust));
    }
    int rc = NTXKM_SetTrustStatus(static_cast<int>(kdbHandle), label, trust == NTXCAPICMD_ENABLE ? 1 : 0);
    resultCode = rc;
    if (rc == 117) ntxcapiNotFound("NTX_M_NO_KEY_FOR_LABEL", rc, label);
    // Every other refusal (a PKCS#12 store's "unsupported option" too) is told by its
    // key-management text.
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_SetTrustStatus", label);
  }
  closeDb();
}

void NTXCertRenameCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      {false, NTXCAPICMD_TAG_NEW_LABEL, nullptr, nullptr, nullptr},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  open_db_cms(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false);
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  int h = static_cast<int>(kdbHandle);
  NTXKM_KeyItem* item = nullptr;
  int rc = NTXKM_GetKeyItemByLabel(h, label, &item);
  resultCode = rc;
  if (rc != 0) {
    if (rc == 117)
      Msg::printMsg("NTX_M_NO_CERTIFICATE_FOR_LABEL", label);
    else {
      Msg::printNTXKMerr(rc);
      std::cout << std::endl;
    }
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", rc, label, nullptr);
  }
  NTXKM_FreeKeyItem(item);
  const char* newLabel = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_NEW_LABEL);
  unusedArgCheck(tokens);
  rc = NTXKM_SetKeyLabel(h, label, newLabel);
  resultCode = rc;
  if (rc == 23) {
    Msg::printMsg("NTX_M_CERTIFICATE_EXISTS_FOR_LABEL", newLabel);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", rc, newLabel, nullptr);
  }
  if (rc != 0) ntxcapiKmFail(rc, "NTXKM_SetKeyLabel", label);
  closeDb();
}
