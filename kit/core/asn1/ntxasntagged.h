// Context tagging of members.  NTXASNImplicit<T, cls, tag> replaces the identifier of
// a value of type T by [cls tag]: it is written with T's contents octets and T's
// form, and T answers for form, presence, OPTIONAL and DEFAULT.  NTXASNExplicit<T,
// cls, tag> wraps T's complete encoding in a constructed [cls tag] element; it keeps
// its own presence and T answers for OPTIONAL and DEFAULT.  The wrapped value is the
// public member inner, held inside the wrapper and registered as its only child.
// CHOICE and the multi-form strings have no identifier of their own and can only be
// tagged explicitly.
#pragma once

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/runtime/ntxasnexception.h"

template <class T, int cls, unsigned char tag>
class NTXASNImplicit : public NTXASNComposite {
 public:
  // Throws NTXASNException ASN_WRONG_TYPE when T is polymorphic.
  explicit NTXASNImplicit(NTXASNSecurityType security = NTXASN_ORDINARY)
      : NTXASNComposite(security), inner(NTXASN_ORDINARY) {
    if (inner.is_polymorphic())
      throw NTXASNException("asnbase", __LINE__, ASN_WRONG_TYPE, "Attempted to implicitly tag polymorphic object");
    register_child(&inner);
    set_tag(tag);
    set_class(cls);
    set_empty_permitted(false);
  }
  ~NTXASNImplicit() override {}

  T inner;

  // T's contents decoder over the contents, with the form of the element read.
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override {
    inner.d_constructed = d_constructed;
    inner.set_indefinite_length(d_indefinite);
    int rc = inner.decode_value(cursor, length);
    if (rc == 0) inner.set_value_valid();
    return rc;
  }
  int encode_value(NTXASNBuffer& out) const override { return inner.encode_value(out); }
  void invalidate_value(NTXASNInvalidateType type) override { NTXASNComposite::invalidate_value(type); }
  int get_child_count() const override { return inner.get_child_count(); }
  bool encoding_primitive_permitted() const override { return inner.encoding_primitive_permitted(); }
  bool encoding_constructed_permitted() const override { return inner.encoding_constructed_permitted(); }
  bool encoding_indefinite_permitted() const override { return inner.encoding_indefinite_permitted(); }
  bool is_constructed() const override { return inner.is_constructed(); }
  void set_indefinite_length(bool on) override { inner.set_indefinite_length(on); }
  bool is_indefinite_length() const override { return inner.is_indefinite_length(); }
  bool should_generate_constructed() const override { return inner.should_generate_constructed(); }
  bool is_optional() const override { return inner.is_optional(); }
  bool is_defaultable() const override { return inner.is_defaultable(); }
  NTXASNObject* get_default_value() const override { return inner.get_default_value(); }
  bool is_default_value() const override { return inner.is_default_value(); }
  bool is_present() const override { return inner.is_present(); }
  // Sets the flag here and on inner; inner's result.
  int set_optional(bool on) override {
    NTXASNComposite::set_optional(on);
    return inner.set_optional(on);
  }
};

template <class T, int cls, unsigned char tag>
class NTXASNExplicit : public NTXASNSequence {
 public:
  explicit NTXASNExplicit(NTXASNSecurityType security = NTXASN_ORDINARY)
      : NTXASNSequence(security), inner(NTXASN_ORDINARY) {
    set_tag(tag);
    set_class(cls);
    set_empty_permitted(false);
    register_child(&inner);
  }
  ~NTXASNExplicit() override {}

  T inner;

  int get_child_count() const override { return inner.get_child_count(); }
  bool is_optional() const override { return inner.is_optional(); }
  bool is_defaultable() const override { return inner.is_defaultable(); }
  NTXASNObject* get_default_value() const override { return inner.get_default_value(); }
  bool is_default_value() const override { return inner.is_default_value(); }
  int set_optional(bool on) override {
    NTXASNSequence::set_optional(on);
    return inner.set_optional(on);
  }
};
