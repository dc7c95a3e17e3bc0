// Rolling stock: engines of every kind and the wagons, each along x over its
// length from the vehicle table, with the loads they carry.
#include "MeshKit.h"

#include <cmath>

using namespace meshkit;

namespace {

// One vehicle's measure and two colours, filled in by mTrain for a name and handed to one builder.
// The builder passes length to chassis and then works from h, half the length less 0.04, so the
// main body stops 0.04 short of the coupler tips. Details that stick out past h have to stay
// within that margin.
struct TrainStyle {
    float length;   // over the couplers, in tiles
    uint32_t body;  // main colour
    uint32_t trim;
};

// Frame, wheels and couplers of every vehicle.
void chassis(GeoModel& m, float len) {
    part(m, "darkMetal");
    float h = len / 2;
    // The frame stops 0.03 before both ends and the two coupler stubs fill the gap, so the whole
    // vehicle measures exactly len: 1.0 runs from -0.5 to 0.5, with the frame from -0.47 to 0.47.
    geoBox(m, -h + 0.03f, -0.14f, 0.07f, h - 0.03f, 0.14f, 0.11f);
    geoBox(m, -h, -0.02f, 0.08f, -h + 0.03f, 0.02f, 0.1f);
    geoBox(m, h - 0.03f, -0.02f, 0.08f, h, 0.02f, 0.1f);
    // The wheels' part is still selected when chassis returns, so a builder has to choose its own
    // part before it adds a body.
    part(m, "black");
    // Long vehicles get two pairs of axles, short ones two single axles. Length 1.0 gives span
    // 0.36 and axles at -0.45, -0.27, 0.27 and 0.45; length 0.3 gives span 0.07 and axles at -0.07
    // and 0.07. Near the 0.5 limit, four axles would push the inner wheels into each other.
    int axles = len > 0.5f ? 4 : 2;
    float span = len > 0.5f ? h - 0.14f : h - 0.08f;
    for (int i = 0; i < axles; i++) {
        float x = axles == 2 ? (i ? span : -span) : (i < 2 ? -span : span) + ((i & 1) ? 0.09f : -0.09f);
        // One cylinder along y stands for both wheels of an axle. Its centre height equals its
        // radius, so it touches z = 0.
        geoCylinder(m, 1, {x, -0.12f, 0.045f}, 0.24f, 0.045f, 0.045f, 10);
    }
}

// Diesel or electric hood unit: a long hood, a cab at one end.
void locoHood(GeoModel& m, const TrainStyle& s, bool electric, bool cargoBay, const char* const* cargoes) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, "metal");
    paint(m, s.body);
    // The electric shape is the same at both ends and reads neither cargoBay nor cargoes; an
    // engine with a bay has to come in with electric false.
    if (electric) {
        geoBox(m, -h, -0.13f, 0.11f, h, 0.13f, 0.38f);
        paint(m, s.trim);
        geoBox(m, -h - 0.005f, -0.135f, 0.2f, h + 0.005f, 0.135f, 0.24f);
        part(m, "darkMetal");
        // Pantograph: a folded frame on the roof.
        geoBox(m, -0.12f, -0.08f, 0.38f, 0.12f, 0.08f, 0.4f);
        // The lower arm ends where the upper one begins, at x 0.05 and z 0.5, and the contact bar
        // is centred on the upper arm's end at x -0.06. Moving one joint means moving its
        // neighbour too.
        conveyor(m, {-0.1f, 0, 0.4f}, {0.05f, 0, 0.5f}, 0.02f);
        conveyor(m, {0.05f, 0, 0.5f}, {-0.06f, 0, 0.56f}, 0.02f);
        geoBox(m, -0.1f, -0.09f, 0.55f, -0.02f, 0.09f, 0.57f);
        part(m, "glass");
        geoBox(m, h - 0.005f, -0.1f, 0.26f, h + 0.003f, 0.1f, 0.35f);
        geoBox(m, -h - 0.003f, -0.1f, 0.26f, -h + 0.005f, 0.1f, 0.35f);
    } else {
        // The x where the cab meets the rest of the body. With a bay the cab lies behind it,
        // without one in front of it: at length 1.0, h is 0.46, so the cab covers -0.46 to -0.21
        // or 0.24 to 0.46.
        float cab = cargoBay ? -h + 0.25f : h - 0.22f;
        if (!cargoBay) {
            geoBox(m, -h + 0.02f, -0.09f, 0.11f, cab, 0.09f, 0.3f);
            paint(m, s.trim);
            geoBox(m, cab, -0.13f, 0.11f, h, 0.13f, 0.4f);
            part(m, "darkMetal");
            chimney(m, -h + 0.15f, 0, 0.3f, 0.05f, 0.025f, 0.025f);
            part(m, "glass");
            geoBox(m, h - 0.005f, -0.1f, 0.3f, h + 0.003f, 0.1f, 0.37f);
        } else {
            // Cab at the back, a cargo bay in front.
            paint(m, s.trim);
            geoBox(m, -h, -0.13f, 0.11f, cab, 0.13f, 0.42f);
            paint(m, s.body);
            geoBox(m, cab, -0.13f, 0.11f, h, 0.13f, 0.15f);
            geoBox(m, cab, -0.13f, 0.15f, h, -0.11f, 0.27f);
            geoBox(m, cab, 0.11f, 0.15f, h, 0.13f, 0.27f);
            geoBox(m, h - 0.02f, -0.11f, 0.15f, h, 0.11f, 0.27f);
            part(m, "glass");
            geoBox(m, cab - 0.003f, -0.1f, 0.3f, cab + 0.005f, 0.1f, 0.38f);
            // A null list and a list holding only its null terminator both leave the bay empty.
            // The loads share one place, each under its resource's material. At length 1.0 the
            // load is centred on 0.115 and 0.61 long, which leaves 0.02 to the cab and to the
            // front wall.
            for (int i = 0; cargoes && cargoes[i]; i++) {
                part(m, resMaterial(cargoes[i]).c_str());
                cargo(m, cargoes[i], (cab + h - 0.02f) / 2, 0, 0.15f, h - cab - 0.06f, 0.2f, 0.13f);
            }
        }
    }
}

