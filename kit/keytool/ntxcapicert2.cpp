// The "-cert" commands that bring certificates in (import, receive), make one the
// default, sign requests and validate chains.
#include <string.h>

#include <cstdlib>
#include <fstream>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmbase64.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmepki.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmp7.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/core/kry/ntxasnpkcs12.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/keytool/ntxcapicmd.h"
#include "kit/keytool/testutils/ntxcertreader.h"

namespace {

using Msg = NTXCapiCmdUtilities;

}  // namespace

// Takes one DER certificate into the open store h. It first asks whether the certificate renews an
// entry already there and, if so, renews it; otherwise the certificate is received as the answer
// to a pending request. The last library status is left in resultCode and a final failure is
// printed and thrown, so a normal return means resultCode is 0. The bundle loop in execute relies
// on that.
void NTXCertReceiveCmd::importCert(int h, const unsigned char* der, int length, unsigned char makeDefault) {
  unsigned char renewal = 1;
  // A failing check does not end the import: any nonzero status drops through to
  // NTXKM_ReceiveCert, whose own status then replaces this one in resultCode.
  int rc = NTXKM_CheckCertAsRenewal(h, der, length, &renewal);
  resultCode = rc;
  if (rc == 0 && renewal) {
    // makeDefault plays no part in a renewal; it reaches the library only through
    // NTXKM_ReceiveCert below.
    rc = NTXKM_RenewCert(h, der, length);
    resultCode = rc;
    if (rc != 0) {
      Msg::printMsg("NTX_M_ERROR_LOADING_CERTIFICATE");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_RenewCert", nullptr);
    }
    return;
  }
  rc = NTXKM_ReceiveCert(h, der, length, makeDefault);
  resultCode = rc;
  // Status 108 means that the store holds no request this certificate answers, so it gets its own
  // message and error kind. The exception carries 1, while resultCode keeps the 108.
  if (rc == 108) {
    Msg::printMsg("NTX_M_NO_REQUEST_FOR_CERTIFICATE");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 1, "certreq", nullptr);
  }
  if (rc != 0) {
    Msg::printMsg("NTX_M_ERROR_LOADING_CERTIFICATE");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_ReceiveCert", nullptr);
  }
}

