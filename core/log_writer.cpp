#include "log_writer.h"
