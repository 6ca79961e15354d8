/* The public header compiles alone as strict C99. */
#include "robdd/robdd.h"
