// Where the Train Core window's list draws its rows and vehicles (list
// units, from the list's top left), the types the whole-game run builds, and
// where an orders window's resource strip shows a resource.
#pragma once

#include <string>
#include <vector>

int coreListVehiclesX();
int coreListRowHeight();
int coreListVehicleWidth(int type);
int coreListEngineType();  // RVT_MAMUT
int coreListWagonType();   // RVT_FLATCAR
// A vehicle type by its identifier ("RVT_DODO").
int coreListTypeNamed(const char* identifier);
// The slot of the resource (its name, "Glass") among the icons of the orders
// window's strip for a train of these types, which shows their cargo in
// resource order; the number of icons in *count. -1 when none carries it.
int orderStripSlot(const std::vector<int>& types, const std::string& resource, int* count);
