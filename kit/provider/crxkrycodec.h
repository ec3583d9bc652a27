// Base64 (RFC 4648 alphabet, "=" padding).  The encoder runs the crypto library's
// streaming encoder and removes the line feeds it writes, so its output is one run of
// characters.  The decoder is the provider's own code: it takes text in pieces of any
// size, skips line feeds and carriage returns and refuses every other character
// outside the alphabet (572019).
#pragma once

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/provider/crxkryapi.h"

class CRXKRYEncodeAlgorithm : public NTXKRYEncodeAlgorithm {
 public:
  // selector 0: base64 (another one is refused at the first update, 572006).
  CRXKRYEncodeAlgorithm(const CRXKRYAPI& api, int selector);
  ~CRXKRYEncodeAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer encodeData(const NTXASNCBuffer& data) override;
  void encodeDataInit() override;
  // The text completed so far: whole groups of 64 characters.
  NTXBuffer encodeDataUpdate(const NTXASNCBuffer& data) override;
  NTXBuffer encodeDataFinal() override;

  // The output room one update of inputLength bytes needs.
  size_t getMaxOutputSize(unsigned inputLength);

 private:
  CRXKRYAPI d_api;
  int d_selector;
  uint64_t d_carry;     // room reserved by the previous update and not used
  EVP_ENCODE_CTX* d_context;
  bool d_finished;
  bool d_started;
};

class CRXKRYDecodeAlgorithm : public NTXKRYDecodeAlgorithm {
 public:
  // The API object is not kept.  selector 0: base64, else 572006.
  CRXKRYDecodeAlgorithm(const CRXKRYAPI& api, int selector);
  ~CRXKRYDecodeAlgorithm() override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  NTXBuffer decodeData(const NTXASNCBuffer& data) override;
  void decodeDataInit() override;
  // The bytes the characters complete; a quantum may be split over updates.
  NTXBuffer decodeDataUpdate(const NTXASNCBuffer& data) override;
  // "Invalid length" (572019) inside a quantum; the state is kept.
  NTXBuffer decodeDataFinal() override;

 private:
  int d_selector;
  unsigned char d_previous;
  unsigned d_position;  // 0-3 within the quantum
  int d_padding;        // 0 none, 1 "=" at the third place, 2 quantum closed by "="
};
