// NTXASNUtility and the engine's allocation entry points.
#include "kit/core/asn1/pkcs/ntxasnutility.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"

namespace {

// The process's file-creation mask, left as it is: read from the process status, or else
// set and put back under a lock.
mode_t creationMask() {
  // Reading the status file does not touch the mask, so it is tried first. The "e" flag keeps the
  // descriptor from leaking into a program started meanwhile.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    // The value is octal: "Umask: 0022" gives 022, which is 18 in decimal. The blank in the format
    // also matches the tab used in the file.
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    // A system without this file or without the Umask line falls through to the second way.
    if (found) return static_cast<mode_t>(mask);
  }
  // umask() reports the mask only by replacing it. Without the lock, a second thread could read
  // the temporary 022 and then put that back as the process's mask.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

const char kSource[] = "ntxasnutility";
const unsigned kAsn = NTXTRACE_COMP_ASN;
const unsigned kCommon = NTXTRACE_COMP_COMMON;
const unsigned kDb = NTXTRACE_COMP_DB;

// Turns a non-zero engine return code into an exception; callers pass their own __LINE__ so that
// it names the failing step and not this helper.
void check(int rc, int line) {
  if (rc != 0) throw NTXASNException(kSource, line, rc, "");
}

// Sensitive when the object or anything inside it is, so that the DER of a plain key
// or a password is wiped with its buffer like the object it came from.
bool holdsSensitive(const NTXASNObject& object, unsigned depth = 0) {
  // The object's own mark is tested before the depth limit, so objects one level past the limit
  // are still looked at, but not their children.
  if (object.get_secure() == NTXASN_SENSITIVE) return true;
  if (depth > NTXASN_MAX_DEPTH) return false;
  if (const NTXASNComposite* c = dynamic_cast<const NTXASNComposite*>(&object)) {
    for (unsigned i = 0; const NTXASNObject* child = c->get_child(i); ++i)
      if (holdsSensitive(*child, depth + 1)) return true;
  } else if (const NTXASNAny* any = dynamic_cast<const NTXASNAny*>(&object)) {
    // A syntax bound to an ANY is not one of its children, so the walk has to follow it
    // separately.
    if (any->get_syntax() && holdsSensitive(*any->get_syntax(), depth + 1)) return true;
  }
  return false;
}

// Copy by DER: the target receives what decoding the source's encoding gives.
void copy(const NTXASNObject& from, NTXASNObject& to) {
  // The two types may differ as long as the encoding fits: attributesFromExtensions copies a SET
  // OF into an ANY this way. A failure on either side throws.
  const NTXBuffer der = NTXASNUtility::getDEREncoding(from);
  NTXASNUtility::setDEREncoding(der.get(), to);
}

// A non-negative DER integer from unsigned big-endian bytes.
void setUnsigned(NTXASNInteger& target, const unsigned char* p, unsigned n) {
  // Drops leading zeros but keeps the last byte: 00 00 05 becomes 05, and 00 00 becomes 00, since
  // an integer needs at least one byte.
  while (n > 1 && p[0] == 0) {
    ++p;
    --n;
  }
  // DER integers are signed, so a set top bit would read as negative: 80 01 is stored as 00 80 01.
  if (n && (p[0] & 0x80)) {
    std::unique_ptr<unsigned char[]> v(new unsigned char[n + 1]);
    v[0] = 0;
    std::memcpy(v.get() + 1, p, n);
    check(target.set_value(v.get(), n + 1), __LINE__);
    return;
  }
  check(target.set_value(p, n), __LINE__);
}

[[noreturn]] void fileFailure(const char* call, int error, int line) {
  throw NTXException(kSource, line, NTX_ERR_INVALID_RETURN_VALUE, call, error);
}

}  // namespace

// Both numbers take the security type of the sequence, unlike the PKCS structures, whose members
// are mostly ordinary.
NTXASNECDSASignature::NTXASNECDSASignature(NTXASNSecurityType security)
    : NTXASNSequence(security), r(security), s(security) {
  register_child(&r);
  register_child(&s);
}
NTXASNECDSASignature::~NTXASNECDSASignature() {}

