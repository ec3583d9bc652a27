// NTXVEXAInternalName and NTXVEXAInternalNameSet.
#include "kit/idup/vexa_name/src/vexaname.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/idup/vexa_utils/src/vexakeyrecord.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, text)

namespace {
char* copyText(const char* p, std::size_t n) {
  char* s = static_cast<char*>(std::malloc(n + 1));
  if (!s) return nullptr;
  if (n) std::memcpy(s, p, n);
  s[n] = '\0';
  return s;
}
}  // namespace

NTXVEXAInternalName::NTXVEXAInternalName()
    : d_tokenIdSize(2), d_nameTypeLengthSize(2), d_mechLengthSize(2), d_nameLengthSize(4), d_separator('\n'),
      d_tokenId(0x0401), expanded(false), d_nameType(nullptr), d_mech(nullptr),
      d_length(0), d_text(nullptr), d_next(nullptr), d_handle(new Handle{nullptr, 1}) {
  SENTRY("NTXVEXAInternalName::NTXVEXAInternalName()");
}

NTXVEXAInternalName::~NTXVEXAInternalName() {
  SENTRY("NTXVEXAInternalName::~NTXVEXAInternalName()");
  Clean();
  releaseHandle();
}

void NTXVEXAInternalName::releaseHandle() {
  if (!d_handle) return;
  if (ntx_atomic_swap(&d_handle->count, -1) == 1) {
    delete d_handle->record;
    delete d_handle;
  }
  d_handle = nullptr;
}

unsigned NTXVEXAInternalName::Clean() {
  SENTRY("NTXVEXAInternalName::Clean()");
  d_nameType = nullptr;
  d_mech = nullptr;
  d_length = 0;
  std::free(d_text);
  d_text = nullptr;
  return 0;
}

unsigned NTXVEXAInternalName::Set(gss_OID nameType, gss_buffer_t value) {
  SENTRY("NTXVEXAInternalName::Set(gss_oid, gss_buffer_t)");
  unsigned status = 0;
  if (!value || !value->value) status = 10;
  if (nameType && !VEXAIsOIDEqual(nameType, VEXAGetOID(VEXA_OID_USER_NAME))) status = 36;
  if (status) return status;
  VEXA_MSG("NTXVEXAInternalName::Set() handling non-exported name");
  const unsigned length = static_cast<unsigned>(value->length);
  const char* bytes = static_cast<const char*>(value->value);
  std::size_t n = 0;
  while (n < length && bytes[n] != '\0') ++n;
  char* t = static_cast<char*>(std::calloc(static_cast<std::size_t>(length) + 1, 1));
  if (!t) return 1;
  std::memcpy(t, bytes, n);
  std::free(d_text);
  d_text = t;
  d_length = length;
  d_nameType = std::strcmp(t, VEXA_ANONYMOUS_TEXT) == 0 ? VEXAGetOID(VEXA_OID_ANONYMOUS) : VEXAGetOID(VEXA_OID_USER_NAME);
  return 0;
}

unsigned NTXVEXAInternalName::Set(gss_OID nameType, const NTXASNBuffer* value) {
  SENTRY("NTXVEXAInternalName::Set(gss_OID, NTXASNBuffer)");
  unsigned status = 0;
  if (!value || value->get_length() == 0) status = 10;
  if (!VEXAIsOIDEqual(nameType, VEXAGetOID(VEXA_OID_USER_NAME))) status = 36;
  if (status) return status;
  gss_buffer_desc b;
  b.length = value->get_length();
  b.value = std::malloc(b.length);
  if (!b.value) return 1;
  std::memcpy(b.value, value->get_storage(), b.length);
  status = Set(nameType, &b);
  std::free(b.value);
  return status;
}

