// Drawable models (the record only, see the header).
#include "res/Models.h"