// The entries of a description file built and packed into one PKCS#12 structure under
// the target's password, which the library imports as a whole: every certificate with
// its private key under its label, or its subject when it has none.
namespace {

// Reads the entries, turns each into a certificate and an encrypted private key inside one PFX,
// encodes that in memory and hands it to the library in a single import call. Failures leave by
// exception and there is no status to return; closing target is the caller's task.
void importDescriptions(int target, const std::string& file, const NTXBuffer& password) {
  std::ifstream in(file);
  if (!in) throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", NTXCAPICMD_ERROR_NOT_FOUND, ntxcapiKeep(file), nullptr);
  NTXCertificateReaderList entries(1);
  const char* given = reinterpret_cast<const char*>(password.getValue());
  // The password ends at its first NUL or at the buffer's length, whichever comes first: eight
  // bytes holding "abc" and then NULs give a pw of 3 characters. A null buffer gives an empty
  // password.
  std::string pw(given, given ? strnlen(given, password.getLength()) : 0);
  // Clears the password text on every way out of the function, exceptions included. wipe is
  // declared after pw and so is destroyed before it, while the characters still exist. Do not
  // append to pw later: a reallocation would leave behind a copy that this destructor never sees.
  struct Wipe {
    std::string& s;
    ~Wipe() { explicit_bzero(s.data(), s.size()); }
  } wipe{pw};
  // A file that does not read is the reader's kit exception, which ends the run.
  entries.read(in, nullptr);
  NTXASNPFX pfx(NTXASN_SENSITIVE);
  const NTXASNCBuffer pwBytes(reinterpret_cast<const unsigned char*>(pw.data()), static_cast<unsigned>(pw.size()));
  for (const auto& e : entries) {
    const NTXCertificateReader& r = *e.second;
    // The label is a counted buffer, so its length is passed explicitly; only a length of 0
    // selects the subject text.
    const std::string name = r.label.getLength()
                                 ? std::string(reinterpret_cast<const char*>(r.label.getValue()), r.label.getLength())
                                 : ntxcapiNameText(*r.subjectName);
    NTXASNBMPString friendly;
    // A label beyond ASCII is taken as UTF-8 rather than lost.
    if (friendly.set_value_IA5(name.c_str(), true) != 0 && friendly.set_value_UTF8(name.c_str()) != 0) {
      Msg::printMsg("NTX_M_IMPORT_KEYS_FAILED", file.c_str());
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", NTXCAPICMD_ERROR_NOT_FOUND, "NTXASNBMPString",
                                ntxcapiKeep(name));
    }
    // Certificate and key share the empty key identifier: the key material pairs them.
    const NTXASNOctetString localKeyId;
    pfx.addCert(*r.certificate, friendly, localKeyId);
    // The key goes through three forms: the reader's key, a plain PrivateKeyInfo, then the
    // encrypted form that is stored. info is local to the loop body, so the plain form of one
    // entry is gone before the next entry starts.
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    NTXKRYUtility::convertPrivateKey(r.privateKey, info);
    NTXASNEncryptedPrivateKeyInfo epki;
    // The key is encrypted under the same password that pfx.encode and the import call receive.
    // The three must stay the same, since the import is given just one password for the whole
    // structure.
    NTXKRYUtility::getEncryptedPrivateKeyInfo(NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC, info, pwBytes, epki,
                                              nullptr);
    // friendly and localKeyId must be the very values given to addCert above, so that the key and
    // its certificate carry the same name and identifier.
    pfx.addEncryptedPrivateKey(epki, friendly, localKeyId);
  }
  NTXBuffer encoded;
  // Marked as sensitive before encode fills it, so the buffer already has the mark when the key
  // material arrives.
  encoded.setSensitiveData();
  int rc = pfx.encode(pw.c_str(), encoded, NTXASNOID::PKCS12pbeWithSHAAnd3KeyTripleDESCBC);
  if (rc != 0) {
    Msg::printMsg("NTX_M_IMPORT_KEYS_FAILED", file.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "pfx.encode", nullptr);
  }
  rc = NTXKM_ImportKeysFromPFXData(target, encoded.getValue(), static_cast<int32_t>(encoded.getLength()), pw.c_str(),
                                   0);
  if (rc != 0) {
    Msg::printMsg("NTX_M_IMPORT_KEYS_FAILED", file.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_ImportKeysFromPFXData", nullptr);
  }
}

}  // namespace

