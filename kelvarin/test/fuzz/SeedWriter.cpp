// Writes the fuzz seeds that the asset generator does not make: small valid
// files of each per-user format through the game's own writers, PNGs of every
// colour type, an Ogg Vorbis file, WAV and MIDI variants, KVRIO steps, game
// setup presets and a playlist.
// Run by hand: build/kelvarin/test/fuzz/kvr_fuzz_seeds kelvarin/test/fuzz/corpus
#include <lodepng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Achievements.h"
#include "CommandWorld.h"
#include "DesktopMemory.h"
#include "Directories.h"
#include "Struts.h"
#include "Faves.h"
#include "KVRKeys.h"
#include "KVRNetMessage.h"
#include "MapFile.h"
#include "MapGen.h"
#include "NameGen.h"
#include "SelfDir.h"
#include "Memory.h"
#include "OggSupport.h"
#include "Options.h"
#include "Scene.h"
#include "SceneSave.h"
#include "KVRNetMessage.h"
#include "Main.h"
#include "SmallGame.h"
#include "WorldFixture.h"
#include "structures/CementPlant.h"
#include "structures/Dam.h"
#include "structures/ElectrofuelPlant.h"
#include "structures/ExplosivesFactory.h"
#include "structures/FoodFactory.h"
#include "structures/FuelRefinery.h"
#include "structures/Geothermal.h"
#include "structures/Glassworks.h"
#include "structures/GoodsFactory.h"
#include "structures/House.h"
#include "structures/Nuclear.h"
#include "structures/OilDerricks.h"
#include "structures/PlasticsPlant.h"
#include "structures/Portal.h"
#include "structures/PowerPlant.h"
#include "structures/Sawmill.h"
#include "structures/SemiconductorFactory.h"
#include "structures/SolarFarm.h"
#include "structures/Storage.h"
#include "structures/StripMine.h"
#include "structures/Turntable.h"
#include "structures/WindFarm.h"
#include "tool/Landscaping.h"
#include "SoundSupport.h"
#include "menus/MainMenu.h"
#include "scenario/Scenario.h"
#include "cards/CardKinds.h"
#include "cards/CardShop.h"
#include "cards/Cards.h"
#include "cards/ChoiceCards.h"
#include "cards/MetaCards.h"
#include "contracts/ContractTools.h"
#include "contracts/Contracts.h"
#include "contracts/ImportContracts.h"

