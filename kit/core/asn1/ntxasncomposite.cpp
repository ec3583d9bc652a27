// The composite base, SEQUENCE, SET and the list decoding shared by the templates.
#include "kit/core/asn1/ntxasncomposite.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/core/asn1/ntxasnber.h"

namespace {
// Child-array growth: 8 slots while fewer than 64 children are held, 512 from then on.
unsigned growthStep(unsigned count) { return count < 64 ? 8 : 512; }
}  // namespace

NTXASNComposite::NTXASNComposite(NTXASNSecurityType security)
    : NTXASNObject(security), d_emptyPermitted(true), d_childCount(0), d_childCapacity(0),
      d_children(nullptr), d_tallyOn(false), d_tallyValid(false), d_tallyInvalid(0), d_tallyCounted(0) {
  d_constructed = true;
  set_generate_constructed(true);
  set_permitted(false, true, true);
}

NTXASNComposite::NTXASNComposite(unsigned capacity, NTXASNSecurityType security)
    : NTXASNComposite(security) {
  if (capacity) grow(capacity);
}

NTXASNComposite::~NTXASNComposite() { delete[] d_children; }

void NTXASNComposite::grow(unsigned capacity) {
  NTXASNObject** fresh = new NTXASNObject*[capacity];
  if (d_childCount) std::memcpy(fresh, d_children, d_childCount * sizeof(NTXASNObject*));
  delete[] d_children;
  d_children = fresh;
  d_childCapacity = capacity;
}

int NTXASNComposite::register_child(NTXASNObject* child) {
  if (!child) return ASN_INVALID_PARAMETER;
  if (d_childCount == d_childCapacity) grow(d_childCount + growthStep(d_childCount));
  d_children[d_childCount++] = child;
  registered(child, false);
  return 0;
}

int NTXASNComposite::register_child_before(NTXASNObject* child) {
  if (!child) return ASN_INVALID_PARAMETER;
  if (d_childCount == d_childCapacity) grow(d_childCount + 8);
  std::memmove(d_children + 1, d_children, d_childCount * sizeof(NTXASNObject*));
  d_children[0] = child;
  ++d_childCount;
  registered(child, true);
  return 0;
}

void NTXASNComposite::registered(NTXASNObject* child, bool always) {
  // Registered here twice: the counts could not tell the two places apart.
  if (child->d_parent == this && child->d_registered) d_tallyValid = false;
  child->set_parent(this);
  child->d_registered = true;
  if (d_security == NTXASN_SENSITIVE) child->set_secure(NTXASN_SENSITIVE);
  invalidate_encoding();
  const bool recheck = always || !child->get_noParentRecheck();
  if (d_tallyOn && d_tallyValid) {
    child->d_talliedInvalid = child->d_talliedCounted = false;
    tally(child);
    if (recheck) apply_tally();
  } else if (recheck) {
    check_valid(false);
  }
}

bool NTXASNComposite::get_empty_permitted() const { return d_emptyPermitted; }

unsigned NTXASNComposite::set_empty_permitted(bool on) {
  d_emptyPermitted = on;
  check_valid(false);
  return 0;
}

void NTXASNComposite::check_valid(bool deep) {
  if (d_tallyOn && !deep) {
    // The same outcome as the scan below, counted over every child.
    d_tallyInvalid = d_tallyCounted = 0;
    for (unsigned i = 0; i < d_childCount; ++i) {
      NTXASNObject* c = d_children[i];
      c->d_talliedInvalid = c->d_talliedCounted = false;
      tally(c);
    }
    d_tallyValid = true;
    apply_tally();
    return;
  }
  d_tallyValid = false;
  if (d_childCount == 0 && !d_emptyPermitted) {
    invalidate_value(NTXASN_INVALIDATE_SELF);
    return;
  }
  unsigned count = 0;
  for (unsigned i = 0; i < d_childCount; ++i) {
    const NTXASNObject* c = d_children[i];
    if (!c->is_valid(deep)) {
      if (is_present()) invalidate_value(NTXASN_INVALIDATE_SELF);
      return;
    }
    if (c->is_present() || c->is_defaultable()) ++count;
  }
  if (count > 0 || d_emptyPermitted) {
    if (!is_present()) set_value_valid();
  } else {
    invalidate_value(NTXASN_INVALIDATE_SELF);
  }
}

