// Protection environments and their crypto switches.
#define VEXA_SOURCE "vexa_idup/src/idup_env"
#include <cstdio>
#include <ctime>

#include "kit/idup/vexa_gssenv/src/vexaelements.h"
#include "kit/idup/vexa_idup/src/vexaexport.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_utils/src/vexapkcs11.h"

namespace {
// The four services in the order they are granted, with their usage bits.
const struct {
  // Index passed to VEXAGetOID to get the OID that is tested against the requested set and added
  // to the granted ones.
  int oid;
  // A service is granted when this bit is set in the credential's usage byte and survives the
  // narrowing by the requested set.
  OM_uint32 bit;
} kServices[] = {{VEXA_OID_SERVICE_ENCRYPT, IDUP_USAGE_ENCRYPT},
                 {VEXA_OID_SERVICE_SIGN, IDUP_USAGE_SIGN},
                 {VEXA_OID_SERVICE_DECRYPT, IDUP_USAGE_DECRYPT},
                 {VEXA_OID_SERVICE_VERIFY, IDUP_USAGE_VERIFY}};

void traceHandle(const void* env) {
  char text[64];
  std::snprintf(text, sizeof text, "VEXA Handle: %04lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(env)));
  VEXA_MSG(text);
}
}  // namespace

extern "C" OM_uint32 idup_establish_env(gss_cred_id_t cred, void*, void*, void*, gss_OID_set requested,
                                        OM_uint32* minor, idup_env_t* env, gss_OID* mech, gss_OID* mech2,
                                        int64_t* time_out, gss_OID_set granted) {
  // The first call turns tracing on from the environment variable. ntxvexa_start_trace sets the
  // flag even when turning on fails, so a failed attempt is not repeated for each new environment.
  if (!g_vexaTraceStarted) ntxvexa_start_trace(nullptr, 0, 0, 0);
  VEXA_SENTRY("idup_establish_env()");
  if (!minor) {
    VEXA_MSG("minor_status was NULL");
    return GSS_S_FAILURE;
  }
  if (!cred || !env || !mech || !mech2 || !time_out || !granted) {
    *minor = 10;
    VEXA_MSG("One of the pointer output parameters was NULL");
    return GSS_S_FAILURE;
  }
  *minor = 0;
  // The check has two failing results with a status of their own here: 18 for an expired
  // credential, and 6, which is reported as GSS_S_NO_CRED with minor 39.
  const unsigned expired = isVEXACredExpired(cred);
  if (expired == 18) {
    *minor = 18;
    VEXA_MSG("Credential is expired");
    return GSS_S_CREDENTIALS_EXPIRED;
  }
  if (expired == 6) {
    *minor = 39;
    return GSS_S_NO_CRED;
  }
  // This second set goes into the environment element, apart from the caller's granted set, so the
  // caller can release granted without touching what the environment later checks its services
  // against.
  gss_OID_set own = nullptr;
  if (OM_uint32 s = gss_create_empty_oid_set(minor, &own)) {
    VEXA_MSG("Error in creating empty OID set");
    return s;
  }
  OM_uint32 usage = 0;
  // Just the first byte of the usage value counts. A credential without a usage value keeps usage
  // at 0, so the environment is created with no service at all.
  if (cred->crUsage && cred->crUsage->length >= 1) usage = *static_cast<unsigned char*>(cred->crUsage->value);
  // A null requested set leaves the credential's usage whole, while an empty one masks it to 0.
  // With encrypt and sign in the credential and sign and verify requested, sign alone remains: a
  // request can narrow the credential but not widen it.
  if (requested) {
    OM_uint32 mask = 0;
    for (const auto& s : kServices) {
      // Reset for each service, so a membership test that fails before writing its result counts
      // as not requested.
      int present = 0;
      gss_test_oid_set_member(minor, VEXAGetOID(s.oid), requested, &present);
      if (present) mask |= s.bit;
    }
    usage &= mask;
  }
  *minor = 0;
  for (const auto& s : kServices) {
    if (!(usage & s.bit)) continue;
    // Both sets grow together in the order of kServices. The caller must have created granted
    // beforehand, since adding to a null set fails.
    if (gss_add_oid_set_member(minor, VEXAGetOID(s.oid), &granted) != GSS_S_COMPLETE ||
        gss_add_oid_set_member(minor, VEXAGetOID(s.oid), &own) != GSS_S_COMPLETE) {
      // A separate minor keeps the release from overwriting the code that the failed addition left
      // in the caller's minor.
      OM_uint32 m;
      gss_release_oid_set(&m, &own);
      return GSS_S_FAILURE;
    }
  }
  VEXAEnvElement* e = nullptr;
  unsigned rc = 0;
  try {
    // On success the element keeps own, and releaseVEXAEnvElement hands it back when the
    // environment is abolished. On a nonzero code or an NTXException it is released below.
    rc = createVEXAEnvElement(cred, own, &e);
  } catch (const NTXException& ex) {
    traceVEXAException(&ex);
    rc = 4;
  }
  if (rc) {
    *minor = rc;
    VEXA_MSG("Can not insert new env element");
    OM_uint32 m;
    gss_release_oid_set(&m, &own);
    return GSS_S_FAILURE;
  }
  *mech = VEXAGetOID(VEXA_OID_PKCS7);
  *mech2 = VEXAGetOID(VEXA_OID_PKCS7);
  *time_out = static_cast<int64_t>(std::time(nullptr));
  *env = e;
  traceHandle(e);
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 idup_abolish_env(idup_env_t* env, OM_uint32* minor) {
  VEXA_SENTRY("idup_abolish_env()");
  if (!minor) return GSS_S_FAILURE;
  if (!env || !*env) {
    *minor = 10;
    VEXA_MSG("One of the pointer input parameters was NULL");
    return GSS_S_FAILURE;
  }
  *minor = 0;
  gss_OID_set services = nullptr;
  // Gives back the service set that idup_establish_env stored in the element. Freeing it is left
  // to this function, hence the release at the end.
  const unsigned rc = releaseVEXAEnvElement(*env, &services);
  // A handle that is not in the list gets its own major status, so callers can tell it from a
  // failed deletion.
  if (rc == 6) {
    *minor = 40;
    VEXA_MSG("Env is not in the list");
    return IDUP_S_NO_ENV;
  }
  if (rc) {
    *minor = rc;
    VEXA_MSG("Can not delete environment element");
    return GSS_S_FAILURE;
  }
  OM_uint32 m;
  if (services) gss_release_oid_set(&m, &services);
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 idup_inquire_env(idup_env_t env, OM_uint32* minor, gss_OID* mech, gss_OID* mech2,
                                      int64_t* time_out, gss_OID_set* services) {
  VEXA_SENTRY("idup_inquire_env()");
  if (!minor) return GSS_S_FAILURE;
  if (!env) {
    *minor = 10;
    VEXA_MSG("One of the pointer input parameters was NULL");
    return GSS_S_FAILURE;
  }
  if (!mech || !mech2 || !time_out || !services) {
    *minor = 10;
    VEXA_MSG("One of the pointer output parameters was NULL");
    return GSS_S_FAILURE;
  }
  *minor = 0;
  *services = nullptr;
  OM_uint32 major = GSS_S_COMPLETE;
  // The credential is checked again on each inquiry, because it can expire while the environment
  // exists. No services are copied unless this returns 0.
  const unsigned check = checkVEXAEnvCredential(env);
  if (check == 18) {
    *minor = 18;
    major = GSS_S_CREDENTIALS_EXPIRED;
  } else if (check != 0) {
    major = GSS_S_FAILURE;
  } else {
    // This is the environment's own set, so the caller gets a deep copy, which it can pass to
    // gss_release_oid_set while the environment goes on using the original.
    gss_OID_set own = nullptr;
    getVEXAEnvValue(env, &own);
    if (copyOidSet(minor, own, services) != GSS_S_COMPLETE) major = GSS_S_FAILURE;
  }
  // The mechanism and time outputs are cleared on failure, so the caller does not read values left
  // from before the call.
  if (major != GSS_S_COMPLETE) {
    *mech = *mech2 = nullptr;
    *time_out = 0;
    return major;
  }
  *mech = VEXAGetOID(VEXA_OID_PKCS7);
  *mech2 = VEXAGetOID(VEXA_OID_PKCS7);
  *time_out = static_cast<int64_t>(std::time(nullptr));
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 ntxvexa_set_signer_cert_callback(idup_env_t env, const ntxvexa_signer_cert_callbacks* cb) {
  VEXA_SENTRY("ntxvexa_set_signer_cert_callback()");
  // This function has no minor status parameter: the numeric code itself is the return value, 0
  // for success, 10 for a missing parameter and 40 when the environment refuses the callbacks.
  if (!env || !cb) {
    VEXA_MSG("One of the pointer input parameters was NULL");
    return 10;
  }
  return setVEXASignerCertCallbacks(env, *cb) ? 40 : 0;
}

namespace {
// Shared body of the four parameterless switches. The mode goes to attachVEXAProvider, whose code
// is returned unchanged; a null environment gives 10 before that.
OM_uint32 switchTo(idup_env_t env, int mode) {
  if (!env) {
    VEXA_MSG("One of the pointer input parameters was NULL");
    return 10;
  }
  return attachVEXAProvider(env, mode);
}
}  // namespace

extern "C" OM_uint32 ntxvexa_set_accelerator(idup_env_t env, int accelerator) {
  VEXA_SENTRY("ntxvexa_set_accelerator()");
  if (!env) {
    VEXA_MSG("One of the pointer input parameters was NULL");
    return 10;
  }
  // Just 101 and 201 are accepted as accelerator numbers; another value returns 10 and leaves the
  // environment's provider as it was.
  if (accelerator == 101) return attachVEXAProvider(env, VEXA_ATTACH_RAINBOW);
  if (accelerator == 201) return attachVEXAProvider(env, VEXA_ATTACH_NCIPHER);
  return 10;
}

extern "C" OM_uint32 ntxvexa_fips_on(idup_env_t env) {
  VEXA_SENTRY("ntxvexa_set_fips_on()");
  return switchTo(env, VEXA_ATTACH_FIPS);
}
extern "C" OM_uint32 ntxvexa_crx_on(idup_env_t env) {
  VEXA_SENTRY("ntxvexa_set_crx_on()");
  return switchTo(env, VEXA_ATTACH_CRX);
}
extern "C" OM_uint32 ntxvexa_software_non_blind(idup_env_t env) {
  VEXA_SENTRY("ntxvexa_software_non_blind()");
  return switchTo(env, VEXA_ATTACH_SOFTWARE_NON_BLIND);
}
extern "C" OM_uint32 ntxvexa_crx_non_blind(idup_env_t env) {
  VEXA_SENTRY("ntxvexa_crx_non_blind()");
  return switchTo(env, VEXA_ATTACH_CRX_NON_BLIND);
}

extern "C" OM_uint32 ntxvexa_add_pkcs11token_algorithm(idup_env_t env, ntxvexa_token_t token) {
  VEXA_SENTRY("ntxvexa_add_pkcs11token_algorithm()");
  if (!env || !token) {
    VEXA_MSG("One of the pointer input parameters was NULL");
    return 10;
  }
  traceHandle(env);
  // The token handle is a VEXAPKCS11Manager pointer in opaque form, so a value from another source
  // must not be passed here.
  return attachVEXAToken(env, reinterpret_cast<VEXAPKCS11Manager*>(token));
}
