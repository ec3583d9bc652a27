// OIDs, OID sets, buffers, mechanisms and the trace switch.
#include <cstdlib>
#include <cstring>

#include "kit/idup/vexa_idup/src/vexaexport.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"

namespace {
// An OID is usable when it exists, has a nonzero length and has bytes. The set functions reject
// others with 10 before comparing or copying.
bool validOid(gss_OID o) { return o && o->length != 0 && o->elements; }
}  // namespace

void* vexaCopyBytes(const void* bytes, std::size_t n) {
  // One byte more than asked is allocated and zeroed, so text results are terminated; callers
  // decide whether to count it. It also makes a copy of 0 bytes a real allocation, so null means
  // just that memory ran out. The caller frees the result.
  unsigned char* p = static_cast<unsigned char*>(std::malloc(n + 1));
  if (!p) return nullptr;
  if (n) std::memcpy(p, bytes, n);
  p[n] = 0;
  return p;
}

extern "C" OM_uint32 gss_release_oid(OM_uint32* minor, gss_OID* oid) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!oid) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // OIDs from the library's own table are shared and must not be freed, so they are refused with
  // 25, as is a null OID.
  if (!*oid || VEXAFindTableOID(*oid)) {
    *minor = 25;
    return GSS_S_FAILURE;
  }
  // The bytes and the descriptor are separate allocations, and the bytes go first because the
  // descriptor holds the pointer to them.
  std::free((*oid)->elements);
  std::free(*oid);
  *oid = nullptr;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 gss_oid_to_str(OM_uint32* minor, gss_OID oid, gss_buffer_t* out) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!out) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  *out = nullptr;
  NTXVEXAInternalOID o;
  // A null OID and one that cannot be converted give the same code, 38.
  if (!oid || o.SetFromGssOID(oid) != 0) {
    *minor = 38;
    return GSS_S_FAILURE;
  }
  char* text = nullptr;
  // The descriptor is allocated here as well as the text, so the result belongs to
  // idup_release_buffer; gss_release_buffer would free the text and leave the descriptor.
  gss_buffer_t b = static_cast<gss_buffer_t>(std::malloc(sizeof(gss_buffer_desc)));
  // If the descriptor could not be allocated, GetString is not called, so there is no text to free
  // on this path.
  if (!b || o.GetString(&text) != 0) {
    std::free(b);
    *minor = 1;
    return GSS_S_FAILURE;
  }
  b->value = text;
  b->length = std::strlen(text);
  *out = b;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 gss_str_to_oid(OM_uint32* minor, gss_buffer_t oid_str, gss_OID* oid) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!oid) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  *oid = nullptr;
  if (!oid_str || !oid_str->value) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // The text ends at its NUL or at the buffer's length, whichever comes first.
  const std::size_t n = static_cast<OM_uint32>(oid_str->length);
  // The input need not be terminated. A terminated copy is made for the parser: a length of 10
  // over "1.2.3" followed by a NUL copies 5 characters.
  const char* p = static_cast<const char*>(oid_str->value);
  std::size_t len = 0;
  while (len < n && p[len]) ++len;
  char* text = static_cast<char*>(vexaCopyBytes(p, len));
  if (!text) {
    *minor = 1;
    return GSS_S_FAILURE;
  }
  NTXVEXAInternalOID o;
  const unsigned rc = o.SetFromString(text);
  std::free(text);
  // Parsing and building the result are both covered by 38, and the output is set back to null in
  // case the second step had already written to it.
  if (rc != 0 || o.GetGssOID(oid) != 0) {
    *minor = 38;
    *oid = nullptr;
    return GSS_S_FAILURE;
  }
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 gss_create_empty_oid_set(OM_uint32* minor, gss_OID_set* set) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  // A missing output pointer is reported as 1 here, the code also used for failed allocation,
  // whereas the other set functions use 10.
  if (!set) {
    *minor = 1;
    return GSS_S_FAILURE;
  }
  *set = static_cast<gss_OID_set>(std::calloc(1, sizeof(gss_OID_set_desc)));
  if (!*set) {
    *minor = 1;
    return GSS_S_FAILURE;
  }
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 gss_add_oid_set_member(OM_uint32* minor, gss_OID member, gss_OID_set* set) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!set || !*set || !validOid(member)) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // The record itself stays in place and just its array is replaced, so a caller that passed the
  // set by value, as with granted in idup_establish_env, still sees the new member.
  gss_OID_set s = *set;
  const OM_uint32 count = static_cast<OM_uint32>(s->count);
  // Sets hold no duplicates: a member with the same length and bytes makes the call succeed
  // without a change.
  for (OM_uint32 i = 0; i < count; ++i)
    if (s->elements[i].length == member->length &&
        std::memcmp(s->elements[i].elements, member->elements, member->length) == 0)
      return GSS_S_COMPLETE;
  // The larger array and the copied bytes are both obtained before the set is modified, so running
  // out of memory leaves it intact. With 2 members, room for 3 is allocated and the new one goes
  // to position 2.
  gss_OID grown = static_cast<gss_OID>(std::malloc(sizeof(gss_OID_desc) * (count + 1)));
  void* bytes = vexaCopyBytes(member->elements, member->length);
  if (!grown || !bytes) {
    std::free(grown);
    std::free(bytes);
    *minor = 1;
    return GSS_S_FAILURE;
  }
  // Copying descriptors moves the pointers to the existing bytes into the new array. That is why
  // the old array is freed on its own, without freeing the bytes of its members.
  if (count) std::memcpy(grown, s->elements, sizeof(gss_OID_desc) * count);
  grown[count].length = member->length;
  grown[count].elements = bytes;
  std::free(s->elements);
  s->elements = grown;
  s->count = count + 1;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 gss_release_oid_set(OM_uint32* minor, gss_OID_set* set) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!set || !*set) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  const OM_uint32 count = static_cast<OM_uint32>((*set)->count);
  // Frees the bytes of each member, then the array, then the record; each step needs the pointer
  // held by the next. The set must therefore own its members' bytes, which gss_add_oid_set_member
  // ensures by copying them.
  for (OM_uint32 i = 0; i < count; ++i) std::free((*set)->elements[i].elements);
  std::free((*set)->elements);
  std::free(*set);
  *set = nullptr;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 gss_test_oid_set_member(OM_uint32* minor, gss_OID member, gss_OID_set set, int* present) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  // An invalid call leaves present unwritten, so callers that ignore the status must initialise it
  // themselves.
  if (!present || !set || !validOid(member)) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  *present = 0;
  const OM_uint32 count = static_cast<OM_uint32>(set->count);
  for (OM_uint32 i = 0; i < count; ++i)
    if (set->elements[i].length == member->length &&
        std::memcmp(set->elements[i].elements, member->elements, member->length) == 0) {
      *present = 1;
      break;
    }
  return GSS_S_COMPLETE;
}

