// The public header compiles alone as C++.
#include "robdd/robdd.h"
