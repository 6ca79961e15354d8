// Strongly connected components of a call graph.
#ifndef GROUNDNESS_SCC_H
#define GROUNDNESS_SCC_H

#include <cstdint>
#include <vector>

namespace ground {

// Appends the SCCs of the graph (callees[v]: sorted successors of v) to
// sccs, callees first (reverse topological order), each sorted; nodes with
// skip[v] start no search. recursive[k] tells whether SCC k has a cycle.
void strongly_connected(const std::vector<std::vector<int32_t>> &callees,
                        const std::vector<bool> &skip, std::vector<std::vector<int32_t>> &sccs,
                        std::vector<bool> &recursive);

}  // namespace ground

#endif
