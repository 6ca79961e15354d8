/* A host written in C: it includes the installed header, links the
   installed library and checks a few results by handle identity. */
#include <gc/gc.h>
#include <stdio.h>

#include <robdd/robdd.h>

int main(void) {
  GC_INIT();
  ZQ_ROBDD_initRep();
  ZQ_ROBDD_ref x = ZQ_ROBDD_variableRep(1), y = ZQ_ROBDD_variableRep(2);
  ZQ_ROBDD_ref both = ZQ_ROBDD_glb(x, y), either = ZQ_ROBDD_lub(x, y);
  const ZQ_ROBDD_node *root = (const ZQ_ROBDD_node *)both;
  int ok = ZQ_ROBDD_equiv(ZQ_ROBDD_glb(y, x), both) && ZQ_ROBDD_equiv(ZQ_ROBDD_lub(y, x), either) &&
           !ZQ_ROBDD_equiv(both, either) && root->var == 1 && root->then_child == y &&
           root->else_child == ZQ_ROBDD_ZERO && ZQ_ROBDD_glb(x, ZQ_ROBDD_falseVar()) == ZQ_ROBDD_ZERO &&
           ZQ_ROBDD_max_variable() == ZQ_ROBDD_MAXVAR && ZQ_ROBDD_nodes_in_use() == 4;
  ZQ_ROBDD_concludeRep();
  printf("C host: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
