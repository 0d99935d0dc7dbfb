// Constants the library exports as data.
#include "qor_host/types.h"

const int const_robotNum = 1;
