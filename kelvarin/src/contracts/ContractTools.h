// The player's view of the contracts and the four commands that change
// them: the contracts window (the active contracts behind seven filters,
// the offers for the next cycle with their selection, the reroll button and
// the cycle countdown), the victory conditions window (the candidates, the
// choice, "Activate Now" with its confirmation), the two toolbar buttons
// that open them, and the sandbox step that drops the commitments when a
// finished game goes on.
//
// The windows read the game's contracts object directly and change nothing
// themselves: every choice is a command record, run on every machine of a
// session at the same tick. The windows exist only where they were opened;
// their globals are cleared when they are disposed.
// In a tutorial the victory button opens and closes the scenario objectives
// window instead.
#pragma once

#include <stdint.h>

#include "Zef.h"

struct Bar;
struct Component;
struct ContractComponent;
struct ContractInstance;
struct LinearGrid;
struct Window;

enum : uint32_t {
    CONTRACT_FILTER_ALL = 0,
    CONTRACT_FILTER_EXPORTS = 1,
    CONTRACT_FILTER_IMPORTS = 2,
    CONTRACT_FILTER_SPECIAL = 3,
    CONTRACT_FILTER_INCOMPLETE = 4,
    CONTRACT_FILTER_EXPIRING = 5,
    CONTRACT_FILTER_DANGER = 6,
    CONTRACT_FILTER_COUNT = 7,

    CONTRACT_OFFER_SELECTED = 0xFFC8D8E8,
    CONTRACT_OFFER_UNSELECTED = 0xFFA8A8A8,
};

// The open windows and their parts, or null.
struct ContractWindows {
    Window* contracts;
    Bar* nextArea;        // the components of the offers, in next order
    LinearGrid* active;   // the active contracts that pass the filter
    Window* victory;
    Bar* candidates;      // holds the candidates' grid or "N/A"
    Window* confirmation; // "Confirm victory condition", while open
};
extern ContractWindows contractWindows;

// The active filter (kept across openings for the run of the program) and
// the compact view of the open window.
extern int32_t contractFilter;
extern bool contractsCompact;

// A filter's name and tooltip ("Invalid" for another value) and whether the
// contract passes it (any contract passes an invalid filter).
const char* contractFilterName(int32_t filter);
const char* contractFilterTooltip(int32_t filter);
bool contractPassesFilter(ContractInstance* c, int32_t filter);
// The number of active contracts that pass the filter.
uint32_t contractFilterCount(int32_t filter);

// Opens the contracts window ("ContractsWindow"); fills (or refills) it.
Window* kvrContractsShow(void);
void kvrContractsPopulate(void);
// Closes the window when it is open, opens it otherwise.
void kvrContractsToggle(void);
// The compact switch of the title bar: flips the view, rebuilds the
// content and keeps the window's right edge.
void contractsToggleCompact(void);
// Keeps the grid equal to the active contracts that pass the filter, in
// list order; 0x20000 "Lingering ContractComponent %s for inactive
// contract" for a component whose contract is not active.
void activeGridValidate(void);

// The texts of the window, as the player sees them now.
const char* contractsNextText(void);
const char* contractsNextTooltip(void);
const char* contractsRerollTooltip(void);
bool contractsRerollEnabled(void);
// "Next cycle in %02d:%02d" of the ticks left in the cycle.
const char* contractsCountdownText(void);

// The victory conditions window ("VictoryConditionsWindow"): opened, or
// raised when open.
Window* kvrVictoryConditionsShow(void);
void kvrVictoryConditionsToggle(void);
// The "Activate Now" button's text and whether it is enabled.
const char* victoryActivateText(void);
bool victoryActivateEnabled(void);
// "Activate Now": the confirmation dialog ("ConfirmVictoryWindow").
void vicAccept(void);
// The open victory window shows "N/A" in place of the candidates.
void contractsVictoryWindowClear(void);
// The click handlers of an offer's and a candidate's component.
void contractToggleNext(ContractComponent* component);
void contractToggleVic(ContractComponent* component);

// The two toolbar buttons, "ContractsToggleButton" and "VictoryToggleButton".
void kvrContractsBuildToolbar(Component* toolbar);
const char* victoryButtonText(void);

// The hooks of the contracts object: an offer appended to next, the offer
// at an index of next accepted, the candidates gone, the victory activated.
void contractsWindowOfferAdded(ContractInstance* c);
void contractsWindowOfferTaken(size_t index);
void contractsWindowCloseConfirmation(void);

// ---- [SECTION] commands ----

// Selects (select 1) or deselects (0) the offer at its index in next;
// a contract that is not an offer changes nothing.
void netSetContractNext(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netSetContractNext) struct NetSetContractNext {
    uint32_t contract;
    bool select;
};
ZEF_RECORD_INFO(NetSetContractNext);

// Spends the reroll cost on three new offers of other kinds.
void netRerollContracts(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netRerollContracts) struct NetRerollContracts {
};
ZEF_RECORD_INFO(NetRerollContracts);

// Chooses the victory candidate at index.
void netSetContractVic(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netSetContractVic) struct NetSetContractVic {
    uint8_t index;
};
ZEF_RECORD_INFO(NetSetContractVic);

// Activates the victory candidate at index now.
void netContractActivateVic(void* payload);
ZEF_RECORD ZEF_ATTR(netAction, netContractActivateVic) struct NetContractActivateVic {
    uint8_t index;
};
ZEF_RECORD_INFO(NetContractActivateVic);
