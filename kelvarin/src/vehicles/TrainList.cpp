/*
 * Draws trains as rows of buttons, status icons and side-view vehicles, and turns mouse input on
 * them into clicks, selections or network actions. The rows are fetched through a callback on each
 * update, paint, tooltip and size query, so they may change between any two of these. tlUpdate
 * maps the pointer to a column and row with classify, records a press in pressColumn, pressRow and
 * dragged, and passes the release to tlDragEnd, which hands vehicle drags to drop. Painting and
 * tooltips read the hover state left by tlUpdate. Columns from 0 up index vehicles, or the gaps
 * between them during an allowed drag; negative ones are buttons and icons.
 */
#include "vehicles/TrainList.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "AssetCatalogues.h"
#include "ErrorMessage.h"
#include "GL/Texture.h"
#include "KVRNet.h"
#include "Resources.h"
#include "Scene.h"
#include "gui/Desktop.h"
#include "gui/GUI.h"
#include "gui/PaintUtil.h"
#include "gui/Window.h"
#include "math/Color.h"
#include "tk/Input.h"
#include "tool/Tools.h"
#include "vehicles/Train.h"
#include "vehicles/TrainActions.h"
#include "vehicles/TrainUI.h"
#include "vehicles/VehicleSpec.h"

#include <GL/gl.h>

namespace {

constexpr uint32_t UNITS_PER_PIXEL = 16384;  // 2^20 length units a tile, 64 pixels a tile


const RailVehicleTypeInfo* typeOf(const TrainVehicle* v) { return zefAttr_RailVehicleType((int32_t)v->type); }

// The catalogue stores half the length, hence the doubling. An unknown type counts as 0, which
// agrees with drawVehicles skipping it without moving on.
uint32_t typeLength(uint32_t type) {
    const RailVehicleTypeInfo* T = zefAttr_RailVehicleType((int32_t)type);
    return T ? 2 * T->length : 0;
}

// Null means either a row outside the list or an empty slot; callers that need to tell them apart
// compare with the count.
Train* rowTrain(const AList* rows, int32_t row) {
    if (row < 0 || (size_t)row >= rows->count) return nullptr;
    return static_cast<Train*>(rows->slots[row].v);
}

// The callback may be unset or may return null; either way the list has no shift button and no
// dragging.
bool hasDepot(TrainList* l) { return l->depot && l->depot(l); }
bool hasSelection(TrainList* l) { return l->selection != nullptr; }

// Wholly inside its depot: no path on the map.
bool inside(const Train* t) { return t->path == nullptr; }

// Sums in length units and converts once, so rounding doesn't add up. Three vehicles of 700000
// units give 128 pixels, where converting each one alone would give 3 * 42 = 126.
int32_t trainPixels(const Train* t) {
    uint64_t units = 0;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) units += typeLength(trainVehicleAt(t, i)->type);
    return (int32_t)((units * 64) >> 20);
}

// The column and row under p (the list's coordinates); the slot after the
// last row is row = count with column 0.
void classify(TrainList* l, const AList* rows, GuiPoint p, int32_t* column, int32_t* row) {
    const int32_t n = (int32_t)rows->count;
    int32_t r = p.y / (int32_t)TL_ROW_HEIGHT;
    if (p.y < 0) r = 0;
    // Everything below the last row counts as the slot after it, which drop treats as a new row at
    // the end.
    if (r >= n) {
        *row = n;
        *column = 0;
        return;
    }
    *row = r;
    const int32_t d = trainListIconsX(l);
    // The three status icons take 36 pixels, so the vehicles begin at d + 36.
    if (p.x > d + 35) {
        const Train* t = rowTrain(rows, r);
        // An empty row has a single place to drop, gap 0.
        if (!t) {
            *column = 0;
            return;
        }
        // During an allowed drag the result is a gap, otherwise a vehicle. On a vehicle of 1000000
        // units, a pointer 40 pixels in is at 655360, past the middle, so the gap after it is
        // chosen.
        const bool gaps = l->dragged && trainListDragAllowed(l);
        int64_t at = (int64_t)(p.x - d - 36) * UNITS_PER_PIXEL;
        const uint32_t count = trainVehicleCount(t);
        for (uint32_t i = 0; i < count; i++) {
            const int64_t w = typeLength(trainVehicleAt(t, i)->type);
            if (at < w) {
                *column = (int32_t)i + (gaps && at > w / 2 ? 1 : 0);
                return;
            }
            at -= w;
        }
        *column = (int32_t)count;
        // Right of the last vehicle the column equals the vehicle count: the final gap in a drag,
        // and no vehicle otherwise.
        return;
    }
    // The button columns that this list has, left to right.
    int32_t x = TL_BUTTON_WIDTH;
    if (p.x < x) {
        *column = TL_COLUMN_GO;
        return;
    }
    // Optional buttons take up width only when present, in the same way as trainListIconsX counts
    // them. The two must agree, or clicks land beside the icons.
    if (hasDepot(l)) {
        x += TL_BUTTON_WIDTH;
        if (p.x < x) {
            *column = TL_COLUMN_SHIFT;
            return;
        }
    }
    if (hasSelection(l)) {
        x += TL_BUTTON_WIDTH;
        if (p.x < x) {
            *column = TL_COLUMN_SELECT;
            return;
        }
    }
    *column = TL_COLUMN_ICONS;
}

