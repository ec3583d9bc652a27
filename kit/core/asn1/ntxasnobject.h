// NTXASNObject: the base of every ASN.1 type of the kit.  It holds the identifier
// (class and tag number), the value state (present, OPTIONAL, DEFAULT), a cache of
// the DER contents octets, the link to the enclosing constructed object and two read
// hooks, and it frames every element: BER decoding of identifier and length octets
// around a type's decode_value, DER encoding around its encode_value.
//
// The caches are filled in const calls: two threads may encode one shared object.  A
// filled cache is published by d_encodingValid (release/acquire); filling takes one
// process-wide lock, so only the first encoding of an object waits.
//
// Implicit tagging is set_class / set_tag before use; explicit tagging is a
// constructed object holding the element.  Every change of value invalidates the
// caches up the tree; every change of presence makes the parent recompute its own.
#pragma once

#include <atomic>
#include <iosfwd>
#include <mutex>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxasnerr.h"

// How far invalidate_value reaches: 0 this object (and a constructed object's
// children) without telling the parent; 1 this object only; 2 this object and its
// children, and the parent recomputes its presence.
enum NTXASNInvalidateType {
  NTXASN_INVALIDATE_QUIET = 0,
  NTXASN_INVALIDATE_SELF = 1,
  NTXASN_INVALIDATE_ALL = 2
};

class NTXASNObject;
typedef void (*NTXASNPreReadHook)(NTXASNObject& object, NTXASNCBuffer& cursor);
typedef void (*NTXASNPostReadHook)(NTXASNObject& object, NTXASNCBuffer& cursor, int result);
typedef bool (*NTXASNClassTest)(const NTXASNObject& object);

// Identifier octets for (class, tag number, constructed), in the fewest octets.
int ntxasn_write_identifier(NTXASNBuffer& out, int cls, unsigned tag, bool constructed);
// Minimal definite length octets.
int ntxasn_write_length(NTXASNBuffer& out, unsigned length);

class NTXASNObject {
 public:
  explicit NTXASNObject(NTXASNSecurityType security = NTXASN_ORDINARY);
  virtual ~NTXASNObject();
  NTXASNObject(const NTXASNObject&) = delete;
  NTXASNObject& operator=(const NTXASNObject&) = delete;

  // Decodes length contents octets at the cursor and advances it; 0 or an ASN_ code.
  virtual int decode_value(NTXASNCBuffer& cursor, unsigned length) = 0;
  // Appends the contents octets of the value.
  virtual int encode_value(NTXASNBuffer& out) const = 0;
  virtual void check_valid(bool deep);
  virtual void invalidate_encoding() const;
  virtual void invalidate_value(NTXASNInvalidateType type);
  virtual void set_value_valid();
  virtual bool check_type(unsigned tag, int cls) const;
  // Installs obj (owned) as the DEFAULT value.
  virtual void set_default_value(NTXASNObject* obj);
  // Builds the cache and appends the contents octets.
  virtual int get_encoding(NTXASNBuffer& out) const;
  // Builds the cache of contents octets (present: encode_value; absent: the DEFAULT's).
  virtual int get_encoding() const;
  virtual int emptyi();
  virtual int get_child_count() const;
  virtual bool encoding_primitive_permitted() const;
  virtual bool encoding_constructed_permitted() const;
  virtual bool encoding_indefinite_permitted() const;
  virtual bool is_constructed() const;
  virtual void set_indefinite_length(bool on);
  virtual bool is_indefinite_length() const;
  virtual bool is_polymorphic() const;
  virtual bool should_generate_constructed() const;
  virtual void set_class(int cls);
  virtual void set_tag(unsigned tag);
  virtual int display(NTXASNBuffer& out) const;
  virtual int empty();
  virtual int normalize();
  virtual bool is_optional() const;
  virtual bool is_defaultable() const;
  virtual bool is_encoding_valid() const;
  virtual NTXASNObject* get_default_value() const;
  virtual bool is_default_value() const;
  virtual bool is_valid(bool deep) const;
  virtual bool is_present() const;
  virtual void set_secure(NTXASNSecurityType security);
  // Compatibility mode: write present values even when they equal their DEFAULT.
  virtual void set_bug56mode(bool on);
  // Reads one element; an absent OPTIONAL or DEFAULT element gives 0.
  virtual int read(NTXASNCBuffer& cursor);
  // Appends the DER encoding; on failure the output is cut back.
  virtual int write(NTXASNBuffer& out) const;
  virtual int set_optional(bool on);
  virtual bool check_encode_flags(bool expected) const;
  virtual bool check_encode_flags() const;
  virtual int display_state_flags(NTXASNBuffer& out, int indent) const;
  virtual std::ostream& dump(std::ostream& os) const;
  virtual NTXASNClassTest getRTTI() const;
  // How a child tells this object that it changed: with recheck, the child's value
  // or presence changed and this object recomputes its own presence (check_valid);
  // without, the child changed what its validity depends on without asking for a
  // re-check (a quiet invalidation, OPTIONAL or DEFAULT set, a new parent).
  virtual void child_changed(NTXASNObject* child, bool recheck);

