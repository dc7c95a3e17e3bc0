#!/usr/bin/env python3
"""Counts the entries and sprite cells of every catalogue in the entry list.

Read independently of the C++ reader, so a slip in either shows up here.
"""
import sys

# record -> (instance, slot type, folder, entries, cells, records sharing the tree)
EXPECTED = {
    "Armatures": ("bvhs", "RestArmature", "armatures", 3, 3, []),
    "Fonts": ("fonts", "BMFont", "fonts", 4, 4, []),
    "Mtllibs": ("mtllibs", "Mtllib", "models", 124, 124, []),
    "Meshes": ("meshes", "OVO", "models", 234, 234, ["Models"]),
    "Sounds": ("sounds", "Sound", "sounds", 66, 66, []),
    "Textures": ("tex", "Tex", "textures", 406, 715, ["Images", "Sprites"]),
}

# Spot checks of names, nesting and cells.
SPOT = {
    "Textures": {"icons/decimal": 10, "tiles/ironOreMine": 16, "tileHighlight": 4,
                 "fonts/ubuntu16_4": 1, "structures/house/palette": 1,
                 "particles/flame1": 12, "icons/mapGenConf": 12, "house/gc0": 4},
    "Meshes": {"structures/dam/water_0000": 1, "structures/dam/water_0089": 1,
               "structures/oilDerrick/rotator": 1, "trees/pineSapling": 1},
    "Mtllibs": {"structures/oilDerrick/oilDerrick": 1, "trains/flatCar2": 1},
    "Sounds": {"click": 1, "err_user": 1, "woodCut": 1},
}


def main(path):
    cats = {}
    current = None
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split(" ")
            if fields[0] == "catalogue":
                current = {"head": fields[1:], "also": [], "entries": {}}
                cats[fields[1]] = current
            elif fields[0] == "also":
                current["also"].append(fields[1])
            else:
                assert fields[0] not in current["entries"], fields[0]
                current["entries"][fields[0]] = int(fields[1]) if len(fields) > 1 else 1
    bad = []
    if sorted(cats) != sorted(EXPECTED):
        bad.append("catalogues %s, expected %s" % (sorted(cats), sorted(EXPECTED)))
    for name, (inst, slot, folder, n, cells, also) in EXPECTED.items():
        c = cats.get(name)
        if not c:
            continue
        if c["head"] != [name, inst, slot, folder]:
            bad.append("%s: head %s" % (name, c["head"]))
        if c["also"] != also:
            bad.append("%s: also %s, expected %s" % (name, c["also"], also))
        got_n, got_cells = len(c["entries"]), sum(c["entries"].values())
        if (got_n, got_cells) != (n, cells):
            bad.append("%s: %d entries with %d cells, expected %d with %d" % (name, got_n, got_cells, n, cells))
        for entry, want in SPOT.get(name, {}).items():
            if c["entries"].get(entry) != want:
                bad.append("%s: %s has %s cells, expected %d" % (name, entry, c["entries"].get(entry), want))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
