#!/usr/bin/env python3
"""Fails when the folders under a source root include each other in a cycle.

Each folder directly under a root (engine/src/core, engine/src/mixbus, ...) is one node; a
`#include "folder/..."` line in any file of folder A that names a file found under the same root's
folder B is an edge A -> B. The folders must form a graph without cycles so that each layer can be
built and tested on the layers beneath it alone.

Usage: check_include_cycles.py ROOT [ROOT...]      (exit 0: no cycle; 1: a cycle, printed)
       check_include_cycles.py --edges ROOT         (prints every edge with one including file)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = ('.hpp', '.cpp', '.h', '.c', '.inc', '.ipp')


def folder_edges(root):
    """Maps (from_folder, to_folder) to the first file that makes the edge."""
    folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    edges = {}
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    head = target.split('/', 1)[0]
                    if head == folder or head not in folders:
                        continue
                    if not os.path.exists(os.path.join(root, target)):
                        continue
                    edges.setdefault((folder, head), os.path.relpath(path, root))
    return folders, edges


def find_cycle(folders, edges):
    """Returns one cycle as a list of folders (first repeated at the end), or None."""
    graph = {f: sorted(b for (a, b) in edges if a == f) for f in folders}
    state = {f: 0 for f in folders}  # 0 unseen, 1 on the path, 2 done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for nxt in graph[node]:
            if state[nxt] == 1:
                return path[path.index(nxt):] + [nxt]
            if state[nxt] == 0:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for folder in folders:
        if state[folder] == 0:
            found = visit(folder)
            if found:
                return found
    return None


def main(argv):
    show_edges = '--edges' in argv
    roots = [a for a in argv if a != '--edges']
    if not roots:
        print(__doc__.strip())
        return 2
    failed = False
    for root in roots:
        folders, edges = folder_edges(root)
        if show_edges:
            for (a, b), where in sorted(edges.items()):
                print(f'{a} -> {b}    ({where})')
            continue
        cycle = find_cycle(folders, edges)
        if cycle:
            failed = True
            print(f'Include cycle between folders of {root}:')
            for a, b in zip(cycle, cycle[1:]):
                print(f'  {a} -> {b}    ({edges[(a, b)]})')
        else:
            print(f'{root}: {len(folders)} folders, {len(edges)} edges, no cycle')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
