// The "-certreq" commands: create, details, delete, extract, list and recreate.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kit/keytool/testutils/ntxcertreader.h"

namespace {

using Msg = NTXCapiCmdUtilities;

#define DBROWS                                                                                    \
  NTXCAPI_ROWS_DB, {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},                   \
      {false, NTXCAPICMD_TAG_TYPE, nullptr, NTXCAPICMD_TAG_DB, "<cms | kdb | pkcs12 | p12>"}

const char* outputFile(NTXCapiTokenizer& tokens, bool fileToo) {
  const char* t = tokens.getParam(NTXCAPICMD_TAG_TARGET, nullptr);
  if (!t && fileToo) t = tokens.getParam(NTXCAPICMD_TAG_FILE, nullptr);
  if (!t) NTXCmd::missingValue(NTXCAPICMD_TAG_TARGET);
  return ntxcapiKeep(t);
}

// The request attributes holding the extensions (empty when there are none): one
// extension-request attribute, built step by step so that a failure names the object
// that refused it.
NTXBuffer attributesOf(const NTXASNx509Extensions& extensions) {
  NTXASNAttributes attributes;
  NTXASNAttribute* attribute = extensions.get_child_count() > 0 ? attributes.add_child() : nullptr;
  if (extensions.get_child_count() > 0 && !attribute) {
    Msg::printMsg("NTX_M_ASN_EXTENSION_ERROR", nullptr);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", NTXCAPICMD_ERROR_NOT_FOUND, "NTXASNAttributes", nullptr);
  }
  const char* object = "NTXASNAttribute";
  try {
    if (attribute) {
      int rc = attribute->type.set_value(NTXASNOID::VALUE_PKCS9extensionReq, 7);
      if (rc != 0) throw NTXASNException(__FILE__, __LINE__, rc, "");
      object = "NTXASNx509ExtensionReq";
      NTXASNx509ExtensionReq request;
      NTXASNx509Extensions* value = request.add_child();
      if (!value) throw NTXASNException(__FILE__, __LINE__, NTX_ERR_BAD_ALLOC, "");
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(extensions).get(), *value);
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(request).get(), attribute->values);
    }
    object = "NTXASNAttributes";
    return NTXASNUtility::getDEREncoding(attributes);
  } catch (const NTXException& e) {
    std::string name = NTXUtility::getErrorString(e.getError()).c_str();
    Msg::printMsg("NTX_M_ASN_EXTENSION_ERROR", name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", e.getError() ? e.getError() : NTXCAPICMD_ERROR_NOT_FOUND,
                              object, nullptr);
  }
}

}  // namespace

void NTXCertReqCreateCmd::execute(NTXCapiTokenizer& tokens) {
  static std::string algs;
  algs = NTXCAPICMD_ALG_ALL_SUPPORTED;
  static const CmdOption options[] = {
      NTXCAPI_ROWS_DB,
      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
      {true, NTXCAPICMD_TAG_DN, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
      {false, NTXCAPICMD_TAG_SIZE, nullptr, nullptr, nullptr},
      {true, NTXCAPICMD_TAG_FILE, NTXCAPICMD_TAG_TARGET, nullptr, nullptr},
      NTXCAPI_ROWS_EXTENSIONS,
      {false, NTXCAPICMD_TAG_TEMPLATE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_SIG_ALG, NTXCAPICMD_TAG_SIGALG, nullptr, algs.c_str()},
      NTXCAPI_ROWS_SECONDARY,
      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* file = outputFile(tokens, true);
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  const char* dnText = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_DN);
  NTXKM_DNItem* dn = nullptr;
  if (getDnDetails(&dn, dnText) != 0) {
    Msg::printMsg("NTX_M_INVALID_DN");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_INCORRECT_DISTINCT_NAME_VALUE,
                              NTXCAPICMD_TAG_DN, dnText);
  }
  int alg = 0;
  NTXBuffer attributes;
  try {
    alg = ntxcapiSigAlg(tokens, fips);
    int size = ntxcapiKeySize(tokens);
    NTXASNx509Extensions extensions;
    loadExtensions(extensions, tokens);
    NTXCertificateReaderList templates(1);
    if (const NTXCertificateReader* t = ntxcapiReadTemplate(tokens, templates, false)) {
      std::string subject =
          t->subjectName ? ntxcapiNameText(*t->subjectName) : "";
      if (!subject.empty()) {
        NTXKM_FreeDNItem(dn);
        dn = nullptr;
        if (getDnDetails(&dn, subject.c_str()) != 0) {
          Msg::printMsg("NTX_M_INVALID_DN");
          throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_INCORRECT_DISTINCT_NAME_VALUE,
                                    NTXCAPICMD_TAG_DN, ntxcapiKeep(subject));
        }
      }
      alg = ntxcapiTemplateAlgorithm(*t, alg);
      size = static_cast<int>(t->modulusBits);
      NTXASNBuilder::addExtensions(extensions, t->extensions);
    }
    attributes = attributesOf(extensions);
    open_db_cms(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false);
    unusedArgCheck(tokens);
    const unsigned char* attr = nullptr;
    int attrLen = ntxcapiDerOrNone(attributes, &attr);
    int rc = NTXKM_CreateNewCertReqSigExt(static_cast<int>(kdbHandle), label, size, dn, alg, attr, attrLen, file,
                                          nullptr, nullptr);
    resultCode = rc;
    if (rc != 0) {
      Msg::printMsg("NTX_M_CERT_REQUEST_ERROR", label);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_CreateNewCertReqSigExt", label);
    }
  } catch (...) {
    NTXKM_FreeDNItem(dn);
    throw;
  }
  NTXKM_FreeDNItem(dn);
  closeDb();
}

void NTXCertReqDetailsCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{false, NTXCAPICMD_TAG_SHOWOID, nullptr, nullptr, nullptr},
                                      NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  bool showOid = tokens.isPresent(NTXCAPICMD_TAG_SHOWOID);
  open_db_cms(tokens, &kdbHandle, "ro", nullptr, nullptr, nullptr, false);
  unusedArgCheck(tokens);
  NTXKM_ReqKeyItem* req = nullptr;
  int rc = NTXKM_GetReqKeyItemByLabel(static_cast<int>(kdbHandle), label, &req);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_NO_REQUEST_FOR_LABEL", label);
    if (rc == 117) throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", rc, label, nullptr);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetReqKeyItemByLabel", label);
  }
  const NTXKM_CertReqItem* item = req->certReq;
  NTXASNCertificationRequest decoded;
  try {
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(item->der, item->derLength), decoded);
  } catch (...) {
    NTXKM_FreeReqKeyItem(req);
    throw;
  }
  Msg::showmsg("NTXCAPICMD_PROMPT_LABEL");
  std::cout << " : " << (req->label ? req->label : "") << std::endl;
  Msg::showmsg("NTXCAPICMD_PROMPT_KEY_SIZE");
  std::cout << " : " << static_cast<unsigned>(req->keySize) << std::endl;
  const NTXKM_CertReqInfoItem* info = item->info;
  if (showOid && info && info->subject)
    dumpdnoid("NTXCAPICMD_PROMPT_SUBJECT", info->subject);
  else
    dumpdn("NTXCAPICMD_PROMPT_SUBJECT", decoded.certificationRequestInfo.subject);
  if (info && info->publicKeyInfo) hexdump("NTXCAPICMD_PROMPT_PUB_KEY", info->publicKeyInfo, info->publicKeyInfoLength);
  ntxcapiShowSha1(item->der, item->derLength);
  if (info && info->attributesLength != 0) {
    NTXASNAttributes attrs;
    try {
      NTXASNUtility::setDEREncoding(NTXASNCBuffer(info->attributes, info->attributesLength), attrs);
    } catch (...) {
      NTXKM_FreeReqKeyItem(req);
      throw;
    }
    Msg::showmsg("NTXCAPICMD_PROMPT_ATTRIBUTE");
    std::cout << std::endl;
    for (int i = 0; i < attrs.get_child_count(); ++i) {
      const NTXASNAttribute& a = *attrs.get_element(i);
      NTXBuffer valuesDer = NTXASNUtility::getDEREncoding(a.values);
      const unsigned char* p = valuesDer.getValue();
      unsigned n = valuesDer.getLength();
      NTXASNBuffer dotted;
      a.type.display(dotted);
      std::string oid(reinterpret_cast<const char*>(dotted.data()), dotted.length());
      if (oid == "1.2.840.113549.1.9.14") {
        Msg::showmsg("NTXCAPICMD_PROMPT_EXTENSION_REQ");
        std::cout << std::endl;
        NTXASNx509ExtensionReq ext;
        NTXASNCBuffer vc(p, n);
        int erc = ext.read(vc);
        if (erc != 0) {
          NTXKM_FreeReqKeyItem(req);
          static std::string name;
          name = NTXUtility::getErrorString(erc).c_str();
          Msg::printMsg("NTX_M_ASN_EXTENSION_ERROR", name.c_str());
          throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", erc, "NTXASNx509ExtensionReq", nullptr);
        }
        for (int k = 0; k < ext.get_child_count(); ++k)
          dumpExtensions(*ext.get_element(k), "NTXCAPICMD_PROMPT_EXTENSION");
      } else {
        std::cout << "    OID: " << oid << std::endl;
        hexdump("NTXCAPICMD_PROMPT_VALUE", p, n);
      }
    }
  }
  if (item->signatureAlgorithmName) {
    Msg::showmsg("NTXCAPICMD_PROMPT_SIG_ALG");
    std::cout << " : " << item->signatureAlgorithmName << std::endl;
  }
  if (item->signature) hexdump("NTXCAPICMD_PROMPT_VALUE", item->signature, item->signatureLength);
  NTXKM_FreeReqKeyItem(req);
  closeDb();
}

void NTXCertReqDeleteCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  open_db_cms(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false);
  int rc = NTXKM_DeleteRequestKeyPair(static_cast<int>(kdbHandle), label);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_DELETION_FAILED", label);
    if (rc == 117) throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", rc, label, nullptr);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_DeleteRequestKeyPair", nullptr);
  }
  closeDb();
}

void NTXCertReqExtractCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {DBROWS,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {true, NTXCAPICMD_TAG_TARGET, nullptr, nullptr, nullptr},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* file = outputFile(tokens, true);
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  open_db_cms(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false);
  int rc = NTXKM_ReCreateCertReq(static_cast<int>(kdbHandle), label, file, nullptr, nullptr);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_CERTIFICATE_REQUEST_DECODING_ERROR", label);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_ReCreateCertReq", nullptr);
  }
  closeDb();
}

void NTXCertReqListCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {DBROWS, NTXCAPI_ROWS_SECONDARY, NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  open_db_cms(tokens, &kdbHandle, "ro", nullptr, nullptr, nullptr, false);
  const char* label = tokens.getParam(NTXCAPICMD_TAG_LABEL, nullptr);
  std::string labelText = label ? label : "";
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  if (label) {
    NTXKM_ReqKeyItem* req = nullptr;
    int rc = NTXKM_GetReqKeyItemByLabel(h, labelText.c_str(), &req);
    resultCode = rc;
    if (rc == 117) ntxcapiNotFound("NTX_M_NO_KEY_FOR_LABEL", 117, ntxcapiKeep(labelText));
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GetReqKeyItemByLabel", ntxcapiKeep(labelText));
    std::cout << "\t" << (req->label ? req->label : "") << std::endl;
    NTXKM_FreeReqKeyItem(req);
  } else {
    NTXKM_LabelList* list = nullptr;
    int rc = NTXKM_GetReqKeyDbLabelList(h, &list);
    resultCode = rc;
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GetReqKeyDbLabelList");
    if (list) {
      Msg::showmsg("NTXCAPICMD_CERTREQS_FOUND");
      std::cout << std::endl;
      for (NTXKM_LabelList* n = list; n; n = n->next) std::cout << "\t" << n->label << std::endl;
      NTXKM_FreeLabelList(list);
    } else {
      Msg::showmsg("NTXCAPICMD_NO_CERTREQS_FOUND");
      std::cout << std::endl;
    }
  }
  closeDb();
}

void NTXCertReqRecreateCmd::execute(NTXCapiTokenizer& tokens) {
  static std::string algs;
  algs = NTXCAPICMD_ALG_ALL_SUPPORTED;
  static const CmdOption options[] = {DBROWS,
                                      {false, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TARGET, nullptr, nullptr, nullptr},
                                      NTXCAPI_ROWS_EXTENSIONS,
                                      {false, NTXCAPICMD_TAG_TEMPLATE, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_SIG_ALG, NTXCAPICMD_TAG_SIGALG, nullptr, algs.c_str()},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* file = outputFile(tokens, false);
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  int alg = ntxcapiSigAlg(tokens, fips);
  NTXASNx509Extensions extensions;
  loadExtensions(extensions, tokens);
  NTXCertificateReaderList templates(1);
  // The reader's own failures go on to the program's report.
  if (const NTXCertificateReader* t = ntxcapiReadTemplate(tokens, templates, false)) {
    alg = ntxcapiTemplateAlgorithm(*t, alg);
    NTXASNBuilder::addExtensions(extensions, t->extensions);
  }
  NTXBuffer attributes = attributesOf(extensions);
  open_db_cms(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false);
  const unsigned char* attr = nullptr;
  int attrLen = ntxcapiDerOrNone(attributes, &attr);
  int rc = NTXKM_ReCreateCertReqSigExt(static_cast<int>(kdbHandle), label, alg, attr, attrLen, file, nullptr, nullptr);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_CERT_REQUEST_ERROR", label);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_ReCreateCertReqSigExt", nullptr);
  }
  closeDb();
}