// Receives either a single certificate, as text or binary, or each certificate of a PKCS#7 bundle.
// Both branches end in importCert, which does the work on the store and raises the errors.
void NTXCertReceiveCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {
      {true, NTXCAPICMD_TAG_FILE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_FORMAT, nullptr, nullptr, NTXCAPICMD_FORMAT_CHOICE},
      {true, NTXCAPICMD_TAG_DB, NTXCAPICMD_TAG_CRYPTO, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
      {true, NTXCAPICMD_TAG_TOKENLABEL, nullptr, NTXCAPICMD_TAG_CRYPTO, nullptr},
      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_DEFAULT_CERT, nullptr, nullptr, NTXCAPICMD_ENABLE_CHOICE},
      {false, NTXCAPICMD_TAG_T61_LATIN, nullptr, nullptr, nullptr},
      NTXCAPI_ROWS_SECONDARY,
      NTXCAPI_ROW_END};
  // The usage text is built before the help test, so a help request returns with msg filled and
  // without any store having been opened.
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* file = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_FILE);
  // The file's name alone decides between bundle and single certificate; the content is not looked
  // at here.
  bool bundle = ntxcapiIsPkcs7Name(file);
  unsigned char makeDefault = ntxcapiMakeDefault(tokens);
  open_db_cms(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false);
  bool text = ntxcapiAsciiFormat(tokens);
  // Placed after the last option lookup and before the first change to the store, so a bad command
  // line stops the run with nothing received.
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  if (!bundle) {
    NTXBuffer der;
    bool have = false;
    if (text) {
      unsigned char* data = nullptr;
      uint32_t length = 0;
      // Three outcomes: 0 gives the decoded bytes, 89 means the file is missing and ends the run,
      // and any other status leaves have false so that the file is read again as binary. A DER
      // file given with the text format therefore still gets its chance.
      int rc = NTXKM_Base64DecodeFileToBuf(file, &data, &length);
      resultCode = rc;
      if (rc == 0) {
        der.assign(length, data);
        NTXKM_Free(data);
        have = true;
      } else if (rc == 89) {
        Msg::printMsg("NTX_M_FILE_NOT_FOUND", file);
        throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 89, file, nullptr);
      }
    }
    // When decoding has failed, resultCode still holds that status at this point; importCert
    // overwrites it with the result that counts.
    if (!have) der = Msg::readBinaryFile(file);
    importCert(h, der.getValue(), static_cast<int>(der.getLength()), makeDefault);
  } else {
    NTXBuffer data = ntxcapiReadBundle(file, text);
    NTXKM_CertItemList* list = nullptr;
    int rc = NTXKM_ExtractCertListFromPKCS7Data(data.getValue(), static_cast<int>(data.getLength()), &list);
    resultCode = rc;
    try {
      // If the extraction failed, resultCode is nonzero and the loop body never runs. After that
      // importCert either leaves 0 or throws. Certificates are received in list order, and those
      // taken in before a failing one are not removed again here.
      for (NTXKM_CertItemList* node = list; resultCode == 0 && node; node = node->next)
        importCert(h, node->item->der, static_cast<int>(node->item->derLength), makeDefault);
    } catch (...) {
      // importCert reports failure by throwing, so the list has to be released here as well as on
      // the normal path below.
      NTXKM_FreeCertItemList(list);
      throw;
    }
    NTXKM_FreeCertItemList(list);
    // A file that yields no certificate (none in it, or no PKCS#7 at all) received
    // nothing: that is a failure, never a success.
    if (resultCode != 0) {
      Msg::printMsg("NTX_M_IMPORT_KEYS_FAILED", file);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", resultCode, "KMCMS_ImportKeysFromP7Data", nullptr);
    }
  }
  closeDb();
}

namespace {

// A PKCS#12 file imported whole that holds no certificate brings none of its keys in,
// yet the import would answer success: that failure, told as success, is refused by
// name.  A file whose entries cannot be listed is left to the import, which says so.
void refuseWithoutCertificate(int source, int target, const std::string& name) {
  // Walks the labels of the source until one entry is found to hold a certificate. A return lets
  // the import go ahead; the refusal closes the target and throws.
  NTXKM_LabelList* all = nullptr;
  if (NTXKM_GetKeyDbLabelList(source, &all) != 0) return;
  bool anyCertificate = false;
  for (const NTXKM_LabelList* l = all; l && l->label && !anyCertificate; l = l->next) {
    // Reset for each label, so the release below acts on this turn's item only and is skipped when
    // the lookup gave none.
    _ntxkm_KeyItem* item = nullptr;
    // An entry counts only when its certificate list, the first item in it and that item's DER
    // bytes are all there. An entry with just a key fails at the first of these tests.
    if (NTXKM_GetKeyItemByLabel(source, l->label, &item) == 0 && item)
      anyCertificate = item->certList && item->certList->item && item->certList->item->der;
    // The item may go only now, after the certificate pointers inside it have been tested.
    if (item) NTXKM_FreeKeyItem(item);
  }
  NTXKM_FreeLabelList(all);
  if (anyCertificate) return;
  Msg::printMsg("NTX_M_PKCS12_NO_CERTIFICATE", name.c_str());
  std::cout << std::endl;
  // The throw below bypasses importOnKeyStoreRoute, where the target would otherwise be closed, so
  // it is closed here.
  NTXKM_CloseKeyDb(target);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", NTXKM_ERR_KEYREC_CERTIFICATE_NULL, "NTXKM_GetKeyDbLabelList",
                            ntxcapiKeep(name));
}