// Steam-style engine: boiler, smoke box, chimney, cab and tender space.
void locoSteam(GeoModel& m, const TrainStyle& s, uint32_t extra) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, "black");
    paint(m, s.body);
    // The boiler starts at the cab's front wall and ends 0.02 before h. Its top is at 0.24 + 0.11
    // = 0.35, so the chimney and the dome, both based at 0.33, sink into the curve instead of
    // floating above it.
    geoCylinder(m, 0, {-h + 0.3f, 0, 0.24f}, 2 * h - 0.32f, 0.11f, 0.11f, 14);
    geoBox(m, -h, -0.13f, 0.11f, -h + 0.3f, 0.13f, 0.42f);
    paint(m, s.trim);
    geoBox(m, -h - 0.01f, -0.14f, 0.42f, -h + 0.31f, 0.14f, 0.44f);
    part(m, "darkMetal");
    chimney(m, h - 0.12f, 0, 0.33f, 0.1f, 0.035f, 0.05f);
    geoCylinder(m, 2, {h - 0.35f, 0, 0.33f}, 0.05f, 0.045f, 0.03f, 10);
    part(m, "red");
    paint(m, extra);
    // Fuel gear on the sides: the gas generators or the bunkers.
    for (float y : {-0.1f, 0.1f}) column(m, -h + 0.42f, y, 0.11f, 0.2f, 0.045f, 10);
}

