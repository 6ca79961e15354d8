/*
** Node store: the unique table and the only constructor of nodes.
** The table and its chain links hold nodes as hidden pointers only, so the
** table never keeps a node alive; the finaliser unlinks a dead node, and a
** collection finds all the nodes of a dropped diagram at once. Every
** triple (var, then, else) has at most one node, and no node has two equal
** children.
*/
#include <gc/gc.h>

#include "internal.h"

namespace {

const uintptr_t HIDDEN_NULL = ~static_cast<uintptr_t>(0);

inline uintptr_t hide(const ZQ_ROBDD_node *n) { return GC_HIDE_POINTER(n); }
inline ZQ_ROBDD_node *reveal(uintptr_t link) {
  return static_cast<ZQ_ROBDD_node *>(GC_REVEAL_POINTER(link));
}

} // namespace

/* Bucket values: 0 never used, HIDDEN_NULL empty chain, otherwise the
   hidden address of the chain's head (the most recently made node). */
static uintptr_t ZQ_ROBDD_unique_table[ZQ_ROBDD_UNIQUE_TABLE_SIZE];

/* Nodes made since start-up. Unsigned, so it wraps after 2^32 - 1. */
static uint32_t ZQ_ROBDD_node_count;

/* (then + var + 2 * else) mod 65537, in wrapping 64-bit arithmetic with the
   variable sign-extended. */
static inline uint32_t bucket_of(int32_t var, ZQ_ROBDD_ref then_child, ZQ_ROBDD_ref else_child) {
  uint64_t sum = static_cast<uint64_t>(then_child) +
                 static_cast<uint64_t>(static_cast<int64_t>(var)) +
                 2u * static_cast<uint64_t>(else_child);
  return static_cast<uint32_t>(sum % ZQ_ROBDD_UNIQUE_TABLE_SIZE);
}

/*
** Allocates, registers and links a node that the lookup did not find. The
** collector may run inside GC_malloc and GC_register_finalizer and unlink
** other nodes of this bucket, so the head is read only afterwards. The
** children stay in this frame until they are stored in the record. Kept
** out of line, so that a lookup that finds its node saves no registers for
** the allocation path.
**
** The finaliser is registered without order: a collection finds every
** node of a dropped diagram unreachable at once, however deep the diagram
** is. Ordered finalisation would finalise a node only once no other
** finalisable object points to it, so a dropped diagram d levels deep
** would take d collections to leave the table, each of them marking from
** every node still waiting. The finaliser reads no child, only the bucket
** chain, whose members are all still allocated: a node is freed only after
** its finaliser has unlinked it, and the collector keeps everything that a
** node waiting for its finaliser points to.
*/
__attribute__((noinline)) static ZQ_ROBDD_ref new_node(int32_t var, ZQ_ROBDD_ref then_child,
                                                        ZQ_ROBDD_ref else_child,
                                                        uintptr_t *bucket) {
  ZQ_ROBDD_node *n = static_cast<ZQ_ROBDD_node *>(GC_malloc(sizeof(ZQ_ROBDD_node)));
  GC_register_finalizer_no_order(n, ZQ_ROBDD_remove_node, bucket, nullptr, nullptr);
  ++ZQ_ROBDD_node_count;
  n->then_child = then_child;
  n->else_child = else_child;
  n->var = var;

  uintptr_t head = *bucket;
  n->next_in_bucket = head;
  *bucket = hide(n);
  n->prev_in_bucket = HIDDEN_NULL;
  if (head != HIDDEN_NULL)
    reveal(head)->prev_in_bucket = hide(n);
  return reinterpret_cast<ZQ_ROBDD_ref>(n);
}

/* The node of the triple in the chain that starts at link, or null. The
   fields are compared var first, then then_child, then else_child. */
static inline const ZQ_ROBDD_node *find(uintptr_t link, int32_t var, ZQ_ROBDD_ref then_child,
                                        ZQ_ROBDD_ref else_child) {
  while (link != HIDDEN_NULL) {
    const ZQ_ROBDD_node *n = reveal(link);
    if (n->var == var && n->then_child == then_child && n->else_child == else_child)
      return n;
    link = n->next_in_bucket;
  }
  return nullptr;
}

