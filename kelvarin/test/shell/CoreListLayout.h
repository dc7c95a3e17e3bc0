// Where the Train Core window's list draws its rows and vehicles (list
// units, from the list's top left), and the types the whole-game run builds.
#pragma once

int coreListVehiclesX();
int coreListRowHeight();
int coreListVehicleWidth(int type);
int coreListEngineType();  // RVT_MAMUT
int coreListWagonType();   // RVT_FLATCAR