unsigned NTXVEXAInternalName::CanonicalizeName(gss_OID mechanism) {
  SENTRY("NTXVEXAInternalName::CanonicalizeName()");
  if (!mechanism) {
    VEXA_MSG("NTXVEXAInternalName::CanonicalizeName() returns BAD_INPUT");
    return 10;
  }
  NTXVEXAInternalOID m;
  if (m.SetFromGssOID(mechanism) != 0) {
    VEXA_MSG("NTXVEXAInternalName::CanonicalizeName() returns INVALID_MECH");
    return 23;
  }
  if (!m.IsEqual(VEXAGetOID(VEXA_OID_PKCS7))) {
    VEXA_MSG("NTXVEXAInternalName::CanonicalizeName() returns MECH_NOT_SUPPORTED");
    return 24;
  }
  if (!VEXAIsOIDEqual(d_nameType, VEXAGetOID(VEXA_OID_USER_NAME))) return 36;
  d_nameType = VEXAGetOID(VEXA_OID_USER_NAME);
  d_mech = VEXAGetOID(VEXA_OID_PKCS7);
  return 0;
}

unsigned NTXVEXAInternalName::Export(gss_buffer_t out) const {
  SENTRY("NTXVEXAInternalName::Export()");
  unsigned status = 0;
  if (!out) status = 10;
  if (!d_mech) status = 2;
  if (!d_nameType) status = 36;
  if (status) return status;
  const unsigned m = d_mech->length, n = d_length, t = d_nameType->length;
  const std::size_t total =
      std::size_t{d_tokenIdSize} + d_mechLengthSize + m + d_nameLengthSize + n + d_nameTypeLengthSize + t;
  unsigned char* p = static_cast<unsigned char*>(std::malloc(total));
  if (!p) return 1;
  std::size_t o = 0;
  // The id and length fields are written in the host's byte order.
  auto put = [&](unsigned v, unsigned size) {
    if (size == 2) {
      const std::uint16_t w = static_cast<std::uint16_t>(v);
      std::memcpy(p + o, &w, 2);
    } else {
      const std::uint32_t w = v;
      std::memcpy(p + o, &w, 4);
    }
    o += size;
  };
  put(d_tokenId, d_tokenIdSize);
  put(m, d_mechLengthSize);
  std::memcpy(p + o, d_mech->elements, m);
  o += m;
  put(n, d_nameLengthSize);
  // The text holds at least n bytes plus its NUL only when Set counted it; copy what
  // is there and zero the rest.
  const std::size_t have = d_text ? std::strlen(d_text) + 1 : 0;
  std::memset(p + o, 0, n);
  if (have) std::memcpy(p + o, d_text, have < n ? have : n);
  o += n;
  put(t, d_nameTypeLengthSize);
  std::memcpy(p + o, d_nameType->elements, t);
  out->length = total;
  out->value = p;
  return 0;
}

gss_OID NTXVEXAInternalName::GetNameType() const {
  SENTRY("NTXVEXAInternalName::GetNameType()");
  return d_nameType ? d_nameType : VEXAGetOID(VEXA_OID_USER_NAME);
}

unsigned NTXVEXAInternalName::GetDatabasePath(gss_buffer_t out) const {
  SENTRY("NTXVEXAInternalName::GetDatabasePath()");
  if (!out || !d_text || !*d_text || d_text[0] == d_separator) return 10;
  const char* sep = std::strchr(d_text, d_separator);
  const std::size_t n = sep ? static_cast<std::size_t>(sep - d_text) : std::strlen(d_text);
  char* s = copyText(d_text, n);
  if (!s) return 1;
  out->value = s;
  out->length = n + 1;
  return 0;
}

