#!/usr/bin/env python3
"""The regression anchor of the firmware: what every example board's boots leave written.

For each board in boards/, and each anchor-only board in tests/golden/boards/ (hub series and
steppings no example board has), it runs `bringup-sim run --json --trace` for a fixed number of boots and
keeps, per boot, two lists:
  final   every location written and the value it holds at the end (the JSON report's writes)
  writes  every write of the trace, in order: who made it, the location and the value
Timing is left out on purpose: a refactor of the firmware must not change what is written or in
which order, but the model's access costs may change without the firmware being at fault. So are
the writes of the configuration address port 0xCF8: they carry configuration accesses (reads as
much as writes), and each configuration write is kept as such, with the mechanism that carried it.
An added read of a register is therefore no difference; an added, lost or moved write is.

  firmware-anchor.py --sim BIN --check    compare with tests/golden/, exit 1 on any difference
  firmware-anchor.py --sim BIN --refresh  rewrite tests/golden/ (when a change is meant)

A table row mistyped from the hardware documentation is not caught here (the anchor records what
the code does); the unit tests check those rows against the documentation.
"""
import argparse
import difflib
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOARDS = os.path.join(ROOT, "boards")
GOLDEN = os.path.join(ROOT, "tests", "golden")
ANCHOR_BOARDS = os.path.join(GOLDEN, "boards")
# Two boots: the second one shows what a board keeps across a reset (LAN re-enable, a management
# table handed over between boots).
BOOTS = 2
CONFIG_ADDRESS_PORT = "io:0x0cf8/32"


def anchor_of(sim, board):
    with tempfile.TemporaryDirectory() as tmp:
        trace_path = os.path.join(tmp, "trace.jsonl")
        run = subprocess.run([sim, "run", "--board", board, "--boots", str(BOOTS), "--json", "--trace", trace_path],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit(f"{board}: bringup-sim exited {run.returncode}: {run.stderr.strip()}")
        report = json.loads(run.stdout)
        with open(trace_path) as f:
            trace = [json.loads(line) for line in f if line.strip()]
    lines = []
    for boot in report["boots"]:
        n = boot["boot"]
        lines.append(f"# boot {n} ends {boot['end']}: {boot['end_detail']}")
        lines.append(f"# boot {n} final")
        lines += [f"{w['loc']} {w['value']}" for w in boot["writes"] if w["loc"] != CONFIG_ADDRESS_PORT]
        lines.append(f"# boot {n} writes")
        lines += [f"{r['by']} | {r['loc']} {r['value']}" + (f" via {r['via']}" if "via" in r else "")
                  for r in trace if r["boot"] == n and r["dir"] == "w" and r["loc"] != CONFIG_ADDRESS_PORT]
    return "\n".join(lines) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--sim", required=True, help="the bringup-sim binary")
    mode = p.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--refresh", action="store_true")
    args = p.parse_args()

    boards = sorted(f for f in os.listdir(BOARDS) if f.endswith(".jsonc"))
    if not boards:
        raise SystemExit("no example boards in boards/")
    paths = {name: os.path.join(BOARDS, name) for name in boards}
    if os.path.isdir(ANCHOR_BOARDS):
        for f in sorted(os.listdir(ANCHOR_BOARDS)):
            if f.endswith(".jsonc"):
                if f in paths:
                    raise SystemExit(f"tests/golden/boards/{f}: same name as an example board")
                paths[f] = os.path.join(ANCHOR_BOARDS, f)
    boards = sorted(paths)
    os.makedirs(GOLDEN, exist_ok=True)
    failed = False
    for name in boards:
        got = anchor_of(args.sim, paths[name])
        path = os.path.join(GOLDEN, name.replace(".jsonc", ".txt"))
        if args.refresh:
            with open(path, "w") as f:
                f.write(got)
            print(f"{name}: {got.count(chr(10))} lines written to {os.path.relpath(path, ROOT)}")
            continue
        if not os.path.exists(path):
            print(f"{name}: no anchor at {os.path.relpath(path, ROOT)} (run make anchor)")
            failed = True
            continue
        with open(path) as f:
            want = f.read()
        if got != want:
            failed = True
            diff = list(difflib.unified_diff(want.splitlines(), got.splitlines(), "anchor", "now", lineterm="", n=2))
            print(f"{name}: differs from its anchor ({len(diff)} diff lines, first 40):")
            print("\n".join(diff[:40]))
        else:
            print(f"{name}: same writes as the anchor")
    if args.check:
        for f in sorted(os.listdir(GOLDEN)):
            if f.endswith(".txt") and f.replace(".txt", ".jsonc") not in boards:
                print(f"{f}: anchor of a board that no longer exists (run make anchor)")
                failed = True
    if failed and args.check:
        print("if the change is meant: make anchor, and commit tests/golden/ with it")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
