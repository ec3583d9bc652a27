// IDUP credentials.
#define VEXA_SOURCE "vexa_idup/src/idup_cred"
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "kit/idup/vexa_gssenv/src/vexaelements.h"
#include "kit/idup/vexa_idup/src/vexaexport.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"

namespace {
// Four bits, 0x08 to 0x40. requestedUsage clears every other bit of a request.
constexpr OM_uint32 kAllUsages = 0x78;

// A usage buffer holding mask; null when an allocation fails, *valueFailed telling
// whether it was the value (true) or the descriptor.
gss_buffer_t usageBuffer(OM_uint32 mask, bool* valueFailed) {
  *valueFailed = false;
  // Descriptor and value are separate malloc blocks, which is what freeBuffer expects.
  gss_buffer_t b = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
  if (!b) return nullptr;
  b->value = std::malloc(sizeof(OM_uint32));
  if (!b->value) {
    std::free(b);
    *valueFailed = true;
    return nullptr;
  }
  // The mask is stored in the machine's own byte order; readers copy it back into an OM_uint32 the
  // same way.
  std::memcpy(b->value, &mask, sizeof mask);
  b->length = sizeof mask;
  return b;
}
// Accepts null, which the cleanup in gss_inquire_cred needs when it runs before the usage buffer
// exists.
void freeBuffer(gss_buffer_t b) {
  if (!b) return;
  std::free(b->value);
  std::free(b);
}
// The usage mask asked for; none (or none known) is every usage.
OM_uint32 requestedUsage(gss_buffer_t cred_usage) {
  OM_uint32 usage = 0;
  // A value shorter than the mask is not read: reading it would run past its end.
  if (cred_usage && cred_usage->value && cred_usage->length >= sizeof(OM_uint32))
    std::memcpy(&usage, cred_usage->value, sizeof usage);
  // A request of 0x09 becomes 0x08, while 0x01 becomes 0 and so turns into the full 0x78. The
  // result is never 0, which BuildVEXAContainerWithRecords would refuse.
  usage &= kAllUsages;
  return usage ? usage : kAllUsages;
}
// Makes a set with the PKCS7 mechanism as its one member. When adding fails, the set already
// created is left in out, and the caller has to release it.
OM_uint32 mechSet(OM_uint32* minor, gss_OID_set* out) {
  if (OM_uint32 s = gss_create_empty_oid_set(minor, out)) return s;
  return gss_add_oid_set_member(minor, VEXAGetOID(VEXA_OID_PKCS7), out);
}
}  // namespace

