#include "norimo/models.h"
