// Names and name sets.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/idup/vexa_gssenv/src/vexaelements.h"
#include "kit/idup/vexa_idup/src/vexaexport.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"

namespace {
// Public name handles are NTXVEXAInternalName pointers in disguise. This cast and handleOf undo
// each other and check nothing, so a null handle stays null and a foreign pointer goes unnoticed.
NTXVEXAInternalName* nameOf(gss_name_t n) { return reinterpret_cast<NTXVEXAInternalName*>(n); }
gss_name_t handleOf(NTXVEXAInternalName* n) { return reinterpret_cast<gss_name_t>(n); }
// The placeholder text of a name made from a certificate.
constexpr const char* kCertificateNameText = "x\nxxx";

// Names built from a certificate or key record still need a type and text. The fixed text gives
// them the user name type, which gss_inquire_mechs_for_name later compares against.
unsigned setPlaceholder(NTXVEXAInternalName& n) {
  gss_buffer_desc b{std::strlen(kCertificateNameText), const_cast<char*>(kCertificateNameText)};
  return n.Set(VEXAGetOID(VEXA_OID_USER_NAME), &b);
}
// The length of a text buffer without a trailing NUL.
std::size_t textLength(gss_buffer_t b) {
  // One trailing NUL at most is dropped: a length of 3 over "ab" and its NUL gives 2, and an empty
  // buffer gives 0 without its bytes being read. This lets the subject and issuer from
  // ntxvexa_decode_cert, whose lengths count the NUL, be passed on unchanged.
  std::size_t n = static_cast<OM_uint32>(b->length);
  if (n && static_cast<const char*>(b->value)[n - 1] == '\0') --n;
  return n;
}
}  // namespace

extern "C" OM_uint32 gss_import_name(OM_uint32* minor, gss_buffer_t input, gss_OID type, gss_name_t* output) {
  VEXA_SENTRY("gss_import_name");
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!output) {
    *minor = 11;
    return GSS_S_FAILURE;
  }
  *output = nullptr;
  // A caller that gives no type gets the user name type.
  if (!type) type = VEXAGetOID(VEXA_OID_USER_NAME);
  NTXVEXAInternalName* n = new (std::nothrow) NTXVEXAInternalName;
  if (!n) {
    *minor = 1;
    return GSS_S_FAILURE;
  }
  // Set does the parsing and reports its own codes. The raw code stays in minor, while the major
  // status is picked from it further down.
  const unsigned rc = n->Set(type, input);
  *minor = rc;
  if (rc == 0) {
    *output = handleOf(n);
    return GSS_S_COMPLETE;
  }
  // The handle is published on success alone, so the object is still owned here and is deleted
  // before the code is mapped: 10 and 36 become a bad name, 0x10000 a bad mechanism, others a
  // plain failure.
  delete n;
  if (rc == 10 || rc == 36) return GSS_S_BAD_NAME;
  if (rc == 0x10000) return GSS_S_BAD_MECH;
  return GSS_S_FAILURE;
}

extern "C" OM_uint32 gss_release_name(OM_uint32* minor, gss_name_t* name) {
  VEXA_SENTRY("gss_release_name");
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!name || !*name) {
    *minor = 10;
    return GSS_S_BAD_NAME;
  }
  // Deletes the object that an import function released into the handle. Clearing the caller's
  // handle turns a second release into GSS_S_BAD_NAME with minor 10 instead of a double delete.
  delete nameOf(*name);
  *name = nullptr;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 idup_release_name(OM_uint32* minor, gss_name_t* name) {
  const OM_uint32 s = gss_release_name(minor, name);
  // Same release with a narrower set of major statuses: a missing name becomes GSS_S_FAILURE,
  // while minor keeps the 10 that tells the reason.
  return s == GSS_S_BAD_NAME ? GSS_S_FAILURE : s;
}

extern "C" OM_uint32 idup_release_name_content(OM_uint32* minor, gss_name_t) {
  // Releasing just the content of a name is not supported: the name is left untouched and the call
  // fails with 15, even for a valid handle.
  if (minor) *minor = 15;
  return GSS_S_FAILURE;
}

extern "C" idup_name_set idup_create_empty_name_set(OM_uint32* minor) {
  if (!minor) return nullptr;
  *minor = 0;
  // Zeroed memory is already a valid empty set, with no first member and a count of 0. It comes
  // from calloc because idup_release_name_set gives it back with free.
  idup_name_set s = static_cast<idup_name_set>(std::calloc(1, sizeof(idup_name_set_desc)));
  if (!s) *minor = 1;
  return s;
}

namespace {
// Runs op on a set object over the record's chain and writes head and count back.
template <class Op>
unsigned withSet(idup_name_set set, Op op) {
  // The public record stores just a head and a count, so a temporary set object does the list
  // work. Its destruction must leave the members alone, because the record goes on pointing to
  // them afterwards.
  NTXVEXAInternalNameSet s(nameOf(set->first));
  const unsigned rc = op(s);
  // The head can change when the first member is added or removed, so it is read back after op,
  // whether or not op succeeded.
  set->first = handleOf(s.GetMember(nullptr));
  set->count = s.GetCount();
  return rc;
}
}  // namespace