// Steps of the key-store route after the source is closed: the import into the target
// and the target's close; the list is released.  Each library status goes to status; a
// failure is printed and thrown.
void importOnKeyStoreRoute(int th, const std::string& source, const NTXBuffer& srcPw, NTXKM_LabelList* list,
                           const char* newLabel, int& status) {
  // Takes ownership of list, which is then released on return and on either throw; a null list is
  // fine, as unique_ptr does not call its deleter for null. The caller must not free or use list
  // after this call.
  std::unique_ptr<NTXKM_LabelList, void (*)(NTXKM_LabelList*)> listOwner(list, NTXKM_FreeLabelList);
  // The source is given by name and password, not by handle, which is why the caller closes its
  // own handle first. A null newLabel means that no new label was asked for.
  int rc = NTXKM_ImportKeysEx(th, source.c_str(), srcPw.c_str(), list, newLabel);
  status = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_IMPORT_KEYS_FAILED", source.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_ImportKeysEx", nullptr);
  }
  // The result of the close travels only in the exception; status keeps the 0 of the import.
  rc = NTXKM_CloseKeyDb(th);
  if (rc != 0) {
    Msg::printMsg("NTX_M_KEY_STORE_CLOSE_ERROR");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_CloseKeyDb", nullptr);
  }
}

}  // namespace

