// The "?" buttons of the choice, information and shop windows, pressed as a
// click presses them, and a choice window closed under its open information
// window.
#include <stdint.h>
#include <string.h>

#include <math.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <lodepng.h>

#include "EventCardsFixture.h"
#include "Scene.h"
#include "cards/CardShop.h"
#include "cards/CardViews.h"
#include "cards/ChoiceCards.h"
#include "cards/MetaCards.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/LinearGrid.h"
#include "gui/Desktop.h"
#include "gui/Window.h"

namespace {

using eventcards::EventCardGame;

bool collectInfoButtons(Component* c, const void* out) {
    if (c->disposable.name && strcmp(c->disposable.name, "CardInfoButton") == 0)
        static_cast<std::vector<Component*>*>(const_cast<void*>(out))->push_back(c);
    return false;
}

std::vector<Component*> infoButtons(Component* root) {
    std::vector<Component*> out;
    root->find(root, collectInfoButtons, &out);
    return out;
}

std::vector<Window*> desktopWindows() {
    std::vector<Window*> out;
    for (size_t i = 0; i < desktopCount(scene.desktop); i++) out.push_back(desktopGet(scene.desktop, i));
    return out;
}

std::vector<uint8_t>& painted() {
    static std::vector<uint8_t> f;
    return f;
}

void click(Component* c) {
    Button* b = reinterpret_cast<Button*>(c);
    b->action(b);
}

bool on(Component* c) {
    ToggleButton* t = reinterpret_cast<ToggleButton*>(c);
    return propRead(&t->on, t) != 0;
}

// While installed, freed blocks are kept filled with a mark rather than
// given back, so that a write into a freed block shows in any build.
struct FreedBlockGuard {
    static inline std::map<void*, size_t> live, freed;
    static inline void* (*realMalloc)(Location, size_t);
    static inline void* (*realCalloc)(Location, size_t);
    static inline void* (*realRealloc)(Location, void*, size_t);
    static inline void (*realFree)(Location, void*);
    static constexpr uint8_t MARK = 0xA7;

    FreedBlockGuard() {
        realMalloc = omalloc, realCalloc = ocalloc, realRealloc = orealloc, realFree = ofree;
        omalloc = [](Location l, size_t n) {
            void* p = realMalloc(l, n);
            if (p) live[p] = n;
            return p;
        };
        ocalloc = [](Location l, size_t n) {
            void* p = realCalloc(l, n);
            if (p) live[p] = n;
            return p;
        };
        orealloc = [](Location l, void* b, size_t n) {
            void* p = realRealloc(l, b, n);
            if (p || !n) live.erase(b);
            if (p) live[p] = n;
            return p;
        };
        ofree = [](Location l, void* b) {
            auto i = live.find(b);
            if (i == live.end()) return realFree(l, b);
            memset(b, MARK, i->second);
            freed[b] = i->second;
            live.erase(i);
        };
    }
    // The blocks written after they were freed.
    size_t written() const {
        size_t n = 0;
        for (const auto& [b, size] : freed)
            for (size_t i = 0; i < size; i++)
                if (static_cast<const uint8_t*>(b)[i] != MARK) {
                    n++;
                    break;
                }
        return n;
    }
    ~FreedBlockGuard() {
        omalloc = realMalloc, ocalloc = realCalloc, orealloc = realRealloc, ofree = realFree;
        for (const auto& [b, size] : freed) realFree(LOC, b);
        freed.clear();
        live.clear();
    }
};

class CardInfo : public EventCardGame {
protected:
    void SetUp() override {
        EventCardGame::SetUp();
        cardShopBegin(&scene.cardShop, 79, true);
        scene.ss.cardSlots = 6;
        scene.ss.reputation = 1000;
    }
    // The window a case opens, and whether it should stay open after its
    // "?" buttons are pressed (the use window or the shop).
    struct Case {
        const char* what;
        std::function<Component*()> open;
        std::function<Component*()> current;
        bool informs;  // some "?" of the window has information to show
    };
    static Component* useWindow(const Card* kind, void (*activate)(void*, Component*)) {
        activate(kvrCardAdd(kind), nullptr);
        return kvrCardUseWindow();
    }
    std::vector<Case> cases() {
        return {
            {"Any Industry", [] { return useWindow(&industryMetaAny, industryMetaActivate); }, kvrCardUseWindow, true},
            {"Any Power Plant", [] { return useWindow(&powerMetaAny, powerMetaActivate); }, kvrCardUseWindow, true},
            {"Any Resource", [] { return useWindow(&resourceMetaAny, resourceMetaActivate); }, kvrCardUseWindow, false},
            {"Industrial Aid", [] { return useWindow(&industrialAid, industrialAidActivate); }, kvrCardUseWindow, true},
            {"the shop",
             [] {
                 for (const Card* k : {&industryMetaAny, &powerMetaAny, &industrialAid, &anyExport})
                     shopCardCreate(&scene.cardShop, SHOP_LIST_DEALS, 0, k);
                 if (!kvrCardShopWindow()) shopToggleAction();
                 return kvrCardShopWindow();
             },
             kvrCardShopWindow, true},
        };
    }
};

// Every "?" of the window, and every "?" of each information window it
// opens, opens that window (when the kind has one) and closes it again,
// leaving the window that holds it open.
TEST_F(CardInfo, EveryQuestionMarkOpensAndClosesItsInformation) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        Component* w = c.open();
        ASSERT_NE(w, nullptr);
        const size_t count = infoButtons(w).size();
        ASSERT_GT(count, 0u);
        size_t shown = 0;
        for (size_t i = 0; i < count; i++) {
            Component* q = infoButtons(w)[i];
            const std::vector<Window*> before = desktopWindows();
            click(q);
            ASSERT_EQ(c.current(), w) << "the \"?\" " << i << " closed its own window";
            const std::vector<Window*> after = desktopWindows();
            if (!on(q)) {
                EXPECT_EQ(after.size(), before.size()) << i;
                continue;
            }
            shown++;
            ASSERT_EQ(after.size(), before.size() + 1) << i;
            Component* info = &after.back()->component;
            // The information window's own "?" buttons, each pressed twice.
            for (size_t j = 0; j < infoButtons(info).size(); j++) {
                Component* inner = infoButtons(info)[j];
                click(inner);
                ASSERT_EQ(c.current(), w) << i << " " << j;
                EXPECT_EQ(desktopWindows().back() == after.back(), !on(inner)) << i << " " << j;
                if (on(inner)) click(inner);
                EXPECT_FALSE(on(inner)) << i << " " << j;
                EXPECT_EQ(desktopWindows().back(), after.back()) << i << " " << j;
            }
            click(q);
            EXPECT_FALSE(on(q)) << i;
            EXPECT_EQ(desktopWindows().size(), before.size()) << i;
        }
        EXPECT_EQ(shown > 0, c.informs);
        dispose(&w->disposable);
    }
}

