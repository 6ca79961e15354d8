// Strongly connected components of a call graph (iterative Tarjan).
#include "scc.h"

#include <algorithm>

namespace ground {

// Iterative Tarjan: SCCs come out callees first.
void strongly_connected(const std::vector<std::vector<int32_t>> &callees,
                        const std::vector<bool> &skip, std::vector<std::vector<int32_t>> &sccs,
                        std::vector<bool> &recursive) {
  const int32_t n = static_cast<int32_t>(callees.size());
  // index is a node's visit number (-1: not visited); stack holds the visited nodes whose
  // component is still open, and on mirrors it.
  std::vector<int32_t> index(n, -1), low(n, 0), stack;
  std::vector<bool> on(n, false);
  struct Frame {
    int32_t v;
    size_t next;
  };
  std::vector<Frame> call;
  int32_t counter = 0;
  for (int32_t root = 0; root < n; ++root) {
    // skip is tested only here: a skipped node that a searched one calls is still visited.
    if (index[root] >= 0 || skip[root]) continue;
    call.push_back({root, 0});
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on[root] = true;
    while (!call.empty()) {
      Frame &fr = call.back();
      int32_t v = fr.v;
      if (fr.next < callees[v].size()) {
        // next advances before the push below, which may reallocate call and invalidate fr.
        int32_t w = callees[v][fr.next++];
        if (index[w] < 0) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on[w] = true;
          call.push_back({w, 0});
        } else if (on[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      // No open node older than v is reachable, so v and all above it on stack form one component.
      // With 0 -> 1 -> 0, low[1] becomes 0, so only node 0 closes {0, 1}.
      if (low[v] == index[v]) {
        std::vector<int32_t> scc;
        int32_t w;
        do {
          w = stack.back();
          stack.pop_back();
          on[w] = false;
          scc.push_back(w);
        } while (w != v);
        std::sort(scc.begin(), scc.end());
        // A lone node is recursive only if it calls itself; the search needs sorted callees.
        bool rec = scc.size() > 1 ||
                   std::binary_search(callees[v].begin(), callees[v].end(), v);
        sccs.push_back(std::move(scc));
        recursive.push_back(rec);
      }
      call.pop_back();
      if (!call.empty()) {
        int32_t u = call.back().v;
        low[u] = std::min(low[u], low[v]);
      }
    }
  }
}

}  // namespace ground