// Opens the source read-only and the target for writing, works out which entries are wanted, then
// follows one of two routes. A source of kind "txt" goes through importDescriptions; every other
// kind goes through importOnKeyStoreRoute. Until one of these routes takes over, list is a raw
// pointer that this method has to free itself.
void NTXCertImportCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {
      {true, NTXCAPICMD_TAG_DB, NTXCAPICMD_TAG_FILE, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_LABEL, nullptr, NTXCAPICMD_TAG_LABEL, nullptr},
      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12 | pkcs7>"},
      {false, NTXCAPICMD_TAG_PFX, nullptr, NTXCAPICMD_TAG_FILE, nullptr},
      {true, NTXCAPICMD_TAG_TARGET, NTXCAPICMD_TAG_CRYPTO, nullptr, nullptr},
      {true, NTXCAPICMD_TAG_TOKENLABEL, nullptr, NTXCAPICMD_TAG_CRYPTO, nullptr},
      {false, NTXCAPICMD_TAG_TARGET_PW, nullptr, NTXCAPICMD_TAG_TARGET, nullptr},
      {false, NTXCAPICMD_TAG_NEW_LABEL, nullptr, NTXCAPICMD_TAG_LABEL, nullptr},
      {false, NTXCAPICMD_TAG_TARGET_TYPE, nullptr, NTXCAPICMD_TAG_TARGET, "<cms | pkcs11 | pkcs12>"},
      {false, NTXCAPICMD_TAG_T61_LATIN, nullptr, nullptr, nullptr},
      NTXCAPI_ROWS_SECONDARY,
      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  // The source may be named by either tag but not by both. This is checked before anything is
  // opened, because dbTag below would otherwise silently prefer the file.
  if (tokens.isPresent(NTXCAPICMD_TAG_FILE) && tokens.isPresent(NTXCAPICMD_TAG_DB)) {
    Msg::printMsg("NTX_M_TOO_MANY_SELECTED", NTXCAPICMD_TAG_DB);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 1, nullptr, nullptr);
  }
  std::string kind, source;
  NTXBuffer srcPw;
  const char* dbTag = tokens.isPresent(NTXCAPICMD_TAG_FILE) ? NTXCAPICMD_TAG_FILE : NTXCAPICMD_TAG_DB;
  resultCode = open_db(tokens, &kdbHandle, "ro", &kind, &source, &srcPw, false, true, dbTag);
  bool cms = kind == "cms";
  std::string tkind, tname;
  NTXBuffer tpw;
  unsigned int th = 0;
  resultCode = open_db(tokens, &th, "rw", &tkind, &tname, &tpw, true, false);
  NTXKM_LabelList* list = nullptr;
  std::string newLabel;
  bool haveNewLabel = false;
  const char* label = tokens.getParam(NTXCAPICMD_TAG_LABEL, nullptr);
  // With a label, list holds that one entry whatever the source kind. The new label is looked up
  // only inside this branch, so without a label it stays unread when unusedArgCheck runs.
  if (label) {
    list = ntxcapiOneLabel(label);
    const char* nl = tokens.getParam(NTXCAPICMD_TAG_NEW_LABEL, nullptr);
    if (nl) {
      newLabel = nl;
      haveNewLabel = true;
    }
  } else if (kind == "pkcs12") {
    // Without a label a PKCS#12 source leaves list null and is imported whole, so this check must
    // come before the import. A labelled import does not pass through it.
    refuseWithoutCertificate(static_cast<int>(kdbHandle), static_cast<int>(th), source);
  } else if (cms) {
    // For a cms source without a label, every label in the store is listed, and that list is what
    // the import call is told to bring in.
    int rc = NTXKM_GetKeyDbLabelList(static_cast<int>(kdbHandle), &list);
    resultCode = rc;
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_GetKeyDbLabelList");
    // A listing that succeeds but is empty is no error: the command says so and returns with
    // resultCode at 0.
    if (!list) {
      // Both stores stay open until the process ends.
      Msg::showmsg("NTXCAPICMD_NO_CERTS_FOUND");
      std::cout << std::endl;
      return;
    }
  }
  try {
    unusedArgCheck(tokens);
  } catch (...) {
    // No owner has taken list yet, so it is freed by hand before the exception goes on.
    NTXKM_FreeLabelList(list);
    throw;
  }
  if (kind == "txt") {
    // Descriptions are imported all together, so a label list has no use on this route and is
    // dropped first.
    NTXKM_FreeLabelList(list);
    // tpw is the password of the target, not of the source: it protects the PKCS#12 structure that
    // is built in memory on the way.
    importDescriptions(static_cast<int>(th), source, tpw);
    resultCode = 0;
    int crc = NTXKM_CloseKeyDb(static_cast<int>(th));
    if (crc != 0) {
      Msg::printMsg("NTX_M_KEY_STORE_CLOSE_ERROR");
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", crc, "NTXKM_CloseKeyDb", nullptr);
    }
    closeDb();
    return;
  }
  // The source handle has served for listing and checking only. It is closed before the import,
  // which reads the source again by its name.
  int rc = NTXKM_CloseKeyDb(static_cast<int>(kdbHandle));
  // Cleared before the status is examined, so kdbHandle does not keep the old handle even when the
  // close fails.
  kdbHandle = 0;
  if (rc != 0) {
    NTXKM_FreeLabelList(list);
    Msg::printMsg("NTX_M_KEY_STORE_CLOSE_ERROR");
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_CloseKeyDb", nullptr);
  }
  // list belongs to the called function from here on. newLabel is passed as null rather than as an
  // empty string when none was given, which keeps the two cases apart.
  importOnKeyStoreRoute(static_cast<int>(th), source, srcPw, list, haveNewLabel ? newLabel.c_str() : nullptr,
                        resultCode);
}

