#!/usr/bin/env python3
"""Runs clang-tidy-14 with the tree's .clang-tidy over every translation unit of the build's compilation
database that lies in the source tree, and fails on any finding.

usage: check-tidy.py SOURCE_DIR BUILD_DIR

A translation unit found clean is remembered in BUILD_DIR/tidy-cache/ together with what its result
depends on: clang-tidy's version and arguments, the .clang-tidy files that apply, its compile commands,
and every file it includes (as the compiler lists them). The next run checks it again only when one of
those changed, so a rerun with nothing changed takes seconds. Files of the source and build trees are
compared by their contents; the system's headers, which only a package update changes, by size and time.

Parallel tidy processes: QUILLSONG_JOBS (as ./test.sh takes it), else CTEST_PARALLEL_LEVEL, else all
cores. Each worker runs one process at a time (the dependency listing, then clang-tidy), so there are
never more processes than jobs.
Generated sources (moc output, the built-in message table) live under the build folder and are left out,
as are findings in Qt's and the system's headers.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import threading
import time

TIDY = "clang-tidy-14"
ROOMS = "(Mortise|tindral|knotwell|core|prompts|sound|gui|convert|tests|bench)"
FINDING = re.compile(r"^[^ ]+:[0-9]+:[0-9]+: (warning|error):")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
CACHE_FORMAT = 1


def job_count():
    for name in ("QUILLSONG_JOBS", "CTEST_PARALLEL_LEVEL"):
        value = os.environ.get(name, "")
        if value.isdigit() and int(value) > 0:
            return int(value)
    return os.cpu_count() or 1


def sha256(*parts):
    digest = hashlib.sha256()
    for part in parts:
        digest.update(part.encode() if isinstance(part, str) else part)
        digest.update(b"\0")
    return digest.hexdigest()


class Fingerprints:
    """What a file looks like now, worked out once per run and shared by the workers."""

    def __init__(self, trees):
        self.trees = tuple(tree.rstrip("/") + "/" for tree in trees)
        self.known = {}
        self.lock = threading.Lock()

    def __call__(self, path):
        with self.lock:
            if path in self.known:
                return self.known[path]
        try:
            if path.startswith(self.trees):
                with open(path, "rb") as file:
                    value = "sha256:" + hashlib.sha256(file.read()).hexdigest()
            else:
                status = os.stat(path)
                value = f"stat:{status.st_size}:{status.st_mtime_ns}"
        except OSError:
            value = "missing"
        with self.lock:
            self.known[path] = value
        return value


def dependency_command(command):
    """The compile command turned into one that lists the files the unit includes on standard output."""
    words = shlex.split(command)
    result = []
    skip = False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-MT", "-MF", "-MQ"):
            skip = True
            continue
        if word in ("-c", "-MD", "-MMD") or word.startswith(("-o", "-MF", "-MT", "-MQ")):
            continue
        result.append(word)
    return result + ["-M"]


def parse_make_rule(text):
    """The prerequisites of a make rule as the compiler's -M writes it (blanks in names escaped)."""
    text = text.replace("\\\n", " ")
    rule = text.split(": ", 1)[1] if ": " in text else ""
    names = []
    current = ""
    i = 0
    while i < len(rule):
        char = rule[i]
        if char == "\\" and i + 1 < len(rule) and rule[i + 1] == " ":
            current += " "
            i += 2
            continue
        if char.isspace():
            if current:
                names.append(current)
            current = ""
        else:
            current += char
        i += 1
    if current:
        names.append(current)
    return names


def included_files(entries):
    """Every file the unit's compile commands read, or None when the compiler cannot list them."""
    files = set()
    for entry in entries:
        directory = entry["directory"]
        command = entry["command"] if "command" in entry else shlex.join(entry["arguments"])
        done = subprocess.run(dependency_command(command), cwd=directory, capture_output=True, text=True,
                              check=False)
        if done.returncode != 0:
            return None
        for name in parse_make_rule(done.stdout):
            files.add(os.path.realpath(os.path.join(directory, name)))
    return sorted(files)


def tidy_configs(src, paths):
    """The .clang-tidy files that apply to these paths: the nearest above each one, up to the tree's root."""
    found = set()
    seen = set()
    for path in paths:
        if not path.startswith(src + "/"):
            continue
        folder = os.path.dirname(path)
        while folder.startswith(src) and folder not in seen:
            seen.add(folder)
            candidate = os.path.join(folder, ".clang-tidy")
            if os.path.isfile(candidate):
                found.add(candidate)
            if folder == src:
                break
            folder = os.path.dirname(folder)
    return sorted(found)