// Streamliner for high-speed rail: a long body with a sloped nose at +x.
void locoStream(GeoModel& m, const TrainStyle& s, bool electric) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, "white");
    paint(m, s.body);
    geoBox(m, -h, -0.13f, 0.11f, h - 0.25f, 0.13f, 0.37f);
    // The nose slopes down towards +x: a ramp turned half round.
    GeoXf keep = m.xf;
    // The ramp is built round its own origin, so it is turned first and moved second, and the
    // saved transform is applied last. At length 1.0 it then covers 0.21 to 0.46, right where the
    // body ends. Moving before turning would put it at the tail.
    m.xf = geoMul(keep, geoMul(geoTranslate(h - 0.125f, 0, 0), geoRotZ(180)));
    geoRamp(m, -0.125f, -0.13f, 0.125f, 0.13f, 0.11f, 0.37f, 0);
    // Without this the stripe and windows below would be placed in the nose's turned frame.
    m.xf = keep;
    paint(m, s.trim);
    // The stripe lies 0.003 outside the body and the glass 0.004, so no two side faces share a
    // plane and flicker.
    geoBox(m, -h - 0.003f, -0.133f, 0.17f, h - 0.25f, 0.133f, 0.2f);
    part(m, "glass");
    geoBox(m, -h, -0.134f, 0.27f, h - 0.3f, 0.134f, 0.31f);
    if (electric) {
        part(m, "darkMetal");
        conveyor(m, {-0.1f, 0, 0.37f}, {0.05f, 0, 0.46f}, 0.02f);
        geoBox(m, 0.0f, -0.09f, 0.45f, 0.08f, 0.09f, 0.47f);
    }
}

// Small railcar: one box with windows.
void locoRailcar(GeoModel& m, const TrainStyle& s, bool electric) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, "white");
    paint(m, s.body);
    geoBox(m, -h, -0.13f, 0.11f, h, 0.13f, 0.36f);
    paint(m, s.trim);
    geoBox(m, -h - 0.003f, -0.133f, 0.11f, h + 0.003f, 0.133f, 0.16f);
    part(m, "glass");
    geoBox(m, -h + 0.03f, -0.134f, 0.24f, h - 0.03f, 0.134f, 0.32f);
    if (electric) {
        part(m, "darkMetal");
        // The arm ends at x 0.05 and z 0.44, the middle of the contact bar.
        conveyor(m, {-0.05f, 0, 0.36f}, {0.05f, 0, 0.44f}, 0.015f);
        geoBox(m, 0.02f, -0.07f, 0.43f, 0.08f, 0.07f, 0.45f);
    }
}

// Experimental engines with a look of their own.
void locoTruke(GeoModel& m, const TrainStyle& s) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    // Only materials give this engine its look; body and trim are not read, which is why its table
    // entry passes zeros.
    part(m, "darkMetal");
    geoBox(m, -h, -0.12f, 0.11f, -h + 0.25f, 0.12f, 0.42f);
    part(m, "red");
    // The tubes are 0.08 apart with a radius of 0.04, so they just touch. They end at h - 0.08,
    // where the yellow nose cone takes over and narrows to h.
    for (int i = 0; i < 3; i++) geoCylinder(m, 0, {-h + 0.27f, -0.08f + i * 0.08f, 0.2f}, 2 * h - 0.35f, 0.04f, 0.04f, 10);
    part(m, "yellow");
    geoCylinder(m, 0, {h - 0.08f, 0, 0.2f}, 0.08f, 0.1f, 0.02f, 12);
}

// A low deck carries three tapered vessels, each closed by a smaller cone that starts at the
// height and radius where the vessel ends.
void locoDraugr(GeoModel& m, const TrainStyle& s) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, "green");
    paint(m, s.body);
    geoBox(m, -h, -0.12f, 0.11f, h, 0.12f, 0.2f);
    paint(m, s.trim);
    for (int i = 0; i < 3; i++) {
        // Splits the deck into three equal stretches and takes their middles: at length 1.333, h
        // is 0.627 and the vessels stand at about -0.418, 0 and 0.418.
        float x = -h + (i + 0.5f) * (2 * h) / 3;
        geoCylinder(m, 2, {x, 0, 0.2f}, 0.12f, 0.11f, 0.05f, 12);
        geoCylinder(m, 2, {x, 0, 0.32f}, 0.04f, 0.05f, 0.01f, 12);
    }
}

