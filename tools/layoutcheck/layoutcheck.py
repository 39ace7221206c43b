#!/usr/bin/env python3
"""Checks the folder layout against what the build links.

Reads the record that CMake writes of every skv_library() (target, folder,
public headers, PUBLIC and PRIVATE links) and fails when
  - a file includes a header of a folder its library does not link (directly,
    or through a PUBLIC link of what it links),
  - a file includes another folder's private header, or reaches out of its
    folder with a relative path,
  - the folders' links form a cycle,
  - a CMakeLists.txt of the program's folders (host, lua, engine, game,
    tools, cmake) or of tests, bench and assets gathers sources with
    file(GLOB) or joins a file only "if it exists",
  - assets/sources.cmake misses a file under assets/ or names one that is
    not there,
  - with --objects BUILD_DIR: a built library calls a function that only a
    library it does not link (directly or through its links) defines, as
    when a folder's source defines members of a class of a folder below.
Links listed in PENDING (one "a -> b" a line, "#" comments) are the upward
links still to be mended: they are left out of the cycle search, and a line
there that no longer links is an error too.
Usage: layoutcheck.py SOURCE_DIR LAYOUT_FILE [--pending PENDING] [--graph OUT.dot]
                      [--objects BUILD_DIR]
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
GENERATED = {"skv_version.h": "skv_build_settings"}
FOLDERS = ("host", "lua", "engine", "game", "tools", "cmake", "tests", "bench", "assets")
ASSET_LIST = re.compile(r"set\(SKV_ASSET_SOURCES\s+([^)]*)\)")


def read_layout(path):
    libs = {}
    for line in open(path):
        line = line.rstrip("\n")
        if not line:
            continue
        name, folder, headers, pub, priv = line.split("|")
        split = lambda s: [x for x in s.split(",") if x]
        libs[name] = {"folder": folder, "headers": split(headers), "public": split(pub), "private": split(priv)}
    return libs


def deps_of(libs, n):
    return libs[n]["public"] + libs[n]["private"] if n in libs else []


def main():
    if len(sys.argv) < 3 or sys.argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__[__doc__.index("Usage:"):])
        return 2
    src, layout = sys.argv[1], sys.argv[2]
    graph_out = sys.argv[sys.argv.index("--graph") + 1] if "--graph" in sys.argv else None
    libs = read_layout(layout)
    errors = []
    pending = set()
    if "--pending" in sys.argv:
        for line in open(sys.argv[sys.argv.index("--pending") + 1]):
            line = line.split("#", 1)[0].strip()
            if line:
                a, b = [x.strip() for x in line.split("->")]
                pending.add((a, b))
                if a not in libs or b not in deps_of(libs, a):
                    errors.append("pending link %s -> %s no longer exists: take it off the list" % (a, b))
    by_folder = sorted(((l["folder"], n) for n, l in libs.items()), key=lambda x: -len(x[0]))
    public = {}
    for n, l in libs.items():
        for h in l["headers"]:
            public[os.path.join(l["folder"], h)] = n

    def owner(path):
        for folder, n in by_folder:
            if path.startswith(folder + "/"):
                return n
        return None

    def deps(n):
        return [d for d in libs[n]["public"] + libs[n]["private"] if d in libs or d in GENERATED.values()]

    # What a library may include: itself, its links, and what those export.
    def reachable(n):
        seen, todo = set(), list(deps(n))
        while todo:
            d = todo.pop()
            if d in seen:
                continue
            seen.add(d)
            if d in libs:
                todo.extend(x for x in libs[d]["public"] if x in libs or x in GENERATED.values())
        return seen | {n}

    allowed = {n: reachable(n) for n in libs}

    # Everything a library links, PRIVATE links of its links too: what its
    # code may call.
    def all_links(n):
        seen, todo = set(), list(deps(n))
        while todo:
            d = todo.pop()
            if d in seen:
                continue
            seen.add(d)
            if d in libs:
                todo.extend(deps(d))
        return seen
    for folder, n in by_folder:
        root = os.path.join(src, folder)
        for dirpath, dirnames, filenames in os.walk(root):
            for f in filenames:
                if not f.endswith((".cpp", ".h")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, f), src)
                if owner(path) != n:
                    continue
                for lineno, line in enumerate(open(os.path.join(src, path), errors="replace"), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    where = "%s:%d" % (path, lineno)
                    local = os.path.normpath(os.path.join(os.path.dirname(path), inc))
                    if inc in public:
                        target = public[inc]
                    elif inc in GENERATED:
                        target = GENERATED[inc]
                    elif os.path.exists(os.path.join(src, local)):
                        if owner(local) != n or inc.startswith(".."):
                            errors.append("%s: includes %s by a relative path out of its folder" % (where, inc))
                        continue
                    else:
                        errors.append("%s: includes %s, which is no library's public header" % (where, inc))
                        continue
                    if target not in allowed[n]:
                        errors.append("%s: includes %s of %s, which %s does not link" % (where, inc, target, n))

    # The links between folders must form no cycle.
    state = {}

    def visit(n, stack):
        state[n] = 1
        for d in deps(n):
            if d not in libs or (n, d) in pending:
                continue
            if state.get(d) == 1:
                errors.append("cycle between folders: " + " -> ".join(stack[stack.index(d):] + [d]))
            elif d not in state:
                visit(d, stack + [d])
        state[n] = 2

    for n in sorted(libs):
        if n not in state:
            visit(n, [n])

    # Every folder lists its files: the program's, the tests', the
    # benchmarks' and the asset pack's (whose list must name every source).
    for dirpath, dirnames, filenames in os.walk(src):
        if dirpath == src:
            dirnames[:] = [d for d in dirnames if d in FOLDERS]
        if "CMakeLists.txt" in filenames:
            path = os.path.relpath(os.path.join(dirpath, "CMakeLists.txt"), src)
            text = open(os.path.join(src, path)).read()
            if re.search(r"file\s*\(\s*GLOB", text):
                errors.append("%s: gathers files with file(GLOB)" % path)
            if re.search(r"if\s*\(\s*(NOT\s+)?EXISTS", text):
                errors.append("%s: joins files only if they exist" % path)

    # The pack's list of sources against the files under assets/ (the "_"
    # folders hold the build step, not sources).
    listing = os.path.join(src, "assets", "sources.cmake")
    if os.path.exists(listing):
        listed = set(ASSET_LIST.search(open(listing).read()).group(1).split())
        present = set()
        for dirpath, dirnames, filenames in os.walk(os.path.join(src, "assets")):
            dirnames[:] = [d for d in dirnames if not d.startswith("_")]
            for f in filenames:
                rel = os.path.relpath(os.path.join(dirpath, f), os.path.join(src, "assets"))
                if rel not in ("CMakeLists.txt", "README.md", "sources.cmake"):
                    present.add(rel)
        for rel in sorted(present - listed):
            errors.append("assets/%s: not listed in assets/sources.cmake, so it is not built into the pack" % rel)
        for rel in sorted(listed - present):
            errors.append("assets/sources.cmake: lists %s, which does not exist" % rel)

    # What the built libraries call: a symbol a library needs must come from
    # itself or from what it links, never from a folder that does not.
    if "--objects" in sys.argv:
        build = sys.argv[sys.argv.index("--objects") + 1]
        archives = {n: os.path.join(build, l["folder"], "lib%s.a" % n) for n, l in libs.items()}
        archives = {n: a for n, a in archives.items() if os.path.exists(a)}
        defined, needed = {}, {}
        for n, a in sorted(archives.items()):
            out = subprocess.run(["nm", "-C", "-g", a], capture_output=True, text=True).stdout
            needed[n] = set()
            for row in out.splitlines():
                parts = row.split(None, 2)
                if len(parts) == 2 and parts[0] == "U":
                    needed[n].add(parts[1])
                elif len(parts) == 3 and parts[1] in "TDBR":
                    defined.setdefault(parts[2], set()).add(n)
        for n in sorted(needed):
            linked = reachable(n) | set(all_links(n))
            for sym in sorted(needed[n]):
                owners = defined.get(sym, set())
                if owners and n not in owners and not owners & linked:
                    errors.append("%s calls %s of %s, which %s does not link"
                                  % (n, sym, ", ".join(sorted(owners)), n))

    if graph_out:
        with open(graph_out, "w") as g:
            g.write("digraph layout {\n  rankdir=BT;\n  node [shape=box];\n")
            for n in sorted(libs):
                for d in deps(n):
                    if d in libs:
                        style = "" if d in libs[n]["public"] else " [style=dashed]"
                        g.write('  "%s" -> "%s"%s;\n' % (libs[n]["folder"], libs[d]["folder"], style))
            g.write("}\n")

    for e in errors:
        print(e)
    print("%d libraries checked, %d problems" % (len(libs), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