// Makes the entry with the given label the default of the store. The label is demanded before the
// store is opened, so a missing value costs no open.
void NTXCertSetdefaultCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {{true, NTXCAPICMD_TAG_DB, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  if (!tokens.isPresent(NTXCAPICMD_TAG_DB)) missingValue(NTXCAPICMD_TAG_DB);
  open_db_cms(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false);
  int rc = NTXKM_SetDefaultKeyByLabel(static_cast<int>(kdbHandle), label);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_NO_CERTIFICATE_FOR_LABEL", label);
    // Both failures print the same message, but the exception tells them apart: 117 is an unknown
    // label, and any other status is a failed library call reported with its name.
    if (rc == 117) throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 117, label, nullptr);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_SetDefaultKeyByLabel", label);
  }
}

// Issues a certificate for the request in file, signed with the entry called label, and has it
// written to target. All options are read and the label is proved to exist before the request is
// loaded and the issuing call made.
void NTXCertSignCmd::execute(NTXCapiTokenizer& tokens) {
  // The static options table keeps the pointer from algs.c_str(), so algs has to be static too and
  // must have its text before the table is first initialised.
  static std::string algs;
  algs = NTXCAPICMD_ALG_ALL_SUPPORTED;
  static const CmdOption options[] = {
      NTXCAPI_ROWS_DB,
      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
      {true, NTXCAPICMD_TAG_FILE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
      {false, NTXCAPICMD_TAG_EXPIRE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_TARGET, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_FORMAT, nullptr, nullptr, NTXCAPICMD_FORMAT_CHOICE},
      {false, NTXCAPICMD_TAG_SIG_ALG, NTXCAPICMD_TAG_SIGALG, nullptr, algs.c_str()},
      {false, NTXCAPICMD_TAG_SER_NUM, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_PRESERVE, nullptr, nullptr, nullptr},
      {false, NTXCAPICMD_TAG_CA, nullptr, nullptr, NTXCAPICMD_TRUE_OR_FALSE},
      NTXCAPI_ROWS_EXTENSIONS,
      NTXCAPI_ROWS_SECONDARY,
      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  const char* file = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_FILE);
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  const char* target = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_TARGET);
  // Without the option the certificate runs for 365 days; "30" gives 30. A missing value, or one
  // that isdigstr refuses, ends the command before the store is opened.
  int days = 365;
  if (tokens.isPresent(NTXCAPICMD_TAG_EXPIRE)) {
    const char* v = tokens.getParam(NTXCAPICMD_TAG_EXPIRE, nullptr);
    if (!v || !isdigstr(v)) {
      const char* shown = ntxcapiKeep(v ? v : "");
      Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRE, shown);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_ERROR_INCORRECT_EXPIRY,
                                NTXCAPICMD_TAG_EXPIRE, shown);
    }
    days = static_cast<int>(std::atol(v));
  }
  bool base64 = ntxcapiAsciiFormat(tokens);
  NTXASNx509Extensions extensions;
  loadExtensions(extensions, tokens);
  // extDer has to live until the issuing call, since ext and extLen are obtained from it and are
  // used only there.
  NTXBuffer extDer = NTXASNUtility::getDEREncoding(extensions);
  const unsigned char* ext = nullptr;
  int extLen = ntxcapiDerOrNone(extDer, &ext);
  unsigned char preserve = tokens.isPresent(NTXCAPICMD_TAG_PRESERVE) ? 1 : 0;
  open_db(tokens, &kdbHandle, "rw", nullptr, nullptr, nullptr, false, true);
  int h = static_cast<int>(kdbHandle);
  // The item is fetched only to find out early whether the label exists and can be loaded. It is
  // freed at once, because the issuing call looks the signer up by label itself.
  NTXKM_KeyItem* item = nullptr;
  int rc = NTXKM_GetKeyItemByLabel(h, label, &item);
  resultCode = rc;
  if (rc == 117) ntxcapiNotFound("NTX_M_NO_CERTIFICATE_FOR_LABEL", 117, label);
  if (rc != 0) {
    Msg::printMsg("NTX_M_ERROR_LOADING_ENTRY", label);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetKeyItemByLabel", label);
  }
  NTXKM_FreeKeyItem(item);
  const char* serial = tokens.getParam(NTXCAPICMD_TAG_SER_NUM, nullptr);
  std::string ser = serial ? serial : "";
  int alg = ntxcapiSigAlg(tokens, fips);
  unusedArgCheck(tokens);
  NTXBuffer req;
  unsigned char* data = nullptr;
  uint32_t length = 0;
  // Base64 is tried first whatever format was asked for, and any failure leads to a binary read.
  // The format option affects only how the new certificate is written, through the flag passed to
  // the issuing call.
  if (NTXKM_Base64DecodeFileToBuf(file, &data, &length) == 0) {
    req.assign(length, data);
    NTXKM_Free(data);
  } else {
    req = Msg::readBinaryFile(file);
  }
  // An empty serial number is treated like an absent one: both go to the library as null.
  rc = NTXKM_IssueCertSigExt(h, req.getValue(), static_cast<int>(req.getLength()), label, 2,
                             ser.empty() ? nullptr : ser.c_str(), days, alg, ext, extLen, preserve, target,
                             base64 ? 1 : 0, nullptr, nullptr);
  resultCode = rc;
  if (rc != 0) {
    Msg::printMsg("NTX_M_SIGNATURE_ERROR", label);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_FAILED", rc, "NTXKM_IssueCertSigExt", label);
  }
  closeDb();
}

