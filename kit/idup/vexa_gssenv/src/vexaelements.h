// Element containers of credentials, the credential and environment elements behind
// the credential and environment handles, and the environment manager: providers,
// tokens, signer-certificate callbacks and the mapping of DNs to record labels.
#pragma once

#include <ctime>
#include <deque>

#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit/idup/include/vexaidup.h"
#include "kit/idup/vexa_gssenv/src/vexaccon.h"

class NTXVEXAInternalName;
class VEXAPKCS11Manager;

typedef ntxvexa_signer_cert_callbacks NTXVEXASignerCertCallbacks;

class NTXVEXAContainerElement {
 public:
  NTXVEXAContainerElement() : record(nullptr) {}
  VEXAKeyRecord* record;  // not owned
};

typedef NTXPtrContainer<std::deque<NTXVEXAContainerElement*>> VEXAElementContainer;

class NTXVEXAContainerUtility {
 public:
  // Appends an element for the first record labelled label when it is valid now,
  // holds a private key and fits the usage; 0, 1, 4, 10, 37, 58 or 59.
  unsigned BuildVEXAContainerWithRecords(VEXAElementContainer* container, VEXAKeyRecordList* records,
                                         unsigned usage, gss_buffer_t label);
};

// The credential element (a credential handle).
struct vexa_cred_element {
  void* reserved;
  NTXVEXACConManager::Handle container;
  VEXAElementContainer* elements;
  NTXVEXAInternalName* crLabels;
  long long creationTime;
  long long lifetime;  // GSS_C_INDEFINITE's value: indefinite
  gss_buffer_t crUsage;
};
typedef vexa_cred_element VEXACredElement;

// The environment element (an environment handle).
struct vexa_env_element {
  vexa_env_element();
  ~vexa_env_element();
  vexa_env_element(const vexa_env_element&) = delete;
  vexa_env_element& operator=(const vexa_env_element&) = delete;

  NTXVEXASignerCertCallbacks callbacks;
  NTXKRYCompositeAlgorithmFactory* factory;  // owned
  void* reserved;
  VEXACredElement* credential;               // not owned
  gss_OID_set services;                      // not owned
  int reserved1, reserved2;
};
typedef vexa_env_element VEXAEnvElement;

unsigned createVEXACredElement(NTXVEXACConManager::Handle container, const NTXVEXAInternalName* name,
                               VEXAElementContainer* elements, long long lifetime, gss_buffer_t usage,
                               VEXACredElement** out);
unsigned inquireVEXACredElement(VEXACredElement* e, NTXVEXAInternalName** name, unsigned* creation,
                                unsigned* lifetime, gss_buffer_t* usage);
unsigned releaseVEXACredElement(VEXACredElement* e, VEXAElementContainer** elements);
unsigned getVEXACredUsage(VEXACredElement* e, gss_buffer_t* usage);
unsigned getVEXACredName(VEXACredElement* e, NTXVEXAInternalName** name);
unsigned getVEXACredContainerHandle(VEXACredElement* e, NTXVEXACConManager::Handle* out);
unsigned getVEXACredRecords(VEXACredElement* e, VEXAElementContainer** out);
unsigned isVEXACredExpired(VEXACredElement* e);
// Seconds left (0 when expired), or GSS_C_INDEFINITE.
unsigned remainingVEXACredLifetime(VEXACredElement* e);

enum VEXAAttachMode : int {
  VEXA_ATTACH_RAINBOW = 0,
  VEXA_ATTACH_NCIPHER = 1,
  VEXA_ATTACH_SOFTWARE_NON_BLIND = 2,
  VEXA_ATTACH_FIPS = 3,
  VEXA_ATTACH_CRX = 4,
  VEXA_ATTACH_CRX_NON_BLIND = 5
};

unsigned createVEXAEnvElement(VEXACredElement* credential, gss_OID_set services, VEXAEnvElement** out);
unsigned releaseVEXAEnvElement(VEXAEnvElement* element, gss_OID_set* services);
unsigned getVEXAEnvValue(VEXAEnvElement* element, gss_OID_set* services);
unsigned checkVEXAEnvCredential(VEXAEnvElement* element);
unsigned setVEXASignerCertCallbacks(VEXAEnvElement* element, const NTXVEXASignerCertCallbacks& callbacks);
unsigned attachVEXAProvider(VEXAEnvElement* element, int mode);
unsigned attachVEXAToken(VEXAEnvElement* element, VEXAPKCS11Manager* token);
unsigned mapDNsToLabels(VEXAEnvElement* element, const NTXASNCBuffer* dnText, NTXASNBuffer& out);