void NTXASNComposite::tally(NTXASNObject* c) {
  const bool invalid = !c->is_valid(false);
  const bool counted = c->is_present() || c->is_defaultable();
  if (invalid != c->d_talliedInvalid) {
    if (invalid)
      ++d_tallyInvalid;
    else
      --d_tallyInvalid;
    c->d_talliedInvalid = invalid;
  }
  if (counted != c->d_talliedCounted) {
    if (counted)
      ++d_tallyCounted;
    else
      --d_tallyCounted;
    c->d_talliedCounted = counted;
  }
}

void NTXASNComposite::apply_tally() {
  if (d_childCount == 0 && !d_emptyPermitted) {
    invalidate_value(NTXASN_INVALIDATE_SELF);
    return;
  }
  if (d_tallyInvalid > 0) {
    if (is_present()) invalidate_value(NTXASN_INVALIDATE_SELF);
    return;
  }
  if (d_tallyCounted > 0 || d_emptyPermitted) {
    if (!is_present()) set_value_valid();
  } else {
    invalidate_value(NTXASN_INVALIDATE_SELF);
  }
}

void NTXASNComposite::child_changed(NTXASNObject* child, bool recheck) {
  if (!recheck) {
    d_tallyValid = false;
    return;
  }
  if (d_tallyOn && d_tallyValid && child->d_parent == this && child->d_registered) {
    tally(child);
    apply_tally();
  } else {
    check_valid(false);
  }
}

void NTXASNComposite::invalidate_value(NTXASNInvalidateType type) {
  if (type != NTXASN_INVALIDATE_SELF)
    for (unsigned i = 0; i < d_childCount; ++i) d_children[i]->invalidate_value(NTXASN_INVALIDATE_QUIET);
  NTXASNObject::invalidate_value(type);
}

int NTXASNComposite::emptyi() {
  for (unsigned i = 0; i < d_childCount; ++i) {
    int rc = d_children[i]->emptyi();
    if (rc != 0) return rc;
  }
  return 0;
}

int NTXASNComposite::get_child_count() const { return static_cast<int>(d_childCount); }

int NTXASNComposite::display(NTXASNBuffer& out) const {
  out.append("COMPOSITE-OBJECT(tag=");
  out.append_int(static_cast<long>(d_tag));
  out.append(", class=");
  out.append_int(d_class);
  out.append(") {");
  for (unsigned i = 0; i < d_childCount; ++i) {
    int rc = d_children[i]->display(out);
    if (rc != 0) return rc;
  }
  return 0;
}

int NTXASNComposite::normalize() {
  for (unsigned i = 0; i < d_childCount; ++i) {
    int rc = d_children[i]->normalize();
    if (rc != 0) return rc;
  }
  return 0;
}

bool NTXASNComposite::is_valid(bool deep) const {
  if (deep) {
    for (unsigned i = 0; i < d_childCount; ++i) d_children[i]->check_valid(true);
    const_cast<NTXASNComposite*>(this)->check_valid(false);
  }
  return NTXASNObject::is_valid(deep);
}

void NTXASNComposite::set_bug56mode(bool on) {
  // The composite itself too: a present composite equal to its DEFAULT (an explicit
  // tag around a DEFAULT value) is then written; with its own flag left, such a value
  // present in received signed data would be dropped when re-encoded, and the signature
  // check would fail.
  NTXASNObject::set_bug56mode(on);
  for (unsigned i = 0; i < d_childCount; ++i) d_children[i]->set_bug56mode(on);
}

bool NTXASNComposite::check_encode_flags(bool expected) const { return NTXASNObject::check_encode_flags(expected); }

bool NTXASNComposite::check_encode_flags() const {
  if (!is_encoding_valid()) return true;
  for (unsigned i = 0; i < d_childCount; ++i) {
    const NTXASNObject* c = d_children[i];
    if ((c->is_present() || !c->is_optional()) && !c->check_encode_flags(true)) return false;
  }
  return true;
}

int NTXASNComposite::display_state_flags(NTXASNBuffer& out, int indent) const {
  NTXASNObject::display_state_flags(out, indent);
  for (unsigned i = 0; i < d_childCount; ++i) d_children[i]->display_state_flags(out, indent + 2);
  return 0;
}

int NTXASNComposite::decode_elements(NTXASNCBuffer& cursor, unsigned length, ElementFactory make) {
  NTXASNCBuffer copy = cursor;
  empty();
  const bool indefinite = is_indefinite_length();
  if (!indefinite) copy.limit(length);
  while (indefinite ? !NTXASNCBuffer::check_EOC(copy) : !copy.empty()) {
    std::unique_ptr<NTXASNObject> e(make(d_security));
    const unsigned before = copy.length();
    int rc = e->read(copy);
    if (rc != 0) return rc;
    // An element that takes nothing would never end the list.
    if (copy.length() == before) return ASN_WRONG_TYPE;
    NTXASNObject* elem = e.release();
    const bool quiet = elem->get_noParentRecheck();
    elem->set_noParentRecheck(true);  // one presence check at the end, not one per element
    register_child(elem);
    elem->set_noParentRecheck(quiet);
  }
  if (indefinite)
    cursor = copy;
  else
    cursor.skip(length);
  return 0;
}

