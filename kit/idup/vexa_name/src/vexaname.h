// NTXVEXAInternalName: the library's GSS name: a text with a name type and, once
// canonicalised, the PKCS#7 mechanism.  The text is a key-database path followed by
// newline-separated labels, a single label (expanded), or the anonymous marker.
// Names chain through next (not owned) and may share a counted handle to one key
// record made from a certificate.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/idup/include/vexaidup.h"

class VEXAKeyRecord;
class NTXASNLabelString;

// The text of the anonymous name.
constexpr const char* VEXA_ANONYMOUS_TEXT = "!@#$%&:VEXA-ANONYMOUS:!@#$%&";
// The database path of a name whose labels name records of a PKCS#11 token.
constexpr const char* VEXA_TOKEN_NAME_PATH = "PKCS11";
// Position value of Read once no label is left.
constexpr unsigned long VEXA_NAME_END = ~0ul;

class NTXVEXAInternalName {
 public:
  NTXVEXAInternalName();
  ~NTXVEXAInternalName();
  NTXVEXAInternalName(const NTXVEXAInternalName&) = delete;

  unsigned Clean();
  // 0, 1 (no memory), 10 (no value), 36 (a type other than the user-name type).
  unsigned Set(gss_OID nameType, gss_buffer_t value);
  unsigned Set(gss_OID nameType, const NTXASNBuffer* value);
  unsigned CanonicalizeName(gss_OID mechanism);
  // The export token (RFC 2743 3.2, big-endian fields) in a malloc'ed value.
  unsigned Export(gss_buffer_t out) const;
  gss_OID GetNameType() const;
  unsigned GetDatabasePath(gss_buffer_t out) const;
  // The next label from position (0: the first); 5 when none is left.
  unsigned Read(gss_buffer_t out, unsigned long& position) const;
  unsigned Read(NTXASNBuffer* out, unsigned long& position) const;
  unsigned Read(NTXASNLabelString* out, unsigned long& position, int unused) const;
  // A new chain of one name per label ("path\nlabel"), or null.
  NTXVEXAInternalName* CopyExpandedName() const;
  unsigned ChangeExternalName(const char* text);
  NTXVEXAInternalName* GetNextMember() const;
  unsigned SetNextMember(NTXVEXAInternalName* next);
  unsigned Display(gss_buffer_t out, gss_OID* type) const;
  bool operator==(const NTXVEXAInternalName& other) const;
  NTXVEXAInternalName& operator=(const NTXVEXAInternalName& other);
  // Stores the record in the shared handle (deleting a different record held).
  void SetKeyRecord(VEXAKeyRecord* record);
  VEXAKeyRecord* GetKeyRecord() const;

  const char* text() const { return d_text; }

 private:
  struct Handle {
    VEXAKeyRecord* record;
    long count;
  };
  void releaseHandle();

  // Byte widths of the export token's id and length fields.
  unsigned d_tokenIdSize;
  unsigned d_nameTypeLengthSize;
  unsigned d_mechLengthSize;
  unsigned d_nameLengthSize;
  char d_separator;
  unsigned d_tokenId;

 public:
  bool expanded;

 private:
  gss_OID d_nameType;
  gss_OID d_mech;
  unsigned d_length;
  char* d_text;
  NTXVEXAInternalName* d_next;
  Handle* d_handle;
};

class NTXVEXAInternalNameSet {
 public:
  NTXVEXAInternalNameSet();
  explicit NTXVEXAInternalNameSet(NTXVEXAInternalName* firstMember);
  ~NTXVEXAInternalNameSet();
  NTXVEXAInternalNameSet(const NTXVEXAInternalNameSet&) = delete;

  // Appends a copy; index = members after the addition; 6 for a null name.
  unsigned AddMember(const NTXVEXAInternalName* name, int& index);
  // Removes the first equal member; 6 when missing or not found.
  unsigned RemoveMember(const NTXVEXAInternalName* name);
  unsigned RemoveAllMembers();
  unsigned GetCount();
  NTXVEXAInternalName* GetMember(NTXVEXAInternalName* previous);
  unsigned CopyExpandedNameSet(NTXVEXAInternalNameSet* target);

 private:
  NTXVEXAInternalName* d_head;
  class NTXMutex* d_lock;
};