// Closing a window while the information window of one of its choices is
// open takes that window along and writes into nothing already freed.
TEST_F(CardInfo, ClosingTheWindowUnderItsInformationLeavesNoWriteBehind) {
    for (const Case& c : cases()) {
        if (!c.informs) continue;  // Any Resource: no kind with information
        SCOPED_TRACE(c.what);
        // From before the window's blocks are made to after they are freed.
        FreedBlockGuard guard;
        Component* w = c.open();
        ASSERT_NE(w, nullptr);
        const size_t windows = desktopWindows().size();
        Component* opened = nullptr;
        for (Component* q : infoButtons(w)) {
            click(q);
            if (on(q)) {
                opened = q;
                break;
            }
        }
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(desktopWindows().size(), windows + 1);
        dispose(&w->disposable);
        EXPECT_EQ(guard.written(), 0u) << "a block written after it was freed";
        EXPECT_EQ(desktopWindows().size(), windows - 1) << "the information window stayed";
        EXPECT_EQ(c.current(), nullptr);
    }
}

// Every choice window lays its choices on the style's label background,
// so that their labels read over whatever lies behind the window.
TEST_F(CardInfo, EveryChoiceWindowHasABackgroundBehindItsChoices) {
    const Card* kinds[] = {&anyExport,       &findDeposits, &industrialAid,  &resourceAid,
                           &industryMetaAny, &powerMetaAny, &resourceMetaAny};
    for (const Card* k : kinds) {
        SCOPED_TRACE(k->title);
        k->activate(kvrCardAdd(k), nullptr);
        Component* w = kvrCardUseWindow();
        ASSERT_NE(w, nullptr);
        Component* choices = w->find(w, componentNameIs, "ChoiceColumns");
        ASSERT_NE(choices, nullptr);
        ASSERT_TRUE(choices->paint == barPaint || choices->paint == linearGridPaint);
        const Background& b = choices->paint == barPaint ? reinterpret_cast<Bar*>(choices)->background
                                                         : reinterpret_cast<LinearGrid*>(choices)->background;
        EXPECT_NE(b.paint, nullptr);
        EXPECT_GT(b.data >> 24, 0u) << "a transparent background";
        // The window drawn over the game, kept beside the program.
        w->x = 8;
        w->y = 40;
        sceneFramePainted = [] { scenetest::readBackFrame(painted()); };
        for (int i = 0; i < 3; i++) {
            rateLimiter.next = NAN;
            sceneRun(&scene);
        }
        sceneFramePainted = nullptr;
        std::string file = testdir::selfDir() + "/choice-" + k->title + ".png";
        for (char& ch : file)
            if (ch == ' ') ch = '-';
        EXPECT_EQ(lodepng_encode32_file(file.c_str(), painted().data(), scenetest::W, scenetest::H), 0u) << file;
        dispose(&w->disposable);
    }
}

}  // namespace