NTXASNObject* NTXASNComposite::remove_child(unsigned i) {
  if (i >= d_childCount) return nullptr;
  NTXASNObject* c = d_children[i];
  std::memmove(d_children + i, d_children + i + 1, (d_childCount - i - 1) * sizeof(NTXASNObject*));
  --d_childCount;
  if (d_tallyOn && d_tallyValid && c->d_registered) {
    if (c->d_talliedInvalid) --d_tallyInvalid;
    if (c->d_talliedCounted) --d_tallyCounted;
  } else {
    d_tallyValid = false;
  }
  c->d_registered = false;
  return c;
}

void NTXASNComposite::recheck_after_removal() {
  if (d_tallyOn && d_tallyValid)
    apply_tally();
  else
    check_valid(false);
}

void NTXASNComposite::delete_children() {
  for (unsigned i = 0; i < d_childCount; ++i) delete d_children[i];
  d_childCount = 0;
  d_tallyValid = false;
}

namespace {
unsigned identifierSize(unsigned tag) {
  if (tag <= 30) return 1;
  unsigned n = 2;
  while (tag >>= 7) ++n;
  return n;
}
unsigned lengthSize(unsigned length) {
  return length < 0x80 ? 1 : length <= 0xFF ? 2 : length <= 0xFFFF ? 3 : length <= 0xFFFFFF ? 4 : 5;
}
}  // namespace

void NTXASNComposite::reserve_for(NTXASNBuffer& out, NTXASNObject* const* members, unsigned count) const {
  if (count < 16) return;  // small objects grow seldom anyway
  unsigned long total = 0;
  for (unsigned i = 0; i < count; ++i) {
    const NTXASNObject* c = members[i];
    // Members that write through another object (CHOICE) or write nothing are left
    // to the writing itself; a failure here is reported by the writing.
    if (!c || c->is_polymorphic() || (!c->is_present() && !c->is_defaultable())) continue;
    if (c->get_encoding() != 0) continue;
    const unsigned n = c->get_cached_encoding().get_length();
    total += identifierSize(c->get_tag()) + lengthSize(n) + n;
  }
  const unsigned long need = out.get_length() + total;
  if (need > out.get_capacity() && need <= 0xFFFFFFFFUL)
    out.extend(static_cast<unsigned>(need - out.get_capacity()));
}

NTXASNSequence::NTXASNSequence(NTXASNSecurityType security) : NTXASNComposite(security) { d_tag = 16; }

NTXASNSequence::NTXASNSequence(unsigned capacity, NTXASNSecurityType security)
    : NTXASNComposite(capacity, security) {
  d_tag = 16;
}

int NTXASNSequence::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  NTXASNCBuffer copy = cursor;
  const bool indefinite = is_indefinite_length();
  if (!indefinite) copy.limit(length);
  for (unsigned i = 0; i < d_childCount; ++i) {
    int rc = d_children[i]->read(copy);
    if (rc != 0) return rc;
  }
  if (indefinite) {
    cursor = copy;
    return 0;
  }
  if (!copy.empty()) return ASN_UNCONSUMED_DATA;
  cursor.skip(length);
  return 0;
}

int NTXASNSequence::encode_value(NTXASNBuffer& out) const {
  reserve_for(out, d_children, d_childCount);
  for (unsigned i = 0; i < d_childCount; ++i) {
    int rc = d_children[i]->write(out);
    if (rc != 0) return rc;
  }
  return 0;
}

NTXASNSorted::NTXASNSorted(NTXASNSecurityType security)
    : NTXASNComposite(security), d_sorted(false), d_sortedView(nullptr), d_sortedCount(0) {}

NTXASNSorted::~NTXASNSorted() { delete[] d_sortedView; }

void NTXASNSorted::set_view(const unsigned* order) const {
  if (d_sortedCount != d_childCount || !d_sortedView) {
    delete[] d_sortedView;
    d_sortedView = nullptr;
    d_sortedCount = 0;
    if (d_childCount) d_sortedView = new NTXASNObject*[d_childCount];
    d_sortedCount = d_childCount;
  }
  for (unsigned i = 0; i < d_childCount; ++i) d_sortedView[i] = d_children[order[i]];
  d_sorted = true;
}