// Takes the container handle out of the authenticator, picks the database or token record list
// from the desired name, collects one element per fitting label, works out the usage to grant and
// wraps it all in a credential element. Outputs other than minor are written only at the end, so a
// failed call leaves them untouched.
extern "C" OM_uint32 idup_acquire_cred_with_auth(gss_name_t desired_name, gss_buffer_t authenticator,
                                                 OM_uint32 req_lifetime, gss_OID_set, gss_buffer_t cred_usage,
                                                 OM_uint32* minor, gss_cred_id_t* output_cred_handle,
                                                 gss_OID_set* actual_mechs, gss_buffer_t* actual_cred_usage,
                                                 OM_uint32* time_rec) {
  VEXA_SENTRY("idup_acquire_cred_with_auth()");
  if (!minor) {
    VEXA_MSG("minor_status was NULL.\n");
    return GSS_S_FAILURE;
  }
  // Sets minor, traces the text if there is one and returns the major status. It writes through
  // minor, so the null check above must come first.
  auto fail = [&](OM_uint32 major, OM_uint32 m, const char* text) {
    *minor = m;
    if (text) VEXA_MSG(text);
    return major;
  };
  if (!authenticator) return fail(GSS_S_FAILURE, 10, "One of the pointer input parameters was NULL");
  const OM_uint32 usage = requestedUsage(cred_usage);
  // The authenticator is a buffer holding one pointer; a shorter one is never read.
  if (!authenticator->value || authenticator->length < sizeof(void*))
    return fail(GSS_S_FAILURE, 10, "One of the input parameter values was NULL");
  if (!output_cred_handle || !actual_mechs || !actual_cred_usage || !time_rec)
    return fail(GSS_S_FAILURE, 10, "One of the pointer output parameters was NULL");
  *minor = 0;
  NTXVEXACConManager::Handle h = *static_cast<void**>(authenticator->value);
  // The handle is just a pointer supplied by the caller, so it is checked before any other
  // container call uses it.
  if (!NTXVEXACConManager::handleIsValid(h))
    return fail(GSS_S_FAILURE, 11, "Authenticator (aka ccHandle) was not found in the credential container data structure");
  VEXAKeyRecordList* source = nullptr;
  if (unsigned rc = NTXVEXACConManager::getCredContDBMgrPtr(h, &source))
    return fail(GSS_S_FAILURE, rc, "getCredContDBMgrPtr failed; couldn't get ccDBMgrPtr from ccHandle");
  NTXVEXAInternalName* name = reinterpret_cast<NTXVEXAInternalName*>(desired_name);
  bool hasLabel = false, token = false;
  if (name) {
    gss_buffer_desc first{0, nullptr};
    unsigned long pos = 0;
    // Reads the first label only to learn whether there is one; the buffer is freed and the loop
    // below starts again at position 0.
    hasLabel = name->Read(&first, pos) == 0;
    std::free(first.value);
    gss_buffer_desc path{0, nullptr};
    if (name->GetDatabasePath(&path) != 0) return fail(GSS_S_FAILURE, 37, "Error: GetDatabasePath failed.");
    // A name whose path is the token marker names records of the container's token.
    token = std::strcmp(static_cast<char*>(path.value), VEXA_TOKEN_NAME_PATH) == 0;
    if (token) {
      std::free(path.value);
      NTXVEXACConManager::getPKCS11KeyRecListPtr(h, &source);
    } else {
      const char* cname = NTXVEXACConManager::getCredContName(h);
      const bool same = cname && std::strncmp(cname, static_cast<char*>(path.value), std::strlen(static_cast<char*>(path.value))) == 0;
      // Freed before the result is tested, so that both outcomes release the path.
      std::free(path.value);
      if (!same)
        return fail(GSS_S_FAILURE, 10, "Error: The file name in DesiredName did not match the name indicated by authenticator!");
    }
  }
  // Owns the elements until the credential takes them over, so every early return below frees
  // them.
  std::unique_ptr<VEXAElementContainer> elements(new VEXAElementContainer(1));
  NTXVEXAContainerUtility util;
  if (!hasLabel) {
    // Without a label nothing is selected: the container stays empty, and at most encryption and
    // verification can be granted.
    if (unsigned rc = util.BuildVEXAContainerWithRecords(elements.get(), source, usage, nullptr))
      return fail(GSS_S_FAILURE, rc, "BuildVEXAContainerWithRecords() failed in empty case.");
  } else {
    unsigned long pos = 0;
    // Each Read takes pos by reference, and the loop ends at VEXA_NAME_END. A Read that fails ends
    // it too, keeping the elements found so far.
    while (pos != VEXA_NAME_END) {
      gss_buffer_desc label{0, nullptr};
      if (name->Read(&label, pos) != 0) break;
      const unsigned rc = util.BuildVEXAContainerWithRecords(elements.get(), source, usage, &label);
      std::free(label.value);
      // As the usage is never 0 here, 10 stands for a label that was not found and gets its own
      // major status.
      if (rc == 10) return fail(GSS_S_BAD_NAME, 10, "Desired label not found!");
      if (rc) return fail(GSS_S_FAILURE, rc, "BuildVEXAContainerWithRecords() failed in label case.");
      // For a token name only the first label is used.
      if (token) break;
    }
  }
  // Encryption and verification are granted as asked, without looking at records. Decryption and
  // signing need an element whose key usage allows them: if all are asked for and the one record
  // only has digital signature, decryption is left out.
  OM_uint32 granted = usage & (IDUP_USAGE_ENCRYPT | IDUP_USAGE_VERIFY);
  if (usage & (IDUP_USAGE_DECRYPT | IDUP_USAGE_SIGN)) {
    for (NTXVEXAContainerElement* e : elements->set) {
      if (e->record->keyUsage & (VEXA_KU_KEY_ENCIPHERMENT | VEXA_KU_DATA_ENCIPHERMENT)) granted |= IDUP_USAGE_DECRYPT;
      if (e->record->keyUsage & (VEXA_KU_DIGITAL_SIGNATURE | VEXA_KU_NON_REPUDIATION)) granted |= IDUP_USAGE_SIGN;
    }
  }
  // The loop can set a bit nobody asked for: a request to sign, met by a record that also allows
  // key encipherment, sets decryption as well. The result may be 0 and the call still succeeds, so
  // callers must read actual_cred_usage.
  granted &= usage;
  bool valueFailed = false;
  gss_buffer_t usageOut = usageBuffer(granted, &valueFailed);
  if (!usageOut)
    return fail(GSS_S_FAILURE, 1,
                valueFailed ? "Storage allocation for actual CredUsage value failed."
                            : "Storage allocation for actual CredUsage  failed.");
  gss_OID_set mechs = nullptr;
  if (OM_uint32 s = mechSet(minor, &mechs)) {
    freeBuffer(usageOut);
    if (mechs) gss_release_oid_set(minor, &mechs);
    return s;
  }
  VEXACredElement* cred = nullptr;
  // The element copies the name and the usage, so usageOut can still be handed to the caller as a
  // buffer of its own.
  if (unsigned rc = createVEXACredElement(h, name, elements.get(), static_cast<long long>(req_lifetime), usageOut, &cred)) {
    OM_uint32 m;
    gss_release_oid_set(&m, &mechs);
    freeBuffer(usageOut);
    return fail(GSS_S_FAILURE, rc, nullptr);
  }
  // The credential now holds the container. Without this release the smart pointer would delete it
  // on return and leave the credential with a dangling pointer.
  elements.release();
  *output_cred_handle = cred;
  *actual_mechs = mechs;
  *actual_cred_usage = usageOut;
  // The moment the credential expires (seconds since 1970, cut to 32 bits);
  // gss_inquire_cred reports the seconds left.
  *time_rec = req_lifetime == GSS_C_INDEFINITE
                  ? GSS_C_INDEFINITE
                  : static_cast<OM_uint32>(static_cast<unsigned long long>(std::time(nullptr)) + req_lifetime);
  return GSS_S_COMPLETE;
}

