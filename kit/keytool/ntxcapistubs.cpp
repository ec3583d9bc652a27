// Commands not built yet.
#include "kit/keytool/ntxcapicmd.h"
#define STUB(C) void C::execute(NTXCapiTokenizer&) { throw NTXCAPICMDException("NTXCAPICMD_ERR_NOT_SUPPORTED", 131, #C, nullptr); }
STUB(NTXCertReqCreateCmd) STUB(NTXCertReqDeleteCmd) STUB(NTXCertReqDetailsCmd)
STUB(NTXCertReqExtractCmd) STUB(NTXCertReqListCmd) STUB(NTXCertReqRecreateCmd)
void NTXCmd::loadExtensions(NTXCapiTokenizer&, NTXASNx509Extensions&) {}
