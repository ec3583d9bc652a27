// zlib streams in sensitive memory: the allocation hooks with their registry, the
// deflate compressor and the inflate decompressor.
#include <cstring>
#include <map>
#include <memory>

#include "crypto-binding/crxs.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxmutex.h"
#include "kit/provider/crxkrytrace.h"
#include "kit/provider/crxkryzlib.h"

namespace {

// Deflates and inflates data through zlib, with the streams' working memory in sensitive buffers.
// newStream points zlib at zlibAlloc and zlibFree, which record each block in s_registry by its
// address, as that is all zlib hands back on release. Both algorithm classes own one z_stream and
// reuse it; d_started tells whether zlib state is attached, and end() releases that state. The
// registry must exist before a stream is started and stay until the stream has ended.
struct Registry {
  NTXMutex mutex;
  std::map<void*, NTXASNBuffer*> blocks;
};
// The mutex lives inside the registry, so it guards the map but not this pointer: creation and
// removal must not overlap with the hooks.
Registry* s_registry = nullptr;

// The hooks must be in place before the init call, as zlib falls back on its own allocator when
// zalloc is null. Zeroing also leaves the stream without state or input.
z_stream* newStream() {
  z_stream* s = new z_stream;
  std::memset(s, 0, sizeof *s);
  s->zalloc = &zlibAlloc;
  s->zfree = &zlibFree;
  s->opaque = Z_NULL;
  return s;
}

void traceHook(const char* text) { crxRecord(NTXTRACE_TYPE_EXCEPTION, NTX_SRC, __LINE__, text); }

}  // namespace

void crxkryZlibRegistry(bool create) {
  if (create) {
    if (!s_registry) s_registry = new Registry;
    return;
  }
  if (!s_registry) return;
  // Frees blocks zlib has not given back. Streams must have ended by now, since their state lies
  // in these blocks.
  for (auto& b : s_registry->blocks) delete b.second;
  delete s_registry;
  s_registry = nullptr;
}

unsigned long crxkryZlibBlocks() {
  if (!s_registry) return 0;
  NTXMutexLocker lock(&s_registry->mutex);
  return s_registry->blocks.size();
}

voidpf zlibAlloc(voidpf, uInt items, uInt size) {
  // A product beyond 32 bits, or one the buffer type cannot hold, is refused.
  const unsigned long long bytes = static_cast<unsigned long long>(items) * size;
  // The product is formed in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits, but
  // here give 4294967296 and are refused. Null is zlib's sign for out of memory.
  if (!s_registry || bytes == 0 || bytes > 0x7FFFFFFFull) return Z_NULL;
  try {
    std::unique_ptr<NTXASNBuffer> block(new NTXASNBuffer(static_cast<unsigned>(bytes), NTXASN_SENSITIVE));
    void* address = block->get_storage();
    NTXMutexLocker lock(&s_registry->mutex);
    s_registry->blocks[address] = block.get();
    // Ownership passes to the map only once the entry exists; if the insertion throws, the
    // unique_ptr still frees the block.
    block.release();
    return address;
  } catch (...) {
    return Z_NULL;
  }
}

void zlibFree(voidpf, voidpf address) {
  // Runs inside zlib: nothing may be thrown from here.
  try {
    if (!s_registry) return;
    NTXASNBuffer* block = nullptr;
    {
      NTXMutexLocker lock(&s_registry->mutex);
      auto it = s_registry->blocks.find(address);
      if (it != s_registry->blocks.end()) {
        block = it->second;
        // The entry goes before the block is deleted, so a second release of the address finds
        // nothing, and the deletion itself runs outside the lock.
        s_registry->blocks.erase(it);
      }
    }
    if (block) {
      delete block;  // zeroes the bytes
      return;
    }
    traceHook("zlibFree: a block this registry did not hand out is ignored");
  } catch (...) {
  }
}

// --- compression ---

CRXKRYCompressionAlgorithm::CRXKRYCompressionAlgorithm(int selector)
    : d_stream(newStream()), d_selector(selector), d_started(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYCompressionAlgorithm::ctor");
}

CRXKRYCompressionAlgorithm::~CRXKRYCompressionAlgorithm() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYCompressionAlgorithm::dtor");
  end();
  delete d_stream;
}

bool CRXKRYCompressionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYCompressionAlgorithm::isKindOf(name);
}
NTXString CRXKRYCompressionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYCompressionAlgorithm::getClassName() { return "CRXKRYCompressionAlgorithm"; }

void CRXKRYCompressionAlgorithm::end() {
  // The flag makes repeated calls harmless, so init, final and the destructor can all call this
  // without asking whether a stream is open.
  if (d_started) ntxcrxs_deflateEnd(d_stream);
  d_started = false;
}

void CRXKRYCompressionAlgorithm::compressDataInit() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYCompressionAlgorithm::compressDataInit");
  // Ends an open stream first; a new init over it would lose the blocks it holds.
  end();
  ntxcrxs_deflateInit(d_stream, 6);
  d_started = true;
}

