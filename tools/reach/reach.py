#!/usr/bin/env python3
"""Reads the coverage counters of a build made by reach.sh and writes the
reach report: per folder of game/ and engine/ (and lua/, host/ as a whole)
the functions the tests ran, out of those built into the program, and the
list of those they did not run.

A function here is one definition in the source, found by its file, line
and column: a header's inline function or template seen from many units,
every instantiation of a template, and the variants gcc emits of one
constructor or destructor count once, as run when any copy ran. Only
functions the compiler emitted into the program are counted: an inline
function or template no unit uses is in no unit's notes.

"prepare" (reach.sh runs it before the tests) names what the chosen tests
need built and writes their stretched time-outs. Standard library only.
"report --gcov-json" reads gcov's JSON output from files instead of
running gcov (the tests use it)."""

import argparse
import concurrent.futures
import datetime
import json
import os
import subprocess
import sys

# The program's folders; everything else (tests, tools, benchmarks, the
# build tree, system headers) is left out.
PROGRAM_FOLDERS = ("game", "engine", "lua", "host")
# Folders with a table row per subfolder; the others have one row.
SPLIT_FOLDERS = ("game", "engine")


def compiler_made(name):
    """What gcc makes of a unit's static objects (the unit's constructor
    and destructor, and their common part): no function of the source."""
    return name.startswith("_GLOBAL__") or "__static_initialization_and_destruction" in name


def fail(text):
    print("reach.py: " + text, file=sys.stderr)
    sys.exit(2)


def program_objects(build_dir, target):
    """The object files linked into target, from ninja's graph: the
    target's own objects and those of the static libraries it links."""
    def query(path):
        try:
            res = subprocess.run(["ninja", "-C", build_dir, "-t", "query", path],
                                 capture_output=True, text=True, check=True)
        except (OSError, subprocess.CalledProcessError) as err:
            fail("ninja cannot say what %s is made of: %s" % (path, err))
        explicit, implicit = [], []
        section = None
        for line in res.stdout.splitlines():
            stripped = line.strip()
            if stripped.startswith("input:"):
                section = "input"
                continue
            if stripped.startswith("outputs:"):
                section = None
                continue
            if section != "input" or not stripped:
                continue
            if stripped.startswith("|| "):
                continue
            if stripped.startswith("| "):
                implicit.append(stripped[2:])
            else:
                explicit.append(stripped)
        return explicit, implicit

    objects, seen = [], set()
    explicit, implicit = query(target)
    libraries = [p for p in explicit + implicit if p.endswith(".a")]
    objects += [p for p in explicit if p.endswith(".o")]
    for lib in libraries:
        if lib in seen or os.path.isabs(lib):
            continue
        seen.add(lib)
        lib_explicit, _ = query(lib)
        objects += [p for p in lib_explicit if p.endswith(".o")]
    if not objects:
        fail("ninja names no object files of %s in %s" % (target, build_dir))
    build_dir = os.path.realpath(build_dir)
    return [os.path.join(build_dir, p) for p in dict.fromkeys(objects)]


def run_gcov(gcov, objects):
    """gcov's JSON document of each object's notes, with the counters the
    runs left beside them (none: nothing of that unit ran)."""
    notes = []
    missing = 0
    for obj in objects:
        base = obj[:-2] if obj.endswith(".o") else obj
        if not os.path.exists(base + ".gcno"):
            fail("%s.gcno is missing: was %s built with --coverage?" % (base, obj))
        if not os.path.exists(base + ".gcda"):
            missing += 1
        notes.append(base + ".gcno")
    if missing == len(notes):
        fail("no counters (.gcda) beside any of the program's %d objects: did the tests run, "
             "and did the program end normally?" % len(notes))

    def one(path):
        res = subprocess.run([gcov, "--json-format", "--stdout", path], capture_output=True, text=True,
                             cwd=os.path.dirname(path))
        if res.returncode != 0:
            return path, res.stderr.strip(), []
        return path, "", [json.loads(line) for line in res.stdout.splitlines() if line.strip()]

    docs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for path, error, found in pool.map(one, notes):
            if error:
                fail("%s failed on %s: %s" % (gcov, path, error))
            docs += found
    return docs, missing, len(notes)


