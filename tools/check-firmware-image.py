#!/usr/bin/env python3
"""Checks the freestanding firmware images and prints what each one costs.

The modules execute in place from flash before memory exists, so an image is rejected when it has
  writable      a section that is allocated and writable (SHF_ALLOC + SHF_WRITE), whatever its name
  constructors  .init_array, .ctors, .fini_array, .dtors or .preinit_array: static constructors
                or destructors that nothing would ever run
  relocations   a relocation or dynamic section left for a loader that does not exist
  undefined     a symbol it needs from outside itself
and, with the compiler's stack-usage call graphs (-fcallgraph-info=su) of its objects, when
  frame         a function's own frame exceeds the frame budget, or its size is not bounded
  stack         the deepest call chain exceeds the stack budget, or it has recursion
Over all images: code and constants (allocated, not writable) beyond the code budget.

  check-firmware-image.py [--budgets] [--callgraph IMAGE=DIR]... IMAGE...
  check-firmware-image.py --expect-rejection REASON IMAGE   exit 0 only if IMAGE is rejected for REASON
  check-firmware-image.py --args-from FILE    the arguments the firmware build wrote (';'-separated)
"""
import argparse
import glob
import os
import re
import subprocess
import sys

SHF_WRITE, SHF_ALLOC = 0x1, 0x2
KIB = 1024
# Budgets of the three modules: code and constants together, stack of each, any single frame.
# The code budget is three quarters of the 128 KiB that one module's flash place holds: room for
# the agent module's graphics port (link bring-up, preset search, calibration, margins) with a
# quarter of the three places left over.
CODE_BUDGET = 96 * KIB
STACK_BUDGET = 8 * KIB
FRAME_BUDGET = 4 * KIB
CONSTRUCTOR_SECTIONS = (".init_array", ".ctors", ".fini_array", ".dtors", ".preinit_array")
CONSTRUCTOR_TYPES = ("INIT_ARRAY", "FINI_ARRAY", "PREINIT_ARRAY")
LOADER_TYPES = ("REL", "RELA", "RELR", "DYNAMIC", "DYNSYM", "HASH", "GNU_HASH")


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, check=True).stdout


def sections(image):
    """(name, type, size, flags) of every section, from the ELF section headers."""
    out = []
    # "  [Nr] Name Type Addr Off Size ES Flg Lk Inf Al"; Flg may be empty.
    row = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Za-z]*)\s+\d")
    for line in run("readelf", "-S", "-W", image).splitlines():
        m = row.match(line)
        if not m:
            continue
        name, typ, size, letters = m.group(1), m.group(2), int(m.group(3), 16), m.group(4)
        flags = (SHF_WRITE if "W" in letters else 0) | (SHF_ALLOC if "A" in letters else 0)
        out.append((name, typ, size, flags))
    return out


def elf_type(image):
    m = re.search(r"Type:\s+(\w+)", run("readelf", "-h", image))
    return m.group(1) if m else "?"


def code_and_constants(secs):
    return sum(size for _, typ, size, flags in secs
               if flags & SHF_ALLOC and not flags & SHF_WRITE and typ != "NOBITS")


