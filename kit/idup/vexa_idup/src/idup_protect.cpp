// Single-buffer protect and unprotect, and the records their callers allocate.
//
// A quality of protection of 0 means Triple-DES CBC and SHA-1.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "kit/idup/vexa_idup/src/vexaexport.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"

namespace {

// Special quality values that ask for no signature or no encryption. They lie outside the normal
// ranges, so the two acceptance tests name them separately.
constexpr int kNoSignature = 0xF00;
constexpr int kNoEncryption = 0x1F00;

// Services that sign without encrypting: these must come without targets, and the others need
// them.
bool signOnly(int service) { return service == 1 || service == 7 || service == 8 || service == 11; }
// Valid values are multiples of 0x100 within the range, or the special one: 0x300 passes, while
// 0x350 fails for its low byte and 0x900 for its size.
bool confQopAccepted(int q) { return (q >= 0 && q <= 0x800 && (q & 0xFF) == 0) || q == kNoEncryption; }
bool integQopAccepted(int q) { return (q >= 0 && q <= 0x600 && (q & 0xFF) == 0) || q == kNoSignature; }

OM_uint32 majorStatusForMinor(OM_uint32 minor) {
  if (minor == 0) return GSS_S_COMPLETE;
  // Just the quality code has a major status of its own; other builder codes become a general
  // failure and are told apart by minor.
  if (minor == VEXA_ERR_QOP) return GSS_S_BAD_QOP;
  return GSS_S_FAILURE;
}

int digestIndexOf(int integQop) {
  // Called after integQopAccepted, and not for kNoSignature, so the default branch sees 0 and
  // 0x300 alone.
  switch (integQop) {
    case 0x100: return VEXA_OID_MD2;
    case 0x200: return VEXA_OID_MD5;
    case 0x400: return VEXA_OID_SHA256;
    case 0x500: return VEXA_OID_SHA384;
    case 0x600: return VEXA_OID_SHA512;
    default: return VEXA_OID_SHA1;  // 0 and 0x300
  }
}

int integQopOf(const NTXASNAlgorithmID& a) {
  // Translates the builder's numbering back to public values, the reverse of digestIndexOf. It
  // does not return 0, so a default choice is reported by its explicit value. An unknown algorithm
  // is reported as no signature.
  switch (NTXVEXAPKCS7Builder::determineQualityOfSigning(a)) {
    case 1: return 0x200;
    case 2: return 0x100;
    case 3: return 0x300;
    case 4: return 0x400;
    case 5: return 0x500;
    case 6: return 0x600;
    default: return kNoSignature;
  }
}

int confQopOf(const NTXASNAlgorithmID& a) {
  // The builder's order differs from the public one, so the cases must be kept as pairs: its 1 is
  // 0x300 and its 3 is 0x200.
  switch (NTXVEXAPKCS7Builder::determineQualityOfProtection(a)) {
    case 1: return 0x300;
    case 2: return 0x600;
    case 3: return 0x200;
    case 4: return 0x100;
    case 5: return 0x700;
    case 6: return 0x800;
    default: return kNoEncryption;
  }
}

// 0 present, 1 absent, 2 the test failed.
int hasService(gss_OID_set set, int index) {
  // A null set counts as a failed test, not as an absent service, so callers report 37 for it and
  // keep their specific code for a service that was not granted.
  OM_uint32 m = 0;
  int present = 0;
  if (!set || gss_test_oid_set_member(&m, VEXAGetOID(index), set, &present) != GSS_S_COMPLETE) return 2;
  return present ? 0 : 1;
}

// What parse handed out: the kind, both algorithm identifiers and the originator set;
// each pointer is null afterwards.
void releaseParseResults(ProtectionKind** kind, NTXASNAlgorithmID** encryption, NTXASNAlgorithmID** digest,
                         NTXVEXAInternalNameSet** signers) {
  delete *kind;
  *kind = nullptr;
  delete *encryption;
  *encryption = nullptr;
  delete *digest;
  *digest = nullptr;
  NTXVEXAPKCS7Builder::releaseNameSet(signers);
}

// Wraps caller's bytes in a buffer without copying them, and lets them go again at the
// latest when it leaves scope, so they are never freed.
struct Wrapped {
  NTXASNBuffer buffer{NTXASN_ORDINARY};
  void wrap(const void* p, std::size_t n) {
    // The cast drops const because the buffer type wants writable bytes. The length is cut to 32
    // bits, so callers must have checked its size before.
    buffer.wrap(static_cast<unsigned char*>(const_cast<void*>(p)), static_cast<OM_uint32>(n));
  }
  void release() { buffer.detach(); }
  ~Wrapped() { release(); }
};

// An input without its bytes, or too long for the builder's 32-bit lengths.
bool unusableInput(const gss_buffer_desc& b) { return (!b.value && b.length) || b.length > 0xFFFFFFFFull - 1; }

void releaseChain(NTXVEXAInternalNameSet*& s) {
  // Accepts null, so it can run for sets that were not reached. The members are removed before the
  // set object is deleted.
  if (!s) return;
  s->RemoveAllMembers();
  delete s;
  s = nullptr;
}

}  // namespace

