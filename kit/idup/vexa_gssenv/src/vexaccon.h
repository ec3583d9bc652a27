// Credential containers: the key records of one key database (and optionally of one
// PKCS#11 token), the container's validation settings and last results (VEXAValEnv),
// and the validation manager built from them on first use.  A container is addressed
// by its own address (the ccHandle), valid while its first word holds that address.
#pragma once

#include <deque>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/idup/vexa_utils/src/vexakeyrecord.h"

class NTXVALManager;
class NTXASNx509Certificate;

typedef NTXPtrContainer<std::deque<VEXAKeyRecord*>> VEXAKeyRecordList;

// Attribute identifiers of the parameter store (the kit's numbers).
enum VEXAValParam : int {
  NTX_LDAP_SERVER = 209,
  NTX_LDAP_USER = 210,
  NTX_LDAP_USER_PW = 211,
  NTX_LDAP_DRIVER_PATH = 219,
  NTX_OCSP_URL = 221,
  NTX_OCSP_PROXY_SERVER_NAME = 223,
  NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT = 224,
  NTX_HTTP_PROXY_SERVER_NAME = 225,
  NTX_VALIDATIONFAIL_SUBJECT = 235,
  NTX_VALIDATION_LOG = 248,
  NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT_NOAIA = 252,
  NTX_LDAP_SERVER_PORT = 303,
  NTX_CRL_CACHE_ENTRY_LIFETIME = 308,
  NTX_CRL_CACHE_SIZE = 309,
  NTX_OCSP_PROXY_SERVER_PORT = 312,
  NTX_LDAP_SERVER_VERSION = 314,
  NTX_OCSP_MAX_RESPONSE_SIZE = 315,
  NTX_HTTP_CDP_MAX_RESPONSE_SIZE = 316,
  NTX_HTTP_PROXY_SERVER_PORT = 317,
  NTX_OCSP_TIMEOUT = 318,
  NTX_HTTP_CDP_TIMEOUT = 319,
  NTX_OCSP_NONCE_SIZE = 324,
  NTX_OCSP_CLIENT_CACHE_SIZE = 326,
  NTX_HTTP_CDP_CACHE_SIZE = 327,
  NTX_PKIX_CERT_VALIDATION_MODE = 422,
  NTX_OCSP_ENABLE = 426,
  NTX_OCSP_NONCE_CHECK_ENABLE = 427,
  NTX_OCSP_NONCE_GENERATION_ENABLE = 428,
  NTX_URI_CDP_DISABLE = 429,
  NTX_PKCS11_ONLY_TRUSTED = 431,
  NTX_OCSP_RETRIEVE_VIA_GET = 435
};

// Settings and results of one container.  Text settings are owned NUL-terminated
// copies (null when unset); every copy of a password is wiped before it is freed.
struct VEXAValEnv {
  VEXAValEnv();
  ~VEXAValEnv();
  VEXAValEnv(const VEXAValEnv&) = delete;
  VEXAValEnv& operator=(const VEXAValEnv&) = delete;

  // Replaces a text setting (null or empty: unset).
  void setText(char*& field, const char* text, bool secret);
  // The text setting of an identifier, or null when id names none.
  char** textField(int id);
  bool* boolField(int id);
  long long* intField(int id);
  NTXBuffer* resultField(int id);

  bool ocspEnable, ocspNonceCheck, ocspNonceGeneration, ocspViaPost, uriCdpDisable, pkixMode, pkcs11OnlyTrusted;
  long long ocspNonceSize, ocspClientCacheSize, ocspMaxResponseSize, ocspTimeout, httpCdpMaxResponseSize,
      httpCdpTimeout, httpCdpCacheSize, ocspProxyPort, httpProxyPort, ldapPort, ldapVersion, crlCacheLifetime,
      crlCacheSize;
  char* ocspUrl;
  char* ocspProxyName;
  char* httpProxyName;
  char* ldapServer;
  char* ldapUser;
  char* ldapPassword;
  char* ldapDriverPath;
  NTXBuffer validationLog, validationFailSubject, unknownRevocationSubject, unknownRevocationSubjectNoAIA;
};

struct VEXACredContainer {
  VEXACredContainer* self;
  NTXString name;
  VEXAKeyRecordList* keyRecords;
  VEXAKeyRecordList* tokenKeyRecords;
  NTXVALManager* valManager;
  NTXMutex lock;
  VEXAValEnv valEnv;
};

// Builds the validation manager of a container: trust points are the records the
// database marks trusted; 0 or the status of add_ldap / add_ocsp_to_method.
unsigned CreateValManager(VEXAKeyRecordList* keyRecords, const VEXAValEnv& settings, NTXVALManager*& target);
unsigned add_ldap(const VEXAValEnv& settings, NTXDataSourceSet& crlSources, bool& uriFlag, int& status,
                  std::deque<NTXDataSource*>& made);
unsigned add_ocsp_to_method(const VEXAValEnv& settings, bool uriFlag, NTXVALMethod::OBJECT& method, int& status);

class NTXVEXACConManager {
 public:
  typedef void* Handle;
  static unsigned insert(VEXAKeyRecordList* records, const char* name, Handle* out);
  static void addPKCS11KeyRecList(VEXAKeyRecordList* records, Handle handle);
  static unsigned remove(Handle handle);
  static bool handleIsValid(Handle handle);
  static unsigned getCredContDBMgrPtr(Handle handle, VEXAKeyRecordList** out);
  static unsigned getPKCS11KeyRecListPtr(Handle handle, VEXAKeyRecordList** out);
  static const char* getCredContName(Handle handle);
  static VEXAValEnv* getValEnv(Handle handle);
  static bool isValManagerCreated(Handle handle);
  // Builds the manager on first use; null when it cannot be built.
  static NTXVALManager* getValManager(Handle handle);
  // Drops a built manager, so the next validation builds one from the settings.
  static bool validateCert(Handle handle, const NTXASNx509Certificate& certificate);
  static unsigned getRecipientCert(Handle handle, const NTXASNCBuffer& subject, const NTXASNCBuffer& issuer,
                                   const NTXASNCBuffer& serial, NTXASNCBuffer& out);
};
