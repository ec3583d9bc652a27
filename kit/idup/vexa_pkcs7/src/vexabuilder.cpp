// The PKCS#7 builder's dispatch, data layer, content types and quality of protection.
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"

#include <cstring>
#include <memory>
#include <new>

#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

// Declares a local named sentry that lives to the end of the scope, so a scope can hold it once.
// The text must be a string literal, as it is joined to the class prefix at compile time.
#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, "NTXVEXAPKCS7Builder::" text)

// Replaces whatever out held and reports failure by throwing, so callers have no status to check
// but must keep what they own covered against an exception.
void vexaEncode(const NTXASNObject& object, NTXASNBuffer& out) {
  out.clear();
  const int rc = object.write(out);
  if (rc != 0) throw NTXException(NTX_SRC, __LINE__, rc, "encoding failed");
}

// The counterpart of vexaEncode reports by status: a kit exception is traced and turned into a
// code. Other exception types pass through.
int vexaDecode(const unsigned char* bytes, unsigned length, NTXASNObject& object) {
  NTXASNCBuffer c(bytes, length);
  int rc = 0;
  try {
    rc = object.read(c);
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    // An exception carrying error 0 must not look like success, hence the -1.
    rc = e.getError() ? e.getError() : -1;
  }
  // Bytes left over after a complete object make the input invalid.
  if (rc == 0 && !c.empty()) rc = -1;
  return rc;
}

// The index must lie inside the table, as the results of the steps are not checked here.
void vexaOidOf(int index, NTXASNObjectID& out) {
  NTXVEXAInternalOID o;
  o.SetFromGssOID(VEXAGetOID(index));
  o.CopyToASNObjectID(out);
}

// Sets the identifier only; the parameters keep their state until setNullParameters or a caller
// changes them.
void NTXVEXAPKCS7Builder::setAlgorithm(NTXASNAlgorithmID& algorithm, int tableIndex) {
  vexaOidOf(tableIndex, algorithm.algorithm);
}

// Compares by value, so type need not be a table entry. A null argument or an undecodable type
// counts as not equal.
bool NTXVEXAPKCS7Builder::isContentTypeEqual(const NTXVEXAContentInfo* contentInfo, gss_OID type) {
  SENTRY("isContentTypeEqual");
  if (!contentInfo || !type) return false;
  NTXVEXAInternalOID t;
  if (t.SetFromGssOID(type) != 0) return false;
  return t.IsEqual(contentInfo->contentType);
}

// Relies on the content types lying next to each other in the table, indexes 8 to 13. This accepts
// more than parseInternal can unwrap, which handles data, signed and enveloped data.
bool NTXVEXAPKCS7Builder::isValidContentType(gss_OID type) {
  SENTRY("isValidContentType");
  for (int i = VEXA_OID_DATA; i <= VEXA_OID_ENCRYPTED_DATA; ++i)
    if (VEXAIsOIDEqual(type, VEXAGetOID(i))) return true;
  return false;
}

// Returns a small number of its own, not a code from the quality-of-protection table:
// VEXA_OID_AES128_CBC gives 5 here but 0x700 in VEXAGetQOPFromOID. 0 means no match.
int NTXVEXAPKCS7Builder::determineQualityOfProtection(const NTXASNAlgorithmID& algorithm) {
  SENTRY("determineQualityOfProtection");
  NTXVEXAInternalOID o;
  o.SetFromASNObjectID(algorithm.algorithm);
  static const struct {
    int entry, code;
  } rows[] = {{VEXA_OID_RC2_CBC, 1},      {VEXA_OID_RC4, 2},         {VEXA_OID_DES_CBC, 3},
              {VEXA_OID_DES_EDE3_CBC, 4}, {VEXA_OID_AES128_CBC, 5}, {VEXA_OID_AES256_CBC, 6}};
  for (const auto& r : rows)
    if (o.IsEqual(VEXAGetOID(r.entry))) return r.code;
  return 0;
}

