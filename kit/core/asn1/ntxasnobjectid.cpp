// OBJECT IDENTIFIER.
#include <cstring>
#include <new>
#include <ostream>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/ntxasnprimitive.h"

namespace {

// Fewest base-128 groups, most significant first, bit 8 on all but the last.
void appendSubident(NTXASNBuffer& out, unsigned v) {
  // Five groups of 7 bits give 35, enough for a 32-bit value. They fill least significant first
  // and go out in reverse: 840 is stored as 0x48, 0x06 and written as 0x86 0x48.
  unsigned char groups[5];
  int n = 0;
  // The test follows the first group, so an arc of 0 still writes one 0x00 byte and groups[0] is
  // set on every path.
  do {
    groups[n++] = static_cast<unsigned char>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.append(static_cast<unsigned char>(groups[--n] | 0x80));
  out.append(groups[0]);
}

// Keeps bytes 0x00-0x7F and clears bit 8 of the others.
void fold(unsigned char* p, unsigned n) {
  for (unsigned i = 0; i < n; ++i) p[i] &= 0x7F;
}

}  // namespace

NTXASNObjectID::NTXASNObjectID(NTXASNSecurityType security)
    : NTXASNPrimitive(security), d_arcs(nullptr), d_count(0), d_capacity(0) {
  d_tag = 6;
}

NTXASNObjectID::~NTXASNObjectID() { delete[] d_arcs; }

// Adds one arc to the owned array. Callers empty the list by setting d_count to 0, which keeps the
// storage for the next value.
void NTXASNObjectID::push(unsigned arc) {
  if (d_count == d_capacity) {
    // Allocated before the old array is freed, so a throwing new leaves the arcs and the capacity
    // as they were.
    unsigned* grown = new unsigned[d_capacity + 10];
    if (d_count) std::memcpy(grown, d_arcs, d_count * sizeof(unsigned));
    delete[] d_arcs;
    d_arcs = grown;
    d_capacity += 10;
  }
  d_arcs[d_count++] = arc;
}

// Turns contents octets into arcs: 2A 86 48 gives 42 and then 840, stored as 1.2.840. On an error
// the arcs read so far remain counted, so both callers set d_count back to 0.
int NTXASNObjectID::decode_contents(const unsigned char* p, unsigned length) {
  d_count = 0;
  if (length == 0) return ASN_NO_MORE_DATA;
  bool first = true;
  unsigned i = 0;
  while (i < length) {
    // Subidentifiers are minimal base 128: one that starts with 0x80 is padded, a second
    // encoding of one OID, so two encodings that compare unequal would name one identifier.
    if (p[i] == 0x80) return ASN_INVALID_ENCODING;
    unsigned v = 0;
    for (;;) {
      if (i >= length) return ASN_INVALID_ENCODING;  // contents end inside a subidentifier
      const unsigned char b = p[i++];
      // Subidentifiers are 32-bit: a longer one is refused, not wrapped (wrapped, the arc
      // would read as another OID than the one encoded).
      if (v > (0xFFFFFFFFu >> 7)) return ASN_VALUE_OVERFLOW;
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    // The first subidentifier packs two arcs as 40 * first + second. Under 0 and 1 the second arc
    // is at most 39, so everything from 80 up belongs to 2: 0x55 is 85, hence 2.5, and 0x88 0x37
    // is 1079, hence 2.999.
    if (first) {
      first = false;
      if (v < 40) {
        push(0);
        push(v);
      } else if (v < 80) {
        push(1);
        push(v - 40);
      } else {
        if (i == length) return ASN_INVALID_ENCODING;
        push(2);
        push(v - 80);
      }
    } else {
      push(v);
    }
  }
  return 0;
}

int NTXASNObjectID::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  if (length == 0) return ASN_NO_MORE_DATA;
  const unsigned char* p;
  if (!cursor.get(p, length)) return ASN_NO_MORE_DATA;
  int rc = decode_contents(p, length);
  if (rc != 0) d_count = 0;  // the framing restores the cursor
  return rc;
}

// The checks run before the first append, so a refused value adds nothing to out.
int NTXASNObjectID::encode_value(NTXASNBuffer& out) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  if (d_count < 3) return ASN_OID_TOO_SHORT;
  if (d_arcs[0] > 2) return ASN_OID_BAD_FIRST_ARC;
  // A larger second arc would collide with another identifier: 1.40 packs to 80, which decodes as
  // 2.0.
  if (d_arcs[0] < 2 && d_arcs[1] > 39) return ASN_OID_BAD_SECOND_ARC;
  const unsigned long firstValue = 40UL * d_arcs[0] + d_arcs[1];
  if (firstValue > 0xFFFFFFFFUL) return ASN_VALUE_OVERFLOW;  // wrapped: another OID written
  appendSubident(out, static_cast<unsigned>(firstValue));
  for (unsigned i = 2; i < d_count; ++i) appendSubident(out, d_arcs[i]);
  return 0;
}

int NTXASNObjectID::emptyi() {
  d_count = 0;
  return 0;
}

