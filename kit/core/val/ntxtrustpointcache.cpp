/*
 * Answers look-ups of CA certificates by subject from kept DER encodings and asks the wrapped
 * source only on a miss. Each look-up first compares the file's current stamp with that of the
 * kept answers and drops them all when it differs. One state block, guarded by one mutex, serves a
 * cache and all its duplicates. Callers receive newly decoded certificates, so nothing they do to
 * them reaches the kept answers.
 */
#include "kit/core/val/ntxtrustpointcache.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"

namespace {
// Identity and state of a file at one moment. The change time is included because a program can
// set the modification time back, but not the change time in the same way.
struct FileStamp {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  bool operator==(const FileStamp& o) const {
    return valid == o.valid && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// A failed stat gives the default, invalid stamp, which differs from every valid one and equals
// that of another failure.
FileStamp stampOf(const std::string& name) {
  FileStamp s;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return s;
  s.valid = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

// DER may contain zero bytes, so the string is built with its length. Names that differ only in
// encoding get separate entries.
std::string keyOf(const NTXASNx500Name& subject) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(subject);
  return std::string(reinterpret_cast<const char*>(der.getValue()), der.getLength());
}
}  // namespace

// lock guards the stamp, the answers and the counter, and is also held while the source is asked.
struct NTXTrustPointCache::Shared {
  std::mutex lock;
  std::unique_ptr<NTXDataSource> source;
  std::string fileName;
  FileStamp stamp;  // of the kept answers
  std::map<std::string, std::vector<NTXBuffer>> answers;
  unsigned long queries = 0;
};

NTXTrustPointCache::NTXTrustPointCache(NTXDataSource* source, const std::string& fileName)
    : d(nullptr) {
  // Ownership is taken before make_shared, which can throw; the source would leak otherwise.
  std::unique_ptr<NTXDataSource> owned(source);
  d = std::make_shared<Shared>();
  d->source = std::move(owned);
  d->fileName = fileName;
}
NTXTrustPointCache::NTXTrustPointCache(const NTXTrustPointCache& other) : NTXDataSource(other), d(other.d) {}
NTXTrustPointCache::~NTXTrustPointCache() = default;
NTXDataSource* NTXTrustPointCache::duplicate() const { return new NTXTrustPointCache(*this); }

NTXASNCertificateContainer* NTXTrustPointCache::getCACertificates(const NTXASNx500Name& subject) {
  const std::string key = keyOf(subject);
  std::vector<NTXBuffer> ders;
  {
    // Held across the source's query, so look-ups through duplicates reach the shared source one
    // at a time.
    std::lock_guard<std::mutex> hold(d->lock);
    bool keep = true;
    if (!d->fileName.empty()) {
      // Taken before the source is asked: if the file changes during the query, the next look-up
      // sees a different stamp and discards the answer.
      const FileStamp now = stampOf(d->fileName);
      if (!(now == d->stamp)) {
        d->answers.clear();
        d->stamp = now;
      }
      // While the file cannot be read, every look-up goes to the source and nothing is kept.
      keep = now.valid;
    }
    auto it = keep ? d->answers.find(key) : d->answers.end();
    if (it != d->answers.end()) {
      ders = it->second;
    } else {
      ++d->queries;
      std::unique_ptr<NTXASNCertificateContainer> list(d->source->getCACertificates(subject));
      // A null list leaves ders empty, and an empty answer is kept too, so an unknown subject is
      // not asked for repeatedly.
      for (uint64_t i = 0; list && i < list->size(); ++i) ders.push_back(NTXASNUtility::getDEREncoding(*(*list)[i]));
      if (keep) d->answers[key] = ders;
    }
  }
  std::unique_ptr<NTXASNCertificateContainer> result(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  for (const NTXBuffer& der : ders) {
    std::unique_ptr<NTXASNx509Certificate> copy(new NTXASNx509Certificate);
    NTXASNUtility::setDEREncoding(der.get(), *copy);
    // The container owns what it accepts; a refused certificate stays with the unique_ptr and is
    // freed.
    if (result->push_back(copy.get())) copy.release();
  }
  return result.release();
}

NTXASNCertificateContainer* NTXTrustPointCache::getUserCertificates(const NTXASNx500Name&) {
  return new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCRLContainer* NTXTrustPointCache::getARLs(const NTXASNx500Name&) {
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCRLContainer* NTXTrustPointCache::getCRLs(const NTXASNx500Name&) {
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}
NTXASNCRLContainer* NTXTrustPointCache::getViaURI(const NTXString&) {
  return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
}

// Affects all duplicates. The stamp and the query count stay as they are.
void NTXTrustPointCache::invalidate() {
  std::lock_guard<std::mutex> hold(d->lock);
  d->answers.clear();
}

unsigned long NTXTrustPointCache::sourceQueries() const {
  std::lock_guard<std::mutex> hold(d->lock);
  return d->queries;
}

bool NTXTrustPointCache::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXDataSource::isKindOf(name);
}
NTXString NTXTrustPointCache::getInstanceName() const { return getClassName(); }
NTXString NTXTrustPointCache::getClassName() { return NTXString("NTXTrustPointCache"); }