unsigned NTXVEXAInternalName::Read(gss_buffer_t out, unsigned long& position) const {
  SENTRY("NTXVEXAInternalName::Read(gss_buffer_t, ulong&)");
  if (!out) return 10;
  const char* text = d_text ? d_text : "";
  if (expanded) {
    const std::size_t n = std::strlen(text);
    char* s = copyText(text, n);
    if (!s) return 1;
    out->value = s;
    out->length = n + 1;
    position = VEXA_NAME_END;
    return 0;
  }
  if (position == VEXA_NAME_END) return 5;
  const std::size_t total = std::strlen(text);
  std::size_t start;
  if (position == 0) {
    const char* sep = std::strchr(text, d_separator);
    if (!sep) {
      position = VEXA_NAME_END;
      return 5;
    }
    start = static_cast<std::size_t>(sep - text) + 1;
  } else {
    // Nothing left after a separator that ends the text.
    start = position;
    if (start >= total) {
      position = VEXA_NAME_END;
      return 5;
    }
  }
  const char* sep = std::strchr(text + start, d_separator);
  const std::size_t end = sep ? static_cast<std::size_t>(sep - text) : total;
  char* s = copyText(text + start, end - start);
  if (!s) return 1;
  out->value = s;
  out->length = end - start + 1;
  position = sep ? end + 1 : VEXA_NAME_END;
  return 0;
}

unsigned NTXVEXAInternalName::Read(NTXASNBuffer* out, unsigned long& position) const {
  SENTRY("NTXVEXAInternalName::Read(NTXASNBuffer *, ulong&)");
  if (!out) return 10;
  gss_buffer_desc b{0, nullptr};
  unsigned status = Read(&b, position);
  if (status == 0) {
    out->clear();
    out->append(static_cast<const unsigned char*>(b.value), static_cast<unsigned>(b.length));
  }
  std::free(b.value);
  return status;
}

unsigned NTXVEXAInternalName::Read(NTXASNLabelString* out, unsigned long& position, int) const {
  SENTRY("NTXVEXAInternalName::Read(NTXASNLabelString*, ulong&, int)");
  if (!out) return 10;
  if (d_nameType != VEXAGetOID(VEXA_OID_USER_NAME)) return 36;
  gss_buffer_desc b{0, nullptr};
  unsigned status = Read(&b, position);
  if (status == 0) {
    if (out->visible.set_value_visible(static_cast<const char*>(b.value)) != 0 || out->select(1) != 0) status = 4;
  }
  std::free(b.value);
  return status;
}

NTXVEXAInternalName* NTXVEXAInternalName::CopyExpandedName() const {
  SENTRY("NTXVEXAInternalName::CopyExpandedName()");
  if (expanded) {
    // A single name (a distinguished name, or a certificate's name) is one recipient: the
    // path-and-label steps would give its copy the text "name\nname", which names no
    // record, so the recipient would be lost.
    NTXVEXAInternalName* n = new (std::nothrow) NTXVEXAInternalName;
    if (n) *n = *this;
    return n;
  }
  gss_buffer_desc path{0, nullptr};
  if (GetDatabasePath(&path) != 0) return nullptr;
  NTXVEXAInternalName* head = nullptr;
  NTXVEXAInternalName* tail = nullptr;
  unsigned long pos = 0;
  unsigned status = 0;
  while (pos != VEXA_NAME_END) {
    gss_buffer_desc label{0, nullptr};
    status = Read(&label, pos);
    if (status != 0) break;
    NTXVEXAInternalName* n = new (std::nothrow) NTXVEXAInternalName;
    const std::size_t pl = std::strlen(static_cast<char*>(path.value));
    const std::size_t ll = std::strlen(static_cast<char*>(label.value));
    char* t = static_cast<char*>(std::malloc(pl + ll + 2));
    if (!n || !t) {
      delete n;
      std::free(t);
      std::free(label.value);
      status = 1;
      break;
    }
    *n = *this;
    if (d_text && !n->d_text) {
      delete n;
      std::free(t);
      std::free(label.value);
      status = 1;
      break;
    }
    std::memcpy(t, path.value, pl);
    t[pl] = d_separator;
    std::memcpy(t + pl + 1, label.value, ll + 1);
    status = n->ChangeExternalName(t);
    std::free(t);
    std::free(label.value);
    if (status != 0) {
      delete n;
      break;
    }
    if (!head) head = n;
    else tail->SetNextMember(n);
    tail = n;
  }
  std::free(path.value);
  if (status == 5) VEXA_MSG("NTXVEXAInternalName::CopyExpandedName() hit end of list.");
  if (status == 1) {
    VEXA_MSG("NTXVEXAInternalName::CopyExpandedName() ran out of memory.");
    while (head) {
      NTXVEXAInternalName* next = head->GetNextMember();
      delete head;
      head = next;
    }
  }
  return head;
}