// Goes from code to algorithm and sets only the identifier, not the parameters. With an unknown
// code neither output is touched. keySize may be null and is in bits.
unsigned NTXVEXAPKCS7Builder::determineQOPAndKeySize(int qop, NTXASNAlgorithmID& algorithm, int* keySize) {
  SENTRY("determineQOPAndKeySize");
  gss_OID oid = nullptr;
  int bits = 0;
  if (VEXAGetOIDFromQOP(qop, oid, bits) != 0) return VEXA_ERR_QOP;
  NTXVEXAInternalOID o;
  o.SetFromGssOID(oid);
  o.CopyToASNObjectID(algorithm.algorithm);
  if (keySize) *keySize = bits;
  return 0;
}

// Uses another numbering, separate from the encryption one: VEXA_OID_SHA256 gives 4. 0 means a
// digest outside this list, which includes VEXA_OID_SHA224 although the identifier table has it.
int NTXVEXAPKCS7Builder::determineQualityOfSigning(const NTXASNAlgorithmID& digestAlgorithm) {
  SENTRY("determineQualityOfSigning");
  NTXVEXAInternalOID o;
  o.SetFromASNObjectID(digestAlgorithm.algorithm);
  static const struct {
    int entry, code;
  } rows[] = {{VEXA_OID_SHA1, 3}, {VEXA_OID_SHA256, 4}, {VEXA_OID_SHA384, 5},
              {VEXA_OID_SHA512, 6}, {VEXA_OID_MD5, 1},  {VEXA_OID_MD2, 2}};
  for (const auto& r : rows)
    if (o.IsEqual(VEXAGetOID(r.entry))) return r.code;
  return 0;
}

// True for the plain RSA encryption identifier alone; identifiers that combine a digest with RSA
// do not match.
bool NTXVEXAPKCS7Builder::determineDigestEncryptionAlgorithm(const NTXASNAlgorithmID& algorithm) {
  SENTRY("determineDigestEncryptionAlgorithm");
  NTXVEXAInternalOID o;
  o.SetFromASNObjectID(algorithm.algorithm);
  return o.IsEqual(VEXAGetOID(VEXA_OID_RSA_ENCRYPTION));
}

// Rebuilds the algorithm with explicit NULL parameters. Each part is passed on as encoded bytes
// through scratch, which vexaEncode clears on every use, so every read must come before the next
// encode.
void NTXVEXAPKCS7Builder::setNullParameters(NTXASNAlgorithmID& algorithm) {
  NTXASNBuffer scratch(NTXASN_ORDINARY);
  NTXASNAlgorithmID local(NTXASN_ORDINARY);
  vexaEncode(algorithm.algorithm, scratch);
  vexaReadInto(scratch, local.algorithm);
  NTXASNNull null(NTXASN_ORDINARY);
  vexaEncode(null, scratch);
  vexaReadInto(scratch, local.parameters);
  // Has to precede the encoding of local, as that encoding is what carries the parameters over to
  // algorithm.
  local.parameters.set_optional(false);
  vexaEncode(local, scratch);
  vexaReadInto(scratch, algorithm);
  vexaEncode(algorithm, scratch);
}

// Makes the innermost layer that buildVariant then wraps. The select call picks the data
// alternative before its value is set.
unsigned NTXVEXAPKCS7Builder::buildData(const NTXASNBuffer& bytes, NTXVEXAContentInfo& contentInfo) {
  SENTRY("buildData");
  vexaOidOf(VEXA_OID_DATA, contentInfo.contentType);
  contentInfo.content.inner.select(0);
  contentInfo.content.inner.data.set_value(bytes.get_storage(), bytes.get_length());
  return 0;
}