namespace {

std::string root;

void enter(const char* target) {
    std::string dir = root + "/" + target;
    mkdir(dir.c_str(), 0755);
    if (chdir(dir.c_str()) != 0) {
        perror(dir.c_str());
        exit(1);
    }
}

std::vector<uint8_t> readBytes(const char* name) {
    std::vector<uint8_t> b;
    FILE* f = fopen(name, "rb");
    if (!f) {
        perror(name);
        exit(1);
    }
    for (int c; (c = fgetc(f)) != EOF;) b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

void put(const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(name, "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        perror(name);
        exit(1);
    }
}

void text(std::vector<uint8_t>& b, const char* s) { b.insert(b.end(), s, s + strlen(s)); }

// ---- [SECTION] per-user files ----

void userFiles(void) {
    enter("faves");
    kvrFavesInit();
    kvrFavesUninit();
    rename("faves.dat", "builtin.dat");

    enter("desktopMemory");
    Disposable owner;
    disposableInitL(LOC, &owner, nullptr);
    desktopMemoryInit(&owner);
    desktopMemRemember("trainMenu", 40, 60, 320, 240);
    desktopMemRemember("log", -5, 900, 200, 100);
    *validateWindowMemName("log") = 1;
    dispose(&owner);
    rename("desktopMemory.dat", "two.dat");

    enter("achievements");
    kvrAchievementsInit();
    kvrAchievementEarn(false, KVR_ACHIEVEMENT_VIC_POWER, false);
    kvrAchievementEarn(true, KVR_ACHIEVEMENT_VIC_REPUTATION, true);
    kvrAchievementsUninit();
    rename("achievements.dat", "two.dat");

    enter("scenarios");
    kvrScenariosInit();
    kvrScenarioComplete(KVR_SCENARIO_BASICS);
    kvrScenarioComplete(KVR_SCENARIO_SIGNALS);
    kvrScenariosUninit();
    rename("scenarios.dat", "two.dat");

    enter("options");
    kvrOptions = kvrOptionsDefault;
    kvrOptionsWrite();
    rename("options.txt", "default.txt");

    enter("keys");
    kvrKeys = kvrKeysDefault;
    kvrKeysWrite();
    rename("keys.txt", "default.txt");
}

// ---- [SECTION] media ----

// A 5x3 image of each colour type; the first byte is the target's tag byte.
void pngs(void) {
    enter("png");
    struct Kind {
        const char* name;
        LodePNGColorType type;
        unsigned depth;
        uint8_t tags;
    } kinds[] = {{"grey8.png", LCT_GREY, 8, 0},       {"grey16.a.png", LCT_GREY, 16, 1},
                 {"rgb8.png", LCT_RGB, 8, 0},         {"rgba16.p.png", LCT_RGBA, 16, 2},
                 {"greyAlpha8.png", LCT_GREY_ALPHA, 8, 0}, {"palette8.png", LCT_PALETTE, 8, 0},
                 {"palette4.png", LCT_PALETTE, 4, 0}, {"rgba8.b.png", LCT_RGBA, 8, 4}};
    for (const Kind& k : kinds) {
        unsigned w = 5, h = 3;
        LodePNGState state;
        lodepng_state_init(&state);
        state.info_raw.colortype = k.type;
        state.info_raw.bitdepth = k.depth;
        state.info_png.color.colortype = k.type;
        state.info_png.color.bitdepth = k.depth;
        state.encoder.auto_convert = 0;
        if (k.type == LCT_PALETTE)
            for (int i = 0; i < 4; i++) {
                lodepng_palette_add(&state.info_png.color, (unsigned char)(i * 60), 0, 0, 255);
                lodepng_palette_add(&state.info_raw, (unsigned char)(i * 60), 0, 0, 255);
            }
        size_t bytes = lodepng_get_raw_size(w, h, &state.info_raw);
        std::vector<uint8_t> raw(bytes);
        for (size_t i = 0; i < bytes; i++) raw[i] = k.type == LCT_PALETTE ? (uint8_t)(i % 4 * (k.depth == 4 ? 17 : 1)) : (uint8_t)(i * 37);
        unsigned char* out = nullptr;
        size_t size = 0;
        unsigned error = lodepng_encode(&out, &size, raw.data(), w, h, &state);
        lodepng_state_cleanup(&state);
        if (error) {
            fprintf(stderr, "%s: %s\n", k.name, lodepng_error_text(error));
            exit(1);
        }
        std::vector<uint8_t> file{k.tags};
        file.insert(file.end(), out, out + size);
        free(out);
        put(k.name, file);
    }
}

// The frames as a byte pattern; an extensible file names its format in the
// subformat GUID.
std::vector<uint8_t> wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames,
                         bool extensible) {
    std::vector<uint8_t> data((size_t)frames * channels * bits / 8);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 29);
    const uint8_t* guid = format == 3 ? WAV_GUID_PCM_FLOAT : WAV_GUID_PCM_INT;
    return wavOf(extensible ? fmtBody(0xFFFE, channels, rate, bits, 40, guid) : fmtBody(format, channels, rate, bits),
                 data);
}

void wavs(void) {
    enter("wav");
    put("mono8.wav", wav(1, 1, 8000, 8, 64, false));
    put("stereo24.wav", wav(1, 2, 22050, 24, 32, false));
    put("float.wav", wav(3, 1, 11025, 32, 32, false));
    put("extensible16.wav", wav(1, 2, 44100, 16, 32, true));
}

void ogg(void) {
    enter("ogg");
    std::vector<uint8_t> file;
    // Mono at 8 kHz: two blocks of 1024 frames of a sawtooth.
    if (!oggVorbisEncode(&file, 1, 8000, 0.0f, 7, 2048, [](float** buffer, long, long n) {
            for (int i = 0; i < n; i++) buffer[0][i] = (float)((i * 7 % 200) - 100) / 400.0f;
        }))
        exit(1);
    put("mono8k.ogg", file);
}

