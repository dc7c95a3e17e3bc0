// Vehicle cards: a number of rail vehicles of one type, chosen from the
// card's list, delivered at once as a new train standing in the Train
// Core; the two carriage shipments also unlock the blueprints of all their
// types. The five kinds (declared with the other kinds in cards/CardKinds.h)
// share one window, one picture and one command, NetUseVehicleCard; they
// differ in their parameter record. Without a card the window is the kind's
// information window (the "?" button).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Zef.h"
#include "cards/Cards.h"
#include "vehicles/Train.h"

struct Component;
struct Sprite;
struct Window;

// The parameter of a vehicle card kind.
struct VehicleCardParams {
    const Sprite* icon;  // on the Confirm button
    uint64_t count;      // listed types (the picture draws at most 5)
    const RailVehicleType* types;
    uint32_t allBlueprints;  // non-zero: using the card unlocks every listed blueprint type
};

// The kind's parameter, or null for a kind that is not a vehicle card.
const VehicleCardParams* vehicleCardParams(const Card* kind);
// Units per use: 5000000 / (plastics x 60 + metal x 10 + lumber x 8) of the
// type's build cost (thousandths); 0 for an unknown type.
uint32_t vehicleCardUnits(int32_t type);

// The use window (with a card) or the information window (card null).
Window* vehicleCardWindow(const Card* kind, CardInstance* card);
// The activate slot of the five kinds.
void vehicleCardActivate(void* instance, Component* source);
Component* vehicleCardExtraInfo(const Card* kind);
void vehicleCardRender(const Card* kind, Component* picture, const float* tilt);
// The type a window shows selected.
const RailVehicleTypeInfo* vehicleCardWindowSelected(Window* window);
// Selects a listed type in the window (false when it is not listed).
bool vehicleCardWindowSelect(Window* window, int32_t type);

// Spends a vehicle card in the hand or the bonus cards for n units of one of
// its types as a new train in the Train Core. No core: 0x1; a vanished
// card: 0x400; a card that is not a vehicle card, not held, or a type the
// card does not list: refused (0xF00) with nothing changed.
void netUseVehicleCard(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netUseVehicleCard) struct NetUseVehicleCard {
    uint32_t cardID;
    int32_t vehicleType;
};
ZEF_RECORD_INFO(NetUseVehicleCard);
