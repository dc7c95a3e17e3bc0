/*
 * Shows facts about a map tile in a small window while the tool is active. startTool creates the
 * tool and its window, ties their lifetimes together and hooks the tool into the scene's view
 * input, rendering and step. Per frame, the step clears the active flag, view input sets it again
 * and copies the view's cursor, and rendering marks that tile if the flag is set. A press also
 * rebuilds the grid through titMouse, so the figures are a snapshot of that moment and do not
 * follow later changes to the map.
 */
#include "tool/TileInfoTools.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "AssetCatalogues.h"
#include "tool/Tools.h"
#include "DesktopMemory.h"
#include "KVRKeys.h"
#include "KVRPaint.h"
#include "MapGen.h"
#include "Scene.h"
#include "Views.h"
#include "gui/Bar.h"
#include "gui/Button.h"
#include "gui/GUI.h"
#include "gui/Label.h"
#include "gui/LinearGrid.h"
#include "gui/Window.h"
#include "tiles/TileLayers.h"

// Set early in startTool and emptied when the tool is disposed. It decides whether a toggle starts
// or ends the tool and lights the toolbar button.
TileInfoTool* tileInfoTool;

namespace {

// The cast relies on disposable being the first member of TileInfoTool. Clearing the flag each
// step makes the square vanish once no view reports the mouse.
void titStep(Disposable* d) { reinterpret_cast<TileInfoTool*>(d)->active = 0; }

// The window's content: the hint label first, then the grid of the last press.
Bar* contentOf(Window* w) { return reinterpret_cast<Bar*>(barGet(&w->frame, barCount(&w->frame) - 1)); }

// Adds one cell. The grid has two columns filled in turn, so every row must add exactly two cells,
// or all later names and values change sides. Null text leaves the label empty.
Label* textLabel(LinearGrid* grid, const char* text) {
    Label* l = labelNewL(LOC);
    linearGridAdd(grid, &l->component);
    l->alignX = 0.0f;
    if (text) l->text = ptrProp(text);
    return l;
}

void addIntRow(LinearGrid* grid, const char* name, int32_t value) {
    textLabel(grid, name);
    IntLabel* v = intLabelNewL(LOC, "");
    linearGridAdd(grid, &v->label.component);
    v->value = intProp(value);
    v->label.alignX = 0.0f;
}

// Returns the value's label, not the name's, so that the caller can name it, as the deposit row
// does.
Label* addTextRow(LinearGrid* grid, const char* name, const char* value) {
    textLabel(grid, name);
    return textLabel(grid, value);
}

void toolbarAction(Button*) { tileInfoWindowToggle(); }

void startTool(void) {
    // Until disposableInitL succeeds the block is plain memory and is given back with ofree; after
    // that, cleanup goes through dispose, which also takes the window once the two are bound.
    TileInfoTool* tool = static_cast<TileInfoTool*>(ocallocL(LOC, sizeof(TileInfoTool)));
    TRY {
        FINALLY(EXC_ANY, [](void* p) { ofree(LOC, p); }, tool);
        disposableInitL(LOC, &tool->disposable, nullptr);
    } END_TRY
    tool->disposable.selfBlock = tool;
    tool->disposable.name = "Tile Information";
    // With no tile yet, titRender draws nothing and a press does not reach titMouse.
    tool->cursor = KVRCursor{KVR_CURSOR_NONE, KVR_CURSOR_NONE, 0, 0};
    TRY {
        FINALLY(EXC_ANY, disposeV, &tool->disposable);
        tileInfoTool = tool;
        clearOnDispose(nullptr, &tool->disposable, &tileInfoTool, sizeof tileInfoTool);
        Window* w = windowNewL(LOC);
        bindDisposal(&tool->disposable, &w->component.disposable);
        bindDisposal(&w->component.disposable, &tool->disposable);
        tool->window = w;
        w->component.disposable.name = "TileInformationWindow";
        windowSetTitle(w, "Tile Information");
        w->exactSize = 1;
        Bar* content = barNewLV(LOC);
        barAdd(&w->frame, &content->component, 1.0);
        content->component.disposable.name = "TileInformation";
        content->background = solidBackground(guiRoot.style->colors[GUI_STYLE_LABEL_BG]);
        Label* hint = labelNewL(LOC);
        barAdd(content, &hint->component, 0.0);
        hint->text = ptrProp("Click on a tile...");
        hint->insetLeft = hint->insetTop = hint->insetRight = hint->insetBottom = 4;
        instanceListAdd(&scene.viewInputList, &tool->disposable, titViewInput, 0.0, INSTANCE_SEQUENCE_AUTO);
        instanceListAdd(&scene.renderList, &tool->disposable, titRender, 1000.0, INSTANCE_SEQUENCE_AUTO);
        sceneSetTool(&tool->disposable);
        sceneSetToolStep(titStep);
        sceneSetToolCursor(1);
        desktopAddMem(scene.desktop, w, DESKTOP_MEM_POSITION, DESKTOP_PLACE_CENTER);
    } END_TRY
}

}  // namespace

// Names the content class of a tile. Some classes cover two codes, such as 0x40 and 0x50, and code
// 0x01 needs the word's two low bytes to find its name. A code not listed gives "Unknown" and no
// error.
const char* titContentName(KVRTileWord word) {
    const uint32_t content = kvrTileContent(word);
    switch (content) {
    case 0x00: return "Empty";
    case 0x01: return kvrTileMiscName((uint8_t)word, (uint8_t)(word >> 8));
    case 0x20: return "Rail";
    case 0x40:
    case 0x50: return "Structure";
    case 0x60:
    case 0x70: return "Rail Structure";
    case 0x61: return "Rail Signal";
    case 0x62: return "Bridge or Tunnel";
    case 0x68: return "Turntable";
    case 0x80: return "Tree";
    case 0x81: return "Farm Field";
    case 0x82: return "Town Street";
    case 0xC0:
    case 0xD0: return "Industry";
    case 0xE0:
    case 0xF0: return "Rail Industry";
    case 0xE8: return "Train Core";
    default: return "Unknown";
    }
}