unsigned NTXVEXAInternalName::ChangeExternalName(const char* text) {
  VEXA_MSG("NTXVEXAInternalName::ChangeExternalName(char *)");
  if (!text) return 10;
  char* t = copyText(text, std::strlen(text));
  if (!t) return 1;
  std::free(d_text);
  d_text = t;
  d_length = static_cast<unsigned>(std::strlen(text) + 1);
  return 0;
}

NTXVEXAInternalName* NTXVEXAInternalName::GetNextMember() const {
  SENTRY("NTXVEXAInternalName::GetNextMember()");
  return d_next;
}

unsigned NTXVEXAInternalName::SetNextMember(NTXVEXAInternalName* next) {
  SENTRY("NTXVEXAInternalName::SetNextMember(NTXVEXAInternalName *)");
  d_next = next;
  return 0;
}

unsigned NTXVEXAInternalName::Display(gss_buffer_t out, gss_OID* type) const {
  SENTRY("NTXVEXAInternalName::Display(gss_buffer_t, gss_OID*)");
  if (!out) return 10;
  char* s = static_cast<char*>(std::calloc(static_cast<std::size_t>(d_length) + 1, 1));
  if (!s) return 1;
  if (d_text) {
    const std::size_t have = std::strlen(d_text);
    std::memcpy(s, d_text, have < d_length ? have : d_length);
  }
  out->length = d_length;
  out->value = s;
  if (type) *type = d_nameType;
  return 0;
}

bool NTXVEXAInternalName::operator==(const NTXVEXAInternalName& other) const {
  VEXA_MSG("NTXVEXAInternalName::operator==");
  if (d_length != other.d_length || d_nameType != other.d_nameType || d_mech != other.d_mech) return false;
  const char* a = d_text ? d_text : "";
  const char* b = other.d_text ? other.d_text : "";
  return std::strncmp(a, b, d_length) == 0;
}

NTXVEXAInternalName& NTXVEXAInternalName::operator=(const NTXVEXAInternalName& other) {
  VEXA_MSG("NTXVEXAInternalName::Operator=");
  if (this == &other) return *this;
  // A failed copy of the text leaves the name without text (length 0).
  char* t = other.d_text ? copyText(other.d_text, std::strlen(other.d_text)) : nullptr;
  std::free(d_text);
  d_text = t;
  d_length = other.d_text && !t ? 0 : other.d_length;
  d_nameType = other.d_nameType;
  d_mech = other.d_mech;
  expanded = other.expanded;
  ntx_atomic_swap(&other.d_handle->count, 1);
  releaseHandle();
  d_handle = other.d_handle;
  return *this;
}

void NTXVEXAInternalName::SetKeyRecord(VEXAKeyRecord* record) {
  if (d_handle->record && d_handle->record != record) delete d_handle->record;
  d_handle->record = record;
}

VEXAKeyRecord* NTXVEXAInternalName::GetKeyRecord() const { return d_handle->record; }

NTXVEXAInternalNameSet::NTXVEXAInternalNameSet() : d_head(nullptr), d_lock(new NTXMutex) {
  SENTRY("NTXVEXAInternalNameSet::NTXVEXAInternalNameSet()");
}

NTXVEXAInternalNameSet::NTXVEXAInternalNameSet(NTXVEXAInternalName* firstMember)
    : d_head(firstMember), d_lock(new NTXMutex) {
  SENTRY("NTXVEXAInternalNameSet::NTXVEXAInternalNameSet(NTXVEXAInternalName *firstMember)");
}

