#include "sop_classes.h"