// Returns 0 even when there is no content, so the status does not tell a caller whether data was
// replaced.
unsigned NTXVEXAPKCS7Builder::parseData(const NTXVEXAContentInfo& contentInfo, NTXBuffer& data) {
  SENTRY("parseData");
  unsigned char* p = nullptr;
  unsigned n = 0;
  // Without content or value the data stays as it was.
  if (!contentInfo.content.is_present() || contentInfo.content.inner.data.get_value(p, n) != 0) return 0;
  // A value that is present but empty does empty the data, unlike a missing one.
  if (n == 0) data.clear();
  else data.assign(n, p);
  return 0;
}

// Stores the pointer only; an interface set before is not deleted here.
void NTXVEXAPKCS7Builder::setPKIInterface(NTXVEXAGSSEnvPKI* pki) {
  SENTRY("setPKIInterface");
  pkiInterface = pki;
}

// Joins the buffers in list order into a new buffer that the caller deletes. An empty list gives
// an empty buffer, not null. The list must not hold null entries.
unsigned NTXVEXAPKCS7Builder::convertBufferListToSingleBuffer(const BufferList& list, NTXASNBuffer** joined) {
  SENTRY("convertBufferListToSingleBuffer");
  NTXASNBuffer* b = new (std::nothrow) NTXASNBuffer(NTXASN_ORDINARY);
  if (!b) {
    *joined = nullptr;
    return VEXA_ERR_NOMEM;
  }
  b->clear();
  for (NTXASNBuffer* e : list) b->append(e->get_storage(), e->get_length());
  *joined = b;
  return 0;
}

// The list owns its elements, so they are deleted before it. The caller's pointer becomes null,
// which makes a second call do nothing.
void NTXVEXAPKCS7Builder::releaseAlgorithmList(AlgorithmList** list) {
  if (!list || !*list) return;
  while (!(*list)->empty()) {
    delete (*list)->front();
    (*list)->pop_front();
  }
  delete *list;
  *list = nullptr;
}

// Empties the set before deleting it. GetMember is asked from the start each round, because the
// member it gave last has just been removed.
void NTXVEXAPKCS7Builder::releaseNameSet(NTXVEXAInternalNameSet** set) {
  if (!set || !*set) return;
  while (NTXVEXAInternalName* m = (*set)->GetMember(nullptr)) (*set)->RemoveMember(m);
  delete *set;
  *set = nullptr;
}

// Variants: 1 sign only, 2 encrypt only, 3 sign then encrypt, 6 encrypt then sign.
unsigned NTXVEXAPKCS7Builder::buildVariant(int variant, int qop, const NTXASNAlgorithmID* digestAlgorithm,
                                           NTXVEXAInternalNameSet* recipients, const BufferList& input,
                                           bool detached, NTXASNBuffer** out) {
  // An empty list would have its first buffer read out of an empty deque.
  if (input.empty() || !input.front()) return 10;
  // Only the first buffer is used. Content spread over several has to be joined beforehand, as
  // convertBufferListToSingleBuffer does.
  const NTXASNBuffer& bytes = *input.front();
  // Holds the outermost layer built so far. Each wrap builds a new layer around it and replaces it
  // only on success.
  std::unique_ptr<NTXVEXAContentInfo> layer(new NTXVEXAContentInfo);
  unsigned rc = buildData(bytes, *layer);
  if (rc) return rc;
  // Dereferences digestAlgorithm, so every variant that signs needs one; variant 2 never comes
  // here and may pass null.
  auto wrapSigned = [&](const NTXASNBuffer* external, bool det) -> unsigned {
    std::unique_ptr<NTXVEXAContentInfo> next(new NTXVEXAContentInfo);
    unsigned r = buildSignedData(*digestAlgorithm, *layer, external, det, *next);
    if (r == 0) layer = std::move(next);
    return r;
  };
  auto wrapEnveloped = [&]() -> unsigned {
    std::unique_ptr<NTXVEXAContentInfo> next(new NTXVEXAContentInfo);
    unsigned r = buildEnvelopedData(qop, recipients, *layer, *next);
    if (r == 0) layer = std::move(next);
    return r;
  };
  switch (variant) {
    case 1: rc = wrapSigned(&bytes, detached); break;
    case 2: rc = wrapEnveloped(); break;
    // The signature ends up inside the envelope and is never detached here, whatever the argument
    // says.
    case 3:
      rc = wrapSigned(&bytes, false);
      if (rc == 0) rc = wrapEnveloped();
      break;
    // The signature covers the enveloped layer and not the caller's bytes, so no external content
    // is passed.
    case 6:
      rc = wrapEnveloped();
      if (rc == 0) rc = wrapSigned(nullptr, false);
      break;
    default: rc = 10;
  }
  if (rc) return rc;
  NTXASNBuffer* result = new (std::nothrow) NTXASNBuffer(NTXASN_ORDINARY);
  if (!result) return VEXA_ERR_NOMEM;
  // The encoder throws on failure, and result is a raw pointer that nothing else would delete.
  try {
    vexaEncode(*layer, *result);
  } catch (...) {
    delete result;
    throw;
  }
  *out = result;
  return 0;
}