extern "C" OM_uint32 idup_se_singlebuffer_protect(idup_env_t env, idup_se_protect_options options,
                                                  idup_target_info targets, gss_buffer_t input, OM_uint32* minor,
                                                  gss_buffer_t pidu_buffer, gss_buffer_t detached_signature) {
  VEXA_SENTRY("idup_se_singlebuffer_protect()");
  NTXVEXAPKCS7Builder builder;
  NTXVEXAGSSEnvPKI pki;
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  auto fail = [&](OM_uint32 major, OM_uint32 m) {
    *minor = m;
    return major;
  };
  if (!env || !options || !input || !input->value) return fail(GSS_S_FAILURE, 10);
  const int service = options->service;
  if (service < 1 || service > 11) return fail(GSS_S_FAILURE, 10);
  // Lengths are passed on as 32-bit values, so a larger input would be cut short without notice.
  // The largest accepted length is 4294967294.
  if (input->length > 0xFFFFFFFFull - 1) return fail(GSS_S_FAILURE, 10);
  if (targets && !targets->target_names) return fail(IDUP_S_BAD_TARG_INFO, 10);
  gss_OID_set services = nullptr;
  getVEXAEnvValue(env, &services);
  // Service 2 encrypts without signing and is the one service that needs no signing right. A
  // missing right gives 30, a test that could not be made gives 37.
  if (service != 2) {
    const int s = hasService(services, VEXA_OID_SERVICE_SIGN);
    if (s) return fail(GSS_S_FAILURE, s == 2 ? 37 : 30);
  }
  if (!signOnly(service)) {
    const int s = hasService(services, VEXA_OID_SERVICE_ENCRYPT);
    if (s) return fail(GSS_S_FAILURE, s == 2 ? 37 : 31);
  }
  // Targets must be present exactly when the service encrypts. Service 1 with targets fails, and
  // so does service 6 without them, so recipients is not null in the encrypting branches below.
  if (signOnly(service) == (targets != nullptr)) return fail(GSS_S_FAILURE, 10);
  const int conf = options->conf_qop, integ = options->integ_qop;
  // Unknown values are refused first. The two checks after it refuse known values that do not suit
  // the service: no encryption where the service encrypts, no signature where it signs.
  if (!confQopAccepted(conf) || !integQopAccepted(integ)) return fail(GSS_S_BAD_QOP, VEXA_ERR_QOP);
  if (conf == kNoEncryption && !signOnly(service)) return fail(GSS_S_BAD_QOP, 10);
  if (integ == kNoSignature && service != 2) return fail(GSS_S_BAD_QOP, 10);
  const bool detached = service == 7 || service == 11;
  // Services 7 and 11 return their result through detached_signature, the others through
  // pidu_buffer. Just the one in use must be given, and just that one is cleared.
  gss_buffer_t out = detached ? detached_signature : pidu_buffer;
  if (!out) return fail(GSS_S_FAILURE, 10);
  out->length = 0;
  out->value = nullptr;

  NTXVEXAInternalNameSet* copies = nullptr;
  NTXVEXAInternalNameSet* expanded = nullptr;
  NTXVEXAInternalNameSet* recipients = nullptr;
  struct Release {
    // Holds the addresses of the three pointers, not their values, because the sets are created
    // later. Its destructor then releases whatever exists on each way out, exceptions included.
    NTXVEXAInternalNameSet **a, **b, **c;
    ~Release() {
      releaseChain(*a);
      releaseChain(*b);
      releaseChain(*c);
    }
  } release{&copies, &expanded, &recipients};
  try {
    if (targets) {
      copies = new NTXVEXAInternalNameSet;
      expanded = new NTXVEXAInternalNameSet;
      recipients = new NTXVEXAInternalNameSet;
      for (NTXVEXAInternalName* m = reinterpret_cast<NTXVEXAInternalName*>(targets->target_names->first); m;
           m = m->GetNextMember()) {
        int index = 0;
        if (unsigned rc = copies->AddMember(m, index)) return fail(GSS_S_FAILURE, rc);
      }
      // Recipients are taken from the expanded names, so the caller's list can name entries that
      // stand for several recipients.
      if (unsigned rc = copies->CopyExpandedNameSet(expanded)) return fail(GSS_S_FAILURE, rc);
      unsigned count = 0;
      for (NTXVEXAInternalName* m = expanded->GetMember(nullptr); m; m = expanded->GetMember(m)) {
        int index = 0;
        // One expanded name that cannot be added, or that gets index 0, resets the count and ends
        // the loop. The call then fails with 32 rather than encrypting for some of the recipients.
        if (recipients->AddMember(m, index) != 0 || index == 0) {
          count = 0;
          break;
        }
        ++count;
      }
      if (count < 1) return fail(GSS_S_FAILURE, 32);
    }
    NTXASNAlgorithmID digest(NTXASN_ORDINARY);
    // For service 2 without a signature the algorithm stays unset, and buildEncryptOnly does not
    // receive it.
    if (integ != kNoSignature) NTXVEXAPKCS7Builder::setAlgorithm(digest, digestIndexOf(integ));
    Wrapped data;
    data.wrap(input->value, input->length);
    BufferList list{&data.buffer};
    pki.setEnvHandle(env);
    builder.setPKIInterface(&pki);
    // Services 8 to 11 repeat other kinds without the signer's certificate: 8 builds like 1, 11
    // like 7, 10 like 6 and 9 like 3.
    if (service >= 8) builder.includeSignerCertificate = false;
    NTXASNBuffer* result = nullptr;
    unsigned rc;
    switch (service) {
      case 1:
      case 8: rc = builder.buildSignOnly(digest, list, false, &result, nullptr); break;
      case 7:
      case 11: rc = builder.buildSignOnly(digest, list, true, nullptr, &result); break;
      case 2: rc = builder.buildEncryptOnly(conf, recipients, list, &result); break;
      case 6:
      case 10: rc = builder.buildEncryptThenSign(conf, digest, recipients, list, &result); break;
      // Services 3, 4, 5 and 9 arrive here, the range check above having excluded other numbers.
      default: rc = builder.buildSignThenEncrypt(conf, digest, recipients, list, &result); break;
    }
    data.release();
    // Takes ownership before the code is examined, so a result delivered along with an error is
    // freed too.
    std::unique_ptr<NTXASNBuffer> owner(result);
    // For the services that encrypt and then sign, a quality error is reported as a general
    // failure; minor carries the builder's code in either case.
    if (rc) return fail(service == 6 || service == 10 ? GSS_S_FAILURE : majorStatusForMinor(rc), rc);
    if (!result) return fail(GSS_S_FAILURE, 37);
    const std::size_t n = result->get_length();
    // The caller gets a malloc copy, since gss_release_buffer uses free. At least one byte is
    // requested, so null can mean nothing but exhausted memory.
    void* copy = std::malloc(n ? n : 1);
    if (!copy) return fail(GSS_S_FAILURE, 1);
    if (n) std::memcpy(copy, result->get_storage(), n);
    out->length = n;
    out->value = copy;
    return GSS_S_COMPLETE;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return fail(GSS_S_FAILURE, 4);
  } catch (const std::bad_alloc&) {
    return fail(GSS_S_FAILURE, 1);
  }
}

