// BIT STRING and named bits.
#include "kit/core/asn1/ntxasnprimitive.h"

namespace {
const unsigned char kKeepMask[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};

// The DER of a named bit list: n octets of p kept and the unused bit count, without
// trailing zero bits.
void trimTrailingZeros(const unsigned char* p, unsigned& n, unsigned& unused) {
  while (n > 0 && p[n - 1] == 0) --n;
  unused = 0;
  if (n > 0)
    while (!(p[n - 1] & (1u << unused))) ++unused;
}
}  // namespace

NTXASNBitString::NTXASNBitString(NTXASNSecurityType security)
    : NTXASNPrimitive(security), d_value(security), d_unused(0) {
  d_tag = 3;
  // The indefinite form too: the decoding reads a constructed string of either length form,
  // and a peer's BER may carry one.
  set_permitted(true, true, true);
}

NTXASNBitString::~NTXASNBitString() { d_unused = 0; }

int NTXASNBitString::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  d_value.clear();
  d_unused = 0;
  if (!is_constructed()) {
    const unsigned char* p;
    if (length == 0 || !cursor.get(p, length) || p[0] > 7) return ASN_BAD_UNUSED_BITCOUNT;
    d_unused = p[0];
    d_value.append(p + 1, length - 1);
  } else {
    // Segments: BIT STRING elements, each primitive or constructed.
    NTXASNCBuffer copy = cursor;
    if (!is_indefinite_length()) copy.limit(length);
    bool any = false;
    while (is_indefinite_length() ? !NTXASNCBuffer::check_EOC(copy) : !copy.empty()) {
      NTXASNBitString segment(get_secure());
      int rc = segment.read(copy);
      if (rc != 0) return rc;
      if (any && d_unused != 0) return ASN_SEGMENTED_BITCOUNT_ERROR;
      unsigned char* bytes;
      unsigned bits;
      segment.get_value(bytes, bits);
      d_value.append(bytes, segment.d_value.get_length());
      d_unused = segment.d_unused;
      any = true;
    }
    if (!any) return ASN_BAD_UNUSED_BITCOUNT;
    if (is_indefinite_length())
      cursor = copy;
    else
      cursor.skip(length);
  }
  const unsigned n = d_value.get_length();
  if (d_unused != 0 && n == 0) return ASN_BAD_UNUSED_BITCOUNT;
  if (n) d_value.get_storage()[n - 1] &= kKeepMask[d_unused];
  return 0;
}

int NTXASNBitString::encode_value(NTXASNBuffer& out) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  out.append(static_cast<unsigned char>(d_unused));
  return out.append(d_value);
}

int NTXASNBitString::emptyi() {
  d_value.clear();
  d_unused = 0;
  return 0;
}

void NTXASNBitString::set_secure(NTXASNSecurityType security) {
  NTXASNObject::set_secure(security);
  d_value.set_secure(security);
}

NTXASNClassTest NTXASNBitString::getRTTI() const { return &NTXASNBitString::isSameClass; }

bool NTXASNBitString::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNBitString::isSameClass;
}

int NTXASNBitString::get_value(unsigned char*& bytes, unsigned& bitCount) const {
  if (!is_present()) {
    const NTXASNBitString* d =
        is_defaultable() ? dynamic_cast<const NTXASNBitString*>(get_default_value()) : nullptr;
    return d ? d->get_value(bytes, bitCount) : ASN_VALUE_NOT_SET;
  }
  bytes = const_cast<unsigned char*>(d_value.get_storage());
  bitCount = 8 * d_value.get_length() - d_unused;
  return 0;
}

int NTXASNBitString::set_value(const unsigned char* bytes, unsigned bitCount) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  d_value.clear();
  const unsigned whole = bitCount / 8, rest = bitCount % 8;
  if (!bytes && bitCount) return ASN_INVALID_VALUE;
  d_value.append(bytes, whole);
  d_unused = 0;
  if (rest) {
    d_value.append(static_cast<unsigned char>(bytes[whole] & kKeepMask[8 - rest]));
    d_unused = 8 - rest;
  }
  set_value_valid();
  return 0;
}

int NTXASNBitString::set_default_value(const unsigned char* bytes, unsigned bitCount) {
  NTXASNBitString* d = new NTXASNBitString(NTXASN_ORDINARY);
  d->set_tag(d_tag);
  d->set_class(d_class);
  int rc = d->set_value(bytes, bitCount);
  if (rc != 0) {
    delete d;
    return rc;
  }
  NTXASNObject::set_default_value(d);
  return 0;
}

NTXASNNamedBits::NTXASNNamedBits(NTXASNSecurityType security) : NTXASNBitString(security) {}

int NTXASNNamedBits::set_bit(unsigned n, bool value) {
  const bool wasPresent = is_present();
  invalidate_value(NTXASN_INVALIDATE_ALL);
  if (!wasPresent) {
    d_value.clear();
    d_unused = 0;
  }
  const unsigned octet = n / 8;
  const unsigned char mask = static_cast<unsigned char>(0x80 >> (n % 8));
  const unsigned len = d_value.get_length();
  if (octet >= len) {
    if (value) {
      for (unsigned i = len; i <= octet; ++i) d_value.append(static_cast<unsigned char>(0));
      d_value.get_storage()[octet] |= mask;
      d_unused = 7 - n % 8;
    }
  } else {
    if (value) {
      d_value.get_storage()[octet] |= mask;
      if (octet == len - 1 && 7 - n % 8 < d_unused) d_unused = 7 - n % 8;
    } else {
      d_value.get_storage()[octet] &= static_cast<unsigned char>(~mask);
    }
  }
  set_value_valid();
  return 0;
}

int NTXASNNamedBits::get_bit(unsigned n, bool& value) const {
  unsigned char* bytes;
  unsigned bits;
  int rc = get_value(bytes, bits);
  if (rc != 0) return rc;
  value = n < bits && (bytes[n / 8] & (0x80 >> (n % 8))) != 0;
  return 0;
}

int NTXASNNamedBits::write(NTXASNBuffer& out) const {
  if (is_present()) {
    // DER for named bit lists: no trailing zero bits.
    std::lock_guard<std::recursive_mutex> hold(cache_lock());
    NTXASNNamedBits* self = const_cast<NTXASNNamedBits*>(this);
    unsigned n = d_value.get_length();
    const unsigned char* p = d_value.get_storage();
    unsigned unused;
    trimTrailingZeros(p, n, unused);
    if (n != d_value.get_length() || unused != d_unused) {
      self->d_value.truncate(n);
      self->d_unused = unused;
      invalidate_encoding();
    }
  }
  return NTXASNBitString::write(out);
}

int NTXASNNamedBits::encode_value(NTXASNBuffer& out) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  unsigned n = d_value.get_length();
  const unsigned char* p = d_value.get_storage();
  unsigned unused;
  trimTrailingZeros(p, n, unused);
  out.append(static_cast<unsigned char>(unused));
  return out.append(p, n);
}
