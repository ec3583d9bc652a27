// The baseline of the listing benchmark: the key-management calls of "-cert -list"
// (the label list, then each entry by label) printing the same lines, in a program of
// its own that loads no message package.
#include <cstdio>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmlabel.h"

int main(int argc, char** argv) {
  if (argc < 3 || NTXKM_Init() != 0) return 2;
  int h = 0;
  if (NTXKM_OpenKeyDbMode(argv[1], argv[2], "ro", &h) != 0) return 3;
  NTXKM_LabelList* list = nullptr;
  if (NTXKM_GetKeyDbLabelList(h, &list) != 0) return 4;
  std::printf("Certificates found\n* default, - personal, ! trusted\n");
  for (NTXKM_LabelList* n = list; n; n = n->next) {
    NTXKM_KeyItem* item = nullptr;
    if (NTXKM_GetKeyItemByLabel(h, n->label, &item) != 0) continue;
    unsigned char trusted = 0;
    NTXKM_IsTrusted(h, n->label, &trusted);
    std::printf("%s%s\t%s\n", item->isDefault ? "*" : "", item->hasPrivateKey ? "-" : trusted ? "!" : "", item->label);
    NTXKM_FreeKeyItem(item);
  }
  NTXKM_FreeLabelList(list);
  NTXKM_CloseKeyDb(h);
  return 0;
}