// A format-1 file of two tracks: a tempo, then a program, notes and a pitch bend.
void midis(void) {
    enter("midi");
    auto track = [](std::vector<uint8_t>& b, const std::vector<uint8_t>& events) {
        text(b, "MTrk");
        b.push_back((uint8_t)(events.size() >> 24));
        b.push_back((uint8_t)(events.size() >> 16));
        b.push_back((uint8_t)(events.size() >> 8));
        b.push_back((uint8_t)events.size());
        b.insert(b.end(), events.begin(), events.end());
    };
    std::vector<uint8_t> b;
    text(b, "MThd");
    for (uint8_t x : {0, 0, 0, 6, 0, 1, 0, 2, 0, 96}) b.push_back(x);
    track(b, {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0});
    track(b, {0, 0xC0, 19, 0, 0x90, 60, 100, 48, 0x80, 60, 0, 0, 0x90, 64, 90, 24, 0xE0, 0, 0x50, 24, 64, 0,
              0, 0xB0, 7, 100, 0, 0xFF, 0x2F, 0});
    put("twoTracks.mid", b);
}

void mtl(void) {
    enter("mtl");
    std::vector<uint8_t> b;
    text(b, "# every line kind\nnewmtl body\nKd 0.8 0.2 0.1\nKs 0.5 0.5 0.5\nNs 250\nd 0.75\nmap_Kd white\n"
            "newmtl glass.ds\nmap_d x\nmap_Ks shine\nKd 1 1 1\n");
    put("lines.mtl", b);
}

// ---- [SECTION] game setup and playlists ----

// The new game's setup through the game's writer; a map small enough for the
// target to generate; and the same head cut to versions 0 and 2.
void gameConfs(void) {
    enter("gameConf");
    KVRGameConf conf = mmStartGameConf(0x123456789ABCull);
    kvrGameConfSave(&conf, "conf/normal.dat");
    conf.width = 48;
    conf.height = 40;
    conf.biomeSize = 64;
    conf.noiseWidth = 8;
    conf.fixedStart = 1;
    conf.townHallX = conf.townHallY = 20;
    kvrGameConfSave(&conf, "conf/small.dat");
    for (uint32_t version : {0u, 2u}) {
        std::vector<uint8_t> b;
        put32(b, version);
        const uint8_t* head = reinterpret_cast<const uint8_t*>(&conf);
        b.insert(b.end(), head, head + (version == 0 ? 56 : 80));
        put32(b, 1u << 1);  // the stash: metal alone
        put32(b, 250000);
        put(version == 0 ? "version0.dat" : "version2.dat", b);
    }
    rename("conf/normal.dat", "normal.dat");
    rename("conf/small.dat", "small.dat");
    rmdir("conf");
}

// Volume lines, an entry the target's folder holds in two spellings, and
// entries it does not hold (the generated playlists are seeds too).
void playlists(void) {
    enter("playlist");
    std::vector<uint8_t> b;
    text(b, "#EXTM3U\n#EXTVOL:0.5\n#EXTINF:-1,Short\na.wav\r\n#EXTVOL:2\na.WAV\nmissing.ogg\n"
            "#EXTVOL:loud\n/abs/b.mid\n\nc.txt\n");
    put("wav.m3u8", b);
}

// ---- [SECTION] binary primitives ----

void kvrio(void) {
    enter("kvrio");
    std::vector<uint8_t> b;
    b.push_back(0); put32(b, 7);                       // u32
    b.push_back(1); put32(b, 0xFFFFFFFFu);             // i32
    b.push_back(2); put16(b, 513);                     // u16
    b.push_back(3); b.push_back(1);                    // bool
    b.push_back(4); text(b, "TEST");                   // tag
    b.push_back(5); b.push_back(3); text(b, "abc");    // fixed string
    b.push_back(6); put32(b, 4); text(b, "name");      // counted string
    b.push_back(0x17); put32(b, 1); put16(b, 0);       // count of 2-byte elements
    put("steps.bin", b);
}

// ---- [SECTION] joins ----