extern "C" OM_uint32 idup_add_name_set_member(idup_name_set set, gss_name_t member, OM_uint32* minor,
                                              OM_uint32* index) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!index || !set || !member) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  int i = 0;
  // AddMember reports the position through i, which starts at 0, so index is written even when the
  // addition fails.
  const unsigned rc = withSet(set, [&](NTXVEXAInternalNameSet& s) { return s.AddMember(nameOf(member), i); });
  *index = static_cast<OM_uint32>(i);
  *minor = rc;
  return rc ? GSS_S_FAILURE : GSS_S_COMPLETE;
}

extern "C" OM_uint32 idup_remove_name_set_member(idup_name_set set, gss_name_t member, OM_uint32* minor) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!set || !member) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // An empty set has nothing to remove and reports 6 without building the set object.
  if (!set->first) {
    *minor = 6;
    return GSS_S_FAILURE;
  }
  withSet(set, [&](NTXVEXAInternalNameSet& s) { return s.RemoveMember(nameOf(member)); });
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 idup_release_name_set(OM_uint32* minor, idup_name_set* set) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!set || !*set) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  *minor = withSet(*set, [](NTXVEXAInternalNameSet& s) { return s.RemoveAllMembers(); });
  // The members are removed before the record is freed, since its head is the way to reach them. A
  // code from that removal lands in minor, yet the record is freed and the call completes.
  std::free(*set);
  *set = nullptr;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 convert_dn_to_user_name(OM_uint32* minor, idup_env_t env, gss_buffer_t dn_list,
                                             gss_buffer_t user_name) {
  VEXA_SENTRY("convert_dn_to_user_name()");
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  // A null value is accepted with a length of 0, but not with a nonzero one, which would promise
  // bytes that are not there.
  if (!dn_list || !user_name || !env || (!dn_list->value && dn_list->length)) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // Cleared before the mapping, so after a later failure the caller holds an empty buffer and can
  // release it without harm.
  user_name->length = 0;
  user_name->value = nullptr;
  NTXASNBuffer out(NTXASN_ORDINARY);
  const NTXASNCBuffer text(static_cast<const unsigned char*>(dn_list->value), static_cast<OM_uint32>(dn_list->length));
  if (mapDNsToLabels(env, &text, out) != 0) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  void* v = vexaCopyBytes(out.get_storage(), out.get_length());
  if (!v) {
    *minor = 1;
    return GSS_S_FAILURE;
  }
  user_name->value = v;
  // The length counts the NUL that vexaCopyBytes appends: a label text of 4 bytes is returned with
  // length 5.
  user_name->length = out.get_length() + 1;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 ntxvexa_import_name(gss_buffer_t input, OM_uint32 type, gss_name_t* output) {
  VEXA_SENTRY("ntxvexa_import_name");
  if (!output || !input || !input->value) return 10;
  // Types 0, 1 and 2 exist. Type 0 is text, the other two wrap the bytes in a key record, and a
  // larger number returns 36.
  if (type > 2) return 36;
  return vexaGuarded(54, [&]() -> unsigned {
    std::unique_ptr<NTXVEXAInternalName> n(new NTXVEXAInternalName);
    unsigned rc;
    if (type == 0) {
      // Marks the name as expanded before its text is set; names from key records do not get this
      // mark here.
      n->expanded = true;
      rc = n->Set(VEXAGetOID(VEXA_OID_USER_NAME), input);
    } else {
      // The flag given to the record is what separates type 2 from type 1. The name gets
      // placeholder text afterwards, as the input is not a readable name.
      n->SetKeyRecord(new VEXAKeyRecord(type == 2, NTXASNCBuffer(static_cast<const unsigned char*>(input->value),
                                                                 static_cast<OM_uint32>(input->length))));
      rc = setPlaceholder(*n);
    }
    if (rc) return rc;
    *output = handleOf(n.release());
    return 0;
  });
}

extern "C" OM_uint32 ntxvexa_import_recipient_cert(gss_buffer_t cred, gss_buffer_t subject, gss_buffer_t issuer,
                                                   gss_buffer_t serial, void* callback_arg,
                                                   ntxvexa_recipient_callback callback, gss_name_t* output) {
  VEXA_SENTRY("ntxvexa_import_recipient_cert");
  // The handle is a buffer holding one pointer; a shorter one is never read.
  if (!cred || !cred->value || cred->length < sizeof(void*) || !subject || !subject->value || !subject->length ||
      !output)
    return 10;
  // Issuer and serial go together: an issuer without a serial is refused, and a serial without an
  // issuer is ignored in the lookup, which then goes by subject alone.
  const bool withIssuer = issuer && issuer->value && issuer->length;
  if (withIssuer && !(serial && serial->value && serial->length)) return 10;
  return vexaGuarded(54, [&]() -> unsigned {
    // The credential buffer holds the connection handle itself, not data it points to. The handle
    // is checked before it is used for the lookup.
    NTXVEXACConManager::Handle h = *static_cast<void**>(cred->value);
    if (!NTXVEXACConManager::handleIsValid(h)) return 10;
    const NTXASNCBuffer subj(static_cast<const unsigned char*>(subject->value), static_cast<unsigned>(textLength(subject)));
    const NTXASNCBuffer iss = withIssuer ? NTXASNCBuffer(static_cast<const unsigned char*>(issuer->value),
                                                         static_cast<unsigned>(textLength(issuer)))
                                         : NTXASNCBuffer();
    // The serial is binary, so its length is taken as it is; trimming a final zero byte, as done
    // for the texts, could change the number.
    const NTXASNCBuffer ser = withIssuer ? NTXASNCBuffer(static_cast<const unsigned char*>(serial->value),
                                                         static_cast<OM_uint32>(serial->length))
                                         : NTXASNCBuffer();
    NTXASNCBuffer certBytes;
    unsigned rc = NTXVEXACConManager::getRecipientCert(h, subj, iss, ser, certBytes);
    // Declared outside the block below because certBytes then refers to its storage, which must
    // last until the key record has been built.
    NTXASNBuffer fromCallback(NTXASN_ORDINARY);
    // Code 57 from the lookup is the one case in which the caller's callback may supply the
    // certificate. If it returns no bytes, 57 is kept and returned.
    if (rc == 57 && callback) {
      unsigned char* p = nullptr;
      std::size_t n = 0;
      callback(callback_arg, subject, issuer, serial, &p, &n);
      if (p && n) {
        fromCallback.append(p, static_cast<unsigned>(n));
        certBytes.set(fromCallback.get_storage(), fromCallback.get_length());
        rc = 0;
      }
    }
    if (rc) return rc;
    std::unique_ptr<VEXAKeyRecord> record(new VEXAKeyRecord(false, certBytes));
    NTXASNx509Certificate cert(NTXASN_ORDINARY);
    // The bytes must decode as a certificate (else 54) and then pass validation against the
    // connection (else 60). This covers certificates from the callback too, and no name is created
    // before both succeed.
    if (record->getCertificate(cert) != 0) return 54;
    if (!NTXVEXACConManager::validateCert(h, cert)) return 60;
    std::unique_ptr<NTXVEXAInternalName> n(new NTXVEXAInternalName);
    // Ownership of the record moves to the name here, and the name moves to the caller at the end.
    // Until then the unique pointers free both on an early return.
    n->SetKeyRecord(record.release());
    if ((rc = setPlaceholder(*n))) return rc;
    *output = handleOf(n.release());
    return 0;
  });
}

extern "C" OM_uint32 ntxvexa_decode_cert(gss_buffer_t cert, gss_buffer_t subject, gss_buffer_t issuer,
                                         gss_buffer_t serial) {
  if (!cert || !cert->value || !subject || !issuer || !serial) return 10;
  return vexaGuarded(54, [&]() -> unsigned {
    NTXASNx509Certificate c(NTXASN_ORDINARY);
    NTXASNCBuffer cur(static_cast<const unsigned char*>(cert->value), static_cast<OM_uint32>(cert->length));
    // Bytes after the certificate are not read.
    if (c.read(cur) != 0) return 54;
    const NTXString s = NTXASNUtility::getRFC2253String(c.tbsCertificate.subject, false, NTXASNStrRepType(5));
    const NTXString i = NTXASNUtility::getRFC2253String(c.tbsCertificate.issuer, false, NTXASNStrRepType(5));
    unsigned char* sn = nullptr;
    unsigned snl = 0;
    c.tbsCertificate.serialNumber.get_value(sn, snl);
    // The three copies are made before an output is touched, so a failed allocation leaves the
    // caller's buffers as they were.
    void* sv = vexaCopyBytes(s.c_str(), s.length());
    void* iv = vexaCopyBytes(i.c_str(), i.length());
    void* nv = vexaCopyBytes(sn, snl);
    if (!sv || !iv || !nv) {
      // Freeing a null pointer does nothing, so the copies that did succeed are released without
      // testing which one failed.
      std::free(sv);
      std::free(iv);
      std::free(nv);
      return 1;
    }
    subject->value = sv;
    // Subject and issuer lengths include the NUL, the serial's does not: a subject of 4 characters
    // is returned with length 5, a serial of 2 bytes with length 2.
    subject->length = s.length() + 1;
    issuer->value = iv;
    issuer->length = i.length() + 1;
    serial->value = nv;
    serial->length = snl;
    return 0;
  });
}