NTXBuffer CRXKRYCompressionAlgorithm::deflateStep(const NTXASNCBuffer& data) {
  const unsigned long n = data.length();
  // Room for data that does not shrink, plus the block headers and the flush marker. For n =
  // 100000 that is 100000 + 64 * 3 + 64 = 100256 bytes.
  const unsigned long room = n + 64 * (n / 32768) + 64;
  if (room > 0xFFFFFF00ul) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_COMPRESS_FAILED, "");
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(static_cast<unsigned>(room), NTXASN_SENSITIVE));
  d_stream->next_in = const_cast<Bytef*>(data.data());
  d_stream->avail_in = static_cast<uInt>(n);
  d_stream->next_out = out->get_storage();
  d_stream->avail_out = out->get_capacity();
  const int rc = ntxcrxs_deflate(d_stream, Z_SYNC_FLUSH);
  const uInt left = d_stream->avail_in;
  // Cleared before the result is tested, so that on failure too the stream keeps no pointer into
  // the caller's data.
  d_stream->next_in = Z_NULL;
  d_stream->avail_in = 0;
  // Input left over means the output room ran out; the chunk would be incomplete, so it is not
  // returned.
  if (rc != Z_OK || left != 0) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_COMPRESS_FAILED, "");
  out->add_length(out->get_capacity() - d_stream->avail_out);
  d_stream->next_out = Z_NULL;
  d_stream->avail_out = 0;
  return NTXBuffer(out.release());
}

// Needs a stream opened by compressDataInit; nothing here starts one.
NTXBuffer CRXKRYCompressionAlgorithm::compressDataUpdate(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYCompressionAlgorithm::compressDataUpdate");
  return deflateStep(data);
}

NTXBuffer CRXKRYCompressionAlgorithm::compressDataFinal() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYCompressionAlgorithm::compressDataFinal");
  end();
  // Nothing is left to hand out, as each update has already flushed its own data.
  return NTXBuffer();
}

NTXBuffer CRXKRYCompressionAlgorithm::compressData(const NTXASNCBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCrxTrace, "CRXKRYCompressionAlgorithm::compressData");
  end();
  ntxcrxs_deflateInit(d_stream, 6);
  d_started = true;
  NTXBuffer out = deflateStep(data);
  end();
  return out;
}

// --- decompression ---

CRXKRYDecompressionAlgorithm::CRXKRYDecompressionAlgorithm(int selector)
    : d_stream(newStream()), d_selector(selector), d_started(false) {}

CRXKRYDecompressionAlgorithm::~CRXKRYDecompressionAlgorithm() {
  end();
  delete d_stream;
}

bool CRXKRYDecompressionAlgorithm::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || NTXKRYDecompressionAlgorithm::isKindOf(name);
}
NTXString CRXKRYDecompressionAlgorithm::getInstanceName() const { return getClassName(); }
NTXString CRXKRYDecompressionAlgorithm::getClassName() { return "CRXKRYDecompressionAlgorithm"; }

void CRXKRYDecompressionAlgorithm::end() {
  if (d_started) ntxcrxs_inflateEnd(d_stream);
  d_started = false;
}

void CRXKRYDecompressionAlgorithm::decompressDataInit() {
  end();
  ntxcrxs_inflateInit(d_stream);
  d_started = true;
}

NTXBuffer CRXKRYDecompressionAlgorithm::inflateLoop(const NTXASNCBuffer& data) {
  const unsigned n = data.length();
  // The first guess is twice the input, capped at 32768: 100 bytes ask for 200, and 16384 or more
  // ask for 32768.
  const unsigned first = n < 16384 ? 2 * n : 32768;
  std::unique_ptr<NTXASNBuffer> out(new NTXASNBuffer(first, NTXASN_SENSITIVE));
  d_stream->next_in = const_cast<Bytef*>(data.data());
  d_stream->avail_in = n;
  unsigned used = 0;
  int rc;
  do {
    // Tested before every growth, so highly compressed input cannot make the buffer grow without
    // limit.
    if (out->get_capacity() > 33792) {
      d_stream->next_in = Z_NULL;
      d_stream->avail_in = 0;
      throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_DECOMPRESS_FAILED, "");
    }
    out->extend(2048);
    // Taken anew from the buffer after each extend, with used as the offset, so output continues
    // where the last round stopped.
    d_stream->next_out = out->get_storage() + used;
    d_stream->avail_out = out->get_capacity() - used;
    rc = ntxcrxs_inflate(d_stream, Z_SYNC_FLUSH);
    used = out->get_capacity() - d_stream->avail_out;
  } while ((rc == Z_OK && d_stream->avail_in > 0) || (rc == Z_BUF_ERROR && d_stream->avail_out == 0));
  // The input and output belong to this call only, while the stream lives on to the next chunk.
  d_stream->next_in = Z_NULL;
  d_stream->avail_in = 0;
  d_stream->next_out = Z_NULL;
  d_stream->avail_out = 0;
  // The end of a stream is a failure too: these streams never end.
  if (rc != Z_OK) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_DECOMPRESS_FAILED, "");
  // The length is set only on success, from the bytes inflate has written.
  out->add_length(used);
  return NTXBuffer(out.release());
}

// Needs decompressDataInit first. An empty chunk with no output pending makes no progress, which
// zlib reports as Z_BUF_ERROR, and so throws.
NTXBuffer CRXKRYDecompressionAlgorithm::decompressDataUpdate(const NTXASNCBuffer& data) { return inflateLoop(data); }

NTXBuffer CRXKRYDecompressionAlgorithm::decompressDataFinal() {
  end();
  return NTXBuffer();
}

NTXBuffer CRXKRYDecompressionAlgorithm::decompressData(const NTXASNCBuffer& data) {
  end();
  ntxcrxs_inflateInit(d_stream);
  d_started = true;
  try {
    NTXBuffer out = inflateLoop(data);
    end();
    return out;
  } catch (...) {
    // Releases the failed stream and its window at once, leaving the object ready for another
    // call.
    end();
    throw;
  }
}