NTXVEXAInternalNameSet::~NTXVEXAInternalNameSet() {
  SENTRY("NTXVEXAInternalNameSet::~NTXVEXAInternalNameSet()");
  delete d_lock;
}

unsigned NTXVEXAInternalNameSet::AddMember(const NTXVEXAInternalName* name, int& index) {
  SENTRY("OM_uint32  NTXVEXAInternalNameSet::AddMember(NTXVEXAInternalName * newMember, int  &index)");
  NTXMutexLocker locker(d_lock);
  if (!name) return 6;
  index = 0;
  NTXVEXAInternalName* copy = new (std::nothrow) NTXVEXAInternalName;
  if (!copy) return 0;
  try {
    *copy = *name;
  } catch (const std::bad_alloc&) {
    delete copy;
    return 0;
  }
  if (!d_head) {
    d_head = copy;
    index = 1;
    return 0;
  }
  NTXVEXAInternalName* last = d_head;
  index = 1;
  while (last->GetNextMember()) {
    last = last->GetNextMember();
    ++index;
  }
  last->SetNextMember(copy);
  ++index;
  return 0;
}

unsigned NTXVEXAInternalNameSet::RemoveMember(const NTXVEXAInternalName* name) {
  SENTRY("OM_uint32 NTXVEXAInternalNameSet::RemoveMember(NTXVEXAInternalName * memberToRemove)");
  NTXMutexLocker locker(d_lock);
  if (!name || !d_head) return 6;
  if (*d_head == *name) {
    NTXVEXAInternalName* gone = d_head;
    d_head = gone->GetNextMember();
    gone->SetNextMember(nullptr);
    delete gone;
    return 0;
  }
  NTXVEXAInternalName* prev = d_head;
  for (NTXVEXAInternalName* m = d_head->GetNextMember(); m; prev = m, m = m->GetNextMember()) {
    if (*m == *name) {
      prev->SetNextMember(m->GetNextMember());
      m->SetNextMember(nullptr);
      delete m;
      return 0;
    }
  }
  return 6;
}

unsigned NTXVEXAInternalNameSet::RemoveAllMembers() {
  SENTRY("OM_uint32 NTXVEXAInternalNameSet::RemoveAllMembers(void)");
  NTXMutexLocker locker(d_lock);
  while (d_head) {
    NTXVEXAInternalName* next = d_head->GetNextMember();
    delete d_head;
    d_head = next;
  }
  return 0;
}

unsigned NTXVEXAInternalNameSet::GetCount() {
  SENTRY("OM_uint32 NTXVEXAInternalNameSet::GetCount(void)");
  NTXMutexLocker locker(d_lock);
  unsigned n = 0;
  for (NTXVEXAInternalName* m = d_head; m; m = m->GetNextMember()) ++n;
  return n;
}

NTXVEXAInternalName* NTXVEXAInternalNameSet::GetMember(NTXVEXAInternalName* previous) {
  SENTRY("NTXVEXAInternalName * NTXVEXAInternalNameSet::GetMember(NTXVEXAInternalName *prevName)");
  NTXMutexLocker locker(d_lock);
  return previous ? previous->GetNextMember() : d_head;
}

unsigned NTXVEXAInternalNameSet::CopyExpandedNameSet(NTXVEXAInternalNameSet* target) {
  SENTRY("OM_uint32 NTXVEXAInternalNameSet::CopyExpandedNameSet(NTXVEXAInternalNameSet * newNameSet)");
  if (!target) return 6;  // the copies would be added to a null set
  NTXMutexLocker locker(d_lock);
  for (NTXVEXAInternalName* m = d_head; m; m = m->GetNextMember()) {
    NTXVEXAInternalName* chain = m->CopyExpandedName();
    if (!chain) return 1;
    while (chain) {
      NTXVEXAInternalName* next = chain->GetNextMember();
      int index = 0;
      target->AddMember(chain, index);
      delete chain;
      chain = next;
    }
  }
  return 0;
}
