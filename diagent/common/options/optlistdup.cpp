// Copies of statement lists between the two line-element kinds.
#include "common/opt/optrewrite.h"
#include "diagent/common/options/optfile.h"

namespace {

osListElement_t* make(osListElement_t*, const char* text) { return newElement(text); }
listElement_t* make(listElement_t* kind, const char* text) { return newElement(kind, text, 0); }

template <typename To, typename From>
To* duplicate(const From* list) {
  To* head = nullptr;
  To* tail = nullptr;
  for (const From* e = list; e; e = e->next) {
    if (!e->text) continue;  // a removed line
    To* n = make(static_cast<To*>(nullptr), e->text);
    if (!n) continue;  // left out, the copy goes on
    if (tail) tail->next = n;
    else head = n;
    tail = n;
  }
  return head;
}

}  // namespace

osListElement_t* listElementListDuplicate(osListElement_t*, osListElement_t* list) {
  return duplicate<osListElement_t>(list);
}
listElement_t* listElementListDuplicate(listElement_t*, osListElement_t* list) {
  return duplicate<listElement_t>(list);
}
listElement_t* listElementListDuplicate(listElement_t*, listElement_t* list) { return duplicate<listElement_t>(list); }
osListElement_t* listElementListDuplicate(osListElement_t*, listElement_t* list) {
  return duplicate<osListElement_t>(list);
}
listElement_t* listElementListDuplicate(listElement_t* list) { return duplicate<listElement_t>(list); }