// A join carrying a saved game: the committed join seed's session and player
// datagrams (their message count made to fit), then the save in chunks, one
// NetSynG datagram each. A message on the wire: its kind's length and name,
// the sequence number (three bytes and the flags byte), the joiner, a byte,
// then the payload's own fields.
void joinWith(const std::vector<uint8_t>& save, const char* name) {
    const std::vector<uint8_t> whole = readBytes("whole.bin");
    // The count follows the joiner and a byte in the session's message, and
    // the index after them in the others'.
    constexpr size_t SESSION_COUNT_AT = 14, COUNT_AT = 16, HEAD = 18, CHUNK = 490;
    // Its first two datagrams: the session, then the two players.
    size_t at = 0;
    std::vector<std::vector<uint8_t>> grams;
    for (int i = 0; i < 2 && at + 2 <= whole.size(); i++) {
        const size_t n = whole[at] | (size_t)whole[at + 1] << 8;
        grams.emplace_back(whole.begin() + (long)at + 2, whole.begin() + (long)(at + 2 + n));
        at += 2 + n;
    }
    if (grams.size() != 2 || grams[1].size() % 2 != 0) {
        fprintf(stderr, "whole.bin is not the join seed it was\n");
        exit(1);
    }
    const size_t chunks = (save.size() + CHUNK - 1) / CHUNK;
    const uint16_t count = (uint16_t)(3 + chunks);
    auto setCount = [&](std::vector<uint8_t>& g, size_t at) {
        g[at] = (uint8_t)count;
        g[at + 1] = (uint8_t)(count >> 8);
    };
    setCount(grams[0], SESSION_COUNT_AT);
    setCount(grams[1], COUNT_AT);
    setCount(grams[1], grams[1].size() / 2 + COUNT_AT);
    std::vector<uint8_t> out;
    auto add = [&](const std::vector<uint8_t>& g) {
        out.push_back((uint8_t)g.size());
        out.push_back((uint8_t)(g.size() >> 8));
        out.insert(out.end(), g.begin(), g.end());
    };
    add(grams[0]);
    add(grams[1]);
    for (size_t c = 0; c < chunks; c++) {
        std::vector<uint8_t> g(HEAD + CHUNK, 0);
        const uint32_t seq = (uint32_t)(3 + c), index = seq;
        const uint8_t head[] = {4, 'S', 'y', 'n', 'G', (uint8_t)seq, (uint8_t)(seq >> 8), (uint8_t)(seq >> 16), 0x80,
                                1, 0, 0, 0, 0, (uint8_t)index, (uint8_t)(index >> 8), (uint8_t)count,
                                (uint8_t)(count >> 8)};
        memcpy(g.data(), head, sizeof head);
        const size_t n = std::min(CHUNK, save.size() - c * CHUNK);
        memcpy(g.data() + HEAD, save.data() + c * CHUNK, n);
        add(g);
    }
    put(name, out);
}

// ---- [SECTION] saves ----

// The shared world on a map wider by 24 columns, with its rail part and its
// trains, and east of it one structure of every kind the world lacks, each
// in a state of its own: the other seven factories, the refinery and the
// glassworks, the thermal and the renewable plants, the other mines, the
// farm, the camp, storage with units, houses, a bridge, a tunnel and a
// turntable. After a while the ore train loads at the mine's station and
// the goods train runs to the town; then two more trains of the Train Core
// are set to exchange their second vehicles, which their next tick does.
// The caller made the scene with sceneInit0.
constexpr uint32_t EVERY_W = worldfixture::MAP_TILES + 24;

