// The object-identifier table and NTXVEXAInternalOID.
#include "kit/idup/vexa_name/src/vexaoid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/core/runtime/ntxasnbuffer.h"

namespace {

// The DER contents octets of each entry, in table order.
const unsigned char k0[] = {0x2b, 0x06, 0x01, 0x05, 0x06, 0x04};
const unsigned char k1[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x01};
const unsigned char k2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x02};
const unsigned char k3[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x03};
const unsigned char k4[] = {0x2b, 0x06, 0x01, 0x05, 0x06, 0x02};
const unsigned char k5[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x04};
const unsigned char k6[] = {0x2b, 0x06, 0x01, 0x05, 0x06, 0x03};
const unsigned char k7[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07};
const unsigned char k8[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
const unsigned char k9[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
const unsigned char k10[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x03};
const unsigned char k11[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x04};
const unsigned char k12[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x05};
const unsigned char k13[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06};
const unsigned char k14[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x03};
const unsigned char k15[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04};
const unsigned char k16[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x05};
const unsigned char k17[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x02};
const unsigned char k18[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07};
const unsigned char k19[] = {0x2b, 0x0e, 0x03, 0x02, 0x07};
const unsigned char k20[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05};
const unsigned char k21[] = {0x2b, 0x0e, 0x03, 0x02, 0x1a};
const unsigned char k22[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x01, 0x01};
const unsigned char k23[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x01, 0x03};
const unsigned char k24[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x03, 0x01};
const unsigned char k25[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x03, 0x03};
const unsigned char k26[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x04, 0x01};
const unsigned char k27[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x04, 0x03};
const unsigned char k28[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x01, 0x02};
const unsigned char k29[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x01, 0x04};
const unsigned char k30[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x03, 0x02};
const unsigned char k31[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x03, 0x04};
const unsigned char k32[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x04, 0x02};
const unsigned char k33[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x04, 0x04};
const unsigned char k34[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x07, 0x01};
const unsigned char k35[] = {0x2b, 0x06, 0x01, 0x05, 0x07, 0x07, 0x02};
const unsigned char k36[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x04};
const unsigned char k37[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05};
const unsigned char k38[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
const unsigned char k39[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02};
const unsigned char k40[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};
const unsigned char k41[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a};
const unsigned char k42[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04};
const unsigned char k43[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const unsigned char k44[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
const unsigned char k45[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

// The argument must be an array, since sizeof gives the octet count only there and not for a
// pointer. The cast is needed because the descriptor's elements field is not const; the octets
// themselves must never be written.
#define E(k) {sizeof(k), const_cast<unsigned char*>(k)}
// An entry's position is its identity: VEXAOIDIndex and the loops over it use plain indexes, so a
// new entry belongs at the end, with VEXA_OID_COUNT raised. Descriptors handed out point straight
// into this array and must not be freed.
gss_OID_desc g_table[VEXA_OID_COUNT] = {
    E(k0),  E(k1),  E(k2),  E(k3),  E(k4),  E(k5),  E(k6),  E(k7),  E(k8),  E(k9),  E(k10), E(k11),
    E(k12), E(k13), E(k14), E(k15), E(k16), E(k17), E(k18), E(k19), E(k20), E(k21), E(k22), E(k23),
    E(k24), E(k25), E(k26), E(k27), E(k28), E(k29), E(k30), E(k31), E(k32), E(k33), E(k34), E(k35),
    E(k36), E(k37), E(k38), E(k39), E(k40), E(k41), E(k42), E(k43), E(k44), E(k45)};
#undef E

// The quality-of-protection table: code, entry, key bits.
struct QopRow {
  int code;
  // A VEXAOIDIndex value, resolved through VEXAGetOID on lookup.
  int entry;
  int keyBits;
};
// Several codes share one algorithm: 0, 0x100 and 0x500 all give VEXA_OID_DES_EDE3_CBC. The table
// therefore answers only code to algorithm; VEXAGetQOPFromOID keeps its own list for the way back.
const QopRow kQop[] = {{0, VEXA_OID_DES_EDE3_CBC, 64},        {0x100, VEXA_OID_DES_EDE3_CBC, 64},
                       {0x200, VEXA_OID_DES_CBC, 64},        {0x300, VEXA_OID_RC2_CBC, 128},
                       {0x400, VEXA_OID_DES_CBC, 64},        {0x500, VEXA_OID_DES_EDE3_CBC, 64},
                       {0x600, VEXA_OID_RC4, 128},           {0x700, VEXA_OID_AES128_CBC, 128},
                       {0x800, VEXA_OID_AES256_CBC, 256}};

}  // namespace

// Returns the shared static entry, not a copy. VEXA_OID_COUNT itself is already out of range and
// gives null.
extern "C" gss_OID VEXAGetOID(int index) {
  if (index < 0 || index >= VEXA_OID_COUNT) return nullptr;
  return &g_table[index];
}

// Compares addresses, not contents: a descriptor elsewhere with the same octets gives null. Use
// VEXAIsOIDEqual to compare by value.
gss_OID VEXAFindTableOID(gss_OID oid) {
  if (oid >= &g_table[0] && oid < &g_table[VEXA_OID_COUNT]) return oid;
  return nullptr;
}

// Equality by value, through the decoded arcs of both sides. Null equals nothing, not even another
// null, and octets of a that do not decode give false.
bool VEXAIsOIDEqual(gss_OID a, gss_OID b) {
  if (!a || !b) return false;
  if (a == b) return true;
  NTXVEXAInternalOID t;
  if (t.SetFromGssOID(a) != 0) return false;
  return t.IsEqual(b);
}

unsigned VEXAGetQOPFromOID(gss_OID oid, int& code) {
  // Set before the first return, so a failing call also leaves a defined code.
  code = VEXA_QOP_NONE;
  if (!oid) return VEXA_ERR_BAD_QOP;
  // One code per algorithm, which settles the choice where kQop has several. A round trip can thus
  // change the code: 0x500 gives VEXA_OID_DES_EDE3_CBC, which comes back as 0x100.
  static const struct {
    int entry, code;
  } order[] = {{VEXA_OID_DES_EDE3_CBC, 0x100}, {VEXA_OID_DES_CBC, 0x200},    {VEXA_OID_RC2_CBC, 0x300},
               {VEXA_OID_RC4, 0x600},          {VEXA_OID_AES128_CBC, 0x700}, {VEXA_OID_AES256_CBC, 0x800}};
  for (const auto& r : order)
    if (VEXAIsOIDEqual(oid, VEXAGetOID(r.entry))) {
      code = r.code;
      return 0;
    }
  return VEXA_ERR_BAD_QOP;
}

// Needs an exact match: 0x700 gives the VEXA_OID_AES128_CBC entry and 128, while 0x701 gives
// VEXA_ERR_BAD_QOP with a null oid and 0 bits. The oid belongs to the static table.
unsigned VEXAGetOIDFromQOP(int code, gss_OID& oid, int& keyBits) {
  oid = nullptr;
  keyBits = 0;
  for (const QopRow& r : kQop)
    if (r.code == code) {
      oid = VEXAGetOID(r.entry);
      keyBits = r.keyBits;
      return 0;
    }
  return VEXA_ERR_BAD_QOP;
}

unsigned NTXVEXAInternalOID::Clean() {
  // Resetting both fields lets Clean run again, as the destructor does after an explicit call.
  std::free(arcs);
  arcs = nullptr;
  count = 0;
  return 0;
}

// Works in two passes: the first checks the syntax and counts the arcs, the second converts them
// into an array of exactly that size. A null text leaves the old value in place; any other refused
// text leaves the object empty, since Clean has already run.
unsigned NTXVEXAInternalOID::SetFromString(const char* text) {
  if (!text) return VEXA_ERR_BAD_OID;
  Clean();
  char sep = '.';
  const char* body = text;
  std::size_t n = std::strlen(text);
  // For "{1 2 3}" n drops from 7 to 5 and body starts at the 1, so both notations share the loops
  // below with only the separator differing. "{}" ends with n 0 and is refused.
  if (text[0] == '{') {
    if (n < 2 || text[n - 1] != '}') return VEXA_ERR_BAD_OID;
    body = text + 1;
    n -= 2;
    sep = ' ';
  }
  // Every arc is a run of digits followed by the separator or the end.
  unsigned arcsSeen = 0;
  std::size_t i = 0;
  if (n == 0) return VEXA_ERR_BAD_OID;
  while (i < n) {
    std::size_t start = i;
    while (i < n && body[i] >= '0' && body[i] <= '9') ++i;
    // An empty run means a leading or doubled separator, or a character that is no digit.
    if (i == start) return VEXA_ERR_BAD_OID;
    ++arcsSeen;
    if (i == n) break;
    // The second test refuses a trailing separator, as in "1.2.".
    if (body[i] != sep || i + 1 == n) return VEXA_ERR_BAD_OID;
    ++i;
  }
  unsigned* a = static_cast<unsigned*>(std::malloc(sizeof(unsigned) * arcsSeen));
  if (!a) return 1;
  i = 0;
  for (unsigned k = 0; k < arcsSeen; ++k) {
    // The wider type keeps the range check sound: v is at most 0xFFFFFFFF before each step, so v *
    // 10 + 9 cannot overflow. 4294967295 passes and 4294967296 is refused.
    unsigned long long v = 0;
    while (i < n && body[i] != sep) {
      v = v * 10 + static_cast<unsigned>(body[i] - '0');
      // An arc above 32 bits would be cut into the arc array: another identifier.
      if (v > 0xFFFFFFFFull) {
        std::free(a);
        return VEXA_ERR_BAD_OID;
      }
      ++i;
    }
    ++i;
    if (v == 0) {
      std::free(a);
      return VEXA_ERR_BAD_OID;
    }
    a[k] = static_cast<unsigned>(v);
  }
  // The array is taken over only after every arc has passed, so a failure never leaves a partial
  // value.
  arcs = a;
  count = arcsSeen;
  return 0;
}

// The caller releases the text with free.
unsigned NTXVEXAInternalOID::GetString(char** out) const {
  if (!out) return 10;
  std::size_t room = 2 + static_cast<std::size_t>(count) * 11;
  char* s = static_cast<char*>(std::malloc(room + 1));
  if (!s) return 1;
  std::size_t len = 0;
  s[len++] = '{';
  for (unsigned i = 0; i < count; ++i) len += std::snprintf(s + len, room + 1 - len, "%d ", static_cast<int>(arcs[i]));
  // Overwrites the blank after the last arc: "{1 2 3 " becomes "{1 2 3}".
  s[len - 1] = '}';
  if (count == 0) {
    s[0] = '}';
    len = 1;
  }
  s[len] = '\0';
  *out = s;
  return 0;
}

// Copies the arcs, because Clean later frees the array and so it must be this object's own. Status
// 1 stands for both a missing value and no memory; an identifier without arcs gives 0 and an empty
// object.
unsigned NTXVEXAInternalOID::SetFromASNObjectID(const NTXASNObjectID& oid) {
  Clean();
  const unsigned* a = nullptr;
  unsigned n = 0;
  if (oid.get_value(a, n) != 0) return 1;
  if (n == 0) return 0;
  arcs = static_cast<unsigned*>(std::malloc(sizeof(unsigned) * n));
  if (!arcs) return 1;
  std::memcpy(arcs, a, sizeof(unsigned) * n);
  count = n;
  return 0;
}

// The result comes from new and is released with delete, unlike the malloc'ed results of GetString
// and GetGssOID.
unsigned NTXVEXAInternalOID::GetASNObjectID(NTXASNObjectID** out) const {
  NTXASNObjectID* o = new NTXASNObjectID(NTXASN_ORDINARY);
  o->set_value(arcs, count);
  *out = o;
  return 0;
}

unsigned NTXVEXAInternalOID::CopyToASNObjectID(NTXASNObjectID& oid) const {
  oid.set_value(arcs, count);
  return 0;
}

// Decodes the octets through a temporary ASN.1 object. A refused descriptor returns before
// SetFromASNObjectID, so the old value then survives.
unsigned NTXVEXAInternalOID::SetFromGssOID(gss_OID oid) {
  if (!oid || !oid->elements || oid->length == 0) return VEXA_ERR_BAD_OID;
  NTXASNObjectID o(NTXASN_ORDINARY);
  if (o.set_value(static_cast<const unsigned char*>(oid->elements), oid->length) != 0) return VEXA_ERR_BAD_OID;
  return SetFromASNObjectID(o);
}

// The descriptor and its octets are two allocations; the caller has to free elements first and
// then the descriptor.
unsigned NTXVEXAInternalOID::GetGssOID(gss_OID* out) const {
  NTXASNObjectID o(NTXASN_ORDINARY);
  o.set_value(arcs, count);
  NTXASNBuffer b(NTXASN_ORDINARY);
  if (o.get_value(b) != 0) return VEXA_ERR_BAD_OID;
  gss_OID d = static_cast<gss_OID>(std::calloc(1, sizeof(gss_OID_desc)));
  if (!d) return 1;
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(b.get_length() + 1));
  if (!bytes) {
    std::free(d);
    return 1;
  }
  if (b.get_length()) std::memcpy(bytes, b.get_storage(), b.get_length());
  bytes[b.get_length()] = 0;
  // The length leaves out the added zero byte, which is no part of the identifier.
  d->length = b.get_length();
  d->elements = bytes;
  *out = d;
  return 0;
}

// Compares the brace texts of both sides. Both pointers start as null, so the frees also hold when
// a GetString fails or the second is never reached.
bool NTXVEXAInternalOID::IsEqual(const NTXVEXAInternalOID& other) const {
  char* a = nullptr;
  char* b = nullptr;
  const bool same = GetString(&a) == 0 && other.GetString(&b) == 0 && std::strcmp(a, b) == 0;
  std::free(a);
  std::free(b);
  return same;
}

// Either notation will do, since both are parsed into arcs first: "1.2.3" matches a value set from
// "{1 2 3}". An unreadable text leaves t empty, which differs from any value that has arcs.
bool NTXVEXAInternalOID::IsEqual(const char* text) const {
  NTXVEXAInternalOID t;
  t.SetFromString(text);
  return IsEqual(t);
}

bool NTXVEXAInternalOID::IsEqual(const NTXASNObjectID& oid) const {
  NTXVEXAInternalOID t;
  t.SetFromASNObjectID(oid);
  return IsEqual(t);
}

bool NTXVEXAInternalOID::IsEqual(gss_OID oid) const {
  NTXVEXAInternalOID t;
  t.SetFromGssOID(oid);
  return IsEqual(t);
}