// Yields the object's own arcs, or else those of its DEFAULT. The pointer is borrowed: a later
// push may free or overwrite the array. On false neither output is set.
bool NTXASNObjectID::arcs_of(const unsigned*& arcs, unsigned& count) const {
  if (is_present()) {
    arcs = d_arcs;
    count = d_count;
    return true;
  }
  const NTXASNObjectID* d =
      is_defaultable() ? dynamic_cast<const NTXASNObjectID*>(get_default_value()) : nullptr;
  return d && d->arcs_of(arcs, count);
}

int NTXASNObjectID::display(NTXASNBuffer& out) const {
  const unsigned* arcs;
  unsigned count;
  if (!arcs_of(arcs, count)) return ASN_VALUE_NOT_SET;
  for (unsigned i = 0; i < count; ++i) {
    if (i) out.append(static_cast<unsigned char>('.'));
    out.append_int(static_cast<long>(arcs[i]));
  }
  return 0;
}

int NTXASNObjectID::display_printable(NTXASNBuffer& out) const {
  // out may already hold text, so only the part added here is folded.
  const unsigned start = out.get_length();
  int rc = display(out);
  if (rc == 0) fold(out.get_storage() + start, out.get_length() - start);
  return rc;
}

int NTXASNObjectID::display_name(NTXASNBuffer& out) const {
  const unsigned* arcs;
  unsigned count;
  if (!arcs_of(arcs, count)) return ASN_VALUE_NOT_SET;
  const char* name = NTXASNOID::oid2String(arcs, count);
  if (!name) return ASN_CANT_CONVERT;
  return out.append(name);
}

int NTXASNObjectID::display_name_printable(NTXASNBuffer& out) const {
  int rc = display_name(out);
  if (rc == 0) fold(out.get_storage(), out.get_length());
  return rc;
}

std::ostream& NTXASNObjectID::dump(std::ostream& os) const {
  NTXASNBuffer text;
  if (display(text) != 0) {
    os << "null";
  } else {
    os.write(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
  }
  const unsigned* arcs;
  unsigned count;
  if (arcs_of(arcs, count)) {
    const char* name = NTXASNOID::oid2String(arcs, count);
    if (name) os << " (" << name << ")";
  }
  return os;
}

int NTXASNObjectID::get_value(const unsigned*& arcs, unsigned& count) const {
  return arcs_of(arcs, count) ? 0 : ASN_VALUE_NOT_SET;
}

// Appends contents octets without tag or length. It goes through encode_value, so unlike the
// overload that returns arcs it does not fall back to the DEFAULT.
int NTXASNObjectID::get_value(NTXASNBuffer& out) const {
  const unsigned mark = out.get_length();
  int rc = encode_value(out);
  if (rc != 0) out.truncate(mark);
  return rc;
}

// Copies the arcs unchecked; encode_value applies the rules later, so 1.40.1 can be set but not
// encoded.
int NTXASNObjectID::set_value(const unsigned* arcs, unsigned count) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  d_count = 0;
  for (unsigned i = 0; i < count; ++i) push(arcs[i]);
  set_value_valid();
  return 0;
}

int NTXASNObjectID::set_value(const unsigned char* bytes, unsigned length) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  if (!bytes && length) return ASN_INVALID_VALUE;
  int rc = decode_contents(bytes, length);
  if (rc != 0) {
    d_count = 0;
    return rc;
  }
  set_value_valid();
  return 0;
}

// The lookup comes first, so an unknown name leaves the current value alone.
int NTXASNObjectID::set_value(const char* name) {
  const unsigned* arcs;
  unsigned count;
  if (!NTXASNOID::string2oid(arcs, count, name)) return ASN_CANT_CONVERT;
  return set_value(arcs, count);
}

int NTXASNObjectID::append_subident(unsigned arc) {
  // Presence is read before the invalidation. An absent value starts from an empty list, so the
  // arcs of a DEFAULT are not extended.
  const bool wasPresent = is_present();
  invalidate_value(NTXASN_INVALIDATE_ALL);
  if (!wasPresent) d_count = 0;
  push(arc);
  set_value_valid();
  return 0;
}

bool NTXASNObjectID::is_equal(const unsigned* arcs, unsigned count) const {
  const unsigned* mine;
  unsigned n;
  if (!arcs_of(mine, n) || n != count) return false;
  // For an empty list either pointer may be null, so memcmp is not called.
  return count == 0 || std::memcmp(mine, arcs, count * sizeof(unsigned)) == 0;
}

// Orders by number of arcs before contents, so 2.5.29 comes ahead of 1.2.840.113549.
int NTXASNObjectID::compare(const NTXASNObjectID& a, const NTXASNObjectID& b) {
  const unsigned *pa, *pb;
  unsigned na, nb;
  if (!a.arcs_of(pa, na) || !b.arcs_of(pb, nb)) return NTXASNObject::compare(a, b);
  if (na != nb) return na < nb ? -1 : 1;
  return NTXASNLexicographicalCompare3Way(pa, na, pb, nb);
}