// This is the value set of an extension-request attribute: a SET whose elements are whole
// extension lists.
NTXASNx509ExtensionReq::NTXASNx509ExtensionReq(NTXASNSecurityType security)
    : NTXASNSetOf<NTXASNx509Extensions>(security) {}

NTXBuffer NTXASNUtility::getDEREncoding(const NTXASNObject& object) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "getDEREncoding");
  // The unique_ptr frees the buffer if the write throws; release() then hands ownership to the
  // returned NTXBuffer.
  std::unique_ptr<NTXASNBuffer> out(
      new NTXASNBuffer(holdsSensitive(object) ? NTXASN_SENSITIVE : NTXASN_ORDINARY));
  check(object.write(*out), __LINE__);
  return NTXBuffer(out.release());
}

void NTXASNUtility::setDEREncoding(const NTXASNCBuffer& bytes, NTXASNObject& target) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "setDEREncoding(const NTXASNCBuffer)");
  // Reading advances a cursor, so a separate one is made and the caller's const buffer stays where
  // it was.
  NTXASNCBuffer cursor(bytes.data(), bytes.length());
  check(target.read(cursor), __LINE__);
}

void NTXASNUtility::writeDEREncodingToFile(const NTXString& path, const NTXASNCBuffer& bytes) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "writeDEREncodingToFile");
  // A new file in the same folder, renamed over the path once it is whole: a failed
  // write leaves the old file as it was, never a truncated one.
  std::string tmp = std::string(path.c_str()) + ".XXXXXX";
  // mkostemp replaces the X characters in place, hence the writable pointer into tmp. The file
  // must be in the target's folder because rename() cannot cross file systems.
  const int fd = mkostemp(&tmp[0], O_CLOEXEC);
  // No file exists yet, so there is nothing to close or unlink and the fail helper is not used.
  if (fd < 0) fileFailure("fopen", errno, __LINE__);
  // Cleans up and throws, so code after a call to it does not run. The error comes in as an
  // argument because close() and unlink() may overwrite errno.
  auto fail = [&](const char* call, int error, int line) {
    const int saved = error;
    ::close(fd);
    ::unlink(tmp.c_str());
    fileFailure(call, saved, line);
  };
  // A file being replaced keeps its permissions; a new one gets 0666 before the
  // file-creation mask, as a binary open would create it.
  struct stat st;
  // If stat() fails or the path is not a regular file, st is not used and the rule for new files
  // applies.
  const bool replaced = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // fchmod() ignores the creation mask, so it is applied by hand: 0666 with mask 022 gives 0644.
  // For a replaced file 07777 strips the type bits, so 0100640 gives 0640.
  if (::fchmod(fd, replaced ? st.st_mode & 07777 : 0666 & ~creationMask()) != 0) fail("fchmod", errno, __LINE__);
  const unsigned char* p = bytes.data();
  unsigned long left = bytes.length();
  // write() may take only part: of 10000 bytes it may take 4096, leaving 5904 for the next round.
  // With no bytes the loop is skipped and an empty file results.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // A signal arriving before anything was written is no failure; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so EIO is reported in its place.
    if (n <= 0) fail("fwrite", n < 0 ? errno : EIO, __LINE__);
    p += n;
    left -= static_cast<unsigned long>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the path naming
  // a file whose contents were not stored.
  if (::fsync(fd) != 0) fail("fsync", errno, __LINE__);
  // The descriptor must not be closed a second time after a failed close(), so this branch only
  // unlinks and does not go through fail.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    fileFailure("fclose", e, __LINE__);
  }
  // rename() swaps the name in one step, so a reader opening the path finds either the old file or
  // the complete new one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    fileFailure("rename", e, __LINE__);
  }
}

void NTXASNUtility::writeDEREncodingToFile(const NTXString& path, const NTXASNObject& object) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "writeDEREncodingToFile");
  const NTXBuffer der = getDEREncoding(object);
  writeDEREncodingToFile(path, der.get());
}