void everyKindWorld(void) {
    using namespace worldfixture;
    scene.coreIndustry = kvrIndustryNewL(LOC);
    World w;
    worldBuildWide(&w, EVERY_W);
    w.oreMine->industry->stock.amount[9] = 5000;  // Fuel
    worldBuildRail();
    worldBuildTrains(&w);

    // The rail structures beside the loop.
    const KVRPortalInfo bridge{{20, 10}, {25, 10}, 30, 0, 1, 1}, tunnel{{30, 4}, {30, 14}, 12, 3, 0, 0};
    kvrBridgeNewL(LOC, &bridge);
    kvrTunnelNewL(LOC, &tunnel);
    kvrTurntableNewL(LOC, 4, 14, 2);

    // East of the world: two columns of 4 x 4 kinds, one of the larger
    // plants and mines, one of the small kinds.
    const int32_t east = (int32_t)MAP_TILES + 1;
    const Card* const small[] = {&cementPlantCard,   &explosivesFactoryCard, &foodFactoryCard,
                                 &goodsFactoryCard,  &plasticsPlantCard,     &sawmillCard,
                                 &semiconductorFactoryCard, &fuelRefineryCard, &glassworksCard};
    int32_t i = 0;
    for (const Card* c : small) {
        KVRStructure* s = buildFromCard(c, east + (i / 6) * 5, 1 + (i % 6) * 5);
        s->industry->stock.amount[(uint32_t)i] = 1000 + i;
        s->industry->carry = 17 * (uint32_t)i;
        i++;
    }
    reinterpret_cast<KVRPowerPlant*>(powerPlantBuild(east + 5, 16))->base.industry->stock.amount[9] = 400;
    KVRNuclearPlant* nuclear = reinterpret_cast<KVRNuclearPlant*>(nuclearPlantBuild(east + 5, 21));
    nuclear->output = 1234567;
    nuclear->integrity = 0x3000000;
    nuclear->warningTimer = 5;
    geothermalNewL(LOC, east + 5, 26, kvrIndustryNewL(LOC));
    const int32_t big = east + 10;
    solarFarmNewL(LOC, big, 1, kvrIndustryNewL(LOC), 20);
    const int32_t rim = big + 8;
    for (const KVRDeposit d : {KVRDeposit{(int16_t)(big + 2), 11, DEPOSIT_TYPE_MINERAL, 70000000},
                               KVRDeposit{(int16_t)(rim + 2), 19, DEPOSIT_TYPE_OIL, 0}})
        pListAddV(&scene.map.depositList, 1, &d);
    buildFromCard(&stripMineCard, big, 9);
    damNewL(LOC, big, 16, kvrIndustryNewL(LOC), 2);
    windFarmNewL(LOC, big, 23, kvrIndustryNewL(LOC), 7);
    efpBuild(rim, 1);
    KVRLoggingCamp* camp = reinterpret_cast<KVRLoggingCamp*>(buildFromCard(&loggingCampCard, rim, 6));
    camp->preserveSize = 150;
    for (int32_t y = 5; y < 10; y++) kvrMapSetTile(&scene.map, rim + 4, y, 0x00800000u | 200, true);
    buildFromCard(&farmCard, rim, 12)->industry->stock.amount[9] = 3;
    buildFromCard(&oilDerricksCard, rim + 2, 19)->industry->stock.amount[9] = 50;
    KVRStructure* storage = kvrStorageBuild(rim, 23);
    kvrStorageUnitNewL(LOC, rim + 1, 23, 0, RES_FOOD, storage->industry);
    kvrStorageUnitNewL(LOC, rim, 22, 1, RES_ORE, storage->industry);
    storage->industry->stock.amount[7] = 5000;
    for (int32_t x : {rim, rim + 3}) houseNewL(LOC, x, 27, HOUSE_TYPE_GC0, 0, 0, scene.townHall->industry);

    // The trains run until one of them loads while another runs; then two
    // more trains of the core are set to exchange vehicles.
    auto inState = [](uint32_t state) {
        for (size_t i = 0; i < scene.map.trains.count; i++) {
            const Train* t = static_cast<const Train*>(scene.map.trains.slots[i].v);
            if (t->state == state && (state != TRAIN_STATE_MOVING || !t->depot)) return true;
        }
        return false;
    };
    for (int t = 0; t < 1500 || !inState(TRAIN_STATE_LOADING) || !inState(TRAIN_STATE_MOVING); t++) {
        if (t == 20000) {
            fprintf(stderr, "The every-kind world's trains never loaded and ran at once\n");
            exit(1);
        }
        sceneTick();
    }
    Stash* core = &scene.coreIndustry->stock;
    core->amount[rvtOrd(RES_METAL)] += CORE_METAL;
    core->amount[rvtOrd(RES_GLASS)] += CORE_GLASS;
    Train* a = worldBuildConsist({RVT_MAMUT, RVT_TANKER});
    Train* b = worldBuildConsist({RVT_MAMUT, RVT_HOPPER});
    NetShunt shunt{};
    shunt.depot = scene.trainCore->id;
    shunt.trainA = a->id;
    shunt.trainB = b->id;
    shunt.sendA[0] = 2;
    shunt.sendB[0] = 2;
    shunt.retA = shunt.retB = true;
    shunt.planA = shunt.planB = SHUNT_PLAN_IMMEDIATELY;
    kvrNetAction(&ZEF_TYPE_NetShunt, shunt);
}

// The small game started the way a new game starts, with everything a
// running game keeps beside its map: three cards in the hand and one bonus
// card, the shop stocked, contracts offered and one active, the pledge and a
// term among the commitments, and a train on its way; then run a while so
// that the ticks' own state (cycle timer, pledge check, shop) is not the
// first one.
void richGame(void) {
    sceneInit0("seed");
    smallgame::build(true);
    commandworld::commandWorldDeal();
    smallgame::addTrain();
    sceneStart();
    for (int t = 0; t < 400; t++) sceneTick();
}