class Cache:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)

    def _path(self, unit):
        return os.path.join(self.folder, sha256(unit)[:32] + ".json")

    def load(self, unit):
        try:
            with open(self._path(unit), encoding="utf-8") as file:
                data = json.load(file)
        except (OSError, ValueError):
            return None
        if data.get("format") != CACHE_FORMAT or data.get("unit") != unit:
            return None
        return data

    def store(self, unit, key, fingerprints):
        data = {"format": CACHE_FORMAT, "unit": unit, "key": key, "files": fingerprints}
        fd, temporary = tempfile.mkstemp(dir=self.folder, suffix=".tmp")
        with os.fdopen(fd, "w", encoding="utf-8") as file:
            json.dump(data, file)
        os.replace(temporary, self._path(unit))

    def forget(self, unit):
        try:
            os.remove(self._path(unit))
        except FileNotFoundError:
            pass


def main():
    if len(sys.argv) != 3:
        print("usage: check-tidy.py SOURCE_DIR BUILD_DIR", file=sys.stderr)
        return 2
    src = os.path.realpath(sys.argv[1])
    build = os.path.realpath(sys.argv[2])
    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database):
        print(f"no compile_commands.json in {build}", file=sys.stderr)
        return 1
    with open(database, encoding="utf-8") as file:
        entries = json.load(file)

    # Anchored to the source tree so that a build folder inside it does not match.
    in_rooms = "^" + re.escape(src) + "/" + ROOMS + "/"
    units = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if re.match(in_rooms, path):
            units.setdefault(path, []).append(entry)
    if not units:
        print(f"no translation units of {src} in {database}", file=sys.stderr)
        return 1

    tidy_arguments = [f"-header-filter={in_rooms}", "-quiet", "-p", build]
    version = subprocess.run([TIDY, "--version"], capture_output=True, text=True, check=True).stdout
    fingerprint = Fingerprints([src, build])
    cache = Cache(os.path.join(build, "tidy-cache"))

    def unit_key(unit, configs):
        commands = json.dumps(units[unit], sort_keys=True)
        config_texts = [(path, fingerprint(path)) for path in configs]
        return sha256(version, json.dumps(tidy_arguments), commands, json.dumps(config_texts))

    def unchanged(unit):
        known = cache.load(unit)
        if known is None:
            return False
        files = known["files"]
        if any(fingerprint(path) != value for path, value in files.items()):
            return False
        return known["key"] == unit_key(unit, tidy_configs(src, [unit, *files]))

    start = time.monotonic()
    to_check = sorted(unit for unit in units if not unchanged(unit))
    jobs = job_count()

    def check(unit):
        files = included_files(units[unit])
        # Taken before clang-tidy reads them: a file changed meanwhile makes the next run check again.
        fingerprints = {path: fingerprint(path) for path in files or []}
        key = unit_key(unit, tidy_configs(src, [unit, *fingerprints]))
        done = subprocess.run([TIDY, *tidy_arguments, unit], capture_output=True, text=True, check=False)
        output = COLOUR.sub("", done.stdout + done.stderr)
        findings = [line for line in output.splitlines() if FINDING.match(line)]
        clean = done.returncode == 0 and not findings
        if clean and files is not None:
            cache.store(unit, key, fingerprints)
        elif not clean:
            cache.forget(unit)
        return unit, clean, output, findings

    failed = []
    findings = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for unit, clean, output, unit_findings in pool.map(check, to_check):
            if not clean:
                failed.append((unit, output))
                findings.update(unit_findings)

    seconds = time.monotonic() - start
    summary = (f"clang-tidy: {len(units)} translation units, {len(to_check)} checked on {jobs} jobs, "
               f"{len(units) - len(to_check)} unchanged since a clean check ({seconds:.1f} s)")
    if failed:
        for unit, output in failed:
            print(f"== {unit}")
            print(output)
        print(summary)
        print(f"clang-tidy findings ({len(findings)} distinct, in {len(failed)} translation units):")
        for line in sorted(findings):
            print(line)
        return 1
    print(summary + ", no findings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