int NTXASNSorted::sort_children() const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  if (d_sorted) return 0;
  std::vector<unsigned> order(d_childCount);
  for (unsigned i = 0; i < d_childCount; ++i) {
    order[i] = i;
    const NTXASNObject* c = d_children[i];
    // Members that write nothing (absent OPTIONAL) and CHOICEs have no cache to build.
    if ((c->is_present() || c->is_defaultable()) && !c->is_polymorphic()) {
      int rc = c->get_encoding();
      if (rc != 0) return rc;
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [this](unsigned a, unsigned b) { return d_children[a]->get_tag() < d_children[b]->get_tag(); });
  set_view(order.data());
  return 0;
}

namespace {
// X.690 11.6: encodings compared as octet strings, the shorter padded with zeros.
bool derLess(const NTXASNBuffer& a, const NTXASNBuffer& b) {
  const unsigned na = a.get_length(), nb = b.get_length();
  const unsigned n = na < nb ? na : nb;
  if (n) {
    int c = std::memcmp(a.get_storage(), b.get_storage(), n);
    if (c != 0) return c < 0;
  }
  if (nb <= na) return false;
  const unsigned char* rest = b.get_storage() + n;
  for (unsigned i = 0; i < nb - n; ++i)
    if (rest[i] != 0) return true;
  return false;
}
}  // namespace

int NTXASNSorted::sort_by_encoding() const {
  if (!is_present()) return ASN_VALUE_NOT_SET;
  if (d_sorted) return 0;
  std::vector<std::unique_ptr<NTXASNBuffer>> encodings(d_childCount);
  std::vector<unsigned> order(d_childCount);
  for (unsigned i = 0; i < d_childCount; ++i) {
    order[i] = i;
    encodings[i].reset(new NTXASNBuffer(d_security));
    int rc = d_children[i]->write(*encodings[i]);
    if (rc != 0) return rc;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&encodings](unsigned a, unsigned b) { return derLess(*encodings[a], *encodings[b]); });
  set_view(order.data());
  return 0;
}

int NTXASNSorted::decode_value(NTXASNCBuffer& cursor, unsigned length) {
  NTXASNCBuffer copy = cursor;
  const bool indefinite = is_indefinite_length();
  if (!indefinite) copy.limit(length);
  while (indefinite ? !NTXASNCBuffer::check_EOC(copy) : !copy.empty()) {
    const unsigned char* p = copy.data();
    unsigned left = copy.length();
    unsigned tag;
    int cons, cls;
    const bool peeked = ntxasn_GetType(&p, &left, &tag, &cons, &cls) == 0;
    int lastRc = 0;
    bool taken = false;
    for (unsigned i = 0; i < d_childCount && !taken; ++i) {
      NTXASNObject* c = d_children[i];
      // A member that already took an element is tried again only with an element
      // of its own type, so a stranger never wipes its value.
      if (c->is_present() && (c->is_polymorphic() || (peeked && !c->check_type(tag, cls)))) continue;
      const unsigned before = copy.length();
      int rc = c->read(copy);
      if (rc == 0 && copy.length() < before)
        taken = true;
      else if (rc != 0)
        lastRc = rc;
    }
    if (!taken) return lastRc != 0 ? lastRc : ASN_WRONG_TYPE;
  }
  check_valid(false);
  if (!is_present()) return ASN_ELEMENTS_MISSING;
  if (indefinite) {
    cursor = copy;
    return 0;
  }
  cursor.skip(length);
  return 0;
}

int NTXASNSorted::encode_value(NTXASNBuffer& out) const {
  int rc = sort_children();
  if (rc != 0) return rc;
  reserve_for(out, d_sortedView, d_sortedCount);
  for (unsigned i = 0; i < d_sortedCount; ++i) {
    if (!d_sortedView[i]) return ASN_VALUE_NOT_SET;
    rc = d_sortedView[i]->write(out);
    if (rc != 0) return rc;
  }
  return 0;
}

void NTXASNSorted::invalidate_value(NTXASNInvalidateType type) {
  d_sorted = false;
  NTXASNComposite::invalidate_value(type);
}

void NTXASNSorted::invalidate_encoding() const {
  // A member's change may change the order (SET OF) or the members themselves.
  d_sorted = false;
  NTXASNComposite::invalidate_encoding();
}

NTXASNSet::NTXASNSet(NTXASNSecurityType security) : NTXASNSorted(security) { d_tag = 17; }