def folder_of(rel):
    parts = rel.split("/")
    if parts[0] in SPLIT_FOLDERS and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def collect(docs, source_dir):
    """{(file, line, column): [name, ran]} over all documents: each function
    of the program's folders once."""
    source_dir = os.path.realpath(source_dir)
    functions = {}
    where = {}
    for doc in docs:
        cwd = doc.get("current_working_directory", "")
        for entry in doc.get("files", []):
            path = entry["file"]
            if path not in where:
                # The staged include folders hold links to the headers.
                real = os.path.realpath(os.path.join(cwd, path))
                rel = os.path.relpath(real, source_dir)
                keep = not rel.startswith("..") and rel.split("/")[0] in PROGRAM_FOLDERS
                where[path] = rel if keep else None
            rel = where[path]
            if rel is None:
                continue
            for fn in entry.get("functions", []):
                if compiler_made(fn["name"]):
                    continue
                key = (rel, fn["start_line"], fn.get("start_column", 0))
                record = functions.setdefault(key, [fn.get("demangled_name") or fn["name"], False])
                if fn["execution_count"] > 0:
                    record[1] = True
    return functions


def tally(functions):
    """{folder: [run, total]} with folder totals for game/ and engine/."""
    rows = {}
    for (rel, _, _), (_, ran) in functions.items():
        for name in {folder_of(rel), rel.split("/")[0] + "/"}:
            row = rows.setdefault(name, [0, 0])
            row[0] += ran
            row[1] += 1
    return rows


def folder_order(rows):
    names = []
    for top in PROGRAM_FOLDERS:
        subs = sorted(n for n in rows if n != top + "/" and (n == top or n.startswith(top + "/")))
        names += subs
        if top + "/" in rows and (top in SPLIT_FOLDERS or not subs):
            names.append(top + "/")
    return names


def percent(run, total):
    return "%d%%" % round(100.0 * run / total) if total else "-"


def summary_table(functions):
    rows = tally(functions)
    lines = ["| Folder | Run | Functions | Run % |", "|---|---:|---:|---:|"]
    for name in folder_order(rows):
        run, total = rows[name]
        if name.endswith("/"):
            label = "**%s (all)**" % name
        elif name in PROGRAM_FOLDERS:
            label = name + "/"
        else:
            label = name
        lines.append("| %s | %d | %d | %s |" % (label, run, total, percent(run, total)))
    run = sum(1 for _, ran in functions.values() if ran)
    lines.append("| **all four** | %d | %d | %s |" % (run, len(functions), percent(run, len(functions))))
    return lines


def not_run_lists(functions):
    by_folder = {}
    for key, (name, ran) in functions.items():
        by_folder.setdefault(folder_of(key[0]), []).append((key, name, ran))
    rows = tally(functions)
    out = []
    for folder in folder_order(rows):
        if folder.endswith("/"):
            continue
        entries = sorted(by_folder.get(folder, []))
        run, total = rows[folder]
        shown = folder + "/" if folder in PROGRAM_FOLDERS else folder
        out += ["", "### %s: %d of %d not run" % (shown, total - run, total)]
        files = {}
        for (rel, line, _), name, ran in entries:
            f = files.setdefault(rel, [0, 0, []])
            f[0] += ran
            f[1] += 1
            if not ran:
                f[2].append((line, name))
        for rel in sorted(files):
            frun, ftotal, missed = files[rel]
            if not missed:
                continue
            out += ["", "#### %s (%d of %d run)" % (rel, frun, ftotal), ""]
            out += ["- `%s` %s:%d" % (name.replace("`", "'"), rel, line) for line, name in missed]
    return out


def ninja_makes(build_dir, path):
    """True when ninja has a rule that makes path."""
    res = subprocess.run(["ninja", "-C", build_dir, "-t", "query", os.path.relpath(path, build_dir)],
                         capture_output=True, text=True)
    return res.returncode == 0 and any(line.strip().startswith("input:") for line in res.stdout.splitlines())


