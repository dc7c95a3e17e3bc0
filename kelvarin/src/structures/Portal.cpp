#include "structures/Portal.h"

void kvrSignalStep(KVRSignal*) {}
void kvrSignalRender(KVRSignal*) {}
void kvrSignalArrow(KVRSignal*) {}