// Carriages. Each shows its possible loads as parts named after the resource.
void carFlat(GeoModel& m, const TrainStyle& s, const char* deck) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, deck);
    paint(m, s.body);
    geoBox(m, -h, -0.14f, 0.11f, h, 0.14f, 0.14f);
    paint(m, s.trim);
    // x is the stake's lower edge and the stake is 0.02 thick, so the unequal offsets leave the
    // same 0.02 to the deck's end on both sides.
    for (float x : {-h + 0.02f, h - 0.04f}) {
        geoBox(m, x, -0.14f, 0.14f, x + 0.02f, -0.12f, 0.3f);
        geoBox(m, x, 0.12f, 0.14f, x + 0.02f, 0.14f, 0.3f);
    }
    // The loads overlap in one place, so they are alternatives to be shown one at a time. A load
    // is 0.05 shorter than the deck at both ends and 0.22 wide, which keeps it clear of the
    // stakes.
    for (const char* res : {"metal", "logs", "lumber"}) {
        // The string from resMaterial is a temporary that lives until the part call returns; its
        // pointer must not be kept for later lines.
        part(m, resMaterial(res).c_str());
        cargo(m, res, 0, 0, 0.14f, 2 * h - 0.1f, 0.22f, 0.15f);
    }
}

// The bin is a floor and four separate walls instead of one box, so that the loads inside can be
// seen from above.
void carHopper(GeoModel& m, const TrainStyle& s, const char* material) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, material);
    paint(m, s.body);
    // Open-topped bin with sloped ends.
    geoBox(m, -h + 0.06f, -0.13f, 0.11f, h - 0.06f, 0.13f, 0.14f);
    // The long walls run the full length and the end walls fit between them, so the corners do not
    // overlap.
    geoBox(m, -h, -0.14f, 0.14f, h, -0.12f, 0.34f);
    geoBox(m, -h, 0.12f, 0.14f, h, 0.14f, 0.34f);
    geoBox(m, -h, -0.12f, 0.14f, -h + 0.02f, 0.12f, 0.34f);
    geoBox(m, h - 0.02f, -0.12f, 0.14f, h, 0.12f, 0.34f);
    paint(m, s.trim);
    for (int i = 1; i < 4; i++) {
        // Ribs stand at the quarter points: with h = 0.46 they are at -0.23, 0 and 0.23.
        float x = -h + i * h / 2;
        geoBox(m, x - 0.01f, -0.145f, 0.14f, x + 0.01f, -0.14f, 0.34f);
        geoBox(m, x - 0.01f, 0.14f, 0.14f, x + 0.01f, 0.145f, 0.34f);
    }
    for (const char* res : {"ore", "minerals", "waste", "plastics"}) {
        part(m, resMaterial(res).c_str());
        // The load starts at 0.2 and is given a height of 0.17, so it may rise to 0.37, just above
        // the walls' top at 0.34.
        cargo(m, res, 0, 0, 0.2f, 2 * h - 0.06f, 0.23f, 0.17f);
    }
}

// The tank is closed, so unlike the open cars it cannot show a load inside. The bands for the
// three loads share one place and a radius 0.005 larger than the tank's, which keeps them outside
// its skin.
void carTanker(GeoModel& m, const TrainStyle& s, const char* material) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, material);
    paint(m, s.body);
    geoCylinder(m, 0, {-h, 0, 0.24f}, 2 * h, 0.12f, 0.12f, 16);
    paint(m, s.trim);
    geoCylinder(m, 2, {0, 0, 0.34f}, 0.04f, 0.04f, 0.04f, 10);
    geoBox(m, -h * 0.3f, -0.02f, 0.36f, h * 0.3f, 0.02f, 0.37f);
    // The load shows as a coloured band round the tank.
    for (const char* res : {"oil", "fuel", "cement"}) {
        part(m, resMaterial(res).c_str());
        geoCylinder(m, 0, {-0.05f, 0, 0.24f}, 0.1f, 0.125f, 0.125f, 16);
    }
}

