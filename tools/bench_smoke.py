#!/usr/bin/env python3
"""Runs one benchmark program once in its quick mode (bench/quick.hpp) as a smoke test.

    bench_smoke.py [--display] [--needs PROGRAM]... [--arg ARG]... -- BENCHMARK_PROGRAM

Fails when the program exits with an error or a signal, when it or a process it started writes a
sanitizer report, when it ran no benchmark, or when a benchmark reported an error (SkipWithError)
in place of its figures. A program that is not a Google Benchmark program (its own main) is run
with its --arg arguments alone and only needs to succeed. Exits 77 (skipped) when a program the
benchmark needs is not installed. --display runs it on a private virtual display
(tools/run-in-xvfb.sh).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

# What the sanitizers print at the head of a report, in this process or in a child whose standard
# error was passed on.
REPORT_MARKS = (
    "ERROR: AddressSanitizer",
    "ERROR: LeakSanitizer",
    "WARNING: ThreadSanitizer",
    "runtime error:",
)

SKIPPED = 77


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--display", action="store_true")
    parser.add_argument("--needs", action="append", default=[])
    parser.add_argument("--arg", action="append", default=[])
    parser.add_argument("--plain", action="store_true", help="not a Google Benchmark program")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = [a for a in args.program if a != "--"][:1]
    if not program:
        parser.error("no benchmark program given")
    program = program[0]

    needs = list(args.needs)
    if args.display:
        needs += ["Xvfb", "openbox", "wmctrl"]
    missing = [n for n in needs if shutil.which(n) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (tools/install-deps.sh)")
        return SKIPPED

    env = dict(os.environ)
    env["PLIX_BENCH_QUICK"] = "1"
    # The software GL driver starts a thread per processor; two keep its draws within the
    # processors the test run counts for a smoke test.
    env.setdefault("LP_NUM_THREADS", "2")
    env.pop("WAYLAND_DISPLAY", None)
    tools = os.path.dirname(os.path.abspath(__file__))

    with tempfile.TemporaryDirectory(prefix="plix-bench-smoke-") as scratch:
        # The benchmark's files, and any settings it writes, go with the scratch folder.
        env["TMPDIR"] = scratch
        env["HOME"] = scratch
        env["XDG_CONFIG_HOME"] = os.path.join(scratch, "config")
        if args.display:
            # The display's GL driver keeps allocations that it frees with no call of ours, from a
            # module unloaded by the time the leak check runs: as the picture tests do, the leak
            # check is off where a display is used.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
        out = os.path.join(scratch, "result.json")
        command = [program] + [a.replace("@SCRATCH@", scratch) for a in args.arg]
        if not args.plain:
            command += ["--benchmark_min_time=0.01", f"--benchmark_out={out}", "--benchmark_out_format=json"]
        if args.display:
            command = [os.path.join(tools, "run-in-xvfb.sh"), "--"] + command
        print("+", " ".join(command), flush=True)
        run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             errors="replace")
        sys.stdout.write(run.stdout)
        failures = []
        if run.returncode != 0:
            failures.append(f"the program exited with {run.returncode}")
        reports = [line for line in run.stdout.splitlines() if any(mark in line for mark in REPORT_MARKS)]
        if reports:
            failures.append("a sanitizer reported: " + reports[0].strip())
        if not args.plain:
            failures += check_results(out)

    if failures:
        for f in failures:
            print(f"FAILED: {f}")
        return 1
    print("passed")
    return 0


def check_results(path: str) -> list:
    try:
        with open(path, encoding="utf-8") as f:
            results = json.load(f)
    except (OSError, ValueError) as e:
        return [f"no benchmark results were written ({e})"]
    runs = results.get("benchmarks", [])
    if not runs:
        return ["the program ran no benchmark"]
    failures = []
    for r in runs:
        if r.get("error_occurred"):
            failures.append(f"{r.get('name', '?')} reported an error instead of its figures: "
                            f"{r.get('error_message', '')}")
    return failures


if __name__ == "__main__":
    sys.exit(main())
