// The contract component: the card-like tile through which a contract shows
// itself in the contract windows. Its title at the top, a row of small
// labels for its status and terms, its description, and a lower part that
// the contract's kind fills with its progress panel (its activeUI or nextUI
// slot) or, without one, the title again upside down like the foot of a
// playing card. Its colour shows the status and blinks while a contract
// with a stigma penalty is within a cycle of failing. It is bound to its
// contract's disposal, so it goes with the contract.
#pragma once

#include <stdint.h>

#include "contracts/Contracts.h"
#include "gui/Bar.h"
#include "gui/Label.h"

enum : uint8_t {
    CONTRACT_LAYOUT_FULL = 0,     // 208 x 107: title, status row, description, lower part
    CONTRACT_LAYOUT_COMPACT = 1,  // 208 x 62: title, status row, lower part; description as tooltip
    CONTRACT_LAYOUT_TITLE = 2,    // 208 x 30: title only; description as tooltip
    CONTRACT_LAYOUT_COUNT = 3,
};

struct ContractComponent {
    Bar bar;  // vertical, insets 8
    ContractInstance* contract;
    void (*click)(ContractComponent* component);  // left button released over it, or null
    uint32_t (*color)(ContractComponent* component);  // decides the background when set
    bool hovered;
    bool pressed;
    uint8_t layout;
    Label* title;
    Label* lowerTitle;  // the title upside down, or null
};

// The component size of a layout (packed as propPackSize).
uint64_t contractComponentSize(uint8_t layout);
// A component for the contract: active picks the activeUI slot and the
// stigma tooltip of a running contract, else the nextUI slot and the one of
// an offer. It frees itself when disposed.
ContractComponent* contractComponentNewL(Location loc, ContractInstance* contract, bool active, uint8_t layout);
// The background colour: the component's color function, else the kind's
// color slot, else the status colour.
uint32_t contractComponentColor(ContractComponent* component);
// The category colour of the band behind the title.
uint32_t contractCategoryColor(uint32_t category);
