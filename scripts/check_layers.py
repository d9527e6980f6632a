#!/usr/bin/env python3
"""Fails when a source under src/ includes a room that its own room may not use, or when a folder's CMake file
reaches into another folder for sources.

The rooms and what each builds on are the table below; a room may use every room below it, directly or
through another. Usage: check_layers.py [repository folder]. Prints one line per fault and exits 1 when there
is any; prints the order and exits 0 otherwise.
"""
import pathlib
import re
import sys

# Each room with the rooms it builds on directly. Keep in the order a reader goes up the tree.
ROOMS = {
    "core": [],
    "shared": ["core"],
    "terugleesdetectie": [],
    "brand": [],
    # The neutral headers and the rules every backend shares (common/) are one room; a backend builds on it.
    "platform": ["core"],
    "platform/x11": ["platform"],
    "platform/win32": ["platform"],
    "platform/fake": ["platform"],
    "settings": ["platform", "terugleesdetectie"],
    "account": ["settings", "shared"],
    "engine": ["account"],
    "history": ["engine", "brand"],
    "microphones": ["engine", "brand"],
    "readback": ["engine"],
    "ui": ["history", "microphones", "readback"],
    "app": ["ui"],
}

# The service's own rooms, each building on the ones listed. Of the client it uses core and shared only,
# which its lowest room builds on and every other room reaches through it.
SERVICE_ROOMS = {
    "service/storage": ["shared"],
    "service/words": ["service/storage"],
    "service/accounts": ["service/words"],
    "service/transcription": ["service/words"],
    "service/pages": ["service/words"],
    "service/http": ["service/pages", "service/transcription", "service/accounts"],
    "service": ["service/http"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".c"}


def closure(table):
    below = {}

    def reach(room, seen):
        for lower in table.get(room, []):
            if lower not in seen:
                seen.add(lower)
                reach(lower, seen)
        return seen

    for room in table:
        below[room] = reach(room, {room})
    return below


def room_of(path, names):
    """The longest room name that is a folder prefix of `path` (relative to src/)."""
    best = None
    for name in names:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    src = root / "src"
    table = dict(ROOMS)
    table.update(SERVICE_ROOMS)
    below = closure(table)
    names = list(table)
    faults = []

    for file in sorted(src.rglob("*")):
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
            continue
        rel = file.relative_to(src).as_posix()
        own = room_of(rel, names)
        if own is None:
            faults.append(f"{rel}: lies in no room of the table in scripts/check_layers.py")
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:
                continue  # a file of the same folder, or a generated header beside it
            used = room_of(target.rsplit("/", 1)[0], names)
            if used is None:
                if (src / target).exists():
                    faults.append(f"{rel}:{number}: includes {target}, which lies in no room")
                continue
            if used not in below[own]:
                faults.append(f"{rel}:{number}: {own} may not include {target} ({used} is not below it)")

    # A folder's CMake file lists its own sources only: no path into another folder of src/.
    for cmake in sorted(src.rglob("*")):
        if not cmake.is_file() or not (cmake.name == "CMakeLists.txt" or cmake.suffix == ".cmake"):
            continue
        rel = cmake.relative_to(src).as_posix()
        for number, line in enumerate(cmake.read_text(encoding="utf-8").splitlines(), 1):
            code = line.split("#", 1)[0]
            # A DEPENDS list names files to rebuild on, not sources of the target.
            if re.search(r"\$\{CMAKE_SOURCE_DIR\}/src/|\.\./", code) and not re.search(r"target_include_directories|DEPENDS", code):
                faults.append(f"{rel}:{number}: reaches into another folder: {line.strip()}")

    if faults:
        print("\n".join(faults))
        print(f"check_layers: {len(faults)} include(s) or source list(s) against the order")
        return 1
    print("check_layers: every include follows the order " + " ← ".join(
        ["core", "platform", "settings", "account", "engine", "{history, microphones, readback}", "ui", "app"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
