/*
** Analysis steps as an analyser issues them (written once the analysis
** operations are in the library).
*/
#include "common.h"

namespace bench {
void register_analysis() {}
} // namespace bench
