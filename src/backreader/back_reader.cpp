#include "backreader/back_reader.h"

host::Status BackResult = 0;
