// The constructed and open ASN.1 types: the composite base, SEQUENCE, SET, the list
// templates SEQUENCE OF and SET OF, CHOICE and ANY.  A structured type derives from
// one of them and registers its members (usually data members) in declaration order;
// the composite does not own them.  The list templates create, own and delete their
// elements.
//
// Encoding order: SEQUENCE members in registration order; SET members by tag number
// (stable); SET OF elements in DER order, a stable sort of the element encodings
// (X.690 11.6) that leaves the list itself in insertion order.  Reading keeps the
// order of the input.
#pragma once

#include "kit/core/asn1/ntxasnobject.h"

class NTXASNComposite : public NTXASNObject {
 public:
  explicit NTXASNComposite(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNComposite(unsigned capacity, NTXASNSecurityType security);
  ~NTXASNComposite() override;

  // Appends child (not owned), becomes its parent, marks it sensitive when this
  // object is, drops the cached encoding and (unless the child asks for quiet
  // registration) recomputes this object's presence; 0.
  virtual int register_child(NTXASNObject* child);
  // The same, inserting first and always recomputing presence.
  virtual int register_child_before(NTXASNObject* child);
  virtual bool get_empty_permitted() const;
  // Whether the object counts as present with no child present; recomputes presence.
  virtual unsigned set_empty_permitted(bool on);

  NTXASNObject* get_child(unsigned i) const { return i < d_childCount ? d_children[i] : nullptr; }
  NTXASNObject* operator[](unsigned i) const { return get_child(i); }

  void check_valid(bool deep) override;
  void child_changed(NTXASNObject* child, bool recheck) override;
  void invalidate_value(NTXASNInvalidateType type) override;
  int emptyi() override;
  int get_child_count() const override;
  int display(NTXASNBuffer& out) const override;
  int normalize() override;
  bool is_valid(bool deep) const override;
  void set_bug56mode(bool on) override;
  bool check_encode_flags(bool expected) const override;
  bool check_encode_flags() const override;
  int display_state_flags(NTXASNBuffer& out, int indent) const override;

 protected:
  typedef NTXASNObject* (*ElementFactory)(NTXASNSecurityType security);
  // List decoding: empties the list, then reads elements made by make until the
  // contents (or the end-of-contents marker) are used up, registering each quietly.
  int decode_elements(NTXASNCBuffer& cursor, unsigned length, ElementFactory make);
  // Removes child i from the array and returns it; null when there is none.
  NTXASNObject* remove_child(unsigned i);
  // After a child was removed: presence follows the remaining children.
  void recheck_after_removal();
  // Deletes every child (owned by a list) without telling anyone.
  void delete_children();
  // Before the members are written into out: builds their caches and grows out once
  // to hold them all, instead of once per member (64-byte steps would otherwise copy
  // a large list's encoding over and over).
  void reserve_for(NTXASNBuffer& out, NTXASNObject* const* members, unsigned count) const;

  // Lists keep a tally of their elements' validity, so that a change of one element
  // (or a new element) re-checks presence in constant time instead of over every
  // element; check_valid(false) recounts.  Types that override check_valid do not
  // call this.
  void use_tally() { d_tallyOn = true; }

  bool d_emptyPermitted;
  unsigned d_childCount;
  unsigned d_childCapacity;
  NTXASNObject** d_children;  // owned array; the children are not owned

 private:
  void grow(unsigned capacity);
  // Counts child c by its present state (replacing what was counted for it).
  void tally(NTXASNObject* c);
  // The outcome of check_valid from the counts.
  void apply_tally();
  // A child joins the children: counted (when the tally is kept) and, unless it
  // asks for quiet registration, presence re-checked.
  void registered(NTXASNObject* child, bool always);

  bool d_tallyOn;              // this composite keeps a tally
  bool d_tallyValid;           // the counts describe every child as it is now
  unsigned d_tallyInvalid;     // children that are not valid
  unsigned d_tallyCounted;     // children present or defaultable
};

class NTXASNSequence : public NTXASNComposite {
 public:
  explicit NTXASNSequence(NTXASNSecurityType security = NTXASN_ORDINARY);
  NTXASNSequence(unsigned capacity, NTXASNSecurityType security);
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
};

// Base of SET and SET OF: members are written in a sorted view kept until a member
// changes.
class NTXASNSorted : public NTXASNComposite {
 public:
  explicit NTXASNSorted(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNSorted() override;
  // Orders the view by tag number (stable); builds the members' caches first.
  virtual int sort_children() const;
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  void invalidate_value(NTXASNInvalidateType type) override;
  void invalidate_encoding() const override;

 protected:
  // The DER order of SET OF: a stable sort of the members' full encodings.
  int sort_by_encoding() const;
  void set_view(const unsigned* order) const;
  mutable bool d_sorted;
  mutable NTXASNObject** d_sortedView;  // owned array of d_sortedCount members
  mutable unsigned d_sortedCount;
};

class NTXASNSet : public NTXASNSorted {
 public:
  explicit NTXASNSet(NTXASNSecurityType security = NTXASN_ORDINARY);
};

template <class T>
class NTXASNSequenceOf : public NTXASNSequence {
 public:
  // An empty list is present: it encodes as 30 00.
  explicit NTXASNSequenceOf(NTXASNSecurityType security = NTXASN_ORDINARY) : NTXASNSequence(security) {
    use_tally();
    set_value_valid();
  }
  ~NTXASNSequenceOf() override { delete_children(); }