/*
** The unique node for the triple, or then_child when both children are
** equal. A node that the last collection found unreachable stays in its
** chain until its finaliser runs; handing it out again would let the
** finaliser unlink a node in use, and a second node for the same triple
** could follow. So no node is handed out while finalisers are ready: they
** run first and the chain is walked again.
**
** The finalisers run only when the walk finds the triple. That gives the
** same node as running them before every walk: they only take nodes out
** of chains, so a walk that finds nothing would find nothing after them
** either, and a walk that finds the triple while none is ready is the walk
** that would follow them. It saves the collector call on every miss.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_make_node(int32_t var, ZQ_ROBDD_ref then_child,
                                           ZQ_ROBDD_ref else_child) {
  if (then_child == else_child)
    return then_child;
  assert(robdd_internal::is_terminal(then_child) || robdd_internal::top_var(then_child) > var);
  assert(robdd_internal::is_terminal(else_child) || robdd_internal::top_var(else_child) > var);

  uintptr_t *bucket = &ZQ_ROBDD_unique_table[bucket_of(var, then_child, else_child)];
  uintptr_t head = *bucket;
  if (head == 0) {
    *bucket = HIDDEN_NULL;
  } else if (const ZQ_ROBDD_node *n = find(head, var, then_child, else_child)) {
    if (__builtin_expect(!GC_should_invoke_finalizers(), 1))
      return reinterpret_cast<ZQ_ROBDD_ref>(n);
    GC_invoke_finalizers();
    if ((n = find(*bucket, var, then_child, else_child)) != nullptr)
      return reinterpret_cast<ZQ_ROBDD_ref>(n);
  }
  return new_node(var, then_child, else_child, bucket);
}

/*
** Finaliser of every node: unlinks it from the chain of the bucket that was
** registered with it. It allocates nothing and calls nothing; the node's own
** fields stay as they are.
*/
extern "C" void ZQ_ROBDD_remove_node(void *node, void *bucket) {
  ZQ_ROBDD_node *n = static_cast<ZQ_ROBDD_node *>(node);
  uintptr_t *b = static_cast<uintptr_t *>(bucket);
  if (n->next_in_bucket != HIDDEN_NULL)
    reveal(n->next_in_bucket)->prev_in_bucket = n->prev_in_bucket;
  if (n->prev_in_bucket != HIDDEN_NULL)
    reveal(n->prev_in_bucket)->next_in_bucket = n->next_in_bucket;
  if (*b == hide(n))
    *b = n->next_in_bucket;
}

extern "C" ZQ_ROBDD_ref ZQ_ROBDD_variableRep(int32_t v) {
  return ZQ_ROBDD_make_node(v, ZQ_ROBDD_ONE, ZQ_ROBDD_ZERO);
}

extern "C" ZQ_ROBDD_ref ZQ_ROBDD_trueVar(void) { return ZQ_ROBDD_ONE; }
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_falseVar(void) { return ZQ_ROBDD_ZERO; }
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_copy(ZQ_ROBDD_ref f) { return f; }
extern "C" void ZQ_ROBDD_free_rep(ZQ_ROBDD_ref) {}
extern "C" int ZQ_ROBDD_equiv(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) { return f == g ? 1 : 0; }
extern "C" uint32_t ZQ_ROBDD_nodes_in_use(void) { return ZQ_ROBDD_node_count; }
extern "C" int ZQ_ROBDD_max_variable(void) { return ZQ_ROBDD_MAXVAR; }

/* The table and the counter start zeroed as static storage; start-up and
   shut-down have nothing to do, and there is no operation cache. */
extern "C" void ZQ_ROBDD_init_caches(void) {}
extern "C" void ZQ_ROBDD_initRep(void) { ZQ_ROBDD_init_caches(); }
extern "C" void ZQ_ROBDD_concludeRep(void) {}

#ifdef ROBDD_TESTING
const uintptr_t *robdd_test::unique_table() { return ZQ_ROBDD_unique_table; }
void robdd_test::set_node_count(uint32_t n) { ZQ_ROBDD_node_count = n; }
#endif
