/*
** Boolean operations: conjunction, disjunction, if-then-else, implication,
** if-then-else on a variable, and existential quantification. Each is a
** plain structural recursion without a result cache that rebuilds its
** result through make_node, so results are canonical and the collector may
** run inside every call; intermediate results live only in locals.
*/
#include "internal.h"

using robdd_internal::cofactors;
using robdd_internal::is_terminal;
using robdd_internal::node_of;
using robdd_internal::position;
using robdd_internal::top_var;

/* The smaller top variable of two nodes (signed comparison). */
static inline int32_t min_top(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  int32_t x = top_var(f), y = top_var(g);
  return x < y ? x : y;
}

/*
** The conjunction of f and g. The terminal rules test f before g and are
** the only shortcuts: equal or complementary operands are taken apart down
** to the terminals.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_glb(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  /* 0 and g is 0, 1 and g is g; then the same for a terminal g */
  if (is_terminal(f))
    return f == ZQ_ROBDD_ONE ? g : ZQ_ROBDD_ZERO;
  if (is_terminal(g))
    return g == ZQ_ROBDD_ONE ? f : ZQ_ROBDD_ZERO;
  int32_t top = min_top(f, g);
  ZQ_ROBDD_ref f1, f0, g1, g0;
  cofactors(f, top, &f1, &f0);
  cofactors(g, top, &g1, &g0);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_glb(f1, g1);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_glb(f0, g0);
  return ZQ_ROBDD_make_node(top, hi, lo);
}

/* The disjunction of f and g; the mirror image of ZQ_ROBDD_glb. */
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_lub(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  /* 1 or g is 1, 0 or g is g; then the same for a terminal g */
  if (is_terminal(f))
    return f == ZQ_ROBDD_ONE ? ZQ_ROBDD_ONE : g;
  if (is_terminal(g))
    return g == ZQ_ROBDD_ONE ? ZQ_ROBDD_ONE : f;
  int32_t top = min_top(f, g);
  ZQ_ROBDD_ref f1, f0, g1, g0;
  cofactors(f, top, &f1, &f0);
  cofactors(g, top, &g1, &g0);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_lub(f1, g1);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_lub(f0, g0);
  return ZQ_ROBDD_make_node(top, hi, lo);
}

/*
** (f and g) or (not f and h). Four terminal rules, then a split on the
** smallest top variable among the nodes of f, g and h.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_ite(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g, ZQ_ROBDD_ref h) {
  /* ite(1, g, h) = g, ite(0, g, h) = h, ite(f, 1, 0) = f, ite(f, g, g) = g */
  if (f == ZQ_ROBDD_ONE)
    return g;
  if (f == ZQ_ROBDD_ZERO)
    return h;
  if (g == ZQ_ROBDD_ONE && h == ZQ_ROBDD_ZERO)
    return f;
  if (g == h)
    return g;
  int32_t top = top_var(f);
  if (!is_terminal(g) && top_var(g) < top)
    top = top_var(g);
  if (!is_terminal(h) && top_var(h) < top)
    top = top_var(h);
  ZQ_ROBDD_ref f1, f0, g1, g0, h1, h0;
  cofactors(f, top, &f1, &f0);
  cofactors(g, top, &g1, &g0);
  cofactors(h, top, &h1, &h0);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_ite(f1, g1, h1);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_ite(f0, g0, h0);
  return ZQ_ROBDD_make_node(top, hi, lo);
}

/* not f or g. */
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_implies(ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  return ZQ_ROBDD_ite(f, g, ZQ_ROBDD_ONE);
}

/*
** ite_var for f wholly beyond v (a terminal or a node on a variable greater
** than v): f is carried down unchanged while g is walked.
*/
static ZQ_ROBDD_ref ZQ_ROBDD_ite_var_g(int32_t v, ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  if (is_terminal(g) || top_var(g) > v)
    return ZQ_ROBDD_make_node(v, f, g);
  const ZQ_ROBDD_node *n = node_of(g);
  if (n->var == v)
    return ZQ_ROBDD_make_node(v, f, n->else_child);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_ite_var_g(v, f, n->then_child);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_ite_var_g(v, f, n->else_child);
  return ZQ_ROBDD_make_node(n->var, hi, lo);
}