// The small game with and without its train core and with a train, dealt
// as a started game (also as a join), a tutorial under way, and the world of
// every kind, whole and their map sections alone. The save also
// writes the window memory, which goes to a scratch folder.
void saves(void) {
    char scratch[] = "/tmp/kvr-seeds-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) {
        perror(scratch);
        exit(1);
    }
    std::vector<uint8_t> game[3], map[2];
    for (int core = 0; core < 3; core++) {
        sceneInit0("seed");
        smallgame::build(core >= 1);
        if (core == 2) smallgame::addTrain();
        game[core] = smallgame::savedBytes();
        if (core) map[core - 1] = smallgame::writtenBytes([](OutputStream* out) { kvrMapSave(&scene.map, out); });
        dispose(&scene.disposable);
    }
    // The plants name themselves from the name chains of the build's
    // application folder (the other seeds are made without them).
    char* cwd = getcwd(nullptr, 0);
    const std::string app = testdir::selfDir() + "/../../../app";
    if (!cwd || chdir(app.c_str()) != 0) {
        perror(app.c_str());
        exit(1);
    }
    nameGenLoad();
    if (chdir(cwd) != 0) exit(1);
    // A started game finds its application and user folders: the scratch
    // folder is both, with empty playlists, as in the save fuzz targets.
    if (!appDir) appDir = strdup(cwd);
    if (!userDir) userDir = strClnL(LOC, cwd);
    free(cwd);
    mkdir("music", 0755);
    put("music/syncOn.m3u8", {});
    put("music/syncOff.m3u8", {});
    // The world of every kind: its trains run through the command road.
    disposableInitL(LOC, &mainDisp, nullptr);
    mainDisp.name = "mainDisp";
    kvrNetMessageTablesInit(&mainDisp);
    richGame();
    const std::vector<uint8_t> rich = smallgame::savedBytes();
    dispose(&scene.disposable);
    // A tutorial under way, its script attached and its first steps run;
    // its window places itself by the window memory.
    desktopMemoryInit(&mainDisp);
    kvrScenarioBeginBasics(KVR_SCENARIO_BASICS, false);
    for (int t = 0; t < 200; t++) sceneTick();
    const std::vector<uint8_t> tutorial = smallgame::savedBytes();
    dispose(&scene.disposable);
    sceneInit0("seed");
    everyKindWorld();
    const std::vector<uint8_t> every = smallgame::savedBytes();
    const std::vector<uint8_t> everyMap =
        smallgame::writtenBytes([](OutputStream* out) { kvrMapSave(&scene.map, out); });
    dispose(&scene.disposable);
    const std::string cleanUp = std::string("rm -rf '") + scratch + "'";
    if (system(cleanUp.c_str()) != 0) exit(1);
    enter("sceneSave");
    put("small.sav", game[1]);
    put("nocore.sav", game[0]);
    put("train.sav", game[2]);
    put("every.sav", every);
    put("rich.sav", rich);
    put("tutorial.sav", tutorial);
    enter("join");
    joinWith(rich, "rich.bin");
    enter("mapFile");
    put("small.map", map[0]);
    put("train.map", map[1]);
    put("every.map", everyMap);
    remove("plants.map");  // the every-kind world holds its plants
}

// ---- [SECTION] peer commands ----

// The fields of a record at their wire sizes, as the command target reads
// them after its selector word.
template <class T>
std::vector<uint8_t> wire(const char* kind, const T& record) {
    const ZefRecord* d = kvrNetMessageKind(kind);
    if (!d || d->size != sizeof record) {
        fprintf(stderr, "no record %s of that size\n", kind);
        exit(1);
    }
    KVRNetMessage* m = kvrNetMessageNew(d, 0, 0, false, 0);
    memcpy(kvrNetPayload(m), &record, sizeof record);
    const std::vector<uint8_t> all = smallgame::writtenBytes([&](OutputStream* out) { kvrNetMessageWrite(m, out); });
    kvrNetMessageFree(m);
    return std::vector<uint8_t>(all.begin() + 1 + (long)strlen(kind) + 5, all.end());
}