// The detached flag picks the output: signature when set, otherwise message. The other one, if
// given, stays null. The quality of protection and the recipients are not used by variant 1.
unsigned NTXVEXAPKCS7Builder::buildSignOnly(const NTXASNAlgorithmID& digestAlgorithm, const BufferList& input,
                                            bool detached, NTXASNBuffer** message, NTXASNBuffer** signature) {
  SENTRY("buildSignOnly");
  if (message) *message = nullptr;
  if (signature) *signature = nullptr;
  NTXASNBuffer** out = detached ? signature : message;
  // The result would be written through a null pointer.
  if (!out) return 10;
  return buildVariant(1, 0, &digestAlgorithm, nullptr, input, detached, out);
}

// Passes no digest algorithm, which holds only because variant 2 does not sign.
unsigned NTXVEXAPKCS7Builder::buildEncryptOnly(int qop, NTXVEXAInternalNameSet* recipients, const BufferList& input,
                                               NTXASNBuffer** message) {
  SENTRY("buildEncryptOnly");
  if (!message) return 10;  // the result would be written through a null pointer
  *message = nullptr;
  return buildVariant(2, qop, nullptr, recipients, input, false, message);
}

// The outermost layer is the enveloped one, so parse meets encryption first and reports kind 3,
// the same number as the variant.
unsigned NTXVEXAPKCS7Builder::buildSignThenEncrypt(int qop, const NTXASNAlgorithmID& digestAlgorithm,
                                                   NTXVEXAInternalNameSet* recipients, const BufferList& input,
                                                   NTXASNBuffer** message) {
  SENTRY("buildSignThenEncrypt");
  if (!message) return 10;  // the result would be written through a null pointer
  *message = nullptr;
  return buildVariant(3, qop, &digestAlgorithm, recipients, input, false, message);
}

// The outermost layer is the signed one; parse reports this order as kind 6, again the variant's
// number.
unsigned NTXVEXAPKCS7Builder::buildEncryptThenSign(int qop, const NTXASNAlgorithmID& digestAlgorithm,
                                                   NTXVEXAInternalNameSet* recipients, const BufferList& input,
                                                   NTXASNBuffer** message) {
  SENTRY("buildEncryptThenSign");
  if (!message) return 10;  // the result would be written through a null pointer
  *message = nullptr;
  return buildVariant(6, qop, &digestAlgorithm, recipients, input, false, message);
}

namespace {
// Copies by encoding and decoding again. Null stands for no memory as well as for a failed decode,
// and callers report both as VEXA_ERR_NOMEM; a failed encode throws.
NTXASNAlgorithmID* copyAlgorithm(const NTXASNAlgorithmID& a) {
  NTXASNBuffer b(NTXASN_ORDINARY);
  vexaEncode(a, b);
  NTXASNAlgorithmID* c = new (std::nothrow) NTXASNAlgorithmID(NTXASN_ORDINARY);
  if (c && vexaDecode(b.get_storage(), b.get_length(), *c) != 0) {
    delete c;
    return nullptr;
  }
  return c;
}
}  // namespace