/* The mirror image: g wholly beyond v is carried down while f is walked. */
static ZQ_ROBDD_ref ZQ_ROBDD_ite_var_h(int32_t v, ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  if (is_terminal(f) || top_var(f) > v)
    return ZQ_ROBDD_make_node(v, f, g);
  const ZQ_ROBDD_node *n = node_of(f);
  if (n->var == v)
    return ZQ_ROBDD_make_node(v, n->then_child, g);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_ite_var_h(v, n->then_child, g);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_ite_var_h(v, n->else_child, g);
  return ZQ_ROBDD_make_node(n->var, hi, lo);
}

/*
** (v and f) or (not v and g), with v anywhere in the order, also when f or g
** tests v. Positions are top variables, INT32_MAX for a terminal.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_ite_var(int32_t v, ZQ_ROBDD_ref f, ZQ_ROBDD_ref g) {
  int32_t p = position(f), q = position(g);
  /* terminal rules: both operands at or beyond v; an operand whose root
     tests v contributes only its matching side (cofactors() checks for a
     node itself, so a terminal is never read as one) */
  if (p >= v && q >= v) {
    ZQ_ROBDD_ref F, G, unused;
    cofactors(f, v, &F, &unused);
    cofactors(g, v, &unused, &G);
    return ZQ_ROBDD_make_node(v, F, G);
  }
  /* one operand wholly beyond v: only the other one is walked */
  if (p > v) {
    ZQ_ROBDD_ref hi = ZQ_ROBDD_ite_var_g(v, f, node_of(g)->then_child);
    ZQ_ROBDD_ref lo = ZQ_ROBDD_ite_var_g(v, f, node_of(g)->else_child);
    return ZQ_ROBDD_make_node(q, hi, lo);
  }
  if (q > v) {
    ZQ_ROBDD_ref hi = ZQ_ROBDD_ite_var_h(v, node_of(f)->then_child, g);
    ZQ_ROBDD_ref lo = ZQ_ROBDD_ite_var_h(v, node_of(f)->else_child, g);
    return ZQ_ROBDD_make_node(p, hi, lo);
  }
  /* split on the smaller position, both operands when they are equal */
  int32_t top = p < q ? p : q;
  ZQ_ROBDD_ref f1, f0, g1, g0;
  cofactors(f, top, &f1, &f0);
  cofactors(g, top, &g1, &g0);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_ite_var(v, f1, g1);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_ite_var(v, f0, g0);
  return ZQ_ROBDD_make_node(top, hi, lo);
}

/*
** Exists v. f: the disjunction of f's two cofactors on v. Nodes below v's
** level are not visited; f itself comes back when v does not occur.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_restrict(int32_t v, ZQ_ROBDD_ref f) {
  /* a terminal, or a node on a variable past v, does not depend on v; a
     node on v quantifies to the disjunction of its children */
  if (is_terminal(f))
    return f;
  const ZQ_ROBDD_node *n = node_of(f);
  if (n->var > v)
    return f;
  if (n->var == v)
    return ZQ_ROBDD_lub(n->then_child, n->else_child);
  ZQ_ROBDD_ref hi = ZQ_ROBDD_restrict(v, n->then_child);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_restrict(v, n->else_child);
  return ZQ_ROBDD_make_node(n->var, hi, lo);
}

/*
** f with every variable above t existentially quantified. A node above t is
** never false (no node of a canonical diagram is), so its projection is
** true and nothing below it is visited.
*/
extern "C" ZQ_ROBDD_ref ZQ_ROBDD_restrictThresh(int32_t t, ZQ_ROBDD_ref f) {
  /* a terminal stays; a node above t quantifies to true */
  if (is_terminal(f))
    return f;
  const ZQ_ROBDD_node *n = node_of(f);
  if (n->var > t)
    return ZQ_ROBDD_ONE;
  ZQ_ROBDD_ref hi = ZQ_ROBDD_restrictThresh(t, n->then_child);
  ZQ_ROBDD_ref lo = ZQ_ROBDD_restrictThresh(t, n->else_child);
  return ZQ_ROBDD_make_node(n->var, hi, lo);
}