extern "C" OM_uint32 idup_se_singlebuffer_unprotect(idup_env_t env, gss_buffer_t pidu_buffer,
                                                    gss_buffer_t detached_content, OM_uint32* minor,
                                                    gss_buffer_t output, idup_se_pidu_information info) {
  VEXA_SENTRY("idup_se_singlebuffer_unprotect()");
  NTXVEXAPKCS7Builder builder;
  NTXVEXAGSSEnvPKI pki;
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  auto fail = [&](OM_uint32 m) {
    *minor = m;
    return GSS_S_FAILURE;
  };
  if (!env || !pidu_buffer || unusableInput(*pidu_buffer)) return fail(10);
  // With detached content the message holds just the signature and output is optional. Without it
  // the content comes from the message, so output is required.
  if (detached_content) {
    if (unusableInput(*detached_content)) return fail(10);
    if (output) {
      output->length = 0;
      output->value = nullptr;
    }
  } else {
    if (!output) return fail(10);
    output->length = 0;
    output->value = nullptr;
  }
  if (!info || !info->protect_options || !info->originator) return fail(10);
  // These four are filled by parse and owned by this function. Release reaches them through their
  // addresses, so each later return frees what was handed out.
  ProtectionKind* kind = nullptr;
  NTXASNAlgorithmID* encryption = nullptr;
  NTXASNAlgorithmID* digest = nullptr;
  NTXVEXAInternalNameSet* signers = nullptr;
  struct Release {
    ProtectionKind** k;
    NTXASNAlgorithmID **e, **d;
    NTXVEXAInternalNameSet** s;
    ~Release() { releaseParseResults(k, e, d, s); }
  } release{&kind, &encryption, &digest, &signers};
  try {
    Wrapped message, content;
    message.wrap(pidu_buffer->value, pidu_buffer->length);
    BufferList list;
    NTXASNBuffer* signature = nullptr;
    if (detached_content) {
      // In the detached case the content is what gets parsed and the message goes in as the
      // signature; otherwise the message is the list and signature stays null.
      content.wrap(detached_content->value, detached_content->length);
      list.push_back(&content.buffer);
      signature = &message.buffer;
    } else {
      list.push_back(&message.buffer);
    }
    pki.setEnvHandle(env);
    builder.setPKIInterface(&pki);
    NTXBuffer data;
    // Zeroed, so a message without a signing time yields zeros in info instead of stray values.
    struct tm when{};
    const unsigned rc = builder.parse(list, signature, &kind, &encryption, &digest, data, &signers, &when);
    message.release();
    content.release();
    if (rc) return fail(rc);
    const int k = kind ? kind->get() : 0;
    // The kind must agree with what parse delivered: detached content requires kind 7 with a
    // digest and no encryption. Otherwise each kind but 2 needs a digest and each kind but 1 an
    // encryption algorithm.
    if (detached_content) {
      if (k != 7 || !digest || encryption) return fail(37);
    } else if (k < 1 || k > 7 || (k != 2 && !digest) || (k != 1 && !encryption)) {
      return fail(37);
    }
    gss_OID_set services = nullptr;
    getVEXAEnvValue(env, &services);
    // What the message needs is known after parsing, so the rights are tested here, before info or
    // output receives a result: 41 when verifying is not granted, 42 when decrypting is not.
    if (k != 2) {
      const int s = hasService(services, VEXA_OID_SERVICE_VERIFY);
      if (s) return fail(s == 2 ? 37 : 41);
    }
    if (k != 1 && k != 7) {
      const int s = hasService(services, VEXA_OID_SERVICE_DECRYPT);
      if (s) return fail(s == 2 ? 37 : 42);
    }
    info->protect_options->service = k;
    idup_tm& t = info->signing_time;
    t.tm_sec = when.tm_sec;
    t.tm_min = when.tm_min;
    t.tm_hour = when.tm_hour;
    t.tm_mday = when.tm_mday;
    t.tm_mon = when.tm_mon;
    t.tm_year = when.tm_year;
    t.tm_wday = when.tm_wday;
    t.tm_yday = when.tm_yday;
    t.tm_isdst = when.tm_isdst;
    OM_uint32 result = 0;
    if (k != 2) {
      if (!signers) return fail(33);
      NTXVEXAInternalName* first = signers->GetMember(nullptr);
      if (!first) return fail(37);
      unsigned long pos = 0;
      gss_buffer_desc text{0, nullptr};
      if (first->Read(&text, pos) != 0) return fail(37);
      // The old originator text is freed before it is replaced, so one info record can serve
      // several calls. Its value must be null or come from malloc when the call is made.
      std::free(info->originator->value);
      info->originator->value = text.value;
      info->originator->length = text.length;
      // Just the first signer is reported. Further signers turn minor into 34 while the call still
      // completes, so a caller that cares must read minor on success as well.
      if (signers->GetMember(first)) result = 34;
    }
    if (info->protect_options->mech_specific_info) {
      info->protect_options->mech_specific_info->length = 0;
      info->protect_options->mech_specific_info->value = nullptr;
    }
    // Qualities are written for the parts that exist, so a message without encryption leaves
    // conf_qop as the caller had it.
    if (digest) info->protect_options->integ_qop = integQopOf(*digest);
    if (encryption) info->protect_options->conf_qop = confQopOf(*encryption);
    if (!detached_content) {
      // Empty content still gets a non-null value, with length 0.
      output->value = std::malloc(data.getLength() ? data.getLength() : 1);
      if (!output->value) return fail(1);
      if (data.getLength()) std::memcpy(output->value, data.getValue(), data.getLength());
      output->length = data.getLength();
    }
    // Clears the pointers as it frees, so the destructor of release finds nothing left to do.
    releaseParseResults(&kind, &encryption, &digest, &signers);
    *minor = result;
    return GSS_S_COMPLETE;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return fail(4);
  } catch (const std::bad_alloc&) {
    return fail(1);
  }
}

