#include "robdd/robdd.h"
