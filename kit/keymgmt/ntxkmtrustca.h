// The trusted CA certificates a new key database receives.  The built-in table holds
// the certificates of the PEM bundle named when the library was built (none by
// default); a row holds DER bytes or one line of Base64, and its label (empty: the
// subject's RFC 2253 text).  The table ends at a row with neither bytes nor text.
#pragma once

class NTXDataStore;

struct KMTrustCARow {
  const unsigned char* der;
  unsigned length;
  const char* base64;
  const char* label;
};

// Every row into the store, trusted: 0; a row refused with 42 is passed over, any
// other failure ends the walk with its code.  Expired rows are traced and left out.
int KMCMS_InsertDefaultTrustCACert(NTXDataStore* store);
// One certificate: 0 (also when it is outside its validity, traced "expired:"), or
// the mapped code of a decoding or store failure (traced "invalid:").
int KMCMS_InsertCACertToKeyDb(NTXDataStore* store, const unsigned char* der, unsigned length, const char* label);
// The test seam: the rows to use instead of the built-in table (null: the built-in).
void KMCMS_SetTrustCATable(const KMTrustCARow* rows);
// The number of rows of the built-in table.
unsigned KMCMS_BuiltInTrustCACount();