extern "C" idup_se_protect_options idup_se_alloc_protect_options(OM_uint32* minor) {
  if (!minor) return nullptr;
  *minor = 0;
  // Zeroed options mean the default qualities, but a service of 0 is refused by protect, so the
  // caller must set one from 1 to 11.
  idup_se_protect_options o = static_cast<idup_se_protect_options>(std::calloc(1, sizeof(idup_se_protect_options_desc)));
  if (o) o->mech_specific_info = static_cast<gss_buffer_t>(std::calloc(1, sizeof(gss_buffer_desc)));
  if (!o || !o->mech_specific_info) {
    std::free(o);
    *minor = 1;
    return nullptr;
  }
  return o;
}

extern "C" OM_uint32 idup_se_release_protect_options(OM_uint32* minor, idup_se_protect_options* options) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!options || !*options) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // The inner buffer goes first, as the options hold the pointer to it. If that fails, the options
  // are kept and the caller's pointer stays valid.
  if ((*options)->mech_specific_info && idup_release_buffer(minor, &(*options)->mech_specific_info) != GSS_S_COMPLETE) {
    *minor = 37;
    return GSS_S_FAILURE;
  }
  std::free(*options);
  *options = nullptr;
  return GSS_S_COMPLETE;
}

extern "C" idup_se_pidu_information idup_se_alloc_pidu_information(OM_uint32* minor) {
  if (!minor) return nullptr;
  *minor = 0;
  idup_se_pidu_information p = static_cast<idup_se_pidu_information>(std::calloc(1, sizeof(idup_se_pidu_information_desc)));
  if (!p) {
    *minor = 1;
    return nullptr;
  }
  // Both parts are attempted before either is tested, so one cleanup branch handles the failure of
  // one or both.
  p->protect_options = idup_se_alloc_protect_options(minor);
  p->originator = static_cast<gss_buffer_t>(std::calloc(1, sizeof(gss_buffer_desc)));
  if (!p->protect_options || !p->originator) {
    // The nested release gets its own minor, and the caller's is then set to 1, the code for
    // failed allocation.
    OM_uint32 m;
    if (p->protect_options) idup_se_release_protect_options(&m, &p->protect_options);
    std::free(p->originator);
    std::free(p);
    *minor = 1;
    return nullptr;
  }
  return p;
}

