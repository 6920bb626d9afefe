#!/usr/bin/env python3
"""Every test that starts a JACK server or takes one of the machine's JACK test slots asks CTest
for a slot of the "jack" resource, so that CTest runs no more of them side by side than there are
slots. A test that only takes a machine-wide slot waits for it inside its own time limit, behind
flows that hold theirs for minutes. CTest's slot count (tools/ctest-resources.json) is the test
helper's own (kJackSlots). Usage: check_jack_locks.py SOURCE_ROOT BUILD_DIR"""

import json
import re
import subprocess
import sys
from pathlib import Path

USES_JACK = re.compile(r"\bJack(Server|Slot)\b")
TEST_START = re.compile(r"\n(?=(?:TEST|TEST_F|TEST_P)\()")
TEST_NAME = re.compile(r"(?:TEST|TEST_F|TEST_P)\((\w+),\s*(\w+)\)")
FIXTURE = re.compile(r"(?:class|struct)\s+(\w+)\s*:\s*public\s+::testing::Test[^{]*\{(.*?)\n\};", re.S)


def jack_tests(root: Path):
    found = set()
    for path in list(root.glob("engine/tests/**/*.cpp")) + list(root.glob("host/tests/**/*.cpp")):
        if "flows" in path.parts:
            continue  # every flow runs under the lock already
        text = path.read_text(errors="replace")
        if not USES_JACK.search(text):
            continue
        fixtures = {m.group(1) for m in FIXTURE.finditer(text) if USES_JACK.search(m.group(2))}
        for block in TEST_START.split(text)[1:]:
            m = TEST_NAME.match(block)
            if m and (USES_JACK.search(block) or m.group(1) in fixtures):
                found.add(f"{m.group(1)}.{m.group(2)}")
    # A benchmark's smoke test is named after its source file.
    for path in root.glob("bench/*.cpp"):
        if USES_JACK.search(path.read_text(errors="replace")):
            found.add(f"bench_{path.stem}_smoke")
    return found


def main() -> int:
    root, build = Path(sys.argv[1]), Path(sys.argv[2])
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    locked, known = set(), set()
    for test in json.loads(listing.stdout)["tests"]:
        # A parameterised test's name carries its instance and case around the suite's.
        name = re.sub(r"^\w+/", "", test["name"])
        name = re.sub(r"/\d+$", "", name)
        known.add(name)
        for prop in test.get("properties", []):
            if prop["name"] == "RESOURCE_GROUPS" and '"jack"' in json.dumps(prop["value"]):
                locked.add(name)
    missing = sorted(t for t in jack_tests(root) if t in known and t not in locked)
    for t in missing:
        print(f"{t} uses JACK but asks CTest for no JACK test slot "
              "(PLIX_JACK_TESTS in cmake/PlixHelpers.cmake; bench/CMakeLists.txt for a benchmark)")
    resources = json.loads((root / "tools" / "ctest-resources.json").read_text())
    ctest_slots = sum(r["slots"] for group in resources["local"] for r in group.get("jack", []))
    helper = re.search(r"kJackSlots = (\d+);", (root / "engine/tests/backend/jack_server.hpp").read_text())
    if not helper or int(helper.group(1)) != ctest_slots:
        print(f"tools/ctest-resources.json hands out {ctest_slots} JACK test slots, the test helper's "
              f"kJackSlots is {helper.group(1) if helper else 'missing'}: they must be the same")
        return 1
    if not locked:
        print("no test asks CTest for a JACK test slot: the RESOURCE_GROUPS property was not found")
        return 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
