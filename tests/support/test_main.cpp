/* The tests are hosts of the library: collector first, then the store. */
#include <gc/gc.h>
#include <gtest/gtest.h>

#include "robdd/robdd.h"
#include "support.h"

int main(int argc, char **argv) {
  GC_INIT();
  tt::initial_node_count = ZQ_ROBDD_nodes_in_use();
  ZQ_ROBDD_initRep();
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  ZQ_ROBDD_concludeRep();
  return result;
}