def callgraph(directory, defined):
    """Frames and call edges of the functions in `defined`, from the .ci files under directory."""
    frames, qualifiers, edges, indirect = {}, {}, {}, set()
    node = re.compile(r'node: \{ title: "([^"]+)" label: "([^"]*)"')
    edge = re.compile(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"')
    usage = re.compile(r"\\n(\d+) bytes \(([^)]*)\)")
    for path in glob.glob(os.path.join(directory, "**", "*.ci"), recursive=True):
        with open(path) as f:
            for line in f:
                m = node.search(line)
                if m:
                    u = usage.search(m.group(2))
                    if u:
                        title = m.group(1)
                        # An inline function emitted in several objects: the largest frame counts.
                        if int(u.group(1)) >= frames.get(title, -1):
                            frames[title], qualifiers[title] = int(u.group(1)), u.group(2)
                    continue
                m = edge.search(line)
                if m:
                    src, dst = m.group(1), m.group(2)
                    if dst == "__indirect_call":
                        indirect.add(src)
                    else:
                        edges.setdefault(src, set()).add(dst)
    # A function of internal linkage is titled "file:symbol"; the image names it "symbol".
    keep = {t for t in frames if bare(t) in defined}
    return ({t: frames[t] for t in keep}, {t: qualifiers[t] for t in keep},
            {t: edges.get(t, set()) for t in keep}, indirect & keep)


def bare(title):
    return title.rsplit(":", 1)[-1]


def worst_stack(frames, edges):
    """Deepest chain over every function (callbacks are entered from outside too), or a cycle."""
    depth, chain, state = {}, {}, {}

    def visit(f, path):
        if state.get(f) == "open":
            raise RecursionError(" -> ".join(path[path.index(f):] + [f]))
        if f in depth:
            return depth[f]
        state[f] = "open"
        best, via = 0, None
        for g in edges.get(f, ()):
            if g not in frames:
                continue  # a call into something the image does not define: reported as undefined
            d = visit(g, path + [f])
            if d > best:
                best, via = d, g
        state[f] = "done"
        depth[f] = frames[f] + best
        chain[f] = via
        return depth[f]

    sys.setrecursionlimit(10000)
    root = max(frames, key=lambda f: visit(f, [])) if frames else None
    path = []
    f = root
    while f is not None:
        path.append(f)
        f = chain.get(f)
    return (depth[root] if root else 0), path


def functions(image):
    """Address of every function the image defines (symbol type FUNC), by name."""
    out = {}
    # "Num: Value Size Type Bind Vis Ndx Name"
    for line in run("readelf", "-s", "-W", image).splitlines():
        f = line.split()
        if len(f) >= 8 and f[3] == "FUNC" and f[6] != "UND":
            out[f[7]] = f[1]
    return out


def demangle(names):
    if not names:
        return []
    return run("c++filt", *names).splitlines()


def check(image, graph_dir):
    """Returns (rejections as (reason, text) list, code+constant bytes, worst stack, deepest chain)."""
    problems = []
    secs = sections(image)
    kind = elf_type(image)
    for name, typ, size, flags in secs:
        if name.startswith(CONSTRUCTOR_SECTIONS) or typ in CONSTRUCTOR_TYPES:
            problems.append(("constructors", f"{name} ({size} bytes): a static constructor or destructor "
                                             "that nothing runs in place"))
        elif flags & SHF_ALLOC and flags & SHF_WRITE and size > 0:
            problems.append(("writable", f"{name} ({typ}, {size} bytes) is allocated and writable"))
        # A relocatable object keeps its relocations for the link; a placed image needs none.
        if typ in LOADER_TYPES and size > 0 and not (kind == "REL" and typ in ("REL", "RELA")):
            problems.append(("relocations", f"{name} ({typ}) needs a loader"))
    if kind == "DYN":
        problems.append(("relocations", "a position-independent image (ELF type DYN) needs a loader"))
    for line in run("readelf", "-l", "-W", image).splitlines():
        if line.strip().startswith(("INTERP", "DYNAMIC")):
            problems.append(("relocations", f"program header {line.split()[0]} asks for a loader"))
    undefined = [l.split()[-1] for l in run("nm", "-u", image).splitlines() if l.strip()]
    if undefined:
        problems.append(("undefined", "needs " + " ".join(undefined)))

    size = code_and_constants(secs)
    stack, chain = None, []
    if graph_dir is not None:
        address = functions(image)
        defined = set(address)
        frames, qualifiers, edges, _ = callgraph(graph_dir, defined)
        # Identical functions folded into one: the compiler describes one of the names, the
        # others are aliases at the same address and take its frame and calls.
        by_address = {address[bare(t)]: t for t in frames}
        for callees in list(edges.values()):
            for g in callees:
                if g not in frames and bare(g) in address and address[bare(g)] in by_address:
                    twin = by_address[address[bare(g)]]
                    frames[g], qualifiers[g], edges[g] = frames[twin], qualifiers[twin], edges[twin]
        missing = sorted(n for n in defined - {bare(t) for t in frames} if address[n] not in by_address)
        if missing:
            problems.append(("stack", f"no stack-usage data for {len(missing)} functions: "
                                      + ", ".join(demangle(missing[:5]))))
        for f, q in sorted(qualifiers.items()):
            if "dynamic" in q and "bounded" not in q:
                problems.append(("frame", f"{demangle([bare(f)])[0]}: frame size not bounded ({q})"))
        for f, n in sorted(frames.items()):
            if n > FRAME_BUDGET:
                problems.append(("frame", f"{demangle([bare(f)])[0]}: {n}-byte frame, over {FRAME_BUDGET}"))
        try:
            stack, chain = worst_stack(frames, edges)
        except RecursionError as e:
            problems.append(("stack", f"recursion, so no bound: {e}"))
        if stack is not None and stack > STACK_BUDGET:
            problems.append(("stack", f"{stack} bytes of stack in the deepest chain, over {STACK_BUDGET}"))
    largest = max(frames.values()) if graph_dir is not None and frames else None
    return problems, (0 if kind == "REL" else size), stack, chain, largest


def main():
    argv = sys.argv[1:]
    if len(argv) == 2 and argv[0] == "--args-from":
        if not os.path.isfile(argv[1]):
            print(f"{argv[1]}: missing (build the firmware preset first)", file=sys.stderr)
            return 1
        with open(argv[1]) as f:
            argv = [a for a in f.read().strip().split(";") if a]
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("images", nargs="+")
    p.add_argument("--callgraph", action="append", default=[], metavar="IMAGE=DIR",
                   help="directory holding the .ci files of the objects linked into IMAGE")
    p.add_argument("--budgets", action="store_true", help="enforce the code budget over all images")
    p.add_argument("--expect-rejection", metavar="REASON")
    args = p.parse_args(argv)
    graphs = dict(g.split("=", 1) for g in args.callgraph)

    status, total = 0, 0
    for image in args.images:
        if not os.path.isfile(image):
            print(f"{image}: missing (build the firmware preset first)", file=sys.stderr)
            return 1
        problems, size, stack, chain, largest = check(image, graphs.get(image))
        name = os.path.basename(image)
        if args.expect_rejection:
            reasons = {r for r, _ in problems}
            if args.expect_rejection in reasons:
                print(f"{name}: rejected for {args.expect_rejection}, as it must be")
                continue
            print(f"{name}: NOT rejected for {args.expect_rejection} (found: {sorted(reasons) or 'nothing'})",
                  file=sys.stderr)
            status = 1
            continue
        total += size
        for reason, text in problems:
            print(f"{name}: {reason}: {text}", file=sys.stderr)
        if problems:
            status = 1
            continue
        line = f"{name}: ok" + (f", {size} bytes of code and constants" if size else ", relocatable, nothing undefined")
        if stack is not None:
            line += (f", worst-case stack {stack} bytes (from {demangle([bare(chain[0])])[0]}, {len(chain)} calls deep;"
                     f" largest frame {largest}; calls through service and PPI pointers leave the image and"
                     " are not counted)")
        print(line)
    if args.budgets and not args.expect_rejection:
        print(f"modules together: {total} of {CODE_BUDGET} bytes of code and constants; "
              f"budgets: stack {STACK_BUDGET} each, frame {FRAME_BUDGET}")
        if total > CODE_BUDGET:
            print(f"code and constants {total} bytes, over the budget of {CODE_BUDGET}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