OM_uint32 copyOidSet(OM_uint32* minor, gss_OID_set source, gss_OID_set* target) {
  // Unlike the exported functions, this helper does not test minor, which must not be null.
  if (!source || !target) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // A deep copy built through the public functions, so source and target can be released
  // independently of each other.
  if (OM_uint32 s = gss_create_empty_oid_set(minor, target)) return s;
  const OM_uint32 count = static_cast<OM_uint32>(source->count);
  for (OM_uint32 i = 0; i < count; ++i)
    if (gss_add_oid_set_member(minor, &source->elements[i], target) != GSS_S_COMPLETE) {
      // The partial copy is released with a local minor, so the caller still sees why the addition
      // failed, and target ends up null.
      OM_uint32 m;
      gss_release_oid_set(&m, target);
      return GSS_S_FAILURE;
    }
  return GSS_S_COMPLETE;
}

namespace {
OM_uint32 oneMemberSet(OM_uint32* minor, int index, gss_OID_set* out) {
  // Builds the one-element answer that the three mechanism queries return. If the addition fails,
  // the new set is released again and the caller's pointer becomes null.
  if (OM_uint32 s = gss_create_empty_oid_set(minor, out)) return s;
  OM_uint32 s = gss_add_oid_set_member(minor, VEXAGetOID(index), out);
  if (s != GSS_S_COMPLETE) {
    OM_uint32 m;
    gss_release_oid_set(&m, out);
  }
  return s;
}
// The opening of a mechanism query: false when minor is null, or (minor 10 and the trace
// line) when a parameter is missing; else true with minor 0.
bool queryOpens(OM_uint32* minor, bool parametersGiven) {
  if (!minor) return false;
  *minor = 0;
  if (parametersGiven) return true;
  VEXA_MSG("one of the parameter is NULL");
  *minor = 10;
  return false;
}
}  // namespace

extern "C" OM_uint32 gss_indicate_mechs(OM_uint32* minor, gss_OID_set* mech_set) {
  VEXA_SENTRY("gss_indicate_mechs()");
  if (!queryOpens(minor, mech_set != nullptr)) return GSS_S_FAILURE;
  return oneMemberSet(minor, VEXA_OID_PKCS7, mech_set);
}

