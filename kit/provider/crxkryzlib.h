// Deflate through the crypto binding's zlib wrappers.  Every block zlib allocates for
// a stream comes from zlibAlloc: a sensitive buffer, zeroed when zlibFree releases it,
// since the window and tables hold plaintext.  The hooks never throw into zlib: a
// failed allocation is a null block, an unknown release is traced and ignored.
//
// The compressor ends every update with a sync flush (00 00 FF FF), so each chunk
// inflates as it arrives, and never finishes its stream.  The decompressor inflates
// such chunks one by one on one stream; a stream that reaches its end fails (572021),
// and one update yields at most 35,904 bytes.
#pragma once

#include <zlib.h>

#include "kit/core/kry/ntxkryalgorithm.h"

// The allocation hooks (zlib's signatures) and their process-wide registry, made by
// the plug-in's initialisation and removed by its finalisation.
voidpf zlibAlloc(voidpf opaque, uInt items, uInt size);
void zlibFree(voidpf opaque, voidpf address);
void crxkryZlibRegistry(bool create);
// Blocks handed to zlib and not yet released (for tests).
unsigned long crxkryZlibBlocks();

class CRXKRYCompressionAlgorithm : public NTXKRYCompressionAlgorithm {
 public:
  explicit CRXKRYCompressionAlgorithm(int selector);
  ~CRXKRYCompressionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // One whole stream: header, the data, the sync flush.
  NTXBuffer compressData(const NTXASNCBuffer& data) override;
  void compressDataInit() override;
  // Deflate with a sync flush; no progress (an empty update after another) is 572020.
  NTXBuffer compressDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer compressDataFinal() override;

 private:
  NTXBuffer deflateStep(const NTXASNCBuffer& data);
  void end();
  z_stream* d_stream;
  int d_selector;
  bool d_started;
};

class CRXKRYDecompressionAlgorithm : public NTXKRYDecompressionAlgorithm {
 public:
  explicit CRXKRYDecompressionAlgorithm(int selector);
  ~CRXKRYDecompressionAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer decompressData(const NTXASNCBuffer& data) override;
  void decompressDataInit() override;
  NTXBuffer decompressDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer decompressDataFinal() override;

  // The largest output of one update.
  static constexpr unsigned kMaxUpdateOutput = 35904;

 private:
  NTXBuffer inflateLoop(const NTXASNCBuffer& data);
  void end();
  z_stream* d_stream;
  int d_selector;
  bool d_started;
};
