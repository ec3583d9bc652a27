// NTXASNObject: element framing, caches, presence and DEFAULT handling.
#include "kit/core/asn1/ntxasnobject.h"

#include <cstdio>
#include <ostream>

#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

// Nesting depth of the elements being read on this thread.
thread_local unsigned t_depth = 0;

struct DepthGuard {
  DepthGuard() { ++t_depth; }
  ~DepthGuard() { --t_depth; }
  bool tooDeep() const { return t_depth > NTXASN_MAX_DEPTH; }
};

void appendFlag(NTXASNBuffer& out, const char* label, bool v) {
  out.append(label);
  out.append(static_cast<unsigned char>(v ? 'Y' : 'N'));
}

}  // namespace

int ntxasn_write_identifier(NTXASNBuffer& out, int cls, unsigned tag, bool constructed) {
  if (cls < 0 || cls > 3) cls = 0;
  unsigned char first = static_cast<unsigned char>(cls << 6);
  if (constructed) first |= 0x20;
  if (tag <= 30) return out.append(static_cast<unsigned char>(first | tag));
  out.append(static_cast<unsigned char>(first | 0x1F));
  unsigned char groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<unsigned char>(tag & 0x7F);
    tag >>= 7;
  } while (tag != 0);
  while (n > 1) out.append(static_cast<unsigned char>(groups[--n] | 0x80));
  return out.append(groups[0]);
}

int ntxasn_write_length(NTXASNBuffer& out, unsigned length) {
  if (length < 0x80) return out.append(static_cast<unsigned char>(length));
  unsigned char bytes[5];
  int n = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : length <= 0xFFFFFF ? 3 : 4;
  bytes[0] = static_cast<unsigned char>(0x80 | n);
  for (int i = 0; i < n; ++i) bytes[n - i] = static_cast<unsigned char>(length >> (8 * i));
  return out.append(bytes, static_cast<unsigned>(n + 1));
}

NTXASNObject::NTXASNObject(NTXASNSecurityType security)
    : d_cache(security), d_parent(nullptr), d_default(nullptr), d_optional(false), d_defaultable(false),
      d_present(false), d_encodingValid(false), d_security(security), d_constructed(false),
      d_indefinite(false), d_generateConstructed(false), d_class(0), d_tag(0),
      d_primitivePermitted(false), d_constructedPermitted(false), d_indefinitePermitted(false),
      noParentRecheck(false), d_bug56(false), d_preread(nullptr), d_postread(nullptr),
      d_registered(false), d_talliedInvalid(false), d_talliedCounted(false) {
  NTXASNObject::invalidate_value(NTXASN_INVALIDATE_ALL);
}

NTXASNObject::~NTXASNObject() { delete d_default; }

void NTXASNObject::check_valid(bool) {}

void NTXASNObject::invalidate_encoding() const {
  d_encodingValid = false;
  if (d_parent) d_parent->invalidate_encoding();
}

void NTXASNObject::invalidate_value(NTXASNInvalidateType type) {
  d_present = false;
  invalidate_encoding();
  notify_parent(type != NTXASN_INVALIDATE_QUIET);
}

void NTXASNObject::set_value_valid() {
  d_present = true;
  notify_parent(true);
}

void NTXASNObject::child_changed(NTXASNObject*, bool recheck) {
  if (recheck) check_valid(false);
}

void NTXASNObject::set_parent(NTXASNObject* parent) {
  if (d_parent && d_parent != parent) d_parent->child_changed(this, false);
  d_parent = parent;
  d_registered = false;
}

void NTXASNObject::set_present_flag(bool on) {
  d_present = on;
  notify_parent(false);
}

bool NTXASNObject::check_type(unsigned tag, int cls) const { return tag == d_tag && cls == d_class; }

void NTXASNObject::set_default_value(NTXASNObject* obj) {
  d_defaultable = false;
  invalidate_encoding();
  if (d_default != obj) delete d_default;
  d_default = obj;
  if (obj) {
    obj->set_parent(this);
    d_defaultable = true;
  }
  notify_parent(false);
}

int NTXASNObject::get_encoding(NTXASNBuffer& out) const {
  int rc = get_encoding();
  if (rc != 0) return rc;
  return out.append(d_cache);
}