// down = true moves the train to the end of the depot's list, false to its top.
void sendShift(KVRStructure* depot, const Train* t, bool down) {
    kvrNetAction(&ZEF_TYPE_NetTrainDepotShift, NetTrainDepotShift{depot->id, t->id, down});
}

// from is a vehicle index, to a gap index in the target row, and slot that row, or -1 for a drop
// below the last row. The multi flag extends the move from the one vehicle to those behind it.
void sendRearrange(TrainList* l, KVRStructure* depot, const Train* source, int32_t slot, int32_t from, int32_t to) {
    const NetTrainRearrange r{depot->id, source->id, slot, (uint16_t)from, (uint16_t)to, l->multi != 0};
    kvrNetAction(&ZEF_TYPE_NetTrainRearrange, r);
}

const char* const SOURCE_OUTSIDE = "Cannot move vehicle(s) because the source train is not fully inside the garage";
const char* const TARGET_OUTSIDE =
    "Cannot move vehicle(s) because the target train is not fully inside the Train Core";

// A drag from vehicle m of the press row let go over gap g of row r.
void drop(TrainList* l, const AList* rows, Train* source, int32_t g, int32_t r) {
    // The depot callback is called unchecked, so drop may run only after trainListDragAllowed has
    // returned true, as tlDragEnd ensures.
    KVRStructure* depot = l->depot(l);
    const int32_t m = l->pressColumn;
    const int32_t n = (int32_t)trainVehicleCount(source);
    const int32_t count = (int32_t)rows->count;
    // Ignores drops on the buttons and drags begun right of the last vehicle, where m equals n.
    // The row is checked again because the list may have become shorter.
    if (g < 0 || l->pressRow >= count || m >= n) return;
    // With m == 0 this means the entire train is being dragged.
    const bool whole = l->multi || n == 1;
    // Gaps m and m + 1 are the two sides of the pressed vehicle, so a drop there would change
    // nothing: vehicle 2 let go over gap 2 or 3 is a click.
    if (r == l->pressRow && (g == m || g == m + 1)) {
        l->click(l, source);  // a click, not a move
        return;
    }
    // Moving a whole train to an empty first row only changes the order of trains, not their
    // make-up. That is why it comes before the checks that the train is inside.
    if (m == 0 && r == 0 && !rowTrain(rows, 0) && whole) {
        sendShift(depot, source, false);
        return;
    }
    if (r < count) {
        if (!inside(source)) {
            errorMessageShow("%s", SOURCE_OUTSIDE);
            return;
        }
        const Train* target = rowTrain(rows, r);
        // An empty target row needs no check, and the source itself has just been checked.
        if (target && target != source && !inside(target)) {
            errorMessageShow("%s", TARGET_OUTSIDE);
            return;
        }
        sendRearrange(l, depot, source, r, m, g);
        return;
    }
    // A whole train dropped below the last row moves to the end, again without having to be
    // inside.
    if (m == 0 && whole) {
        sendShift(depot, source, true);
        return;
    }
    if (!inside(source)) {
        errorMessageShow("%s", SOURCE_OUTSIDE);
        return;
    }
    sendRearrange(l, depot, source, -1, m, g);
}

