// The primitive ASN.1 types: INTEGER, ENUMERATED, BOOLEAN, BIT STRING (and named
// bits), OCTET STRING, NULL, the empty placeholder and OBJECT IDENTIFIER.  Setters
// make the object present; getters of an absent object answer its DEFAULT, or
// ASN_VALUE_NOT_SET without one.  DEFAULT setters build a DEFAULT object of the same
// class with this object's tag and class.
#pragma once

#include "kit/core/asn1/ntxasnobject.h"

class NTXASNInteger : public NTXASNPrimitive {
 public:
  explicit NTXASNInteger(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNInteger() override;

  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  // Present: the held octets are already the cached contents; absent: the DEFAULT's.
  int get_encoding() const override;
  using NTXASNObject::get_encoding;
  int emptyi() override;
  void set_secure(NTXASNSecurityType security) override;
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);

  // The value when the contents have at most 4 octets; else ASN_VALUE_OVERFLOW.
  int get_value(long& value) const;
  // The low 32 bits as a signed value, in the minimal two's-complement form.
  int set_value(long value);
  // The contents octets.
  int get_value(unsigned char*& bytes, unsigned& length) const;
  // Contents octets as given; null or empty gives ASN_INVALID_VALUE.
  int set_value(const unsigned char* bytes, unsigned length);
  int set_default_value(long value);
  int set_default_value(const unsigned char* bytes, unsigned length);
  using NTXASNObject::set_default_value;

 private:
  // The contents octets live in the object's cache of its encoding.
  void recompute();
  int d_int;             // the value when it fits 32 bits
  bool d_fits;
};

class NTXASNEnumerated : public NTXASNInteger {
 public:
  explicit NTXASNEnumerated(NTXASNSecurityType security = NTXASN_ORDINARY);
};

class NTXASNBoolean : public NTXASNPrimitive {
 public:
  explicit NTXASNBoolean(NTXASNSecurityType security = NTXASN_ORDINARY);
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  int get_value(bool& value) const;
  int set_value(bool value);
  int set_default_value(bool value);
  using NTXASNObject::set_default_value;

 private:
  bool d_value;
};

class NTXASNBitString : public NTXASNPrimitive {
 public:
  explicit NTXASNBitString(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNBitString() override;

  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  int emptyi() override;
  void set_secure(NTXASNSecurityType security) override;
  NTXASNClassTest getRTTI() const override;
  static bool isSameClass(const NTXASNObject& object);

  // The data octets and their bit count (8 per octet minus the unused bits).
  int get_value(unsigned char*& bytes, unsigned& bitCount) const;
  // Keeps bitCount / 8 whole octets and the leading bits of one more.
  int set_value(const unsigned char* bytes, unsigned bitCount);
  int set_default_value(const unsigned char* bytes, unsigned bitCount);
  using NTXASNObject::set_default_value;

 protected:
  NTXASNBuffer d_value;  // data octets
  unsigned d_unused;     // unused low bits of the last octet (0-7)
};

class NTXASNNamedBits : public NTXASNBitString {
 public:
  explicit NTXASNNamedBits(NTXASNSecurityType security = NTXASN_ORDINARY);
  // Bit 0 is the most significant bit of the first octet.
  int set_bit(unsigned n, bool value);
  int get_bit(unsigned n, bool& value) const;
  // Drops trailing zero bits first (the DER rule for named bit lists).
  int write(NTXASNBuffer& out) const override;
  // The contents without trailing zero bits (also when written under an implicit tag).
  int encode_value(NTXASNBuffer& out) const override;
};

// The held octets are the contents octets: they live in the object's cache of its
// encoding, so a decoded or set value is written without a copy into a cache of its
// own.  Subclasses keep encode_value (their value is their contents).
class NTXASNOctetString : public NTXASNPrimitive {
 public:
  explicit NTXASNOctetString(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNOctetString() override;

  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  // Present: the held octets are already the cached contents; absent: the DEFAULT's.
  int get_encoding() const override;
  using NTXASNObject::get_encoding;
  int emptyi() override;

  // The octets; a zero byte always follows them, so text values read as C strings.
  int get_value(unsigned char*& bytes, unsigned& length) const;
  int set_value(const unsigned char* bytes, unsigned length);
  int set_default_value(const unsigned char* bytes, unsigned length);
  using NTXASNObject::set_default_value;

 protected:
  // The held octets whatever the presence (the time types parse them).
  const unsigned char* text() const { return d_cache.get_storage(); }
  unsigned text_length() const { return d_cache.get_length(); }
  // Replaces the held octets without touching the presence; 0, or the append's code.
  int store(const unsigned char* bytes, unsigned length);
};

class NTXASNNull : public NTXASNPrimitive {
 public:
  explicit NTXASNNull(NTXASNSecurityType security = NTXASN_ORDINARY);
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  bool is_present() const override { return true; }
  bool is_valid(bool) const override { return true; }
};

// An empty placeholder member: reads and writes nothing, always present.
class NTXASNNothing : public NTXASNPrimitive {
 public:
  explicit NTXASNNothing(NTXASNSecurityType security = NTXASN_ORDINARY);
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  int read(NTXASNCBuffer& cursor) override;
  int write(NTXASNBuffer& out) const override;
  bool is_present() const override { return true; }
  bool is_valid(bool) const override { return true; }
};

class NTXASNObjectID : public NTXASNPrimitive {
 public:
  explicit NTXASNObjectID(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNObjectID() override;

  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int encode_value(NTXASNBuffer& out) const override;
  int emptyi() override;
  // The arcs in decimal separated by ".".
  int display(NTXASNBuffer& out) const override;
  std::ostream& dump(std::ostream& os) const override;
  // The display text with bytes 0x80-0xFF folded to 7 bits.
  virtual int display_printable(NTXASNBuffer& out) const;
  // The name from the kit's OID table; ASN_CANT_CONVERT when it has none.
  virtual int display_name(NTXASNBuffer& out) const;
  // display_name, then every byte of out folded to 7 bits.
  virtual int display_name_printable(NTXASNBuffer& out) const;

  int get_value(const unsigned*& arcs, unsigned& count) const;
  // Appends the encoded contents octets.
  int get_value(NTXASNBuffer& out) const;
  // Copies the arcs (checked only when encoding).
  int set_value(const unsigned* arcs, unsigned count);
  // Decodes contents octets.
  int set_value(const unsigned char* bytes, unsigned length);
  // The arcs of the OID-table row of this exact name; ASN_CANT_CONVERT otherwise.
  int set_value(const char* name);
  int append_subident(unsigned arc);
  bool is_equal(const unsigned* arcs, unsigned count) const;
  // Fewer arcs first, then arc by arc; unreadable values in the base order.
  static int compare(const NTXASNObjectID& a, const NTXASNObjectID& b);
  using NTXASNObject::compare;

 private:
  // The arcs of the value, or of the DEFAULT when absent; false when neither.
  bool arcs_of(const unsigned*& arcs, unsigned& count) const;
  void push(unsigned arc);
  int decode_contents(const unsigned char* p, unsigned length);
  unsigned* d_arcs;
  unsigned d_count;
  unsigned d_capacity;
};
