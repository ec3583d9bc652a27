// The valid-policy tree of RFC 5280 6.1.2 to 6.1.5 over a chain, anchor first (the
// anchor's own extensions are not processed).  The inputs are the defaults: initial
// policy set anyPolicy, no explicit policy asked for, mapping and anyPolicy allowed;
// the path's own policy constraints, inhibitAnyPolicy and mappings apply.  Qualifiers
// are not kept: nothing reads them.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/validator/src/pathinternal.h"

namespace {
// A policy identifier as its DER bytes.
typedef std::string PolicyId;

// The bytes are copied out of the DER buffer, so an id outlives the decoded extension. Two
// identifiers are equal exactly when these bytes are, which lets them serve as set keys.
PolicyId idOf(const NTXASNObjectID& oid) {
  const NTXBuffer der = NTXASNUtility::getDEREncoding(oid);
  return PolicyId(reinterpret_cast<const char*>(der.getValue()), der.getLength());
}

// Encoded once, on first use, and returned by reference for the many comparisons below.
const PolicyId& anyPolicy() {
  static const PolicyId id = [] {
    NTXASNObjectID oid;
    oid.set_value(NTXASNOID::VALUE_CertificatePolicies_anyPolicy, 5);
    return idOf(oid);
  }();
  return id;
}

// A node is never erased, only marked dead: parent is an index, and removing an entry would shift
// the indices that the level below holds.
struct Node {
  PolicyId policy;
  std::set<PolicyId> expected;
  int parent;  // index in the level above, -1 at depth 0
  bool alive;
};

typedef std::vector<std::vector<Node>> Tree;  // levels by depth

// Looks for a living child of that one parent; the same policy under another parent does not
// count.
bool hasChild(const std::vector<Node>& level, int parent, const PolicyId& policy) {
  for (const Node& n : level)
    if (n.alive && n.parent == parent && n.policy == policy) return true;
  return false;
}

// Nodes above depth without a living child die, level by level up to the root.
void prune(Tree& tree, size_t depth) {
  for (size_t d = depth; d-- > 0;) {
    std::vector<bool> used(tree[d].size(), false);
    for (const Node& n : tree[d + 1])
      if (n.alive && n.parent >= 0) used[static_cast<size_t>(n.parent)] = true;
    for (size_t k = 0; k < tree[d].size(); ++k)
      if (!used[k]) tree[d][k].alive = false;
  }
}

// Looks at the root alone, so the answer holds only after prune has carried deaths up to it.
bool empty(const Tree& tree) {
  if (tree.empty()) return true;
  for (const Node& n : tree[0])
    if (n.alive) return false;
  return true;
}

// Gives fallback when the value cannot be read as a long or is negative.
long integer(const NTXASNInteger& v, long fallback) {
  long out = 0;
  return v.get_value(out) == 0 && out >= 0 ? out : fallback;
}
}  // namespace

