// INTEGER, ENUMERATED and BOOLEAN.
#include "kit/core/asn1/ntxasnprimitive.h"

NTXASNInteger::NTXASNInteger(NTXASNSecurityType security)
    : NTXASNPrimitive(security), d_int(0), d_fits(true) {
  d_tag = 2;
}

NTXASNInteger::~NTXASNInteger() {
  d_int = 0;
  d_fits = false;
}

void NTXASNInteger::recompute() {
  const unsigned n = d_cache.get_length();
  const unsigned char* p = d_cache.get_storage();
  d_fits = n <= 4;
  if (!d_fits) {
    d_int = 0;
    return;
  }
  unsigned v = (n > 0 && (p[0] & 0x80)) ? 0xFFFFFFFFu : 0u;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
  d_int = static_cast<int>(v);
}

int NTXASNInteger::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  const unsigned char* p;
  if (!cursor.get(p, length)) return ASN_NO_MORE_DATA;
  d_cache.clear();
  d_cache.append(p, length);
  recompute();
  return 0;
}

int NTXASNInteger::encode_value(NTXASNBuffer& out) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  return out.append(d_cache.get_storage(), d_cache.get_length());
}

int NTXASNInteger::emptyi() {
  d_cache.clear();
  d_encodingValid = false;
  recompute();
  return 0;
}

void NTXASNInteger::set_secure(NTXASNSecurityType security) { NTXASNObject::set_secure(security); }

int NTXASNInteger::get_encoding() const {
  if (!is_present()) return NTXASNObject::get_encoding();
  d_encodingValid = true;  // the held octets are the contents octets
  return 0;
}

NTXASNClassTest NTXASNInteger::getRTTI() const { return &NTXASNInteger::isSameClass; }

bool NTXASNInteger::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNInteger::isSameClass;
}

namespace {
const NTXASNInteger* defaultInteger(const NTXASNObject& o) {
  return o.is_defaultable() ? dynamic_cast<const NTXASNInteger*>(o.get_default_value()) : nullptr;
}
}  // namespace

int NTXASNInteger::get_value(long& value) const {
  if (!is_present()) {
    const NTXASNInteger* d = defaultInteger(*this);
    return d ? d->get_value(value) : ASN_VALUE_NOT_SET;
  }
  if (!d_fits) return ASN_VALUE_OVERFLOW;
  value = d_int;
  return 0;
}

int NTXASNInteger::set_value(long value) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  const int v = static_cast<int>(static_cast<unsigned long>(value) & 0xFFFFFFFFUL);
  unsigned char octets[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                             static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  const unsigned char filler = v < 0 ? 0xFF : 0x00;
  d_cache.clear();
  int i = 0;
  while (i < 4 && octets[i] == filler) ++i;
  if (i == 4) {
    d_cache.append(filler);
  } else {
    if (v >= 0 && (octets[i] & 0x80)) d_cache.append(static_cast<unsigned char>(0x00));
    if (v < 0 && !(octets[i] & 0x80)) d_cache.append(static_cast<unsigned char>(0xFF));
    d_cache.append(octets + i, static_cast<unsigned>(4 - i));
  }
  recompute();
  set_value_valid();
  return 0;
}

int NTXASNInteger::get_value(unsigned char*& bytes, unsigned& length) const {
  if (!is_present()) {
    const NTXASNInteger* d = defaultInteger(*this);
    return d ? d->get_value(bytes, length) : ASN_VALUE_NOT_SET;
  }
  bytes = const_cast<unsigned char*>(d_cache.get_storage());
  length = d_cache.get_length();
  return 0;
}

int NTXASNInteger::set_value(const unsigned char* bytes, unsigned length) {
  if (!bytes || length == 0) return ASN_INVALID_VALUE;
  invalidate_value(NTXASN_INVALIDATE_ALL);
  d_cache.clear();
  d_cache.append(bytes, length);
  recompute();
  set_value_valid();
  return 0;
}

int NTXASNInteger::set_default_value(long value) {
  NTXASNInteger* d = new NTXASNInteger(NTXASN_ORDINARY);
  d->set_tag(d_tag);
  d->set_class(d_class);
  d->set_value(value);
  NTXASNObject::set_default_value(d);
  return 0;
}

int NTXASNInteger::set_default_value(const unsigned char* bytes, unsigned length) {
  NTXASNInteger* d = new NTXASNInteger(NTXASN_ORDINARY);
  d->set_tag(d_tag);
  d->set_class(d_class);
  int rc = d->set_value(bytes, length);
  if (rc != 0) {
    delete d;
    return rc;
  }
  NTXASNObject::set_default_value(d);
  return 0;
}

NTXASNEnumerated::NTXASNEnumerated(NTXASNSecurityType security) : NTXASNInteger(security) { d_tag = 10; }

NTXASNBoolean::NTXASNBoolean(NTXASNSecurityType security) : NTXASNPrimitive(security), d_value(false) {
  d_tag = 1;
}

int NTXASNBoolean::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  if (length != 1) return ASN_INVALID_ENCODING;
  const unsigned char* p;
  if (!cursor.get(p, 1)) return ASN_NO_MORE_DATA;
  d_value = *p != 0;
  return 0;
}

int NTXASNBoolean::encode_value(NTXASNBuffer& out) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  return out.append(static_cast<unsigned char>(d_value ? 0xFF : 0x00));
}

int NTXASNBoolean::get_value(bool& value) const {
  if (!is_present()) {
    const NTXASNBoolean* d =
        is_defaultable() ? dynamic_cast<const NTXASNBoolean*>(get_default_value()) : nullptr;
    return d ? d->get_value(value) : ASN_VALUE_NOT_SET;
  }
  value = d_value;
  return 0;
}

int NTXASNBoolean::set_value(bool value) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  d_value = value;
  set_value_valid();
  return 0;
}

int NTXASNBoolean::set_default_value(bool value) {
  NTXASNBoolean* d = new NTXASNBoolean(NTXASN_ORDINARY);
  d->set_tag(d_tag);
  d->set_class(d_class);
  d->set_value(value);
  NTXASNObject::set_default_value(d);
  return 0;
}