void tlDragEnd(TrainList* l, const AList* rows, int32_t column, int32_t row) {
    const int32_t count = (int32_t)rows->count;
    // Selection is handled before dragged is looked at, because an empty row can be selected too
    // and has no train to drag.
    if (column == TL_COLUMN_SELECT) {
        int32_t* sel = l->selection ? l->selection(l) : nullptr;
        // Press and release must hit the same row. Choosing the selected row again clears the
        // selection to -1.
        if (l->pressColumn == TL_COLUMN_SELECT && l->pressRow == row && row < count && sel)
            *sel = *sel == row ? -1 : row;
        l->dragged = nullptr;
        return;
    }
    Train* source = l->dragged;
    if (!source) return;
    // Cleared before acting, so the drag is over even if something below throws.
    l->dragged = nullptr;
    const bool allowed = trainListDragAllowed(l);
    // The press was on a button or the icons: it counts only if released on the same cell with a
    // train in that row.
    if (l->pressColumn < 0) {
        Train* t = rowTrain(rows, row);
        if (row != l->pressRow || column != l->pressColumn || !t) return;
        // Asks for the opposite of the train's current state, unless the go control is locked.
        if (column == TL_COLUMN_GO && !(scene.ss.controlLocks & TL_LOCK_GO))
            kvrNetAction(&ZEF_TYPE_NetTrainGo, NetTrainGo{t->id, !t->go});
        else if (column == TL_COLUMN_SHIFT && allowed)
            sendShift(l->depot(l), t, row == 0);
        return;
    }
    // Without rearranging, a press and release on the vehicle area of one row is a plain click,
    // even across different vehicles.
    if (!allowed) {
        Train* t = rowTrain(rows, row);
        if (row == l->pressRow && column >= 0 && t) l->click(l, t);
        return;
    }
    // tlUpdate drops a drag whose pressed row no longer holds the same train, so a null here means
    // the state is broken.
    if (!rowTrain(rows, l->pressRow)) THROW(EXC_GAME_STATE, "Drag source train is NULL");
    drop(l, rows, source, column, row);
}

// The cast requires component to be the first member of TrainList.
void tlUpdate(Component* c, GuiPoint p) {
    TrainList* l = reinterpret_cast<TrainList*>(c);
    const AList* rows = l->rows(l);
    if (!rows) {
        l->dragged = nullptr;
        l->hovering = 0;
        guiReleaseCapture(c, 0);
        return;
    }
    const bool allowed = trainListDragAllowed(l);
    // The list may change while the button is held. If another train now sits in the pressed row,
    // the drag is void, as it would act on the wrong one.
    if (l->dragged && rowTrain(rows, l->pressRow) != l->dragged) l->dragged = nullptr;
    const MouseState s = guiMouseState(c, 0);
    if (s == MOUSE_NONE) {
        l->dragged = nullptr;
        l->hovering = 0;
        return;
    }
    // Ctrl inverts the list's default mode. The value is frozen while a train is dragged, so
    // letting go of the key mid-drag doesn't change how many vehicles move.
    if (allowed && !l->dragged) l->multi = (kvrCtrlHeld() ? 1 : 0) ^ (l->multiDefault ? 1 : 0);
    // A release outside cancels the drag. Only the select column still completes, using the last
    // cell hovered.
    if (p.x < 0 || p.y < 0 || p.x >= c->w || p.y >= c->h) {
        l->hovering = 0;
        if (s == MOUSE_RELEASE && l->hoverColumn == TL_COLUMN_SELECT) tlDragEnd(l, rows, l->hoverColumn, l->hoverRow);
        if (s == MOUSE_RELEASE) l->dragged = nullptr;
        return;
    }
    int32_t column = 0, row = 0;
    // classify looks at dragged, so the order matters: on a press it is still null and the column
    // is a vehicle; on a release it is still set and the column is a gap.
    classify(l, rows, p, &column, &row);
    l->hoverColumn = column;
    l->hoverRow = row;
    l->hovering = 1;
    if (s == MOUSE_PRESS) {
        l->pressColumn = column;
        l->pressRow = row;
        // Set for button presses as well; tlDragEnd tells them apart by the sign of pressColumn.
        // Null on an empty row.
        l->dragged = rowTrain(rows, row);
    } else if (s == MOUSE_RELEASE) {
        tlDragEnd(l, rows, column, row);
    }
}