// With a detached signature, that buffer holds the signed message and the first input buffer its
// content; data is then left alone, as the caller already has it. Otherwise the first input buffer
// holds the whole message and parseInternal unwraps it down to the data. The output pointers,
// apart from detachedSignature, must not be null.
unsigned NTXVEXAPKCS7Builder::parse(const BufferList& input, NTXASNBuffer* detachedSignature, ProtectionKind** kind,
                                    NTXASNAlgorithmID** encryptionAlgorithm, NTXASNAlgorithmID** digestAlgorithm,
                                    NTXBuffer& data, NTXVEXAInternalNameSet** signerNames, struct tm* signingTime) {
  SENTRY("parse");
  *kind = nullptr;
  *encryptionAlgorithm = nullptr;
  *digestAlgorithm = nullptr;
  *signerNames = nullptr;
  std::memset(signingTime, 0, sizeof(struct tm));
  // An empty list would have its first buffer read out of an empty deque.
  if (input.empty() || !input.front()) return 10;
  std::unique_ptr<NTXVEXAContentInfo> top(new NTXVEXAContentInfo);
  unsigned rc = 0;
  // Releases the kind and both algorithms so that a failed call hands out none of them, then
  // passes the status through. It leaves signerNames as the parsing set it.
  auto fail = [&](unsigned r) {
    delete *kind;
    *kind = nullptr;
    delete *encryptionAlgorithm;
    *encryptionAlgorithm = nullptr;
    delete *digestAlgorithm;
    *digestAlgorithm = nullptr;
    return r;
  };
  if (detachedSignature) {
    if (vexaDecode(detachedSignature->get_storage(), detachedSignature->get_length(), *top) != 0)
      return VEXA_ERR_NOT_CONTENT_INFO;
    AlgorithmList* list = nullptr;
    // The callee wants the address of a pointer, while top keeps the ownership.
    NTXVEXAContentInfo* msg = top.get();
    NTXVEXAContentInfo* innerRaw = nullptr;
    rc = parseSignedData(&list, signerNames, &msg, input.front(), &innerRaw, signingTime);
    delete innerRaw;
    if (rc) return fail(rc);
    *kind = new (std::nothrow) ProtectionKind(7);
    *digestAlgorithm = copyAlgorithm(*list->front());
    // The copy of the first digest algorithm is made before this, since releasing the list deletes
    // its elements.
    releaseAlgorithmList(&list);
    if (!*kind || !*digestAlgorithm) return fail(VEXA_ERR_NOMEM);
    return 0;
  }
  const NTXASNBuffer& bytes = *input.front();
  if (vexaDecode(bytes.get_storage(), bytes.get_length(), *top) != 0) return VEXA_ERR_NOT_CONTENT_INFO;
  // Ownership moves to parseInternal, which takes the layer over at once; keeping it in top would
  // delete it twice.
  NTXVEXAContentInfo* layer = top.release();
  NTXVEXAContentInfo* dataRaw = nullptr;
  try {
    rc = parseInternal(&layer, nullptr, kind, encryptionAlgorithm, digestAlgorithm, &dataRaw, signerNames,
                       signingTime);
  } catch (...) {
    // Called for its cleanup alone; the returned status is dropped and the exception goes on.
    fail(0);
    throw;
  }
  std::unique_ptr<NTXVEXAContentInfo> dataLayer(dataRaw);
  if (rc == 0 && dataLayer) parseData(*dataLayer, data);
  return rc ? fail(rc) : 0;
}

