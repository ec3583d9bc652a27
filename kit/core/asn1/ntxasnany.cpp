// ANY.
#include "kit/core/asn1/ntxasncomposite.h"

// Holds an element of any type, either as raw content octets in d_raw or through a concrete object
// bound with set_syntax. While an object is bound, reading and writing go to it and the raw
// accessors refuse with ASN_SPECIFIC_SYNTAX_ESTABLISHED. The two hooks run before the bound object
// is looked up, so a hook can still choose the syntax for the element at hand.
NTXASNAny::NTXASNAny(NTXASNSecurityType security)
    : NTXASNObject(security), d_raw(security), d_syntax(nullptr), d_parse(nullptr), d_encode(nullptr) {
  set_permitted(true, true, false);
}

int NTXASNAny::set_syntax(NTXASNObject* obj) {
  // The previous object is released from its parent and loses its value, which also happens when
  // the same object is bound again. It is not deleted here.
  if (d_syntax) {
    d_syntax->set_parent(nullptr);
    d_syntax->invalidate_value(NTXASN_INVALIDATE_ALL);
  }
  d_syntax = obj;
  if (obj) {
    obj->set_parent(this);
    if (d_security == NTXASN_SENSITIVE) obj->set_secure(NTXASN_SENSITIVE);
  }
  invalidate_encoding();
  // Takes presence over from the new object: one that is already valid makes this ANY present at
  // once.
  check_valid(false);
  return 0;
}

int NTXASNAny::set_preparse(Hook hook) {
  d_parse = hook;
  return 0;
}

int NTXASNAny::set_preencode(Hook hook) {
  d_encode = hook;
  return 0;
}

int NTXASNAny::get_value(unsigned char*& bytes, unsigned& length) const {
  if (d_syntax) return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
  if (!is_present() && !is_defaultable()) return ASN_VALUE_NOT_SET;
  // Hands out the internal storage, not a copy; the pointer must not be kept past the next change
  // of the value.
  bytes = const_cast<unsigned char*>(d_raw.get_storage());
  length = d_raw.get_length();
  return 0;
}

int NTXASNAny::set_value(const unsigned char* bytes, unsigned length) {
  if (d_syntax) return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
  invalidate_value(NTXASN_INVALIDATE_ALL);
  d_raw.clear();
  // Null bytes give a present value of length zero, not an unset one.
  if (bytes) d_raw.append(bytes, length);
  set_value_valid();
  return 0;
}

int NTXASNAny::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  if (d_syntax) return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
  const unsigned char* p;
  if (!cursor.get(p, length)) return ASN_NO_MORE_DATA;
  d_raw.clear();
  d_raw.append(p, length);
  return 0;
}

int NTXASNAny::encode_value(NTXASNBuffer& out) const {
  if (d_syntax) return ASN_SPECIFIC_SYNTAX_ESTABLISHED;
  return out.append(d_raw);
}

void NTXASNAny::check_valid(bool) {
  if (!d_syntax) return;
  const bool valid = d_syntax->is_valid(false);
  if (valid && !is_present())
    set_value_valid();
  else if (!valid && is_present())
    invalidate_value(NTXASN_INVALIDATE_ALL);
}

void NTXASNAny::invalidate_value(NTXASNInvalidateType type) { NTXASNObject::invalidate_value(type); }

bool NTXASNAny::check_type(unsigned, int) const { return true; }

void NTXASNAny::set_secure(NTXASNSecurityType security) {
  NTXASNObject::set_secure(security);
  d_raw.set_secure(security);
  // Only the sensitive setting is passed on; an ordinary one leaves the bound object as it is.
  if (security == NTXASN_SENSITIVE && d_syntax) d_syntax->set_secure(security);
}

int NTXASNAny::read(NTXASNCBuffer& cursor) {
  invoke_preread(cursor);
  // A refusing parse hook ends the read at once, before any post-read hook.
  int rc = d_parse ? d_parse(*this) : 0;
  if (rc != 0) return rc;
  if (d_syntax) {
    rc = d_syntax->read(cursor);
  } else {
    invalidate_value(NTXASN_INVALIDATE_ALL);
    d_constructed = d_indefinite = false;
    rc = read_element(cursor);
    // Written back in the form it was read.
    if (rc == 0) set_generate_constructed(d_constructed);
  }
  // Runs after a failed decode as well, with the failing code.
  invoke_postread(cursor, rc);
  return rc;
}

int NTXASNAny::write(NTXASNBuffer& out) const {
  if (d_encode) {
    int rc = d_encode(const_cast<NTXASNAny&>(*this));
    if (rc != 0) return rc;
  }
  // Tested after the hook, which receives a mutable object and may just have bound a syntax.
  if (d_syntax) return d_syntax->write(out);
  return NTXASNObject::write(out);
}