// ---- painting ----

void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
    glPushMatrix();
    glTranslatef((float)x, (float)y, 0);
    paintSolid(w, h, color);
    glPopMatrix();
}

void drawVehicles(const Train* t, int32_t x0, int32_t y0, bool loadedCargoOnly) {
    // Clearing the depth buffer for each train keeps its models from being hidden by those drawn
    // before.
    glClear(GL_DEPTH_BUFFER_BIT);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPushMatrix();
    glTranslatef((float)x0, (float)y0 + 14.0f, 0);
    // From here x is measured in length units, 1048576 of them to 64 pixels, so the vehicles can
    // be placed by their catalogue lengths.
    glScalef(64.0f / 1048576.0f, 1, 1);
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) {
        const TrainVehicle* v = trainVehicleAt(t, i);
        const RailVehicleTypeInfo* T = typeOf(v);
        if (!T) continue;
        const float half = (float)T->length;  // half of twice the length
        // Half the length before the model and half after it puts the model at the vehicle's
        // centre and advances by typeLength in total.
        glTranslatef(half, 0, 0);
        glPushMatrix();
        // 16 pixels a model unit, seen from the side, the front to the left.
        glScalef(1048576.0f / 64.0f * 16.0f, 16.0f, 0.00390625f);
        // OpenGL applies the last call first: the model is turned about z, then about x, then
        // scaled. The inner x scale cancels the length-unit scale, leaving 16 on that axis too.
        glRotatef(90, 1, 0, 0);
        glRotatef(90, 0, 0, 1);  // the model's length runs along its y
        glColor3f(1, 1, 1);
        // With loadedCargoOnly set, an empty vehicle is drawn without cargo; otherwise its
        // assigned cargo shows even at amount 0.
        vehicleDrawModel(T->model, !loadedCargoOnly || v->amount != 0 ? v->cargo : 0);
        glPopMatrix();
        glTranslatef(half, 0, 0);
    }
    glPopMatrix();
    // Both states are switched off again for the flat painting that follows.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glCheckError(LOC, "glDisable(%d)", GL_CULL_FACE);
}

// The pixel x of the gap before vehicle g.
int32_t gapX(const Train* t, int32_t vehiclesX, int32_t g) {
    // A g beyond the last vehicle gives the train's right end. Two vehicles of 500000 units put
    // gap 2 at 1000000 / 16384 = 61 pixels.
    uint64_t units = 0;
    for (int32_t i = 0; i < g && i < (int32_t)trainVehicleCount(t); i++) units += typeLength(trainVehicleAt(t, i)->type);
    return vehiclesX + (int32_t)(units / UNITS_PER_PIXEL);
}

void insertionBar(int32_t x, int32_t y) { fill(x - 1, y, 3, 16, guiRoot.style->colors[GUI_STYLE_BUTTON_TEXT]); }