void titMouse(TileInfoTool* tool) {
    if (!tool->window) return;
    // The hint at index 0 stays. What follows it is the grid of the previous press, disposed from
    // the end until only the hint is left; the loop relies on disposal taking the child out of the
    // bar.
    Bar* content = contentOf(tool->window);
    while (barCount(content) > 1) dispose(&barGet(content, barCount(content) - 1)->disposable);
    {
        const GuiStyleScope scope(&guiStyleGrey);
        LinearGrid* grid = linearGridNewL(LOC, 2, 0);
        barAdd(content, &grid->component, 0.0);
        grid->component.disposable.name = "TileInfoGrid";
        linearGridSetWeight(grid, 0, 1.0);
        grid->insets = GuiInsets{4, 4, 4, 4};
        grid->hgap = 8;
        const int32_t x = tool->cursor.x, y = tool->cursor.y;
        const KVRMap* map = &scene.map;
        addIntRow(grid, "X position", x);
        addIntRow(grid, "Y position", y);
        // A map without heights just has no elevation rows, and one without tiles lacks the rows
        // further down; the position is shown regardless.
        if (map->heights) {
            KVRTileInfo info{};
            info.x = x;
            info.y = y;
            kvrMapGetTileInfo(map, &info);
            // The four corners may differ, so a slope shows two figures. Corners of 12, 12, 13 and
            // 12 give low 2 and high 3 after the subtraction of 10; a corner of 7 gives -3.
            const uint8_t lo = std::min(std::min(info.h00, info.h10), std::min(info.h01, info.h11));
            const uint8_t hi = std::max(std::max(info.h00, info.h10), std::max(info.h01, info.h11));
            addIntRow(grid, "Elevation (low)", (int32_t)lo - 10);
            addIntRow(grid, "Elevation (high)", (int32_t)hi - 10);
        }
        if (map->tiles && kvrMapContains(map, x, y)) {
            const KVRTileWord word = kvrMapTile(map, x, y);
            addTextRow(grid, "Classification", titContentName(word));
            // Only for trees is the low byte shown as a size; class 0x01, for one, uses it to
            // choose a name.
            if (kvrTileContent(word) == 0x80) addIntRow(grid, "Size", (int32_t)(word & 0xFF));
            const KVRDeposit* deposits = static_cast<const KVRDeposit*>(map->depositList.data);
            for (size_t i = 0; deposits && i < map->depositList.count; i++) {
                const KVRDeposit& d = deposits[i];
                // Searches the list from the start and stops at the first deposit on this tile, so
                // a second one there would not show.
                if (d.x != x || d.y != y) continue;
                const KVRDepositTypeInfo* type = zefAttr_DepositType((int32_t)d.type);
                // Named, so that a player's script sees the deposit row.
                addTextRow(grid, "Deposit", type ? type->displayName : "Unknown")->component.disposable.name =
                    "TileInfoDeposit";
                // An untouched deposit gets no row at all.
                if (d.mined) {
                    textLabel(grid, "Mined");
                    IntLabel64* v = intLabel64NewL(LOC, "");
                    linearGridAdd(grid, &v->label.component);
                    // The division drops the remainder: 2999 shows as 2, and anything from 1 to
                    // 999 as 0, though the row is still there.
                    v->value = valueProp(d.mined / 1000);
                    v->label.alignX = 0.0f;
                }
                break;
            }
        }
    }
}

void titViewInput(void* object) {
    TileInfoTool* tool = static_cast<TileInfoTool*>(object);
    const KVRView* view = static_cast<const KVRView*>(scene.currentView);
    // Leaves active as the step set it, so a view without the mouse cannot switch the square on.
    if (!view || view->leftState == MOUSE_NONE) return;
    tool->active = 1;
    tool->cursor = view->cursor;
    // The cursor is copied for every mouse state, which lets the square follow the pointer, but
    // only a press on a real tile pays for rebuilding the grid.
    if (view->leftState == MOUSE_PRESS && tool->cursor.x != KVR_CURSOR_NONE) titMouse(tool);
}

void titRender(void* object) {
    const TileInfoTool* tool = static_cast<const TileInfoTool*>(object);
    // The cursor keeps its last tile after the mouse has left, so the flag is needed besides the
    // test for a tile.
    if (!tool->active || tool->cursor.x == KVR_CURSOR_NONE) return;
    kvrPaintPreviewSquare(tool->cursor.x, tool->cursor.y, 0xFF00FFFF);
}

void tileInfoWindowToggle(void) {
    // Disposing the tool is enough, as its window is bound to it and goes too.
    if (tileInfoTool) {
        dispose(&tileInfoTool->disposable);
        return;
    }
    if (!scene.desktop) return;
    {
        // startTool takes the content's background colour from the current style, so the grey one
        // must be in place before it runs.
        const GuiStyleScope scope(&guiStyleGrey);
        startTool();
    }
}

void kvrTileInfoBuildToolbar(Component* bar) {
    // Passes the address of the tool pointer, so the button follows it however the tool ends,
    // including by closing the window.
    kvrToolbarToggle(bar, "TileInfoToggle", ptrProp(&spr.icons.info[0]), "Tile Information Tool", toolbarAction, nonNullPtrProp(reinterpret_cast<void**>(&tileInfoTool)), kvrKeys.Tile_Information_Tool_Toggle, &guiStyleGrey);
}
