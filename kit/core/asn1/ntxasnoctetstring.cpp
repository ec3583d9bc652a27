// OCTET STRING, NULL and the empty placeholder.
#include "kit/core/asn1/ntxasnprimitive.h"

NTXASNOctetString::NTXASNOctetString(NTXASNSecurityType security) : NTXASNPrimitive(security) {
  d_tag = 4;
  set_permitted(true, true, true);
}

NTXASNOctetString::~NTXASNOctetString() {}

// Replaces the held octets. Truncating after the extra append takes the zero byte out of the
// length again: AB CD is held as AB CD 00 with length 2. If an append fails, the length ends at 0.
int NTXASNOctetString::store(const unsigned char* bytes, unsigned length) {
  d_cache.clear();
  int rc = d_cache.append(bytes, length);
  // The zero byte stays in the storage just past the contents.
  if (rc == 0) rc = d_cache.append(static_cast<unsigned char>(0));
  d_cache.truncate(rc == 0 ? length : 0);
  d_encodingValid = false;
  return rc;
}

int NTXASNOctetString::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  if (!is_constructed()) {
    const unsigned char* p;
    if (!cursor.get(p, length)) return ASN_NO_MORE_DATA;
    store(p, length);
    return 0;
  }
  // Segments: OCTET STRING elements, each primitive or constructed.
  NTXASNCBuffer copy = cursor;
  if (!is_indefinite_length()) copy.limit(length);
  NTXASNBuffer joined(get_secure());
  // A definite length ends when the limited copy is empty, an indefinite one at the
  // end-of-contents marker. Segments 04 01 AA and 04 02 BB CC join to AA BB CC.
  while (is_indefinite_length() ? !NTXASNCBuffer::check_EOC(copy) : !copy.empty()) {
    NTXASNOctetString segment(get_secure());
    int rc = segment.read(copy);
    if (rc != 0) return rc;
    joined.append(segment.text(), segment.text_length());
  }
  if (is_indefinite_length())
    cursor = copy;
  else
    cursor.skip(length);
  store(joined.get_storage(), joined.get_length());
  return 0;
}

int NTXASNOctetString::encode_value(NTXASNBuffer& out) const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  return out.append(text(), text_length());
}

int NTXASNOctetString::get_encoding() const {
  if (!is_present()) {
    // Encoding an absent value changes d_cache inside a const method, so the lock spans both the
    // base call and the terminator.
    std::lock_guard<std::recursive_mutex> hold(cache_lock());
    const int rc = NTXASNObject::get_encoding();
    if (rc == 0) {
      // The DEFAULT's contents are now the held octets: keep them terminated.
      const unsigned n = d_cache.get_length();
      d_cache.append(static_cast<unsigned char>(0));
      d_cache.truncate(n);
    }
    return rc;
  }
  // For a present value the cache already holds the contents octets, so nothing has to be built.
  d_encodingValid = true;
  return 0;
}

int NTXASNOctetString::emptyi() {
  d_cache.clear();
  d_encodingValid = false;
  return 0;
}

// Returns a pointer into the held octets, or into those of the DEFAULT. A present value without
// storage is first stored as zero octets, which gives it the terminator byte.
int NTXASNOctetString::get_value(unsigned char*& bytes, unsigned& length) const {
  if (!is_present()) {
    const NTXASNOctetString* d =
        is_defaultable() ? dynamic_cast<const NTXASNOctetString*>(get_default_value()) : nullptr;
    return d ? d->get_value(bytes, length) : ASN_VALUE_NOT_SET;
  }
  if (!d_cache.get_storage()) {
    std::lock_guard<std::recursive_mutex> hold(cache_lock());
    if (!d_cache.get_storage()) const_cast<NTXASNOctetString*>(this)->store(nullptr, 0);
  }
  bytes = const_cast<unsigned char*>(text());
  length = text_length();
  return 0;
}

int NTXASNOctetString::set_value(const unsigned char* bytes, unsigned length) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  // A null pointer counts as zero octets whatever length says; the value is then present and
  // empty, not absent.
  store(bytes, bytes ? length : 0);
  set_value_valid();
  return 0;
}

int NTXASNOctetString::set_default_value(const unsigned char* bytes, unsigned length) {
  NTXASNOctetString* d = new NTXASNOctetString(NTXASN_ORDINARY);
  // Tag and class are copied at this moment, so any retagging of this object has to come before
  // the call.
  d->set_tag(d_tag);
  d->set_class(d_class);
  d->set_value(bytes, length);
  NTXASNObject::set_default_value(d);
  return 0;
}

NTXASNNull::NTXASNNull(NTXASNSecurityType security) : NTXASNPrimitive(security) {
  d_tag = 5;
  // NULL carries no contents that could be set, so it counts as present from construction.
  set_present_flag(true);
}

// 05 00 is accepted, while a length of 1 or more is refused.
int NTXASNNull::decode_value(NTXASNCBuffer&, unsigned length) {
  return length != 0 ? ASN_INVALID_ENCODING : 0;
}

int NTXASNNull::encode_value(NTXASNBuffer&) const { return 0; }

NTXASNNothing::NTXASNNothing(NTXASNSecurityType security) : NTXASNPrimitive(security) {
  set_present_flag(true);
}

int NTXASNNothing::decode_value(NTXASNCBuffer&, unsigned) { return 0; }
int NTXASNNothing::encode_value(NTXASNBuffer&) const { return 0; }
// Succeeds without moving the cursor, so the next element is read from the same position; write
// likewise adds neither tag nor length.
int NTXASNNothing::read(NTXASNCBuffer&) { return 0; }
int NTXASNNothing::write(NTXASNBuffer&) const { return 0; }