// Deletes the credential and its elements, but neither the key records nor the credential
// container, which the credential only refers to. The handle is set to null, so a second call with
// the same variable returns 10 instead of freeing twice.
extern "C" OM_uint32 gss_release_cred(OM_uint32* minor, gss_cred_id_t* cred_handle) {
  VEXA_SENTRY("gss_release_cred()");
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!cred_handle || !*cred_handle) {
    *minor = 10;
    VEXA_MSG("One of the pointer input parameters was NULL");
    return GSS_S_FAILURE;
  }
  VEXAElementContainer* elements = nullptr;
  const unsigned rc = releaseVEXACredElement(*cred_handle, &elements);
  if (rc == 6) {
    *minor = 39;
    return GSS_S_NO_CRED;
  }
  if (rc) {
    *minor = rc;
    return GSS_S_FAILURE;
  }
  delete elements;
  *cred_handle = nullptr;
  return GSS_S_COMPLETE;
}

// Returns copies that the caller must release, unlike inquireVEXACredElement. All outputs are
// cleared before the expiry check, so an expired credential gives 18 with null outputs.
extern "C" OM_uint32 gss_inquire_cred(OM_uint32* minor, gss_cred_id_t cred, gss_name_t* name, OM_uint32* lifetime,
                                      gss_buffer_t* cred_usage, gss_OID_set* mechanisms) {
  VEXA_SENTRY("gss_inquire_cred()");
  if (!minor) return GSS_S_FAILURE;
  if (!cred) {
    *minor = 10;
    VEXA_MSG("One of the pointer input parameters was NULL");
    return GSS_S_FAILURE;
  }
  if (!name || !lifetime || !cred_usage || !mechanisms) {
    *minor = 10;
    VEXA_MSG("One of the pointer output parameters was NULL");
    return GSS_S_FAILURE;
  }
  *name = nullptr;
  *lifetime = 0;
  *cred_usage = nullptr;
  *mechanisms = nullptr;
  *minor = 0;
  if (isVEXACredExpired(cred)) {
    *minor = 18;
    return GSS_S_CREDENTIALS_EXPIRED;
  }
  // Releases whatever has been made so far, which it can tell because the outputs were cleared
  // first. The release calls report into x, so minor ends up with the status passed in.
  auto undo = [&](OM_uint32 m) {
    OM_uint32 x;
    if (*name) idup_release_name(&x, name);
    freeBuffer(*cred_usage);
    *cred_usage = nullptr;
    if (*mechanisms) gss_release_oid_set(&x, mechanisms);
    *lifetime = 0;
    *minor = m;
    return GSS_S_FAILURE;
  };
  if (cred->crLabels) {
    NTXVEXAInternalName* copy = new (std::nothrow) NTXVEXAInternalName;
    if (!copy) return undo(1);
    *copy = *cred->crLabels;
    // The copy drops a text it could not allocate.
    if (cred->crLabels->text() && !copy->text()) {
      // Not yet stored in name, so undo would not see this copy; it has to be deleted here.
      delete copy;
      return undo(1);
    }
    *name = reinterpret_cast<gss_name_t>(copy);
  }
  *lifetime = remainingVEXACredLifetime(cred);
  // Stays 0 when the credential has no usage value long enough to hold a mask.
  OM_uint32 mask = 0;
  if (cred->crUsage && cred->crUsage->length >= sizeof mask) std::memcpy(&mask, cred->crUsage->value, sizeof mask);
  bool valueFailed = false;
  *cred_usage = usageBuffer(mask, &valueFailed);
  if (!*cred_usage) {
    VEXA_MSG(valueFailed ? "Storage allocation for cred_usage->value failed."
                         : "Storage allocation for cred_usage_copy failed.");
    return undo(1);
  }
  // Any failure is reported as GSS_S_FAILURE, with the minor status kept; undo also releases a set
  // that was created but not filled.
  if (mechSet(minor, mechanisms) != GSS_S_COMPLETE) return undo(*minor);
  return GSS_S_COMPLETE;
}

