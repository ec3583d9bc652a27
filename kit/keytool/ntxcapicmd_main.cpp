// ntx8capicmd_64: the key-database tool.
#include "kit/keytool/ntxcapicmd.h"

int main(int argc, char** argv) { return ntxcapiMain(argc, argv); }