extern "C" OM_uint32 gss_inquire_mechs_for_name(OM_uint32* minor, gss_name_t input_name, gss_OID_set* mech_types) {
  VEXA_SENTRY("gss_inquire_mechs_for_name()");
  if (!queryOpens(minor, input_name && mech_types)) return GSS_S_FAILURE;
  NTXVEXAInternalName* n = reinterpret_cast<NTXVEXAInternalName*>(input_name);
  // A name of another type belongs to no mechanism here, so the answer is a status rather than an
  // empty set.
  if (!VEXAIsOIDEqual(n->GetNameType(), VEXAGetOID(VEXA_OID_USER_NAME))) {
    VEXA_MSG("Name type passed in is invalid");
    return GSS_S_BAD_NAMETYPE;
  }
  return oneMemberSet(minor, VEXA_OID_PKCS7, mech_types);
}

extern "C" OM_uint32 gss_inquire_names_for_mech(OM_uint32* minor, gss_OID mechanism, gss_OID_set* name_types) {
  VEXA_SENTRY("gss_inquire_names_for_mech()");
  if (!queryOpens(minor, mechanism && name_types)) return GSS_S_FAILURE;
  if (!VEXAIsOIDEqual(mechanism, VEXAGetOID(VEXA_OID_PKCS7))) {
    VEXA_MSG("unsupported mechanism is specified");
    *minor = 24;
    return GSS_S_FAILURE;
  }
  return oneMemberSet(minor, VEXA_OID_USER_NAME, name_types);
}

extern "C" OM_uint32 gss_release_buffer(OM_uint32* minor, gss_buffer_t buffer) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!buffer) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  // Frees the bytes and leaves the descriptor, which may sit on the caller's stack. Since the
  // value is nulled, releasing the same buffer again is harmless.
  std::free(buffer->value);
  buffer->value = nullptr;
  buffer->length = 0;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 idup_release_buffer_content(OM_uint32* minor, gss_buffer_t buffer) {
  return gss_release_buffer(minor, buffer);
}

extern "C" OM_uint32 idup_release_buffer(OM_uint32* minor, gss_buffer_t* buffer) {
  if (!minor) return GSS_S_FAILURE;
  *minor = 0;
  if (!buffer || !*buffer) {
    *minor = 10;
    return GSS_S_FAILURE;
  }
  gss_release_buffer(minor, *buffer);
  // Here the descriptor is freed too, so it must have been allocated on the heap, as
  // gss_oid_to_str and the record allocators do.
  std::free(*buffer);
  *buffer = nullptr;
  return GSS_S_COMPLETE;
}

extern "C" OM_uint32 ntxvexa_start_trace(const char* trace_file, OM_uint32 options, OM_uint32 components,
                                         OM_uint32 record_types) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  // Without a default trace object nothing can be started, and the started flag stays as it was.
  if (!t) return NTXVEXA_S_TRACE_FAILED;
  try {
    // A running trace is stopped first, so that the new settings replace it.
    t->turnOff();
    bool on;
    if (trace_file) {
      const unsigned o = options, c = components, r = record_types;
      on = t->turnOn(o, c, r, trace_file, 26214400ul, 2ul);
    } else {
      // Without a file name the trace is configured from the environment variable, and the
      // options, components and record types passed in are not used.
      on = t->turnOnEnv("VEXA_TRACE_FILE");
    }
    // Set whether or not the trace came on, here and in both handlers: the flag says that a start
    // was attempted, which keeps idup_establish_env from trying again.
    g_vexaTraceStarted = true;
    return on ? 0 : NTXVEXA_S_TRACE_FAILED;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    g_vexaTraceStarted = true;
    return NTXVEXA_S_TRACE_FAILED;
  } catch (...) {
    const char* text = "UNKNOWN_ERROR set: unknown exception caught.";
    if (t->isTracing(VEXA_TRACE_COMPONENT, VEXA_RECORD_EXCEPTION))
      t->write(VEXA_TRACE_COMPONENT, NTX_SRC, __LINE__, VEXA_RECORD_EXCEPTION, text, std::strlen(text));
    g_vexaTraceStarted = true;
    return NTXVEXA_S_TRACE_FAILED;
  }
}

extern "C" OM_uint32 ntxvexa_stop_trace(void) {
  if (NTXTrace::s_defaultTracePtr) NTXTrace::s_defaultTracePtr->turnOff();
  // With the flag cleared, the next idup_establish_env attempts a start from the environment
  // variable again.
  g_vexaTraceStarted = false;
  return 0;
}
