#!/usr/bin/env python3
"""Helper of tools/ardour-presets-test.sh. Uses only Python's standard library.

    check_presets.py plugins BUILD CATALOGUE_JSON
        prints the Lua table of plug-ins for tools/ardour/presets.lua: every bundle of the build
        tree in both formats; the LV2 ones load the preset that sets the most parameters;
    check_presets.py check BUILD CATALOGUE_JSON ARDOUR_LOG
        checks what Ardour printed against the catalogue's factory presets; exit status 1 and one
        line per fault when anything differs.
"""
import json
import math
import sys


def built_ids(build):
    ids = []
    with open(f"{build}/bundles.txt", encoding="utf-8") as listing:
        for line in listing:
            if "=" in line:
                ids.append(int(line.split("=", 1)[0]))
    return ids


def products(catalogue_path):
    with open(catalogue_path, encoding="utf-8") as f:
        return {entry["id"]: entry for entry in json.load(f)}


def busiest(product):
    return max(product["presets"], key=lambda preset: len(preset["values"]))


def lua_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_plugins(build, catalogue):
    print("return {")
    for product_id in built_ids(build):
        product = catalogue[product_id]
        name = lua_string("Kiv " + product["name"])
        load = lua_string(busiest(product)["name"])
        print(f'  {{ id = {product_id}, name = {name}, format = "LV2", load = {load} }},')
        print(f'  {{ id = {product_id}, name = {name}, format = "VST3" }},')
    print("}")


def check(build, catalogue, log_path):
    listed, before, after, loaded, missing = {}, {}, {}, {}, set()
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            words = line.rstrip("\n").split(" ")
            if len(words) < 3 or words[0] not in ("PRESET", "BEFORE", "AFTER", "LOADED", "MISSING"):
                continue
            key = (words[1], int(words[2]))
            if words[0] == "MISSING":
                missing.add(key)
            elif words[0] == "PRESET":
                listed.setdefault(key, set()).add(" ".join(words[3:]))
            elif words[0] == "LOADED":
                loaded[key] = words[-1] == "true"
            else:
                (before if words[0] == "BEFORE" else after).setdefault(key, {})[int(words[3])] = float(words[4])

    faults = []
    for product_id in built_ids(build):
        product = catalogue[product_id]
        names = {preset["name"] for preset in product["presets"]}
        for fmt in ("LV2", "VST3"):
            key = (fmt, product_id)
            if key in missing:
                faults.append(f"{fmt} {product_id}: Ardour does not find the plug-in")
                continue
            if listed.get(key, set()) != names:
                faults.append(f"{fmt} {product_id}: Ardour offers {sorted(listed.get(key, set()))}, expected {sorted(names)}")
            print(f"{fmt} {product_id} Kiv {product['name']}: {len(listed.get(key, set()))} presets")

        key = ("LV2", product_id)
        preset = busiest(product)
        if not loaded.get(key, False):
            faults.append(f"LV2 {product_id}: Ardour did not load \"{preset['name']}\"")
            continue
        moved = 0
        for index, parameter in enumerate(product["parameters"]):
            want = preset["values"].get(parameter["id"], parameter["default"])
            got = after.get(key, {}).get(index)
            if got is None or not math.isclose(got, want, rel_tol=1e-5, abs_tol=1e-6):
                faults.append(f"LV2 {product_id} \"{preset['name']}\": {parameter['id']} is {got}, expected {want}")
            if got is not None and before.get(key, {}).get(index) != got:
                moved += 1
        if moved == 0:
            faults.append(f"LV2 {product_id} \"{preset['name']}\": no parameter moved")
        print(f"LV2 {product_id}: \"{preset['name']}\" loaded, {moved} parameters moved")

    for fault in faults:
        print("FAULT: " + fault, file=sys.stderr)
    return 1 if faults else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "plugins":
        write_plugins(argv[2], products(argv[3]))
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], products(argv[3]), argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