extern "C" OM_uint32 idup_se_release_pidu_information(OM_uint32* minor, idup_se_pidu_information* pidu) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!pidu || !*pidu) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // Each part is nulled as it is released, so if a step fails the record remains and a repeated
  // call continues with what is left.
  if ((*pidu)->protect_options && idup_se_release_protect_options(minor, &(*pidu)->protect_options) != GSS_S_COMPLETE)
    return GSS_S_FAILURE;
  if ((*pidu)->originator && idup_release_buffer(minor, &(*pidu)->originator) != GSS_S_COMPLETE) return GSS_S_FAILURE;
  std::free(*pidu);
  *pidu = nullptr;
  return GSS_S_COMPLETE;
}

extern "C" idup_target_info idup_alloc_target_info(OM_uint32* minor) {
  if (!minor) return nullptr;
  *minor = 0;
  idup_target_info t = static_cast<idup_target_info>(std::calloc(1, sizeof(idup_target_info_desc)));
  // The name set is part of the record from the start, so idup_add_name_set_member can be used on
  // it at once.
  if (t) t->target_names = idup_create_empty_name_set(minor);
  if (!t || !t->target_names) {
    std::free(t);
    *minor = 1;
    return nullptr;
  }
  return t;
}

extern "C" OM_uint32 idup_release_target_info(OM_uint32* minor, idup_target_info* targets) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!targets || !*targets) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  OM_uint32 m = 0;
  // A failure to release the names is noted in minor but does not stop the record from being
  // freed.
  if ((*targets)->target_names && idup_release_name_set(&m, &(*targets)->target_names) != GSS_S_COMPLETE) *minor = m;
  std::free(*targets);
  *targets = nullptr;
  return GSS_S_COMPLETE;
}
