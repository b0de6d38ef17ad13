#!/usr/bin/env python3
"""Runs clang-tidy (the checks in .clang-tidy) over the program's own sources.

Every file of src/ that the build compiles is checked, several at a time. A
file that passed is not checked again while neither it, nor any header it
includes (as the build's dependency files list them), nor the checks, nor its
compile command changed: the record of passed files is kept in the build
folder, so a second run after a small change takes seconds.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-p", "--build-dir", default=os.environ.get("BUILD_DIR", "build-tests"),
                        help="the build folder with compile_commands.json (default: build-tests)")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2, help="files checked at once")
    parser.add_argument("--clang-tidy", default=os.environ.get("CLANG_TIDY", "clang-tidy-19"))
    parser.add_argument("--no-cache", action="store_true", help="check every file, passed before or not")
    parser.add_argument("files", nargs="*", help="only these sources (paths under src/)")
    return parser.parse_args()


def depfile_of(entry):
    """The dependency file the compiler wrote beside the object, if any."""
    command = entry.get("arguments") or shlex.split(entry["command"])
    for i, arg in enumerate(command):
        if arg == "-o" and i + 1 < len(command):
            return Path(entry["directory"]) / (command[i + 1] + ".d")
    return None


def dependencies(depfile):
    # "object.o: source header header \\\n header ...": no path here holds a
    # space.
    text = depfile.read_text(errors="replace").replace("\\\n", " ")
    _, _, rest = text.partition(": ")
    return rest.split()


class Fingerprints:
    """Hashes of file contents, each file read once per run."""

    def __init__(self):
        self.cache = {}

    def of(self, path):
        if path not in self.cache:
            try:
                self.cache[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
            except OSError:
                self.cache[path] = "missing"
        return self.cache[path]


def key_of(entry, config_hash, prints):
    """A key that changes when anything the check of this file reads changes;
    None when the build has not recorded the file's headers."""
    depfile = depfile_of(entry)
    if depfile is None or not depfile.is_file():
        return None
    try:
        deps = dependencies(depfile)
    except OSError:
        return None
    h = hashlib.sha256()
    h.update(config_hash.encode())
    h.update(json.dumps(entry.get("arguments") or entry["command"]).encode())
    for path in sorted(set(deps) | {entry["file"]}):
        full = path if os.path.isabs(path) else os.path.join(entry["directory"], path)
        h.update(full.encode())
        h.update(prints.of(full).encode())
    return h.hexdigest()


def main():
    args = parse_args()
    build = (ROOT / args.build_dir).resolve()
    database = build / "compile_commands.json"
    if not database.is_file():
        sys.exit(f"tidy: {database} is missing: configure the build first (CMAKE_EXPORT_COMPILE_COMMANDS is on)")
    src = ROOT / "src"
    wanted = {str((ROOT / f).resolve()) for f in args.files}
    entries = {}
    for entry in json.loads(database.read_text()):
        path = Path(entry["file"]).resolve()
        if src in path.parents and (not wanted or str(path) in wanted):
            entries[str(path)] = entry
    if not entries:
        sys.exit("tidy: no source of src/ in " + str(database))

    config = (ROOT / ".clang-tidy").read_bytes()
    version = subprocess.run([args.clang_tidy, "--version"], capture_output=True, text=True, check=True).stdout
    config_hash = hashlib.sha256(config + version.encode()).hexdigest()
    record_file = build / "tidy-passed.json"
    passed = {}
    if record_file.is_file() and not args.no_cache:
        try:
            passed = json.loads(record_file.read_text())
        except ValueError:
            passed = {}

    prints = Fingerprints()
    todo = []
    for path, entry in sorted(entries.items()):
        key = key_of(entry, config_hash, prints)
        if key is not None and passed.get(path) == key:
            continue
        todo.append((path, key))

    header_filter = "^" + str(src) + "/"

    def check(item):
        path, _ = item
        run = subprocess.run(
            [args.clang_tidy, "-p", str(build), "--quiet", "--warnings-as-errors=*",
             "--extra-arg=-w", "--header-filter=" + header_filter, path],
            capture_output=True, text=True)
        return item, run

    failures = 0
    print(f"tidy: {len(todo)} of {len(entries)} sources to check ({len(entries) - len(todo)} passed before)",
          flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for (path, key), run in pool.map(check, todo):
            if run.returncode == 0:
                if key is not None:
                    passed[path] = key
                continue
            failures += 1
            passed.pop(path, None)
            print(f"tidy: {os.path.relpath(path, ROOT)} fails its checks:", flush=True)
            sys.stdout.write(run.stdout)
            # clang-tidy's own summary lines are noise; its errors are not.
            for line in run.stderr.splitlines():
                if "warnings generated" not in line and not line.startswith("Suppressed ") and \
                        not line.startswith("Use -header-filter"):
                    print(line)
    record_file.write_text(json.dumps(passed, indent=0, sort_keys=True))
    if failures:
        sys.exit(f"tidy: {failures} source(s) fail their checks")
    print("tidy: every source passes")


if __name__ == "__main__":
    main()