// One valid record of each kind in the command target's world, as this
// machine's player's, and a few runs of several (some another player's,
// each twenty ticks after it).
void commands(void) {
    Disposable tables;
    disposableInitL(LOC, &tables, nullptr);
    kvrNetMessageTablesInit(&tables);
    sceneInit0("seed");
    scene.coreIndustry = kvrIndustryNewL(LOC);
    commandworld::CommandWorld w;
    commandworld::commandWorldBuild(&w);
    const uint32_t ore = w.trains.loop->id, goods = w.trains.shunter->id, kept = w.tableTrain->id;
    const uint32_t core = scene.trainCore->id, table = w.table->depot.base.id;
    const uint32_t mine = w.world.mineStation->base.id, mill = w.world.millStation->base.id;
    const uint32_t town = w.world.townStation->base.id;
    // The cards, the shop and the contracts as the target deals them.
    commandworld::commandWorldDeal();
    auto cardAt = [](const AList& l, size_t i) { return static_cast<CardInstance*>(l.slots[i].v)->id; };
    const uint32_t anyCard = cardAt(scene.cards.hand, 0), sold = cardAt(scene.cards.hand, 1);
    const uint32_t aid = cardAt(scene.cards.bonus, 0), deal = cardAt(scene.cardShop.deals, 0);
    const uint32_t offer = static_cast<ContractInstance*>(scene.contracts.next.slots[0].v)->id;
    // A corner raised by one step, as the Landscaper sends it.
    const Point corner{2, 2};
    const uint8_t cornerZ = (uint8_t)(kvrMapGetHeight(&scene.map, corner.x, corner.y) + 1);
    struct Seed {
        const char* kind;
        std::vector<uint8_t> fields;
    };
    const Seed seeds[] = {
        {"CloneTrain", wire("CloneTrain", NetCloneTrain{ore})},
        {"DelVehicles", wire("DelVehicles", NetDelVehicles{kept, 1, false})},
        {"TrainBuild", wire("TrainBuild", NetTrainBuild{RVT_HOPPER, 0})},
        {"TrainDepotShift", wire("TrainDepotShift", NetTrainDepotShift{core, goods, false})},
        {"TrainListMove", wire("TrainListMove", NetTrainListMove{core, 1, 2})},
        {"TrainRearrange", wire("TrainRearrange", NetTrainRearrange{table, kept, -1, 1, 0, false})},
        {"TrainGo", wire("TrainGo", NetTrainGo{ore, false})},
        {"TrainTurn", wire("TrainTurn", NetTrainTurn{ore, true})},
        {"ReturnToCore", wire("ReturnToCore", NetReturnToCore{goods, true})},
        {"OrderCopy", wire("OrderCopy", NetOrderCopy{kept, ore})},
        {"OrderSkip", wire("OrderSkip", NetOrderSkip{ore, true})},
        {"OrderMove", wire("OrderMove", NetOrderMove{ore, 1, true})},
        {"OrderCreate", wire("OrderCreate", NetOrderCreate{kept, 0xFFFFFFFFu, mill, 1, 0, 3, 255, false, 0, false})},
        {"OrderModify", wire("OrderModify", NetOrderModify{ore, 0, 2, 5})},
        {"Retarget", wire("Retarget", NetRetarget{ore, 0, town, false})},
        {"DelOrder", wire("DelOrder", NetDelOrder{goods, 0})},
        {"Shunt", wire("Shunt", NetShunt{table, kept, 0, {1}, {}, false, false, SHUNT_PLAN_IMMEDIATELY, 0})},
        {"Unshunt", wire("Unshunt", NetUnshunt{kept})},
        {"TrainIcon", wire("TrainIcon", NetTrainIcon{ore, 0, 'A'})},
        {"TrainTemp", wire("TrainTemp", NetTrainTemp{ore, TEMPERAMENT_RIGID})},
        {"PowerLimit", wire("PowerLimit", NetPowerLimit{w.nuclear->industry->id, 128})},
        {"LCTreeSz", wire("LCTreeSz", NetLCTreeSz{w.camp->id, 120})},
        {"LoggingCampDismantle", wire("LoggingCampDismantle", NetLoggingCampDismantle{w.camp->id})},
        {"TSDisconnect", wire("TSDisconnect", NetTSDisconnect{mine})},
        {"TSReconnect", wire("TSReconnect", NetTSReconnect{mill, w.world.steelMill->id, Point{10, 10}})},
        {"Beacon", wire("Beacon", NetBeacon{5, 6, 1})},
        {"MetaAny", wire("MetaAny", NetMetaAny{anyCard, 0, 0})},
        {"SellCard", wire("SellCard", NetSellCard{sold})},
        {"ResourceAid", wire("ResourceAid", NetResourceAid{aid, {0, 1}})},
        {"BuyCard", wire("BuyCard", NetBuyCard{deal})},
        {"KeepCard", wire("KeepCard", NetKeepCard{deal, true})},
        {"SetContractNext", wire("SetContractNext", NetSetContractNext{offer, true})},
        {"Landscape", wire("Landscape", NetLandscape{corner, Point{3, 3}, cornerZ, 1})},
        {"Aux4", std::vector<uint8_t>(4)},
        {"Aux8", std::vector<uint8_t>(8)},
        {"Aux16", std::vector<uint8_t>(16)},
        {"Aux32", std::vector<uint8_t>(32)},
        {"Aux64", std::vector<uint8_t>(64)},
        {"Aux128", std::vector<uint8_t>(128)},
        {"Stp", {}},
    };
    // The selector is the kind's place in the game's command list, the one
    // the command target picks from.
    const std::vector<const char*>& kinds = commandworld::commandKinds();
    auto one = [&](const char* kind, uint16_t flags, const std::vector<uint8_t>* fields = nullptr) {
        const auto at = std::find_if(kinds.begin(), kinds.end(), [&](const char* k) { return !strcmp(k, kind); });
        const auto seed = std::find_if(std::begin(seeds), std::end(seeds), [&](const Seed& s) { return !strcmp(s.kind, kind); });
        if (at == kinds.end() || seed == std::end(seeds)) {
            fprintf(stderr, "no command %s\n", kind);
            exit(1);
        }
        const uint16_t selector = (uint16_t)((at - kinds.begin()) | flags);
        std::vector<uint8_t> b{(uint8_t)selector, (uint8_t)(selector >> 8)};
        if (!fields) fields = &seed->fields;
        b.insert(b.end(), fields->begin(), fields->end());
        return b;
    };
    // Out of range: refused, with the marker on the clicked tile.
    const std::vector<uint8_t> far = wire("TSReconnect", NetTSReconnect{town, w.world.steelMill->id, Point{18, 27}});
    dispose(&scene.disposable);
    enter("command");
    for (const Seed& x : seeds) put(x.kind, one(x.kind, 0));
    // Every other kind of the table from a zero record, so that the mutator
    // starts from each command the game has.
    for (const char* kind : kinds) {
        if (std::any_of(std::begin(seeds), std::end(seeds), [&](const Seed& s) { return !strcmp(s.kind, kind); }))
            continue;
        const ZefRecord* d = kvrNetMessageKind(kind);
        KVRNetMessage* m = kvrNetMessageNew(d, 0, 0, false, 0);
        const size_t wireSize = kvrNetMessageWrite(m, nullptr) - strlen(d->head.name);
        kvrNetMessageFree(m);
        const uint16_t selector = (uint16_t)(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
        std::vector<uint8_t> b{(uint8_t)selector, (uint8_t)(selector >> 8)};
        b.resize(b.size() + wireSize, 0);
        put(kind, b);
    }
    // Runs: a consist built, split and shunted; a train sent off, turned and
    // called back by another player; a station relinked and the camp set.
    const std::vector<std::vector<const char*>> runs = {
        {"TrainBuild", "TrainBuild", "TrainDepotShift", "TrainRearrange", "Shunt", "Unshunt"},
        {"TrainGo", "TrainTurn", "ReturnToCore", "OrderCreate", "DelOrder", "CloneTrain"},
        {"TSDisconnect", "TSReconnect", "LCTreeSz", "PowerLimit", "LoggingCampDismantle"},
    };
    for (size_t r = 0; r < runs.size(); r++) {
        std::vector<uint8_t> b;
        for (size_t i = 0; i < runs[r].size(); i++) {
            const bool refused = !strcmp(runs[r][i], "TSReconnect");
            const std::vector<uint8_t> c =
                one(runs[r][i],
                    (uint16_t)((r == 1 && i >= 2 ? commandworld::COMMAND_SELECTOR_OTHER : 0) |
                               commandworld::COMMAND_SELECTOR_LONG),
                    refused ? &far : nullptr);
            b.insert(b.end(), c.begin(), c.end());
        }
        put(("run" + std::to_string(r + 1)).c_str(), b);
    }
    dispose(&tables);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    char* real = realpath(argv[1], nullptr);
    if (!real) {
        perror(argv[1]);
        return 1;
    }
    root = real;
    free(real);
    userFiles();
    pngs();
    wavs();
    ogg();
    midis();
    mtl();
    kvrio();
    gameConfs();
    playlists();
    saves();
    commands();
    return 0;
}