void NTXASNUtility::getIssuerAndSerialNumber(const NTXASNx500Name& issuer, const NTXASNInteger& serial,
                                             NTXASNIssuerAndSerialNumber& out) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "getIssuerAndSerialNumber");
  // Both parts are encoded before out is touched, so an encoding failure leaves it unchanged, and
  // the inputs may even be members of out.
  const NTXBuffer name = getDEREncoding(issuer);
  const NTXBuffer number = getDEREncoding(serial);
  setDEREncoding(name.get(), out.issuer);
  setDEREncoding(number.get(), out.serialNumber);
}

NTXString NTXASNUtility::getAsString(const NTXASNLabelString& label) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "getAsString");
  // Indexes 0 and 1 are the two string alternatives; any other value, such as that of a label with
  // nothing selected, throws.
  switch (label.selected()) {
    case 0:
      return getAsString(label.printable);
    case 1:
      return getAsString(label.visible);
    default:
      throw NTXASNException(kSource, __LINE__, ASN_SELECTION_OUT_OF_RANGE, "");
  }
}

NTXString NTXASNUtility::getAsString(const NTXASNPrintableString& text) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "getAsString");
  NTXASNBuffer out(NTXASN_ORDINARY);
  check(text.get_value_printable(out), __LINE__);
  // The string is built from a bare char pointer, so the bytes need a terminator: "AB" becomes 41
  // 42 00, and empty text becomes a single 00.
  check(out.append(static_cast<unsigned char>(0)), __LINE__);
  return NTXString(reinterpret_cast<const char*>(out.get_storage()));
}

NTXString NTXASNUtility::getAsString(const NTXASNVisibleString& text) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "getAsString");
  NTXASNBuffer out(NTXASN_ORDINARY);
  check(text.get_value_visible(out), __LINE__);
  // Terminated for the same reason as the printable form above.
  check(out.append(static_cast<unsigned char>(0)), __LINE__);
  return NTXString(reinterpret_cast<const char*>(out.get_storage()));
}

NTXString NTXASNUtility::getRFC2253String(const NTXASNx500Name& name, bool mostSignificantFirst,
                                          const NTXASNStrRepType& representation) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "getRFC2253String");
  return name.getRFC2253String(mostSignificantFirst, representation);
}

NTXASNx500Name& NTXASNUtility::setRFC2253CName(NTXASNx500Name& name, const NTXString& text,
                                               bool mostSignificantFirst) {
  const NTXASNCBuffer bytes(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<unsigned>(text.length()));
  return setRFC2253Name(name, bytes, NTXASN_STRREP_C, mostSignificantFirst);
}

NTXASNx500Name& NTXASNUtility::setRFC2253Name(NTXASNx500Name& name, const NTXASNCBuffer& bytes,
                                              const NTXASNStrRepType& representation, bool mostSignificantFirst) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "setRFC2253Name");
  // The separators must be set before the text, since they decide how it is split: "CN=A+OU=B,O=C"
  // is two RDNs, the first with two attributes. They stay set on the name after the call.
  check(name.set_rdn_bigendian(mostSignificantFirst), __LINE__);
  check(name.set_leading_rdn_separator(false), __LINE__);
  check(name.set_rdn_separator(','), __LINE__);
  check(name.set_ava_separator('+'), __LINE__);
  switch (static_cast<int>(representation)) {
    case NTXASN_STRREP_C: {
      // The text ends at its first zero byte or with the buffer.
      const unsigned char* p = bytes.data();
      const unsigned char* zero = static_cast<const unsigned char*>(std::memchr(p, 0, bytes.length()));
      // The copy supplies the terminator that c_str() promises: four bytes "CN=A" with no zero
      // behind them give a text of length 4, without reading past the buffer.
      const std::string text(reinterpret_cast<const char*>(p), zero ? static_cast<size_t>(zero - p) : bytes.length());
      check(name.set_value_C(text.c_str(), '?'), __LINE__);
      break;
    }
    case NTXASN_STRREP_IA5:
      check(name.set_value_IA5(bytes), __LINE__);
      break;
    case NTXASN_STRREP_BMP:
      check(name.set_value_BMP(bytes), __LINE__);
      break;
    case NTXASN_STRREP_UNIV:
      check(name.set_value_Univ(bytes), __LINE__);
      break;
    case NTXASN_STRREP_UTF8:
      check(name.set_value_UTF8(bytes), __LINE__);
      break;
    default:
      // By now the order and separators have already been changed on the name, though its value
      // has not.
      throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "");
  }
  return name;
}

