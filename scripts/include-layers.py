#!/usr/bin/env python3
"""Checks that the folders of src/ include each other in one direction.

Reads every #include "..." of src/, counts src/platform (with its shells) as
one folder, and fails when two folders include each other through any chain
or when a folder other than app/ (and main.cpp) includes app/.
Usage: include-layers.py [SOURCE_DIR] [--graph]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    parts = path.split("/")
    return parts[0] if len(parts) > 1 else None


def graph(src):
    edges = {}
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".hpp")):
                continue
            full = os.path.join(root, name)
            rel = os.path.relpath(full, src)
            here = folder_of(rel) or rel
            with open(full, encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(src, target)):
                    continue  # generated or system header
                there = folder_of(target)
                if there and there != here:
                    edges.setdefault(here, {}).setdefault(there, []).append(rel)
    return edges


def cycles(edges):
    # Tarjan's strongly connected components: any with two folders is a cycle.
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    nodes = set(edges) | {w for t in edges.values() for w in t}
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    src = os.path.join(args[0] if args else os.path.join(os.path.dirname(__file__), ".."), "src")
    edges = graph(src)
    if "--graph" in sys.argv:
        for here in sorted(edges):
            print(f"{here} -> {' '.join(sorted(edges[here]))}")
    failed = False
    for comp in cycles(edges):
        failed = True
        print("include cycle between folders: " + " ".join(comp))
        for a in comp:
            for b in comp:
                if b in edges.get(a, {}):
                    print(f"  {a} -> {b}: {', '.join(sorted(set(edges[a][b])))}")
    for here, targets in sorted(edges.items()):
        if "app" in targets and here not in ("app", "main.cpp"):
            failed = True
            print(f"{here} includes app/: {', '.join(sorted(set(targets['app'])))}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