std::recursive_mutex& NTXASNObject::cache_lock() {
  // Never destroyed: objects may be encoded from other static destructors.
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

int NTXASNObject::get_encoding() const {
  const bool present = is_present();
  if (!present && !is_defaultable()) return ASN_VALUE_NOT_SET;
  if (d_encodingValid.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::recursive_mutex> hold(cache_lock());
  // Another thread may have filled it while this one waited.
  if (d_encodingValid.load(std::memory_order_acquire)) return 0;
  d_cache.clear();
  int rc = present ? encode_value(d_cache) : get_default_value()->get_encoding(d_cache);
  if (rc != 0) {
    d_encodingValid = false;
    return rc;
  }
  d_encodingValid.store(true, std::memory_order_release);
  return 0;
}

int NTXASNObject::emptyi() { return 0; }

int NTXASNObject::get_child_count() const {
  throw NTXASNException(NTX_SRC, __LINE__, ASN_WRONG_TYPE,
                        "NTXASNObject::get_child_count() invoked on non-composite object");
}

bool NTXASNObject::encoding_primitive_permitted() const { return d_primitivePermitted; }
bool NTXASNObject::encoding_constructed_permitted() const { return d_constructedPermitted; }
bool NTXASNObject::encoding_indefinite_permitted() const { return d_indefinitePermitted; }
bool NTXASNObject::is_constructed() const { return d_constructed; }
void NTXASNObject::set_indefinite_length(bool on) { d_indefinite = on; }
bool NTXASNObject::is_indefinite_length() const { return d_indefinite; }
bool NTXASNObject::is_polymorphic() const { return false; }
bool NTXASNObject::should_generate_constructed() const { return d_generateConstructed; }

void NTXASNObject::set_class(int cls) {
  d_class = cls;
  invalidate_encoding();
}

void NTXASNObject::set_tag(unsigned tag) {
  d_tag = tag;
  invalidate_encoding();
}

int NTXASNObject::display(NTXASNBuffer& out) const {
  if (is_present()) {
    out.append("OBJECT(tag=");
    out.append_int(static_cast<long>(d_tag));
    out.append(", class=");
    out.append_int(d_class);
    out.append(")\n");
    return 0;
  }
  if (!d_defaultable) return ASN_VALUE_NOT_SET;
  out.append("Default:");
  return d_default->display(out);
}

int NTXASNObject::empty() {
  emptyi();
  invalidate_value(NTXASN_INVALIDATE_ALL);
  check_valid(false);
  return 0;
}

int NTXASNObject::normalize() { return 0; }
bool NTXASNObject::is_optional() const { return d_optional; }
bool NTXASNObject::is_defaultable() const { return d_defaultable; }
bool NTXASNObject::is_encoding_valid() const { return d_encodingValid; }
NTXASNObject* NTXASNObject::get_default_value() const { return d_default; }

bool NTXASNObject::is_default_value() const {
  if (!d_defaultable) return false;
  if (!is_present()) return true;
  if (get_encoding() != 0) return false;
  NTXASNBuffer tmp;
  if (d_default->get_encoding(tmp) != 0) return false;
  return NTXASNCBuffer::compare(tmp, d_cache) == 0;
}

bool NTXASNObject::is_valid(bool) const { return is_present() || is_defaultable() || is_optional(); }
bool NTXASNObject::is_present() const { return d_present; }

void NTXASNObject::set_secure(NTXASNSecurityType security) {
  d_security = security;
  d_cache.set_secure(security);
}

void NTXASNObject::set_bug56mode(bool on) {
  // Whether this object is written changes, so no enclosing cache stays valid.
  if (d_bug56 != on) invalidate_encoding();
  d_bug56 = on;
}

int NTXASNObject::read(NTXASNCBuffer& cursor) {
  invalidate_value(NTXASN_INVALIDATE_ALL);
  d_constructed = d_indefinite = false;
  invoke_preread(cursor);
  int rc = read_element(cursor);
  invoke_postread(cursor, rc);
  return rc;
}

int NTXASNObject::read_element(NTXASNCBuffer& cursor) {
  DepthGuard depth;
  if (depth.tooDeep()) return ASN_INVALID_ENCODING;
  const unsigned char* p = cursor.data();
  unsigned left = cursor.length();
  unsigned tag;
  int cons, cls;
  int rc = ntxasn_GetType(&p, &left, &tag, &cons, &cls);
  // An absent OPTIONAL or DEFAULT element (asked of the type: a tagging wrapper
  // answers for its value).
  const bool omissible = is_optional() || is_defaultable();
  if (rc != 0) return omissible ? 0 : rc;
  if (!check_type(tag, cls)) return omissible ? 0 : ASN_WRONG_TYPE;
  set_tag(tag);
  set_class(cls);
  d_constructed = cons != 0;
  if (d_constructed && !encoding_constructed_permitted()) return ASN_MUST_BE_PRIMITIVE;
  if (!d_constructed && !encoding_primitive_permitted()) return ASN_MUST_BE_CONSTRUCTED;
  int definite;
  unsigned length;
  rc = ntxasn_GetLength(&p, &left, &definite, &length);
  if (rc != 0) return rc;
  d_indefinite = definite == 0;
  if (d_indefinite && !encoding_indefinite_permitted()) return ASN_INDEFINITE_NOT_ALLOWED;
  if (!d_indefinite && length > left) return ASN_NO_MORE_DATA;
  const NTXASNCBuffer saved = cursor;
  cursor.skip(cursor.length() - left);
  rc = decode_value(cursor, length);
  if (rc != 0) {
    invalidate_value(NTXASN_INVALIDATE_ALL);
    cursor = saved;
    return rc;
  }
  if (d_indefinite) {
    if (!NTXASNCBuffer::check_EOC(cursor)) {
      // Restored like every other failure: a CHOICE or SET trying its next member
      // must not read from the middle of this element.
      invalidate_value(NTXASN_INVALIDATE_ALL);
      cursor = saved;
      return ASN_INVALID_ENCODING;
    }
    cursor.skip(2);
  }
  set_value_valid();
  return 0;
}

int NTXASNObject::write(NTXASNBuffer& out) const {
  const unsigned mark = out.get_length();
  const bool present = is_present();
  const bool optional = is_optional(), defaultable = is_defaultable();
  if (!d_bug56) {
    if ((optional && !present) || (defaultable && is_default_value())) return 0;
  } else if (!present && (optional || defaultable)) {
    return 0;
  }
  if (!present && !defaultable) return ASN_VALUE_NOT_SET;
  write_type(out);
  int rc = get_encoding();
  if (rc == 0) rc = write_length(out);
  if (rc != 0) {
    out.truncate(mark);
    return rc;
  }
  return out.append(d_cache);
}

int NTXASNObject::set_optional(bool on) {
  d_optional = on;
  invalidate_encoding();
  notify_parent(false);
  return 0;
}

bool NTXASNObject::check_encode_flags(bool expected) const {
  return is_encoding_valid() == expected && check_encode_flags();
}

bool NTXASNObject::check_encode_flags() const { return true; }

int NTXASNObject::display_state_flags(NTXASNBuffer& out, int indent) const {
  for (int i = 0; i < indent; ++i) out.append(static_cast<unsigned char>(' '));
  out.append("NTXASNObject");
  appendFlag(out, "(valid=", is_valid(false));
  appendFlag(out, ", present=", is_present());
  appendFlag(out, ", optional=", is_optional());
  appendFlag(out, ", defaultable=", is_defaultable());
  appendFlag(out, ", enc_valid=", is_encoding_valid());
  out.append(")\n");
  return 0;
}

std::ostream& NTXASNObject::dump(std::ostream& os) const {
  if (!is_valid(false)) return os << "NTXASNObject: <not valid>";
  NTXASNBuffer text;
  display(text);
  os << "NTXASNObject: ";
  os.write(reinterpret_cast<const char*>(text.get_storage()), text.get_length());
  os << "value: ";
  NTXASNBuffer der(d_security);
  write(der);
  NTXUtility::hexdump(os, der, NTXConstString("HEX"));
  return os;
}

NTXASNClassTest NTXASNObject::getRTTI() const { return &NTXASNObject::isSameClass; }

bool NTXASNObject::isSameClass(const NTXASNObject& object) {
  return object.getRTTI() == &NTXASNObject::isSameClass;
}

int NTXASNObject::compare(const NTXASNObject& a, const NTXASNObject& b) {
  NTXASNBuffer ea, eb;
  if (a.write(ea) != 0 || b.write(eb) != 0) {
    if (&a == &b) return 0;
    return &a < &b ? -1 : 1;
  }
  return NTXASNCBuffer::compare(ea, eb);
}

int NTXASNObject::write_type(NTXASNBuffer& out) const {
  return ntxasn_write_identifier(out, d_class, d_tag, should_generate_constructed());
}

int NTXASNObject::write_length(NTXASNBuffer& out) const {
  if (!d_encodingValid) return ASN_INVALID_ENCODING;
  return ntxasn_write_length(out, d_cache.get_length());
}

int NTXASNObject::set_preread(NTXASNPreReadHook hook) {
  d_preread = hook;
  return 0;
}

int NTXASNObject::set_postread(NTXASNPostReadHook hook) {
  d_postread = hook;
  return 0;
}

NTXASNPrimitive::NTXASNPrimitive(NTXASNSecurityType security) : NTXASNObject(security) {
  set_permitted(true, false, false);
}