void NTXASNUtility::setASNInteger(NTXASNInteger& target, const NTXBuffer& bytes) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "setASNInteger");
  // The bytes are taken as a signed DER value. No zero is put in front as setUnsigned does, so a
  // caller passes 00 80 for 128.
  check(target.set_value(bytes.getValue(), bytes.getLength()), __LINE__);
}

void NTXASNUtility::setASNBitString(NTXASNBitString& target, const NTXBuffer& bytes) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "setASNBitString");
  // The length is given in bits: 32 bytes make 256, so the string has no unused bits.
  check(target.set_value(bytes.getValue(), bytes.getLength() * 8), __LINE__);
}

void NTXASNUtility::setASNOctetString(NTXASNOctetString& target, const NTXBuffer& bytes) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "setASNOctetString");
  check(target.set_value(bytes.getValue(), bytes.getLength()), __LINE__);
}

void NTXASNUtility::setASNECDSASignature(NTXASNECDSASignature& target, const NTXBuffer& raw) {
  NTXDiagSentry sentry(kSource, __LINE__, kAsn, "setASNECDSASignature");
  // The raw form is r followed by s at equal width: 64 bytes give 32 each. An input of 0 or 1 byte
  // gives half 0 and is refused.
  const unsigned half = raw.getLength() / 2;
  if (half == 0) check(ASN_INVALID_VALUE, __LINE__);
  // The halves are fixed-width unsigned numbers, so setUnsigned trims their padding and keeps a
  // high first byte positive.
  setUnsigned(target.r, raw.getValue(), half);
  setUnsigned(target.s, raw.getValue() + half, half);
}

void NTXASNUtility::convertOctetString2BitString(const NTXASNOctetString& from, NTXASNBitString& to) {
  NTXDiagSentry sentry(kSource, __LINE__, kCommon, "convertOctetString2BitString");
  unsigned char* p = nullptr;
  unsigned n = 0;
  check(from.get_value(p, n), __LINE__);
  check(to.set_value(p, n * 8), __LINE__);
}

void NTXASNUtility::convertBitString2OctetString(const NTXASNBitString& from, NTXASNOctetString& to) {
  NTXDiagSentry sentry(kSource, __LINE__, kCommon, "convertBitString2OctetString");
  unsigned char* p = nullptr;
  unsigned bits = 0;
  check(from.get_value(p, bits), __LINE__);
  // Rounds up to whole bytes: 9 bits take 2, 8 bits take 1 and 0 bits take none.
  check(to.set_value(p, (bits + 7) / 8), __LINE__);
}

void NTXASNUtility::attributesFromExtensions(const NTXASNx509Extensions& extensions, NTXASNAttributes& attributes) {
  NTXDiagSentry sentry(kSource, __LINE__, kDb, "attributesFromExtensions");
  // Cleared before the early return, so empty extensions give an empty attribute list and no
  // request attribute with nothing in it.
  attributes.emptyi();
  if (extensions.get_child_count() == 0) return;
  NTXASNAttribute* attribute = attributes.add_child();
  if (!attribute) throw NTXASNException(kSource, __LINE__, NTX_ERR_BAD_ALLOC, "");
  check(attribute->type.set_value(NTXASNOID::VALUE_PKCS9extensionReq, 7), __LINE__);
  // Wraps the list in a SET of one element, because the attribute's values member holds the
  // complete SET encoding.
  NTXASNx509ExtensionReq request;
  NTXASNx509Extensions* value = request.add_child();
  if (!value) throw NTXASNException(kSource, __LINE__, NTX_ERR_BAD_ALLOC, "");
  copy(extensions, *value);
  copy(request, attribute->values);
}