namespace pathval {

int checkPolicyTree(const Chain& chain, unsigned& failed) {
  // An anchor alone has no certificate to process; failed is then left unset.
  if (chain.size() < 2) return 0;
  const long n = static_cast<long>(chain.size()) - 1;
  Tree tree(1);
  tree[0].push_back(Node{anyPolicy(), {anyPolicy()}, -1, true});
  bool treeNull = false;
  // Starting at n + 1 keeps a counter from reaching 0 unless the path sets a limit. With four
  // certificates n is 3: explicitPolicy goes from 4 to 3 and 2 over two intermediates, then to 1
  // in the wrap-up.
  long explicitPolicy = n + 1, inhibitAny = n + 1, policyMapping = n + 1;
  for (long i = 1; i <= n; ++i) {
    const ChainCert& cc = *chain[static_cast<size_t>(i)];
    failed = static_cast<unsigned>(i);
    const Extensions ext = parseExtensions(cc.cert);
    const bool last = i == n;
    // The last certificate is never treated as self-issued here, so inhibitAny binds it in any
    // case.
    const bool selfIssued = cc.selfIssued && !last;
    if (ext.certificatePolicies.present && !treeNull) {
      NTXASNCertificatePolicies policies;
      NTXASNCBuffer cursor = ext.certificatePolicies.value;
      if (policies.read(cursor) != 0) return NTXVAL_ERR_BAD_CERT_POLICIES;
      const std::vector<Node>& above = tree.back();
      // Built apart from the tree, because adding a level may move the vector that above refers
      // to; above must not be used after the push_back.
      std::vector<Node> level;
      bool certHasAny = false;
      for (int p = 0; p < policies.get_child_count(); ++p) {
        const PolicyId id = idOf(policies.get_element(static_cast<unsigned>(p))->policyIdentifier);
        if (id == anyPolicy()) {
          // Handled after the loop, once the explicitly named policies have their nodes, so that
          // only expected policies still without a child are filled in.
          certHasAny = true;
          continue;
        }
        bool matched = false;
        for (size_t k = 0; k < above.size(); ++k)
          if (above[k].alive && above[k].expected.count(id)) {
            level.push_back(Node{id, {id}, static_cast<int>(k), true});
            matched = true;
          }
        // Only a policy that no parent expects may hang from a living anyPolicy node.
        if (!matched)
          for (size_t k = 0; k < above.size(); ++k)
            if (above[k].alive && above[k].policy == anyPolicy()) level.push_back(Node{id, {id}, static_cast<int>(k), true});
      }
      if (certHasAny && (inhibitAny > 0 || selfIssued))
        for (size_t k = 0; k < above.size(); ++k) {
          if (!above[k].alive) continue;
          // A parent expecting {A, B} whose child A already exists gains just B. An anyPolicy
          // parent expects itself, which carries anyPolicy down a level.
          for (const PolicyId& e : above[k].expected)
            if (!hasChild(level, static_cast<int>(k), e)) level.push_back(Node{e, {e}, static_cast<int>(k), true});
        }
      tree.push_back(level);
      prune(tree, tree.size() - 1);
      if (empty(tree)) treeNull = true;
    } else {
      // Final: without a policies extension the tree is gone, and no later certificate can bring
      // it back.
      treeNull = true;
    }
    if (!last && explicitPolicy <= 0 && treeNull) return NTXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE;
    if (!last) {
      // Preparation for the next certificate.
      if (ext.policyMappings.present && !treeNull) {
        NTXASNPolicyMappings mappings;
        NTXASNCBuffer cursor = ext.policyMappings.value;
        if (mappings.read(cursor) != 0) return NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL;
        // Mappings are grouped by issuer policy first, since expected is replaced as a whole
        // below: A to X and A to Y must give {X, Y}, not just Y.
        std::vector<std::pair<PolicyId, std::set<PolicyId>>> mapped;
        for (int m = 0; m < mappings.get_child_count(); ++m) {
          const NTXASNPolicyMapping& pm = *mappings.get_element(static_cast<unsigned>(m));
          const PolicyId from = idOf(pm.issuerDomainPolicy), to = idOf(pm.subjectDomainPolicy);
          if (from == anyPolicy() || to == anyPolicy()) return NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL;
          auto it = std::find_if(mapped.begin(), mapped.end(), [&](const auto& e) { return e.first == from; });
          if (it == mapped.end()) mapped.emplace_back(from, std::set<PolicyId>{to});
          else it->second.insert(to);
        }
        std::vector<Node>& level = tree.back();
        for (const auto& m : mapped) {
          if (policyMapping > 0) {
            bool found = false;
            for (Node& node : level)
              if (node.alive && node.policy == m.first) {
                node.expected = m.second;
                found = true;
              }
            // With no node for the policy itself, a living anyPolicy node lends its parent to a
            // new sibling. The count is fixed beforehand because the loop appends to the level it
            // scans.
            if (!found)
              for (size_t k = 0, count = level.size(); k < count; ++k)
                if (level[k].alive && level[k].policy == anyPolicy()) {
                  level.push_back(Node{m.first, m.second, level[k].parent, true});
                  break;
                }
          } else {
            // With mapping inhibited, a mapped policy is dropped instead of translated, which may
            // empty the tree.
            for (Node& node : level)
              if (node.alive && node.policy == m.first) node.alive = false;
            prune(tree, tree.size() - 1);
            if (empty(tree)) treeNull = true;
          }
        }
      }
      // Counting down comes before this certificate's own limits are read, so those take effect in
      // full for the next one. A requireExplicitPolicy of 1 in the first of two intermediates
      // becomes 0 after the second, if that one is not self-issued.
      if (!cc.selfIssued) {
        if (explicitPolicy > 0) --explicitPolicy;
        if (policyMapping > 0) --policyMapping;
        if (inhibitAny > 0) --inhibitAny;
      }
      if (ext.policyConstraints.present) {
        NTXASNXPolicyConstraints pc;
        NTXASNCBuffer cursor = ext.policyConstraints.value;
        if (pc.read(cursor) != 0) return NTXVAL_ERR_EMPTY_POLICY_CONSTRAINTS;
        // A limit can only tighten: the smaller value wins, and an unreadable one falls back to
        // the current counter.
        if (pc.requireExplicitPolicy.is_present())
          explicitPolicy = std::min(explicitPolicy, integer(pc.requireExplicitPolicy.inner, explicitPolicy));
        if (pc.inhibitPolicyMapping.is_present())
          policyMapping = std::min(policyMapping, integer(pc.inhibitPolicyMapping.inner, policyMapping));
      }
      if (ext.inhibitAnyPolicy.present) {
        NTXASNXinhibitAnyPolicy skip;
        NTXASNCBuffer cursor = ext.inhibitAnyPolicy.value;
        if (skip.read(cursor) != 0) return NTXVAL_ERR_INHIBITANYPOLICY_NOT_CRITICAL;
        inhibitAny = std::min(inhibitAny, integer(skip, inhibitAny));
      }
    } else {
      // Wrap-up.
      if (explicitPolicy > 0) --explicitPolicy;
      if (ext.policyConstraints.present) {
        NTXASNXPolicyConstraints pc;
        NTXASNCBuffer cursor = ext.policyConstraints.value;
        if (pc.read(cursor) != 0) return NTXVAL_ERR_EMPTY_POLICY_CONSTRAINTS;
        // On the last certificate only a value of 0 matters, as nothing follows for a larger one
        // to count.
        if (pc.requireExplicitPolicy.is_present() && integer(pc.requireExplicitPolicy.inner, 1) == 0) explicitPolicy = 0;
      }
    }
    // Neither condition can be undone further down, so the path fails here, with failed at the
    // current certificate.
    if (explicitPolicy <= 0 && treeNull) return NTXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE;
  }
  return 0;
}

}  // namespace pathval
