#include "program_folder.h"
