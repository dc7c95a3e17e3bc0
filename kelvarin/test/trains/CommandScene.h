// A train scene the train commands can run in: the depots and two more
// structures (a station and a shed that is no depot) under identifiers, the
// error popup manager, counted sounds, and one helper that issues a command
// through the command road as this machine's player or as another's.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "ErrorMessage.h"
#include "KVRNet.h"
#include "KVRNetMessage.h"
#include "vehicles/TrainActions.h"
#include "TrainScene.h"

namespace trainscene {

struct CommandScene : TrainScene {
    enum : uint32_t { CORE_ID = 1, TABLE_ID = 2, STATION_ID = 3, SHED_ID = 4 };
    KVRStructure station{}, shed{};
    static inline int errorSounds = 0;
    static inline int clanks = 0;
    CommandScene() {
        lhMapInit(&scene.structureIDs.objects, 15, &LH_MAP_KEY_64, &LH_MAP_VAL_REF);
        scene.structureIDs.nextID = 5;
        disposableInitL(LOC, &station.disposable, nullptr);
        station.disposable.name = "Ore Station";
        station.flags = KVR_FLAGS_TRAIN_STATION;
        disposableInitL(LOC, &shed.disposable, nullptr);
        shed.disposable.name = "Shed";
        shed.flags = KVR_FLAGS_INDUSTRY;
        core.base.disposable.name = "Train Core";
        table.base.disposable.name = "Turntable";
        KVRStructure* all[] = {&core.base, &table.base, &station, &shed};
        for (uint32_t i = 0; i < 4; i++) {
            all[i]->id = i + 1;
            const uint64_t key = i + 1;
            lhMapPut(&scene.structureIDs.objects, &key, ASlot{.v = all[i]});
        }
        errorMessageManagerInit(&scene.errors);
        scene.errors.coreStash = &coreIndustry.stock;
        errorSounds = clanks = 0;
        scene.errors.play = [](Sound*) { errorSounds++; };
        netTrainSound = [](Sound*) { clanks++; };
        for (int32_t& c : coreIndustry.capacity.amount) c = 10000000;
    }
    ~CommandScene() {
        netTrainSound = errorMessagePlay;
        dispose(&scene.errors.disposable);
        // Stations and sheds go before the scene forgets their identifiers.
        dispose(&station.disposable);
        dispose(&shed.disposable);
        lhMapUninit(&scene.structureIDs.objects);
        scene.net.mode = 0;
        scene.net.localSlot = 0;
    }
    // Forgets an identifier, as the registry does when its object goes.
    static void forgetStructure(uint32_t id) {
        const uint64_t key = id;
        lhMapRemove(&scene.structureIDs.objects, &key);
    }
    // Runs the command as the local player's (issuer) or another player's in
    // a session; returns what it wrote to standard error.
    template <class T>
    static std::string issue(const ZefRecord* declaration, const T& record, bool issuer = true) {
        scene.errors.message[0] = 0;
        testing::internal::CaptureStderr();
        if (issuer) {
            kvrNetAction(declaration, record);
        } else {
            scene.net.mode = 1;
            scene.net.localSlot = 0;
            KVRNetMessage* m = kvrNetMessageNew(declaration, 0, 3, false, 0);
            memcpy(kvrNetPayload(m), &record, sizeof record);
            kvrNetActionRun(m);
            kvrNetMessageFree(m);
            scene.net.mode = 0;
        }
        return testing::internal::GetCapturedStderr();
    }
    static std::string shown() { return scene.errors.message; }
    // A train of the given types in a depot (front: into the build row).
    static Train* trainOf(KVRStructure* depot, uint8_t front, std::initializer_list<RailVehicleType> types) {
        Train* t = trainNewL(LOC, depot, front);
        for (RailVehicleType type : types) trainAddVehicle(t, type);
        return t;
    }
};

}  // namespace trainscene