  static bool isSameClass(const NTXASNObject& object);
  // Orders by full DER encodings (shorter first); unencodable objects by address.
  static int compare(const NTXASNObject& a, const NTXASNObject& b);

  // A new parent; the old one is told (child_changed without re-check).
  void set_parent(NTXASNObject* parent);
  NTXASNObject* get_parent() const { return d_parent; }
  int get_class() const { return d_class; }
  unsigned get_tag() const { return d_tag; }
  NTXASNSecurityType get_secure() const { return d_security; }
  int write_type(NTXASNBuffer& out) const;
  int write_length(NTXASNBuffer& out) const;
  int set_preread(NTXASNPreReadHook hook);
  int set_postread(NTXASNPostReadHook hook);
  // The cached contents octets (valid after a successful get_encoding()).
  const NTXASNBuffer& get_cached_encoding() const { return d_cache; }
  // Quiet registration: when set, registering this object in a constructed object
  // does not make that object recompute its presence.
  void set_noParentRecheck(bool on) { noParentRecheck = on; }
  bool get_noParentRecheck() const { return noParentRecheck; }

 protected:
  // The framing of read without the hooks (steps of invalidation, identifier,
  // length, contents and end-of-contents).
  int read_element(NTXASNCBuffer& cursor);
  // For constructed types: the form permissions of the encodings read accepts.
  void set_permitted(bool primitive, bool constructed, bool indefinite) {
    d_primitivePermitted = primitive;
    d_constructedPermitted = constructed;
    d_indefinitePermitted = indefinite;
  }
  void set_generate_constructed(bool on) { d_generateConstructed = on; }
  void set_constructed(bool on) { d_constructed = on; }
  bool get_bug56mode() const { return d_bug56; }
  void invoke_preread(NTXASNCBuffer& cursor) {
    if (d_preread) d_preread(*this, cursor);
  }
  void invoke_postread(NTXASNCBuffer& cursor, int result) {
    if (d_postread) d_postread(*this, cursor, result);
  }
  void set_present_flag(bool on);
  // The lock under which a const call fills or reshapes a cache (recursive: a
  // constructed object's fill encodes its members).
  static std::recursive_mutex& cache_lock();
  // Tells the parent, if any (see child_changed).
  void notify_parent(bool recheck) {
    if (d_parent) d_parent->child_changed(this, recheck);
  }

  mutable NTXASNBuffer d_cache;       // DER contents octets of the current value
  NTXASNObject* d_parent;             // not owned
  NTXASNObject* d_default;            // owned DEFAULT value, or null
  bool d_optional;
  bool d_defaultable;
  bool d_present;
  mutable std::atomic<bool> d_encodingValid;  // the cache matches the value
  NTXASNSecurityType d_security;
  bool d_constructed;                 // form of the encoding last read
  bool d_indefinite;
  bool d_generateConstructed;         // the encoder sets the constructed bit
  int d_class;
  unsigned d_tag;
  bool d_primitivePermitted;
  bool d_constructedPermitted;
  bool d_indefinitePermitted;
  bool noParentRecheck;               // quiet registration (see set_noParentRecheck)
  bool d_bug56;
  NTXASNPreReadHook d_preread;
  NTXASNPostReadHook d_postread;

 private:
  friend class NTXASNComposite;
  // The implicit tagging template hands the form of the element read to its value.
  template <class T, int cls, unsigned char tag>
  friend class NTXASNImplicit;
  // Kept by the parent composite that registered this object (see NTXASNComposite's
  // tally): whether it counts this object as invalid, and as present or defaultable.
  bool d_registered;
  bool d_talliedInvalid;
  bool d_talliedCounted;
};

// Base of the primitive types: the primitive form only.
class NTXASNPrimitive : public NTXASNObject {
 public:
  explicit NTXASNPrimitive(NTXASNSecurityType security = NTXASN_ORDINARY);
};

// Three-way lexicographical comparison of two ranges (-1, 0, 1).
template <typename T>
int NTXASNLexicographicalCompare3Way(const T* a, unsigned na, const T* b, unsigned nb) {
  const unsigned n = na < nb ? na : nb;
  for (unsigned i = 0; i < n; ++i) {
    if (a[i] < b[i]) return -1;
    if (b[i] < a[i]) return 1;
  }
  return na < nb ? -1 : (na > nb ? 1 : 0);
}