  // Deletes element i; ASN_INVALID_PARAMETER when there is none.
  virtual int delete_child(unsigned i) {
    NTXASNObject* c = remove_child(i);
    if (!c) return ASN_INVALID_PARAMETER;
    delete c;
    invalidate_encoding();
    // Presence follows the elements left: an OPTIONAL list emptied here would otherwise
    // still be written.
    recheck_after_removal();
    return 0;
  }
  // A new element (the list's security type), registered last.
  virtual T* add_child() {
    T* c = new T(d_security);
    if (register_child(c) != 0) {
      delete c;
      return nullptr;
    }
    return c;
  }
  // A new element, registered first.
  virtual T* add_child_before() {
    T* c = new T(d_security);
    if (register_child_before(c) != 0) {
      delete c;
      return nullptr;
    }
    return c;
  }
  T* get_element(unsigned i) const { return static_cast<T*>(get_child(i)); }

  int decode_value(NTXASNCBuffer& cursor, unsigned length) override {
    int rc = decode_elements(cursor, length, &make);
    if (rc == 0) check_valid(false);
    return rc;
  }
  int emptyi() override {
    delete_children();
    invalidate_encoding();
    return 0;
  }
  // An OPTIONAL list without elements is absent.
  int set_optional(bool on) override {
    if (on) set_empty_permitted(false);
    return NTXASNSequence::set_optional(on);
  }

 private:
  static NTXASNObject* make(NTXASNSecurityType security) { return new T(security); }
};

template <class T>
class NTXASNSetOf : public NTXASNSet {
 public:
  explicit NTXASNSetOf(NTXASNSecurityType security = NTXASN_ORDINARY) : NTXASNSet(security) {
    use_tally();
    set_value_valid();
  }
  ~NTXASNSetOf() override { delete_children(); }

  // DER order: the elements sorted by their encodings, not kept in insertion order,
  // so that names, attribute sets and stored records read back and compare as DER
  // wherever a strict reader or a signature over them needs it.
  int sort_children() const override { return sort_by_encoding(); }
  virtual int delete_child(unsigned i) {
    NTXASNObject* c = remove_child(i);
    if (!c) return ASN_INVALID_PARAMETER;
    delete c;
    invalidate_encoding();
    // Presence follows the elements left: an OPTIONAL list emptied here would otherwise
    // still be written.
    recheck_after_removal();
    return 0;
  }
  virtual T* add_child() {
    T* c = new T(d_security);
    if (register_child(c) != 0) {
      delete c;
      return nullptr;
    }
    return c;
  }
  virtual T* add_child_before() {
    T* c = new T(d_security);
    if (register_child_before(c) != 0) {
      delete c;
      return nullptr;
    }
    return c;
  }
  T* get_element(unsigned i) const { return static_cast<T*>(get_child(i)); }

  int decode_value(NTXASNCBuffer& cursor, unsigned length) override {
    return decode_elements(cursor, length, &make);
  }
  int emptyi() override {
    delete_children();
    invalidate_encoding();
    return 0;
  }

 private:
  static NTXASNObject* make(NTXASNSecurityType security) { return new T(security); }
};

// CHOICE: the children are the alternatives, numbered from 0; the CHOICE has no
// identifier of its own and reads and writes its selected alternative.
class NTXASNChoice : public NTXASNComposite {
 public:
  explicit NTXASNChoice(NTXASNSecurityType security = NTXASN_ORDINARY);
  // Sets the tag field as the base set_tag does.
  virtual void set_tag_unchecked(unsigned tag);

  // ASN_SELECTION_OUT_OF_RANGE unless i is below the number of alternatives.
  int select(unsigned i);
  int selected() const { return d_selected; }

  // Never used: they throw NTXASNException ASN_WRONG_TYPE.
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  void check_valid(bool deep) override;
  bool is_polymorphic() const override { return true; }
  // Throws NTXASNException ASN_WRONG_TYPE: a CHOICE has no tag of its own.
  void set_tag(unsigned tag) override;
  int normalize() override;
  bool is_encoding_valid() const override;
  int read(NTXASNCBuffer& cursor) override;
  int write(NTXASNBuffer& out) const override;
  bool check_encode_flags(bool expected) const override;
  bool check_encode_flags() const override;
  int display_state_flags(NTXASNBuffer& out, int indent) const override;

 private:
  int d_selected;  // -1 when nothing is selected
};

// ANY: either raw (the contents octets of an element with the identifier it was
// read with or given) or bound to a syntax object whose value it then represents.
class NTXASNAny : public NTXASNObject {
 public:
  typedef int (*Hook)(NTXASNAny& any);

  explicit NTXASNAny(NTXASNSecurityType security = NTXASN_ORDINARY);
  // Binds obj (not owned; null unbinds); a previously bound object is released.
  int set_syntax(NTXASNObject* obj);
  NTXASNObject* get_syntax() const { return d_syntax; }
  // Run at the start of read / write; a non-zero result is returned at once.
  int set_preparse(Hook hook);
  int set_preencode(Hook hook);
  // The raw contents octets; ASN_SPECIFIC_SYNTAX_ESTABLISHED while bound.
  int get_value(unsigned char*& bytes, unsigned& length) const;
  int set_value(const unsigned char* bytes, unsigned length);

  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  void check_valid(bool deep) override;
  void invalidate_value(NTXASNInvalidateType type) override;
  bool check_type(unsigned tag, int cls) const override;
  void set_secure(NTXASNSecurityType security) override;
  int read(NTXASNCBuffer& cursor) override;
  int write(NTXASNBuffer& out) const override;

 private:
  NTXASNBuffer d_raw;
  NTXASNObject* d_syntax;
  Hook d_parse;
  Hook d_encode;
};