// Accepts only the PKCS7 mechanism and leaves the work to gss_inquire_cred, including the expiry
// check. A credential has a single lifetime, so the initiator and acceptor values are the same.
extern "C" OM_uint32 gss_inquire_cred_by_mech(gss_cred_id_t cred, gss_OID mech_type, OM_uint32* minor,
                                              gss_name_t* name, OM_uint32* initiator_lifetime,
                                              OM_uint32* acceptor_lifetime, gss_buffer_t* cred_usage) {
  VEXA_SENTRY("gss_inquire_cred_by_mech()");
  if (!minor) return GSS_S_FAILURE;
  if (!cred) {
    *minor = 10;
    VEXA_MSG("One of the pointer input parameters was NULL");
    return GSS_S_FAILURE;
  }
  if (!name || !initiator_lifetime || !acceptor_lifetime || !cred_usage) {
    *minor = 10;
    VEXA_MSG("One of the pointer output parameters was NULL");
    return GSS_S_FAILURE;
  }
  if (!VEXAIsOIDEqual(mech_type, VEXAGetOID(VEXA_OID_PKCS7))) {
    *minor = 10;
    VEXA_MSG("Can not set internal OID");
    return GSS_S_BAD_MECH;
  }
  gss_OID_set mechs = nullptr;
  const OM_uint32 s = gss_inquire_cred(minor, cred, name, initiator_lifetime, cred_usage, &mechs);
  if (s == GSS_S_COMPLETE) {
    *acceptor_lifetime = *initiator_lifetime;
    // The mechanism set is not part of this call's result and is dropped; a separate status
    // variable keeps minor as the inquiry left it.
    OM_uint32 m;
    gss_release_oid_set(&m, &mechs);
  }
  return s;
}

// Returns the subject name of the first element's record, whatever further elements there are, and
// does not check expiry. The text is read from the record itself, so the container's records must
// still exist.
extern "C" OM_uint32 convert_name_to_dn(OM_uint32* minor, gss_cred_id_t cred, gss_buffer_t* dn) {
  VEXA_SENTRY("convert_name_to_dn()");
  if (!minor) {
    VEXA_MSG("minor_status was NULL");
    return GSS_S_FAILURE;
  }
  if (!cred) {
    *minor = 10;
    VEXA_MSG("cedHandle parameter was NULL");
    return GSS_S_FAILURE;
  }
  if (!dn) {
    *minor = 10;
    VEXA_MSG("One of the pointer output parameters was NULL");
    return GSS_S_FAILURE;
  }
  *dn = nullptr;
  *minor = 0;
  // A credential acquired without a label has no elements and ends here with 19.
  if (!cred->elements || cred->elements->set.empty()) {
    *minor = 19;
    return GSS_S_FAILURE;
  }
  const NTXBuffer& subject = cred->elements->set.front()->record->subjectName;
  const char* text = reinterpret_cast<const char*>(subject.getValue());
  const std::size_t n = text ? std::strlen(text) : 0;
  gss_buffer_t b = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
  // The text is copied only if the descriptor exists, so on failure there is at most the
  // descriptor to free, and free accepts null.
  void* v = b ? vexaCopyBytes(text, n) : nullptr;
  if (!b || !v) {
    std::free(b);
    *minor = 1;
    return GSS_S_FAILURE;
  }
  b->value = v;
  // The length counts one byte beyond the text, for its end: cn=A gives 5.
  b->length = n + 1;
  *dn = b;
  return GSS_S_COMPLETE;
}
