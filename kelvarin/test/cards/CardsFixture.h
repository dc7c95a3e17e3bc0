// What start-up's autoload pass fills, once per program for the cards tests:
// the card lists and the message tables (filled twice, the first tables leak).
#pragma once

#include "KVRNetMessage.h"
#include "Main.h"
#include "cards/Cards.h"

namespace cardstest {

inline void tables() {
    static bool done = false;
    if (done) return;
    if (!allCards.all) allCardsInit(&mainDisp);
    kvrNetMessageTablesInit(&mainDisp);
    done = true;
}

}  // namespace cardstest