namespace {
// Appends the certificates of a key item list to *out in reverse order. The recursion reaches the
// end before anything is appended, so A, B, C comes out as C, B, A. The depth of the recursion
// equals the length of the list.
void appendReversed(NTXKM_KeyItemList* node, NTXKM_CertItemList** out) {
  if (!node) return;
  appendReversed(node->next, out);
  // An item without a certificate adds nothing; the nodes after it have already been handled by
  // the recursive call above.
  const NTXKM_CertItem* c = (node->item && node->item->certList) ? node->item->certList->item : nullptr;
  if (!c) return;
  NTXKM_CertItem* item = nullptr;
  // The new item is built from the DER bytes instead of linking the one in the key list, so the
  // caller can free the key list while *out is still in use.
  if (NTXKM_ExtractCertItem(c->der, static_cast<int>(c->derLength), &item) == 0) NTXKM_AppendCertItem(out, item);
}
}  // namespace

// Builds a chain validator on the open store, adds a directory connection if one was given,
// gathers the certificates under the label and has the library judge them as one chain. Success
// prints the OK message; a chain found invalid is thrown as an error.
void NTXCertValCmd::execute(NTXCapiTokenizer& tokens) {
  static const CmdOption options[] = {NTXCAPI_ROWS_DB,
                                      {true, NTXCAPICMD_TAG_LABEL, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_PASSWORD, nullptr, nullptr, nullptr},
                                      {false, NTXCAPICMD_TAG_TYPE, nullptr, nullptr, "<cms | kdb | pkcs12 | p12>"},
                                      {false, NTXCAPICMD_TAG_LDAP, nullptr, nullptr, nullptr},
                                      NTXCAPI_ROWS_SECONDARY,
                                      NTXCAPI_ROW_END};
  NTXCapiCmdUtilities::buildCmdUsage(options, msg);
  if (tokens.isPresent(NTXCAPICMD_TAG_HELP)) return;
  open_db(tokens, &kdbHandle, "ro", nullptr, nullptr, nullptr, false, true);
  const char* expiry = tokens.getParam(NTXCAPICMD_TAG_EXPIRY, nullptr);
  if (expiry) {
    long long t = static_cast<long long>(std::time(nullptr)) +
                  static_cast<long long>(std::atol(expiry)) * NTXCAPICMD_HOURSPERDAY * NTXCAPICMD_SECONDSPERHOUR;
    if (t < 0) {
      const char* shown = ntxcapiKeep(expiry);
      Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", NTXCAPICMD_TAG_EXPIRY, shown);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", 1, NTXCAPICMD_TAG_EXPIRY, shown);
    }
  }
  const char* label = ntxcapiNeedValue(tokens, NTXCAPICMD_TAG_LABEL);
  const char* ldapValue = tokens.getParam(NTXCAPICMD_TAG_LDAP, nullptr);
  std::string ldap = ldapValue ? ldapValue : "";
  unusedArgCheck(tokens);
  int h = static_cast<int>(kdbHandle);
  QEMVALManager* validator = nullptr;
  int rc = NTXKM_CreateCertChainValidator(h, 3, &validator);
  resultCode = rc;
  if (rc != 0) ntxcapiKmFail(rc, "NTXKM_CreateCertChainValidator", label);
  NTXKM_LDAPConnInfo* conn = nullptr;
  // Captures by reference, so it sees conn even though that is set later, and the null tests make
  // it usable when no directory was named. It is a plain lambda and not a destructor: each way out
  // after this point must call it once, before throwing.
  auto release = [&]() {
    if (conn) NTXKM_FreeLDAPConnInfo(&conn);
    if (validator) NTXKM_FreeCertChainValidator(&validator);
  };
  if (!ldap.empty()) {
    // The value goes whole: a port in it ("host:port") is the one the directory
    // client takes.
    int failed = 0;
    rc = NTXKM_CreateLDAPConnInfo(ldap.c_str(), 777, nullptr, nullptr, 30, &conn, &failed);
    // Follows rc, so that a failure is reported under the name of the call that really returned
    // it.
    const char* call = "NTXKM_CreateLDAPConnInfo";
    if (rc == 0) {
      rc = NTXKM_InsertLDAPConnInfo(validator, conn);
      call = "NTXKM_InsertLDAPConnInfo";
    }
    resultCode = rc;
    if (rc != 0) {
      release();
      ntxcapiKmFail(rc, call, ntxcapiKeep(ldap));
    }
  }
  NTXKM_KeyItemList* items = nullptr;
  rc = NTXKM_GetKeyItemListByLabel(h, label, &items);
  resultCode = rc;
  if (rc != 0) {
    release();
    Msg::printMsg("NTX_M_NO_CERTIFICATE_FOR_LABEL", label);
    if (rc == 117) throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_FOUND", 117, label, nullptr);
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "NTXKM_GetKeyItemListByLabel", label);
  }
  if (items) {
    NTXKM_CertItemList* certs = nullptr;
    appendReversed(items, &certs);
    // certs was built from the DER bytes, so the key items are no longer needed for the
    // validation.
    NTXKM_FreeKeyItemList(items);
    unsigned char valid = 0;
    // Two answers come back: rc says whether the validation could be carried out, and valid says
    // what it found. A chain passes only with rc at 0 and valid nonzero; valid starts at 0, so an
    // untouched value counts as invalid.
    rc = NTXKM_ValidateCertChainList(validator, certs, &valid);
    NTXKM_FreeCertItemList(certs);
    // Everything is released before rc and valid are examined, which leaves the throwing branches
    // below with nothing to clean up.
    release();
    resultCode = rc;
    if (rc != 0) ntxcapiKmFail(rc, "NTXKM_ValidateCertChainList", label);
    if (valid) {
      Msg::showmsg("NTXCAPICMD_ERR_OK");
      std::cout << std::endl;
    } else {
      // rc is 0 here, because the validation itself worked, so the failure code has to be set by
      // hand. The exception carries the same 42.
      resultCode = 42;
      Msg::printMsg("NTX_M_INVALID_CERTIFICATE_DETAILS", label);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_BAD", 42, label, nullptr);
    }
  } else {
    release();
  }
  closeDb();
}