void carBox(GeoModel& m, const TrainStyle& s, const char* material, bool reefer) {
    chassis(m, s.length);
    float h = s.length / 2 - 0.04f;
    part(m, material);
    paint(m, s.body);
    geoBox(m, -h, -0.14f, 0.11f, h, 0.14f, 0.4f);
    paint(m, s.trim);
    geoWedge(m, -h, -0.14f, h, 0.14f, 0.4f, 0.43f, true);
    if (reefer) {
        part(m, "darkMetal");
        // The cooling unit sticks out 0.02 behind the body, half of the margin up to the coupler
        // tip.
        geoBox(m, -h - 0.02f, -0.08f, 0.26f, -h, 0.08f, 0.38f);
    } else {
        part(m, "darkMetal");
        // The door shrinks with short cars: half its width is 0.12 at length 1.0 (h * 0.4 would be
        // 0.184), 0.104 at 0.6 and 0.044 at 0.3.
        float d = std::min(0.12f, h * 0.4f);
        geoBox(m, -d, -0.145f, 0.13f, d, -0.14f, 0.38f);
        geoBox(m, -d, 0.14f, 0.13f, d, 0.145f, 0.38f);
    }
    // The load shows through an open door on each side.
    const char* loads[2][4] = {{"glass", "semiconductors", "explosives", "goods"}, {"produce", "food", nullptr, nullptr}};
    for (const char* res : loads[reefer ? 1 : 0]) {
        // The refrigerated row is filled up with nulls to the length of the other one.
        if (!res) continue;
        part(m, resMaterial(res).c_str());
        // Kept below the door's half width at the same car length: 0.1 against 0.12, or 0.0385
        // against 0.044 on the shortest car.
        float d = std::min(0.1f, h * 0.35f);
        // A strip 0.04 deep centred on the side at 0.13 reaches out to 0.15, past the wall at 0.14
        // and the door at 0.145. Set further in, it would vanish inside the closed box.
        cargo(m, res, 0, -0.13f, 0.12f, 2 * d, 0.04f, 0.12f);
        cargo(m, res, 0, 0.13f, 0.12f, 2 * d, 0.04f, 0.12f);
    }
}

// Shared by the two engines with a cargo bay. The closing null ends the loop in locoHood, so new
// loads go before it.
const char* const mamutCargo[] = {"food", "fuel", "goods", nullptr};