void drawLength(TrainList* l, const Train* t, int32_t right, int32_t y) {
    char text[32];
    // Rounded up to a tenth, as in the train's info panel: 1100000 units show as 1.1.
    const double tiles = ceil((double)t->fullLength / 1048576.0 * 10.0) / 10.0;
    snprintf(text, sizeof text, "%.1f", tiles);
    if (!guiRoot.font) return;
    // All rows share lengthText, so it is validated and rendered for one row before the next needs
    // it.
    textStateValidate(&l->lengthText, guiRoot.font, text, 0, 0, 0.0f, 0.0f);
    const int32_t w = l->lengthText.width + 4;
    fill(right - w, y, w, 16, 0x55555555u);
    glEnable(GL_TEXTURE_2D);
    paintColor(0xA8000000u);
    glPushMatrix();
    glTranslatef((float)(right - w + 2), (float)y + (16 - l->lengthText.height) / 2, 0);
    bmfTextRender(&l->lengthText.layout);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

// A sprite fitted into a square of the given size at (x, y).
void icon(const Sprite* s, uint32_t tint, int32_t x, int32_t y, int32_t size = 10) {
    // The sides are tested because the larger one becomes a divisor.
    if (!s || s->width <= 0 || s->height <= 0) return;
    const int32_t big = s->width > s->height ? s->width : s->height;
    glEnable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef((float)x, (float)y, 0);
    // Shrinks only, never enlarges: a 24 x 12 sprite in a square of 10 becomes 10 x 5.
    if (big > size) glScalef((float)size / (float)big, (float)size / (float)big, 1);
    paintIcon(s, tint, 0, 0);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

void tlPaint(Component* c) {
    TrainList* l = reinterpret_cast<TrainList*>(c);
    const uint32_t* style = guiRoot.style->colors;
    const AList* rows = l->rows(l);
    // With no list at all, the area is painted in a dimmed colour and nothing else.
    if (!rows) {
        paintSolid(c->w, c->h, argbMix(style[GUI_STYLE_BUTTON_OFF], 0x80000000u, 0.25f));
        return;
    }
    const uint32_t face = style[GUI_STYLE_BUTTON];
    paintSolid(c->w, c->h, face);
    const bool depot = hasDepot(l);
    const bool allowed = trainListDragAllowed(l);
    const int32_t d = trainListIconsX(l);
    const int32_t vx = d + TL_ICONS_WIDTH;
    const bool dragging = l->dragged && allowed;
    // Null if the list has no selection or the callback offers none; the radio buttons are then
    // left out.
    int32_t* sel = l->selection ? l->selection(l) : nullptr;
    // The right edge of what shows of the row.
    int32_t right = guiRoot.paint.clipX + guiRoot.paint.clipWidth - guiRoot.paint.offsetX;
    if (right > c->w) right = c->w;
    const int32_t count = (int32_t)rows->count;
    for (int32_t i = 0; i < count; i++) {
        const int32_t y = i * (int32_t)TL_ROW_HEIGHT;
        const Train* t = rowTrain(rows, i);
        const bool hovered = l->hovering && l->hoverRow == i;
        if (t) {
            drawVehicles(t, vx, y, false);
            if (dragging && l->pressRow == i && l->pressColumn >= 0) {
                const int32_t a = gapX(t, vx, l->pressColumn);
                // Shades what the drag would take: from the pressed vehicle to the train's end in
                // multi mode, else that vehicle alone.
                const int32_t b = l->multi ? gapX(t, vx, (int32_t)trainVehicleCount(t)) : gapX(t, vx, l->pressColumn + 1);
                fill(a, y, b - a, 16, 0x40000000u);
            }
            if (hovered && l->hoverColumn >= 0 && depot) {
                if (dragging) {
                    // hoverColumn is a gap here, but a vehicle index in the branch below, just as
                    // classify set it.
                    insertionBar(gapX(t, vx, l->hoverColumn), y);
                } else if (l->hoverColumn < (int32_t)trainVehicleCount(t)) {
                    const int32_t a = gapX(t, vx, l->hoverColumn);
                    fill(a, y, gapX(t, vx, l->hoverColumn + 1) - a, 16, 0x00404040u);
                }
            }
        } else if (hovered && dragging) {
            insertionBar(vx, y);
        }
        // Without a depot the single vehicles don't matter, so the whole row lights up.
        if (hovered && !depot) fill(0, y, c->w, 16, 0x00404040u);
        if (t) {
            const uint32_t problem = trainStartProblem(t);
            const Sprite* s = t->go ? &spr.icons.go[problem ? 2 : 0] : &spr.icons.pause12[0];
            // The orange tint marks a stopped train that could not start; a moving one shows its
            // problem through the sprite instead. A locked control overrides both with grey.
            uint32_t tint = problem && !t->go ? 0xFFFF8040u : 0xFFFFFFFFu;
            if (scene.ss.controlLocks & TL_LOCK_GO) tint = 0x80808080u;
            icon(s, tint, 1, y + 3);
            // The first row gets the other sprite because its button sends the train to the
            // bottom, the remaining ones to the top.
            if (depot && (i > 0 || t)) icon(&spr.icons.trainListToTop[i > 0 ? 0 : 1], 0xFFFFFFFFu, 13, y + 3);
            // A train that belongs to a depot but is out on the map gets a different backdrop
            // behind its icons.
            if (t->depot && t->path) fill(d, y, 36, 16, argbMix(face, 0xFFC0C0C0u, 0.5f));
            drawLength(l, t, right, y);
            for (uint32_t k = 0; k < 3; k++) {
                const uint8_t g = t->icons[k];
                // Values from 74 up stand for an empty icon slot.
                if (g >= 74) continue;
                icon(trainIconSprite(g), 0xFFFFFFFFu, d + 12 * (int32_t)k + 1, y + 3);
            }
        }
        if (sel) icon(&spr.icons.radioButton[*sel == i ? 1 : 0], 0xFFFFFFFFu, 25, y + 3);
        // Painted last, so the strip between rows covers anything that reached below the 16-pixel
        // row.
        fill(0, y + 16, c->w, 2, face);
    }
    if (dragging && l->hovering && l->hoverRow >= count) insertionBar(vx, count * (int32_t)TL_ROW_HEIGHT);
}

// ---- tooltips ----

void tlTooltip(TooltipQuery* q, Component* c) {
    TrainList* l = reinterpret_cast<TrainList*>(c);
    *q = TooltipQuery{nullptr, {0, 0}, 0.5f, 0.0f};
    const AList* rows = l->rows(l);
    // No tooltip during a drag, when hoverColumn would be a gap and not a vehicle.
    if (!rows || !l->hovering || l->dragged) return;
    const Train* t = rowTrain(rows, l->hoverRow);
    const int32_t y = l->hoverRow * (int32_t)TL_ROW_HEIGHT + 16;
    const int32_t col = l->hoverColumn;
    const char* text = nullptr;
    int32_t x = 0;
    if (col == TL_COLUMN_GO && t) {
        const uint32_t problem = trainStartProblem(t);
        // A reason for not starting takes precedence over the go state.
        text = problem == 1   ? "Train will not move because it has no orders"
               : problem == 2 ? "Train will not move because it has no engine"
               : t->go        ? "Make the train stop"
                              : "Make the train move";
        x = 6;
    } else if (col == TL_COLUMN_SHIFT && hasDepot(l) && (l->hoverRow > 0 || t)) {
        text = l->hoverRow > 0 ? "Move to top" : "Move to bottom";
        x = 18;
    } else if (col == TL_COLUMN_SELECT && hasSelection(l)) {
        text = "Build vehicles on this row";
        x = 30;
    } else if (col >= 0 && t && col < (int32_t)trainVehicleCount(t)) {
        const TrainVehicle* v = trainVehicleAt(t, (uint32_t)col);
        const RailVehicleTypeInfo* T = typeOf(v);
        if (!T) return;
        const KVRResourceInfo* r = zefAttr_KVRResource((int32_t)v->cargo);
        if (T->capacity && v->cargo && v->amount && r)
            snprintf(l->tip, sizeof l->tip, "%s (%.*f/%u %s)", T->title, kvrAmountDecimals(v->amount),
                     kvrAmountShown(v->amount), T->capacity / 1000, r->displayName);
        else if (T->capacity)
            snprintf(l->tip, sizeof l->tip, "%s (Empty)", T->title);
        else
            snprintf(l->tip, sizeof l->tip, "%s", T->title);
        // The text lives in the list and not on the stack, because the query keeps the pointer
        // after this function returns.
        text = l->tip;
        const int32_t vx = trainListIconsX(l) + TL_ICONS_WIDTH;
        // Anchored at the middle of the hovered vehicle.
        x = (gapX(t, vx, col) + gapX(t, vx, col + 1)) / 2;
    }
    if (!text) return;
    q->text = text;
    q->anchor = GuiPoint{x, y};
}

// The list arrives as the context, not through the Prop's data.
uint64_t tlSizeHint(const Prop*, const void* context) {
    TrainList* l = static_cast<TrainList*>(const_cast<void*>(context));
    const AList* rows = l->rows(l);
    if (!rows) return propPackSize(64, 16);
    int32_t longest = 64;
    for (size_t i = 0; i < rows->count; i++)
        if (const Train* t = static_cast<const Train*>(rows->slots[i].v)) {
            const int32_t w = trainPixels(t);
            if (w > longest) longest = w;
        }
    // 72 is 36 for the status icons plus 12 for each of three buttons; a missing optional button
    // takes its 12 off again.
    int32_t w = longest + 72;
    if (!hasDepot(l)) w -= 12;
    if (!hasSelection(l)) w -= 12;
    // One extra row of 16 is kept below the trains as the place to drop into a new row. Four
    // trains give 16 + 72 = 88.
    return propPackSize(w, 16 + 18 * (int32_t)rows->count);
}

void tlDispose(Disposable* d) { textStateDestroy(&reinterpret_cast<TrainList*>(d)->lengthText); }

}  // namespace

void trainListDrawVehicles(const Train* train, int32_t x, int32_t y, bool loadedCargoOnly) {
    drawVehicles(train, x, y, loadedCargoOnly);
}

int32_t trainListIconsX(const TrainList* list) {
    // The callbacks take a non-const list, hence the cast. classify, painting and tooltips all
    // start from this value.
    TrainList* l = const_cast<TrainList*>(list);
    const int32_t button = TL_BUTTON_WIDTH;
    return button + (hasDepot(l) ? button : 0) + (hasSelection(l) ? button : 0);
}

int32_t trainListVehicleWidth(uint32_t type) { return (int32_t)(typeLength(type) / UNITS_PER_PIXEL); }

// Gates moving vehicles and shifting trains. Plain clicks on a train still work when it returns
// false.
bool trainListDragAllowed(TrainList* list) {
    return hasDepot(list) && !(scene.ss.controlLocks & TL_LOCK_REARRANGE);
}

namespace {

// A train window opened from a list goes beside the list's window, right or
// else left of it, so that it hides none of the rows; where neither side
// has room it stays at the pointer.
void placeBesideList(TrainList* list, Window* w) {
    Component* from = componentWindow(&list->component);
    // Nothing to do if the list sits in the very window being placed.
    if (!from || !scene.desktop || from == &w->component) return;
    const Component& d = scene.desktop->component;
    const GuiPoint size = componentSizeHint(&w->component);
    int32_t x;
    // The right side is tried first. On a desktop 800 wide, a list window at 100 that is 300 wide
    // leaves room for a window of 350, since 400 + 350 = 750.
    if (from->x + from->w + size.x <= d.w)
        x = from->x + from->w;
    else if (from->x - size.x >= 0)
        x = from->x - size.x;
    else
        return;
    int32_t y = from->y;
    // The bottom is fitted first and the top last, so a window taller than the desktop keeps its
    // upper edge visible.
    if (y + size.y > d.h) y = d.h - size.y;
    if (y < 0) y = 0;
    w->component.x = x;
    w->component.y = y;
}

}  // namespace

void trainListDefaultClick(TrainList* list, Train* train) {
    // A handler set in the scene takes the click over, and no train window is opened.
    if (scene.trainClick) {
        scene.trainClick(train);
        return;
    }
    if (kvrTrainUIShow(train) && train->window) placeBesideList(list, reinterpret_cast<Window*>(train->window));
}

TrainList* trainListNewL(Location loc, TrainListRows rows) {
    TrainList* l = static_cast<TrainList*>(ocallocL(loc, sizeof *l));
    componentInit(&l->component, tlDispose, componentSelfAt, tlUpdate, tlPaint);
    l->component.disposable.selfBlock = l;
    l->component.disposable.name = "TrainList";
    l->component.sizeHint = Prop{0, l, tlSizeHint};
    l->component.tooltipQuery = tlTooltip;
    l->rows = rows;
    l->click = trainListDefaultClick;
    // Row -1 matches no row, so nothing is highlighted before the first update. The depot and
    // selection callbacks are left for the owner to set.
    l->hoverColumn = l->hoverRow = l->pressColumn = l->pressRow = -1;
    return l;
}
