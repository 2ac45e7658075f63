#include "window_messages.h"