def prepare(args):
    """Prints what the chosen tests run that the build makes (the program,
    a server they start), one path a line, and writes the CTest file that
    stretches their time-outs: the uninstrumented program is several times
    faster."""
    build_dir = os.path.realpath(args.build_dir)
    cmd = ["ctest", "--test-dir", build_dir, "--show-only=json-v1", "-L", args.label_regex]
    if args.exclude:
        cmd += ["-E", args.exclude]
    try:
        res = subprocess.run(cmd, capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as err:
        fail("ctest cannot list the tests: %s" % err)
    tests = json.loads(res.stdout).get("tests", [])
    if not tests:
        fail("no test has a label matching %s" % args.label_regex)
    needs, lines = [], []
    for test in tests:
        for arg in test.get("command", []):
            real = os.path.realpath(arg) if os.path.isabs(arg) else ""
            if real.startswith(build_dir + os.sep) and real not in needs and ninja_makes(build_dir, real):
                needs.append(real)
        for prop in test.get("properties", []):
            if prop["name"] == "TIMEOUT" and prop["value"]:
                lines.append('set_tests_properties("%s" PROPERTIES TIMEOUT %d)'
                             % (test["name"], round(float(prop["value"]) * args.timeout_factor)))
    with open(args.timeouts, "w", encoding="utf-8") as f:
        f.write("# Written by tools/reach/reach.py: the time-outs of the coverage build.\n")
        f.write("\n".join(lines) + "\n")
    print("\n".join(needs))


def report(args):
    missing = units = 0
    if args.gcov_json:
        docs = []
        for path in args.gcov_json:
            with open(path, encoding="utf-8") as f:
                docs += [json.loads(line) for line in f if line.strip()]
    else:
        if not args.build_dir:
            fail("--build-dir or --gcov-json is needed")
        docs, missing, units = run_gcov(args.gcov, program_objects(args.build_dir, args.target))
    functions = collect(docs, args.source_dir)
    if not functions:
        fail("the counters name no function of %s" % ", ".join(PROGRAM_FOLDERS))

    table = summary_table(functions)
    head = ["# Reach report", ""]
    try:
        commit = subprocess.run(["git", "-C", args.source_dir, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip()
    except OSError:
        commit = ""
    head.append("Functions of %s that the tests labelled %s ran%s, %s%s." % (
        ", ".join(f + "/" for f in PROGRAM_FOLDERS), args.labels,
        " (leaving out %s)" % args.exclude if args.exclude else "",
        datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), ", commit " + commit if commit else ""))
    head += ["", "A function is one definition in the source (every instantiation of a template, every "
             "copy of a header's inline function counts once, as run when any ran); only functions built "
             "into the program are counted."]
    if missing:
        head += ["", "%d of the program's %d units have no counters: none of the runs that "
                 "reached them ended normally." % (missing, units)]
    if args.failed and os.path.exists(args.failed):
        with open(args.failed, encoding="utf-8") as f:
            names = [line.strip().split(":", 1)[-1] for line in f if line.strip()]
        if names:
            head += ["", "Tests that failed (their runs count up to where they stopped; a program "
                     "killed at a time-out counts nothing): " + ", ".join(names) + "."]
    body = ["", "## Functions run", ""] + table + ["", "## Functions not run"] + not_run_lists(functions)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(head + body) + "\n")
    print("\n".join(table))



def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="command", required=True)
    pre = sub.add_parser("prepare", help="what the tests need built, and their stretched time-outs")
    pre.add_argument("--build-dir", required=True)
    pre.add_argument("--label-regex", required=True)
    pre.add_argument("--exclude", default="")
    pre.add_argument("--timeout-factor", type=float, default=4.0)
    pre.add_argument("--timeouts", required=True, help="the CTest file of time-outs to write")
    rep = sub.add_parser("report", help="read the counters and write the report")
    rep.add_argument("--source-dir", required=True)
    rep.add_argument("--build-dir")
    rep.add_argument("--target", default="skyvolt")
    rep.add_argument("--gcov", default="gcov")
    rep.add_argument("--gcov-json", nargs="+", help="gcov JSON documents to read instead of running gcov")
    rep.add_argument("--out", required=True, help="the Markdown report to write")
    rep.add_argument("--labels", default="smoke campaign", help="the test labels that ran (for the report's head)")
    rep.add_argument("--exclude", default="", help="the tests left out (for the report's head)")
    rep.add_argument("--failed", help="CTest's list of failed tests")
    args = ap.parse_args()
    if args.command == "prepare":
        prepare(args)
    else:
        report(args)


if __name__ == "__main__":
    main()
