#include "vehicles/TrainUI.h"

bool kvrTrainUIShow(void*) { return false; }