// Unwraps one layer per round, from the outside in, until it reaches data. The kind is built up on
// the way: a signed layer around an enveloped one gives 1 and then 6, the reverse order 2 and then
// 3. The layer passed in is consumed, also on failure.
unsigned NTXVEXAPKCS7Builder::parseInternal(NTXVEXAContentInfo** layerPtr, NTXASNBuffer* detachedContent,
                                            ProtectionKind** kind, NTXASNAlgorithmID** encryptionAlgorithm,
                                            NTXASNAlgorithmID** digestAlgorithm, NTXVEXAContentInfo** dataLayer,
                                            NTXVEXAInternalNameSet** signerNames, struct tm* signingTime,
                                            int depth) {
  SENTRY("parseInternal");
  // Every object made on the way is owned here, also when a kit exception passes.
  std::unique_ptr<NTXVEXAContentInfo> layer(*layerPtr);
  *layerPtr = nullptr;
  for (;;) {
    // The only successful exit. The caller receives the data layer and owns it; a layer already in
    // the output is deleted, so the pointer must be null or valid on entry.
    if (isContentTypeEqual(layer.get(), VEXAGetOID(VEXA_OID_DATA))) {
      delete *dataLayer;
      *dataLayer = layer.release();
      return 0;
    }
    // Bounds the work on deeply nested input. The test comes after the data check, so it limits
    // further unwrapping and never refuses a data layer already reached.
    if (depth > VEXA_MAX_LAYERS) return VEXA_ERR_TOO_DEEP;
    ++depth;
    NTXVEXAContentInfo* innerRaw = nullptr;
    std::unique_ptr<NTXVEXAContentInfo> inner;
    unsigned rc;
    if (isContentTypeEqual(layer.get(), VEXAGetOID(VEXA_OID_SIGNED_DATA))) {
      AlgorithmList* list = nullptr;
      NTXVEXAContentInfo* message = layer.get();
      // The call clears the output on entry: a set of an outer signed layer would be lost.
      releaseNameSet(signerNames);
      rc = parseSignedData(&list, signerNames, &message, detachedContent, &innerRaw, signingTime);
      inner.reset(innerRaw);
      // The outer layer is no longer needed once the inner one has its own owner.
      layer.reset();
      if (rc) return rc;
      if (!*kind) {
        if (!(*kind = new (std::nothrow) ProtectionKind(1))) return VEXA_ERR_NOMEM;
      } else if ((*kind)->get() == 2) {
        (*kind)->set(3);
      }
      // Keeps the digest algorithm of the outermost signed layer, whereas the signer names and the
      // encryption algorithm come from the innermost layer of their type.
      if (!*digestAlgorithm) *digestAlgorithm = copyAlgorithm(*list->front());
      releaseAlgorithmList(&list);
      if (!*digestAlgorithm) return VEXA_ERR_NOMEM;
    } else if (isContentTypeEqual(layer.get(), VEXAGetOID(VEXA_OID_ENVELOPED_DATA))) {
      // Ownership is given up because the callee may change the pointer; whatever it leaves there
      // is deleted after the call.
      NTXVEXAContentInfo* envelope = layer.release();
      // The call clears the output on entry: an outer enveloped layer's algorithm would be lost.
      delete *encryptionAlgorithm;
      *encryptionAlgorithm = nullptr;
      rc = parseEnvelopedData(nullptr, &envelope, &innerRaw, encryptionAlgorithm);
      inner.reset(innerRaw);
      delete envelope;
      if (rc) return rc;
      if (!*kind) {
        if (!(*kind = new (std::nothrow) ProtectionKind(2))) return VEXA_ERR_NOMEM;
      } else if ((*kind)->get() == 1) {
        (*kind)->set(6);
      }
    } else {
      // Ends here for every other type, including those isValidContentType accepts beyond data,
      // signed and enveloped.
      return VEXA_ERR_NOT_PKCS7_TYPE;
    }
    // A layer can parse well and still carry no content, and then there is nothing left to unwrap.
    if (!inner) return VEXA_ERR_NOT_PKCS7_TYPE;
    layer = std::move(inner);
    // Separate content can belong to the outermost layer only, so inner layers must not see it.
    detachedContent = nullptr;
  }
}