void NTXASNUtility::extensionsFromAttributes(const NTXASNAttributes& attributes, NTXASNx509Extensions& extensions) {
  NTXDiagSentry sentry(kSource, __LINE__, kDb, "extensionsFromAttributes");
  // Earlier contents are dropped; the result then gathers the extensions of each matching
  // attribute in order, and duplicates are kept.
  extensions.emptyi();
  for (unsigned i = 0; i < static_cast<unsigned>(attributes.get_child_count()); ++i) {
    const NTXASNAttribute& attribute = *attributes.get_element(i);
    if (!attribute.type.is_equal(NTXASNOID::VALUE_PKCS9extensionReq, 7)) {
      ntxdiag_message(kDb, kSource, __LINE__, "attribute OID not PKCS9extensionReq - ignored");
      continue;
    }
    // Decodes the ANY into a fresh object for each attribute, so nothing carries over from the
    // previous one.
    NTXASNx509ExtensionReq request;
    copy(attribute.values, request);
    for (unsigned v = 0; v < static_cast<unsigned>(request.get_child_count()); ++v) {
      const NTXASNx509Extensions& list = *request.get_element(v);
      for (unsigned e = 0; e < static_cast<unsigned>(list.get_child_count()); ++e) {
        NTXASNx509Extension* added = extensions.add_child();
        if (!added) throw NTXASNException(kSource, __LINE__, NTX_ERR_BAD_ALLOC, "");
        // The copy goes through DER because request, which owns the source element, is destroyed
        // at the end of this round.
        copy(*list.get_element(e), *added);
      }
    }
  }
}

void NTXASNUtility::mergeExtensions(const NTXASNx509Extensions& from, NTXASNx509Extensions& into) {
  NTXDiagSentry sentry(kSource, __LINE__, kDb, "mergeExtensions");
  for (unsigned f = 0; f < static_cast<unsigned>(from.get_child_count()); ++f) {
    const NTXASNx509Extension& extension = *from.get_element(f);
    // Encoded once here, as it is compared with each candidate in the inner loop.
    const NTXBuffer value = getDEREncoding(extension.extnValue);
    NTXASNx509Extension* target = nullptr;
    for (unsigned i = 0; !target && i < static_cast<unsigned>(into.get_child_count()); ++i) {
      NTXASNx509Extension* candidate = into.get_element(i);
      // A match needs the same identifier and the same value. If into holds A=1 and from holds A=1
      // and A=2, A=1 is overwritten and A=2 is added.
      if (NTXASNObjectID::compare(candidate->extnID, extension.extnID) == 0 &&
          getDEREncoding(candidate->extnValue).compare(value) == 0)
        target = candidate;
    }
    if (!target) {
      target = into.add_child();
      if (!target) throw NTXASNException(kSource, __LINE__, NTX_ERR_BAD_ALLOC, "");
    }
    // A matched entry is overwritten as well, so its critical flag follows the one in from.
    copy(extension, *target);
  }
}

void NTXASNUtility::buildCertificationRequestInfo(const NTXASNx500Name& subject, const NTXASNSubjectPublicKeyInfo& key,
                                                  const NTXASNAttributes& attributes,
                                                  NTXASNCertificationRequestInfo& out) {
  NTXDiagSentry sentry(kSource, __LINE__, kDb, "buildCertificationRequestInfo");
  // Version 0 stands for v1, the version PKCS#10 defines.
  check(out.version.set_value(0L), __LINE__);
  copy(subject, out.subject);
  copy(key, out.subjectPKInfo);
  // The source is encoded as a plain SET with tag 31, so it is read into the inner list and not
  // into the wrapper, which expects [0].
  copy(attributes, out.attributes.inner);
}

// All four functions go to the same ntx_ allocator family, so a block obtained from the first
// three must be released with ntxasn_free, not with free() or delete.
void* ntxasn_malloc(unsigned size) { return ntx_malloc(size, nullptr); }
void* ntxasn_calloc(unsigned count, unsigned size) { return ntx_calloc(count, size, nullptr); }
void* ntxasn_realloc(void* block, unsigned size) { return ntx_realloc(block, size, nullptr); }
void ntxasn_free(void* block) { ntx_free(block, nullptr); }
