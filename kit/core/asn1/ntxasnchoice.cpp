// CHOICE.
#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxerrors.h"

NTXASNChoice::NTXASNChoice(NTXASNSecurityType security) : NTXASNComposite(security), d_selected(-1) {}

void NTXASNChoice::set_tag_unchecked(unsigned tag) { NTXASNObject::set_tag(tag); }

void NTXASNChoice::set_tag(unsigned) {
  throw NTXASNException(NTX_SRC, __LINE__, ASN_WRONG_TYPE,
                        "NTXASNChoice::set_tag() called, can't change tag of ASN.1 CHOICE object");
}

int NTXASNChoice::select(unsigned i) {
  if (i >= d_childCount) return ASN_SELECTION_OUT_OF_RANGE;
  if (static_cast<int>(i) != d_selected) {
    d_selected = static_cast<int>(i);
    invalidate_encoding();
    // The alternative's own presence is kept up to date by its members; a deep
    // re-check would also turn an empty OPTIONAL SET OF read as absent present.
    check_valid(false);
  }
  return 0;
}

int NTXASNChoice::decode_value(NTXASNCBuffer&, unsigned) {
  throw NTXASNException(NTX_SRC, __LINE__, ASN_WRONG_TYPE, "NTXASNChoice::decode_value() called");
}

int NTXASNChoice::encode_value(NTXASNBuffer&) const {
  throw NTXASNException(NTX_SRC, __LINE__, ASN_WRONG_TYPE, "NTXASNChoice::encode_value() called");
}

void NTXASNChoice::check_valid(bool deep) {
  if (d_selected < 0) return;
  const bool valid = d_children[d_selected]->is_valid(deep);
  if (valid && !is_present())
    set_value_valid();
  else if (!valid && is_present())
    invalidate_value(NTXASN_INVALIDATE_SELF);
}

int NTXASNChoice::normalize() { return d_selected < 0 ? 0 : d_children[d_selected]->normalize(); }

bool NTXASNChoice::is_encoding_valid() const {
  return d_selected >= 0 && d_children[d_selected]->is_encoding_valid();
}

int NTXASNChoice::read(NTXASNCBuffer& cursor) {
  invoke_preread(cursor);
  d_selected = -1;
  invalidate_value(NTXASN_INVALIDATE_ALL);
  for (unsigned i = 0; i < d_childCount; ++i) {
    if (d_children[i]->read(cursor) == 0) {
      d_selected = static_cast<int>(i);
      set_value_valid();
      invoke_postread(cursor, 0);
      return 0;
    }
  }
  const int rc = (is_optional() || is_defaultable()) ? 0 : ASN_WRONG_TYPE;
  invoke_postread(cursor, rc);
  return rc;
}

int NTXASNChoice::write(NTXASNBuffer& out) const {
  if ((is_optional() && !is_present()) || (is_defaultable() && is_default_value())) return 0;
  if (d_selected < 0) return ASN_NO_SELECTION;
  return d_children[d_selected]->write(out);
}

bool NTXASNChoice::check_encode_flags(bool expected) const { return NTXASNObject::check_encode_flags(expected); }

bool NTXASNChoice::check_encode_flags() const {
  if (!is_encoding_valid()) return true;
  if (d_selected < 0) return false;
  return d_children[d_selected]->check_encode_flags(true);
}

int NTXASNChoice::display_state_flags(NTXASNBuffer& out, int indent) const {
  NTXASNObject::display_state_flags(out, indent);
  for (unsigned i = 0; i < d_childCount; ++i) {
    if (static_cast<int>(i) == d_selected) {
      for (int k = 0; k < indent + 1; ++k) out.append(static_cast<unsigned char>(' '));
      out.append("SELECTED:\n");
    }
    d_children[i]->display_state_flags(out, indent + 2);
  }
  return 0;
}
