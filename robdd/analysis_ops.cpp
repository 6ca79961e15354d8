/*
** Analysis operations: constraint builders from variable arrays, restricted
** conjunction, abstract unification, renaming and abstract exit.
*/
#include "internal.h"
