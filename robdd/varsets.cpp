/*
** Variable sets over the variables 0 to 63 and the entailment queries.
*/
#include "internal.h"
