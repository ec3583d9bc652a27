// AMD's brand id tables (family 15 and later): the rows that select a family and the
// model template or prefix, searched in order; no two rows share their keys.
#pragma once

// The older family-15 scheme: brand table index, family, template.
struct OptRow {
  int index;
  const char* family;
  const char* pattern;
};
// The later family-15 scheme: socket, cmpCap, index, pwrLmt, family, template.
struct NptRow {
  int socket, cmpCap, index, pwrLmt;
  const char* family;
  const char* pattern;
};
// The family-16 scheme: pkg, page, nc, string1, family, prefix; and the model suffixes:
// pkg, page, nc, string2, suffix.
struct BrandRow10h {
  int pkg, page, nc, string1;
  const char* family;
  const char* prefix;
};
struct SuffixRow10h {
  int pkg, page, nc, string2;
  const char* suffix;
};

extern const OptRow amdBrandTableOPT[];  // ended by index 0
extern const NptRow amdBrandTableNPT[];
extern const int amdBrandTableNPTRows;
extern const BrandRow10h amdBrandTable10h[];
extern const int amdBrandTable10hRows;
extern const SuffixRow10h amdModelSuffix10h[];
extern const int amdModelSuffix10hRows;