// Train models by entry name. Lengths come from the vehicle table: each
// shape is built along x, one unit per 0x40000 of stored length (half a
// tile); the model itself runs along y, front at +y, in the units the train
// drawing scales by (0.25, 0.25, 0.215): four to a tile across, so a vehicle
// fills its stretch of track, and its heights keep their proportions.
void mTrain(GeoModel& m, const std::string& n) {
    // Stored 0x40000 gives 1.0, 0x26666 about 0.6, 0x13333 about 0.3 and 0x55555 about 1.333.
    auto len = [](uint32_t stored) { return stored / (float)0x40000; };
    // The turn is applied first, then the scale. Together with the drawing's own scale all axes
    // come out at one half: a length of 1.0 becomes 2.0 and then 0.5 tile, a height of 0.4 becomes
    // 0.93 and then 0.2. Builders must multiply onto this transform, not replace it.
    m.xf = geoMul(geoScale(2.0f, 2.0f, 0.5f / 0.215f), geoRotZ(90.0f));
    // Names have to match exactly. A name that fits no branch ends as a grey boxcar of length 1.0
    // without an error, so a misspelt entry shows only in the picture.
    if (n == "mamut") locoHood(m, {len(0x40000), 0xC8A02A, 0x3A3A3A}, false, true, mamutCargo);
    else if (n == "skugg") locoHood(m, {len(0x26666), 0xD87A22, 0x303030}, false, false, nullptr);
    else if (n == "dodo") locoHood(m, {len(0x55555), 0x2F6F9F, 0xE0E0E0}, false, false, nullptr);
    else if (n == "kobold") locoRailcar(m, {len(0x40000), 0xB83A2A, 0xF0F0F0}, false);
    else if (n == "spingaru") locoStream(m, {len(0x40000), 0xE8E8E8, 0xC02020}, false);
    else if (n == "truke") locoTruke(m, {len(0x40000), 0, 0});
    else if (n == "garbodant") locoSteam(m, {len(0x55555), 0x2A2A2A, 0x6A8A3A}, 0x6A6A40);
    else if (n == "jotun") locoSteam(m, {len(0x55555), 0x4A3020, 0xB08050}, 0x8B5E34);
    else if (n == "draugr") locoDraugr(m, {len(0x55555), 0x3A5A3A, 0x8AB04A});
    else if (n == "hermes") locoHood(m, {len(0x40000), 0x2F5FA0, 0xE8E8E4}, true, false, nullptr);
    else if (n == "zlotnik") {
        // Asks for the non-electric shape because only that one has a bay, then adds the current
        // collector on the cab roof at z 0.42. The fixed x values fit this length, whose cab
        // covers -0.46 to -0.21.
        locoHood(m, {len(0x40000), 0x6A7A4A, 0x3A3A3A}, false, true, mamutCargo);
        // locoHood returns with the last load's part selected; without this switch the roof gear
        // would belong to that load.
        part(m, "darkMetal");
        conveyor(m, {-0.3f, 0, 0.42f}, {-0.2f, 0, 0.5f}, 0.015f);
        geoBox(m, -0.24f, -0.07f, 0.49f, -0.16f, 0.07f, 0.51f);
    } else if (n == "emilia") locoHood(m, {len(0x55555), 0x8A2A4A, 0xE0C040}, true, false, nullptr);
    else if (n == "cornelius") locoRailcar(m, {len(0x26666), 0xE8E8E4, 0x2F8F5F}, true);
    else if (n == "naiseru") locoStream(m, {len(0x40000), 0xF0F0F0, 0x2F5FA0}, true);
    else if (n == "flatCar") carFlat(m, {len(0x40000), 0x6A5040, 0x303030}, "darkMetal");
    else if (n == "flatCarSmall") carFlat(m, {len(0x26666), 0x6A5040, 0x303030}, "darkMetal");
    else if (n == "flatCarComposite") carFlat(m, {len(0x40000), 0x3A4A5A, 0x9098A0}, "darkMetal");
    else if (n == "flatCarWooden") carFlat(m, {len(0x40000), 0xA07040, 0x6A4020}, "wood");
    else if (n == "hopper") carHopper(m, {len(0x40000), 0x5A5E62, 0x3A3A3A}, "metal");
    else if (n == "hopperSmall") carHopper(m, {len(0x26666), 0x5A5E62, 0x3A3A3A}, "metal");
    else if (n == "hopperComposite") carHopper(m, {len(0x40000), 0x3A4A5A, 0x9098A0}, "metal");
    else if (n == "hopperWooden") carHopper(m, {len(0x40000), 0xA07040, 0x6A4020}, "wood");
    else if (n == "tanker") carTanker(m, {len(0x40000), 0x2A2A2A, 0x8C939A}, "metal");
    else if (n == "tankerSmall") carTanker(m, {len(0x26666), 0x2A2A2A, 0x8C939A}, "metal");
    else if (n == "tankerComposite") carTanker(m, {len(0x40000), 0xD8D8D0, 0x3A4A5A}, "metal");
    else if (n == "tankerWooden") carTanker(m, {len(0x40000), 0x9A6A3A, 0x303030}, "wood");
    else if (n == "boxcar") carBox(m, {len(0x40000), 0x8A3A2A, 0x5A2A1A}, "metal", false);
    else if (n == "boxcarSmall") carBox(m, {len(0x26666), 0x8A3A2A, 0x5A2A1A}, "metal", false);
    else if (n == "boxcarTiny") carBox(m, {len(0x13333), 0x8A3A2A, 0x5A2A1A}, "metal", false);
    else if (n == "boxcarComposite") carBox(m, {len(0x40000), 0x3A4A5A, 0x9098A0}, "metal", false);
    else if (n == "boxcarWooden") carBox(m, {len(0x40000), 0xA07040, 0x6A4020}, "wood", false);
    else if (n == "refrigeratedCar") carBox(m, {len(0x40000), 0xE8E8E4, 0x9098A0}, "white", true);
    else if (n == "refrigeratedCarSmall") carBox(m, {len(0x26666), 0xE8E8E4, 0x9098A0}, "white", true);
    else if (n == "reeferTiny") carBox(m, {len(0x13333), 0xE8E8E4, 0x9098A0}, "white", true);
    else if (n == "reeferComposite") carBox(m, {len(0x40000), 0xD0D8E0, 0x3A4A5A}, "white", true);
    else if (n == "reeferWooden") carBox(m, {len(0x40000), 0xC8B088, 0x6A4020}, "wood", true);
    else carBox(m, {len(0x40000), 0x808080, 0x404040}, "metal", false);
}

} // namespace

// ---- [SECTION] table ----

static const MeshFolderRow trainsFolders[] = {
    {"trains/", mTrain},
};
const MeshFamily meshTrains{{}, trainsFolders};
