#!/usr/bin/python3
"""Stress scenarios for tune-shelver: concurrent runs, crashes, full disks, hostile
downloads and fuzzing. Each scenario prints one line of counts; details of anything that
breaks a guarantee go to standard error. Exits 1 when any loss, damage, escape or crash
count is not 0. Run through scripts/stress, which builds the programs and mounts the
file systems."""

import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

TEMPLATE_PATH = "{{.AlbumArtist}}/{{.Album}} ({{.Year}})"
TEMPLATE_FILE = '{{printf "%02d" .Track}} {{.Title}}'
TEMP_NAME = re.compile(rb"^\.tune-shelver-[0-9a-f]{16}\.part$")
# The plan a run keeps in its download until it ends, for the next run to finish a killed one.
PLAN_NAME = ".tune-shelver-plan"
LOG_PREFIX = re.compile(rb"(?m)^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")

violations = 0


def report(line):
    print(line, flush=True)


def problem(scenario, text):
    global violations
    violations += 1
    print(f"  {scenario}: {text}", file=sys.stderr, flush=True)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha1").hexdigest()


def walk_files(root):
    """(relative path, full path) of every non-directory entry below root."""
    out = []
    for base, dirs, files in os.walk(root):
        for name in files:
            full = os.path.join(base, name)
            out.append((os.path.relpath(full, root), full))
    return out


def is_temporary(path):
    return TEMP_NAME.match(os.path.basename(os.fsencode(path))) is not None


def clear(path):
    """Empties a directory (a mount point stays)."""
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isdir(full) and not os.path.islink(full):
            shutil.rmtree(full)
        else:
            os.unlink(full)


def run_env(library, notags, path_template=TEMPLATE_PATH, file_template=TEMPLATE_FILE):
    return {
        "PATH": "/usr/bin:/bin",
        "LIBRARY_ROOT": library,
        "LIBRARY_NOTAGS_ROOT": notags,
        "LIBRARY_FILETEMPLATE_PATH": path_template,
        "LIBRARY_FILETEMPLATE_FILE": file_template,
    }


def messages(stderr):
    """The log messages of a run's standard error, date and time removed."""
    return [m.rstrip(b"\n") for m in LOG_PREFIX.split(stderr) if m]


def error_of(stderr):
    for m in reversed(messages(stderr)):
        if m.startswith(b"ERROR: "):
            return m[7:].decode("utf-8", "backslashreplace")
    return ""


def make(maker, *args):
    subprocess.run([maker, *map(str, args)], check=True, stdout=subprocess.DEVNULL)


def snapshot(root):
    """hash -> relative path of every file below root (hashes are unique in our downloads)."""
    return {digest(full): rel for rel, full in walk_files(root)}


class Census:
    """Where each original file is after a run: at its source, in the library, both, neither."""

    def __init__(self, originals, downloads, library, extra=()):
        self.source = {}  # hash -> intact at its source path
        self.library = {}  # hash -> count of complete copies under a real name
        self.bad_library = []  # real names in the library whose bytes are no original
        self.bad_source = []  # source files whose bytes changed
        self.temporaries = 0
        for rel, full in walk_files(downloads):
            if os.path.basename(rel) == PLAN_NAME:
                continue
            h = digest(full)
            if originals.get(h) == rel:
                self.source[h] = True
            else:
                self.bad_source.append(rel)
        for rel, full in [f for root in (library, *extra) for f in walk_files(root)]:
            if is_temporary(full):
                self.temporaries += 1
                continue
            h = digest(full)
            if h in originals:
                self.library[h] = self.library.get(h, 0) + 1
            else:
                self.bad_library.append(rel)
        self.only_source = sum(1 for h in originals if h in self.source and h not in self.library)
        self.only_library = sum(1 for h in originals if h not in self.source and h in self.library)
        self.both = sum(1 for h in originals if h in self.source and h in self.library)
        self.lost = [originals[h] for h in originals if h not in self.source and h not in self.library]
        self.duplicated = [originals[h] for h, n in self.library.items() if n > 1]


# ---- Concurrency ---------------------------------------------------------------------------


def start_together(commands, env, cwd):
    """Starts every command at once: each waits in a shell for its line on a shared pipe,
    which is written only when all of them have started."""
    r, w = os.pipe()
    procs = [
        subprocess.Popen(["/bin/bash", "-c", f'read -r _ <&{r}; exec "$@"', "start", *cmd],
                         env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         pass_fds=(r,))
        for cmd in commands
    ]
    os.close(r)
    os.write(w, b"\n" * len(procs))
    os.close(w)
    return [(p.wait(), p.stderr.read()) for p in procs]


def concurrency(a, mode, library_base, album):
    """album: the sample download's arguments after its directory."""
    name = f"concurrency {mode}"
    base = os.path.join(a.work, "concurrency")
    pristine = os.path.join(base, "pristine")
    clear(pristine)
    for i in range(a.runs):
        make(a.maker, album[0], os.path.join(pristine, f"dl-{i}"), *album[1:], f"variant {i}")
    originals = snapshot(pristine)
    downloads = os.path.join(base, "downloads")
    library = os.path.join(library_base, "library")
    notags = os.path.join(library_base, "notags")
    cwd = os.path.join(base, "cwd")
    os.makedirs(cwd, exist_ok=True)
    counts = dict(ok=0, exists=0, other=0, lost=0, damaged=0, duplicated=0, temporaries=0)
    others = set()
    for rnd in range(a.rounds):
        if os.path.exists(downloads):
            shutil.rmtree(downloads)
        shutil.copytree(pristine, downloads)
        clear(library)
        results = start_together(
            [[a.bin, os.path.join(downloads, f"dl-{i}")] for i in range(a.runs)],
            run_env(library, notags), cwd)
        for status, err in results:
            msg = error_of(err)
            if status == 0:
                counts["ok"] += 1
            elif msg.startswith("file already exists: "):
                counts["exists"] += 1
            else:
                counts["other"] += 1
                others.add(f"status {status}: {msg}")
        c = Census(originals, downloads, library)
        counts["lost"] += len(c.lost)
        counts["damaged"] += len(c.bad_library) + len(c.bad_source)
        counts["duplicated"] += len(c.duplicated) + c.both
        counts["temporaries"] += c.temporaries
        for what, items in (("lost", c.lost), ("damaged in library", c.bad_library),
                            ("damaged at source", c.bad_source)):
            for item in items:
                problem(name, f"round {rnd}: {what}: {item}")
    for o in sorted(others):
        print(f"  {name}: other failure: {o}", file=sys.stderr)
    report(f"{name:<24} rounds {a.rounds}, runs {a.rounds * a.runs}: "
           f"succeeded {counts['ok']}, failed 'file already exists' {counts['exists']}, "
           f"other failures {counts['other']}; files lost {counts['lost']}, "
           f"damaged {counts['damaged']}, in two places {counts['duplicated']}, "
           f"leftover temporaries {counts['temporaries']}")


# ---- Crashes -------------------------------------------------------------------------------


def crashes(a):
    name = "crashes"
    pristine = os.path.join(a.work, "crash-pristine", "Large Ensemble - Long Sessions")
    clear(os.path.dirname(pristine))
    make(a.maker, "large", pristine, a.crash_mb, a.crash_files, "crash")
    originals = snapshot(pristine)
    download = os.path.join(a.source_fs, "Large Ensemble - Long Sessions")
    library = os.path.join(a.library_fs, "library")
    # The holding folder stays on the download's file system: a download whose tracks have
    # all moved holds only companions, which a later run hands off there by one rename.
    notags = os.path.join(a.source_fs, "notags")
    cwd = os.path.join(a.work, "cwd")
    os.makedirs(cwd, exist_ok=True)
    env = run_env(library, notags)

    def fresh():
        clear(a.source_fs)
        clear(a.library_fs)
        shutil.copytree(pristine, download)

    def run_once():
        return subprocess.run([a.bin, download], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)

    # The length of an undisturbed run sets the range of the kill moments.
    spans = []
    for _ in range(3):
        fresh()
        t = time.monotonic()
        r = run_once()
        spans.append(time.monotonic() - t)
        if r.returncode != 0:
            problem(name, f"undisturbed run failed: {error_of(r.stderr)}")
            return
    span = sorted(spans)[1]

    rng = random.Random(a.seed)
    counts = dict(killed=0, ended=0, only_source=0, only_library=0, both=0, lost=0, damaged=0,
                  temporaries=0, later_finished=0, later_handed_off=0, later_exists=0, later_other=0,
                  nothing_left=0, after_lost=0, after_damaged=0, after_temporaries=0, done=0)
    for it in range(a.crash_rounds):
        fresh()
        delay = rng.uniform(0, span * 1.05)
        p = subprocess.Popen([a.bin, download], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(delay)
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
            counts["killed"] += 1
        else:
            counts["ended"] += 1
        p.wait()
        c = Census(originals, download, library)
        counts["only_source"] += c.only_source
        counts["only_library"] += c.only_library
        counts["both"] += c.both
        counts["lost"] += len(c.lost)
        counts["damaged"] += len(c.bad_library) + len(c.bad_source)
        counts["temporaries"] += c.temporaries
        for what, items in (("lost", c.lost), ("truncated or damaged under a real name",
                                               c.bad_library), ("damaged at source", c.bad_source)):
            for item in items:
                problem(name, f"kill {it} after {delay * 1000:.1f} ms: {what}: {item}")

        # A later run on the same download.
        if not os.path.isdir(download):
            counts["done"] += 1  # the run had finished before the kill: nothing left to do
            continue
        if not os.listdir(download):
            counts["nothing_left"] += 1  # killed before the empty directory was removed
            continue
        r = run_once()
        msg = error_of(r.stderr)
        after = Census(originals, download, library, [notags])
        if r.returncode == 0 and after.only_library == len(originals) and not os.path.exists(download):
            counts["later_finished"] += 1
            if walk_files(notags):
                counts["later_handed_off"] += 1
        elif r.returncode != 0 and msg.startswith("file already exists: "):
            counts["later_exists"] += 1
        else:
            counts["later_other"] += 1
            print(f"  {name}: later run {it}: status {r.returncode}: {msg}", file=sys.stderr)
        counts["after_lost"] += len(after.lost)
        counts["after_damaged"] += len(after.bad_library) + len(after.bad_source)
        counts["after_temporaries"] += after.temporaries
        for item in after.lost + after.bad_library + after.bad_source:
            problem(name, f"later run {it}: lost or damaged: {item}")
    n = len(originals)
    report(f"{name:<24} {a.crash_rounds} runs of {a.crash_files} x {a.crash_mb} MiB + 2 small "
           f"files across file systems ({span * 1000:.0f} ms undisturbed), SIGKILL at random: "
           f"killed {counts['killed']}, ended first {counts['ended']}; of "
           f"{a.crash_rounds * n} files: only at source {counts['only_source']}, only in library "
           f"{counts['only_library']}, complete in both {counts['both']}, lost {counts['lost']}, "
           f"truncated or damaged under a real name {counts['damaged']}, leftover hidden "
           f"temporaries {counts['temporaries']}; of {a.crash_rounds - counts['done']} downloads left "
           f"unfinished, a later run finished the job "
           f"{counts['later_finished']} (of which the companions alone were left and went to the "
           f"holding folder {counts['later_handed_off']}), stopped by 'file already exists' "
           f"{counts['later_exists']}, "
           f"found only the empty directory {counts['nothing_left']}, other "
           f"{counts['later_other']}; lost or damaged after it "
           f"{counts['after_lost'] + counts['after_damaged']}, temporaries left after it "
           f"{counts['after_temporaries']}")


# ---- Full disk -----------------------------------------------------------------------------


def remount_small(a, options):
    subprocess.run(["umount", a.small_fs], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", a.small_fs], check=True)


def full_disk(a):
    name = "full disk"
    pristine = os.path.join(a.work, "full-pristine", "Large Ensemble - Long Sessions")
    clear(os.path.dirname(pristine))
    make(a.maker, "large", pristine, 16, 4, "full")
    originals = snapshot(pristine)
    download = os.path.join(a.source_fs, "Large Ensemble - Long Sessions")
    library = os.path.join(a.small_fs, "library")
    env = run_env(library, os.path.join(a.small_fs, "notags"))
    cwd = os.path.join(a.work, "cwd")
    os.makedirs(cwd, exist_ok=True)
    limits = [("size=8m", "bytes"), ("size=24m", "bytes"), ("size=40m", "bytes"),
              ("size=56m", "bytes"), ("size=100m,nr_inodes=3", "inodes"),
              ("size=100m,nr_inodes=5", "inodes")]
    if a.quick:
        limits = limits[1:2] + limits[4:5]
    counts = dict(runs=0, failed=0, space_error=0, partial=0, temporaries=0, lost=0, damaged=0,
                  moved=0)
    errors = []
    for options, kind in limits:
        remount_small(a, options)
        clear(a.source_fs)
        shutil.copytree(pristine, download)
        r = subprocess.run([a.bin, download], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        counts["runs"] += 1
        msg = error_of(r.stderr)
        if r.returncode != 0:
            counts["failed"] += 1
        if msg.endswith(": no space left on device"):
            counts["space_error"] += 1
        errors.append(f"{options}: {msg or 'no error'}")
        c = Census(originals, download, library) if os.path.isdir(library) else Census(
            originals, download, a.small_fs)
        counts["partial"] += len(c.bad_library)
        counts["temporaries"] += c.temporaries
        counts["lost"] += len(c.lost)
        counts["damaged"] += len(c.bad_source)
        counts["moved"] += c.only_library
        for what, items in (("partial file under a real name", c.bad_library), ("lost", c.lost),
                            ("damaged at source", c.bad_source)):
            for item in items:
                problem(name, f"{options}: {what}: {item}")
        if r.returncode == 0:
            problem(name, f"{options}: the run succeeded on a full disk")
    report(f"{name:<24} {counts['runs']} runs of 4 x 16 MiB into a small tmpfs: failed "
           f"{counts['failed']}, with 'no space left on device' {counts['space_error']}; files "
           f"moved before the disk was full {counts['moved']}; partial files under a real name "
           f"{counts['partial']}, leftover temporaries {counts['temporaries']}, sources lost "
           f"{counts['lost']}, damaged {counts['damaged']}")
    for e in errors:
        print(f"    {e}")


# ---- Directory trees across file systems ---------------------------------------------------


def random_bytes(rng, n):
    return rng.getrandbits(8 * n).to_bytes(n, "little") if n else b""


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tree_downloads(a):
    """(label, pristine download, relative path of the crossing tree in the download) for the
    two tree scenarios."""
    rng = random.Random(a.seed)
    base = os.path.join(a.work, "tree-pristine")
    clear(base)
    album = os.path.join(base, "album", "Large Ensemble - Long Sessions")
    make(a.maker, "large", album, 8 if a.quick else 16, 4, "trees")
    for i in range(6):
        write_bytes(os.path.join(album, "Scans", f"scan-{i:02d}.png"),
                    random_bytes(rng, 1 << 20))
    for i in range(3):
        write_bytes(os.path.join(album, "Scans", "Booklet", f"page-{i}.jpg"),
                    random_bytes(rng, 512 << 10))
    untagged = os.path.join(base, "untagged", "Unsorted Rips")
    for i in range(200):
        rel = os.path.join(f"disc-{i % 4}", f"part-{i % 7}", f"file-{i:03d}.bin")
        write_bytes(os.path.join(untagged, rel), random_bytes(rng, rng.randrange(1, 96) << 10))
    return [("album with Scans/", album, "Scans"), ("untagged, 200 files", untagged, "")]


def files_below(root):
    return {rel: digest(full) for rel, full in walk_files(root)} if os.path.isdir(root) else {}


def temporaries_below(*roots, within=None):
    """Temporaries below the roots; with `within`, only those directly in one of those
    directories."""
    n = 0
    for root in roots:
        for base, dirs, files in os.walk(root):
            if within is not None and os.path.normpath(base) not in within:
                continue
            n += sum(1 for name in dirs + files if is_temporary(name))
    return n


def written_directories(stderr):
    """The directories a run's moves wrote into, from its progress lines."""
    out = set()
    for m in messages(stderr):
        if m.startswith(b'moving "'):
            at = m.rfind(b'" => "')
            if at >= 0 and m.endswith(b'"'):
                out.add(os.path.normpath(os.path.dirname(os.fsdecode(m[at + 6:-1]))))
    return out


def find_tree(root, name):
    """Real-named directories called `name` below root (for the album's Scans/)."""
    out = []
    for base, dirs, _ in os.walk(root):
        dirs[:] = [d for d in dirs if not is_temporary(d)]
        for d in dirs:
            if d == name:
                out.append(os.path.join(base, d))
    return out


def tree_state(originals, expected_tree, download, library, notags, tree_rel):
    """Counts for one run: files lost, partial trees under a real name, temporaries."""
    c = Census(originals, download, library, [notags])
    partial = 0
    name = os.path.basename(tree_rel) if tree_rel else os.path.basename(download)
    for root in (library, notags):
        for d in find_tree(root, name):
            if files_below(d) != expected_tree:
                partial += 1
    return c, partial


class TreeRun:
    """One tree scenario's download on the source tmpfs, moving to the library tmpfs."""

    def __init__(self, a, pristine, tree_rel, target_fs=None):
        self.a, self.pristine, self.tree_rel = a, pristine, tree_rel
        self.target_fs = target_fs or a.library_fs
        self.originals = snapshot(pristine)
        self.expected_tree = files_below(os.path.join(pristine, tree_rel))
        self.download = os.path.join(a.source_fs, os.path.basename(pristine))
        self.library = os.path.join(self.target_fs, "library")
        self.notags = os.path.join(self.target_fs, "notags")
        self.cwd = os.path.join(a.work, "cwd")
        os.makedirs(self.cwd, exist_ok=True)
        self.env = run_env(self.library, self.notags)

    def fresh(self):
        clear(self.a.source_fs)
        clear(self.target_fs)
        shutil.copytree(self.pristine, self.download, symlinks=True)

    def start(self, stderr=subprocess.DEVNULL):
        return subprocess.Popen([self.a.bin, self.download], env=self.env, cwd=self.cwd,
                                stdout=subprocess.DEVNULL, stderr=stderr)

    def state(self):
        return tree_state(self.originals, self.expected_tree, self.download, self.library,
                          self.notags, self.tree_rel)

    def tally(self, counts, name, where):
        """Counts and reports the files lost and a partial tree under a real name."""
        c, partial = self.state()
        counts["lost"] += len(c.lost)
        counts["partial"] += partial
        for item in c.lost:
            problem(name, f"{where}: lost {item}")
        if partial:
            problem(name, f"{where}: a partial tree under a real name")


def tree_crashes(a):
    name = "tree crashes"
    for label, pristine, tree_rel in tree_downloads(a):
        t = TreeRun(a, pristine, tree_rel)
        spans = []
        for _ in range(3):
            t.fresh()
            began = time.monotonic()
            _, err = t.start(stderr=subprocess.PIPE).communicate()
            spans.append(time.monotonic() - began)
            if error_of(err):
                problem(name, f"{label}: undisturbed run failed: {error_of(err)}")
                return
        span = sorted(spans)[1]
        rng = random.Random(a.seed + 1)
        counts = dict(killed=0, lost=0, partial=0, left_by_kill=0, later_runs=0, later_failed=0,
                      after_lost=0, after_partial=0, after_temporaries=0, after_elsewhere=0)
        for it in range(a.crash_rounds):
            t.fresh()
            delay = rng.uniform(0, span * 1.05)
            p = t.start()
            time.sleep(delay)
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                counts["killed"] += 1
            p.wait()
            t.tally(counts, name, f"{label}: kill {it}")
            counts["left_by_kill"] += temporaries_below(a.library_fs)
            if os.path.isdir(t.download) and os.listdir(t.download):
                counts["later_runs"] += 1
                later = t.start(stderr=subprocess.PIPE)
                _, err = later.communicate()
                if later.returncode != 0:
                    counts["later_failed"] += 1
                    msg = error_of(err)
                    # Killed after placing the copy, while removing the source: the rest
                    # of the source is also whole at the destination, which is never
                    # overwritten.
                    if not msg.startswith("file already exists: "):
                        problem(name, f"{label}: later run {it}: {msg}")
                c, partial = t.state()
                counts["after_lost"] += len(c.lost)
                counts["after_partial"] += partial
                # The later run sweeps the directories it copies into; one it does not write
                # into (an album directory, when only companions were left to hand off)
                # keeps its temporary until a run copies there again.
                left = temporaries_below(a.library_fs, a.source_fs,
                                         within=written_directories(err))
                counts["after_temporaries"] += left
                counts["after_elsewhere"] += temporaries_below(a.library_fs, a.source_fs) - left
                for item in c.lost:
                    problem(name, f"{label}: later run {it}: lost {item}")
                if partial:
                    problem(name, f"{label}: later run {it}: a partial tree under a real name")
                if left:
                    problem(name, f"{label}: later run {it}: {left} temporaries left")
        report(f"{name + ' ' + label:<24} {a.crash_rounds} runs of {len(t.originals)} files "
               f"({span * 1000:.0f} ms undisturbed), SIGKILL at random: killed "
               f"{counts['killed']}; files lost {counts['lost']}, partial trees under a real name "
               f"{counts['partial']}, temporaries the kills left {counts['left_by_kill']}; later "
               f"runs {counts['later_runs']} (stopped by 'file already exists' "
               f"{counts['later_failed']}): files lost {counts['after_lost']}, partial trees "
               f"{counts['after_partial']}, temporaries left in the directories it wrote into "
               f"{counts['after_temporaries']}, elsewhere {counts['after_elsewhere']}")


def tree_full_disk(a):
    name = "tree full disk"
    for label, pristine, tree_rel in tree_downloads(a):
        t = TreeRun(a, pristine, tree_rel, a.small_fs)
        total = sum(os.path.getsize(full) for _, full in walk_files(pristine))
        rng = random.Random(a.seed + 2)
        counts = dict(runs=0, failed=0, space=0, lost=0, partial=0, temporaries=0)
        for it in range(a.crash_rounds):
            size_kb = rng.randrange(64, max(128, total // 1024))
            remount_small(a, f"size={size_kb}k")
            t.fresh()
            p = t.start(stderr=subprocess.PIPE)
            _, err = p.communicate()
            counts["runs"] += 1
            msg = error_of(err)
            if p.returncode != 0:
                counts["failed"] += 1
                if msg.endswith(": no space left on device"):
                    counts["space"] += 1
                else:
                    print(f"  {name}: {label}: {size_kb} KiB: {msg}", file=sys.stderr)
            t.tally(counts, name, f"{label}: {size_kb} KiB")
            counts["temporaries"] += temporaries_below(a.small_fs)
            if temporaries_below(a.small_fs):
                problem(name, f"{label}: {size_kb} KiB: a temporary left")
        report(f"{name + ' ' + label:<24} {counts['runs']} runs into a tmpfs of random size "
               f"below the download's {total >> 10} KiB: failed {counts['failed']}, with 'no space "
               f"left on device' {counts['space']}; files lost {counts['lost']}, partial trees "
               f"under a real name {counts['partial']}, temporaries left {counts['temporaries']}")


def stop_signals(a):
    name = "SIGTERM mid-copy"
    label, pristine, tree_rel = tree_downloads(a)[0]
    t = TreeRun(a, pristine, tree_rel)
    t.fresh()
    began = time.monotonic()
    t.start().wait()
    span = time.monotonic() - began
    rng = random.Random(a.seed + 3)
    counts = dict(signalled=0, stopped=0, early=0, finished=0, other=0, lost=0, partial=0,
                  temporaries=0)
    for it in range(a.crash_rounds):
        t.fresh()
        p = t.start(stderr=subprocess.PIPE)
        time.sleep(rng.uniform(0, span * 1.05))
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            counts["signalled"] += 1
        _, err = p.communicate()
        errors = [m for m in messages(err) if m.startswith(b"ERROR: ")]
        if errors == [b"ERROR: stopped by SIGTERM"] and p.returncode == 1:
            counts["stopped"] += 1
        elif p.returncode == -signal.SIGTERM and not err:
            counts["early"] += 1  # before the program had set up its handlers, or read a byte
        elif p.returncode == 0:
            counts["finished"] += 1  # it ended just as the signal was sent
        else:
            counts["other"] += 1
            problem(name, f"run {it}: status {p.returncode}, errors {errors}")
        c, partial = t.state()
        left = temporaries_below(a.library_fs)
        counts["lost"] += len(c.lost)
        counts["partial"] += partial
        counts["temporaries"] += left
        if left or c.lost or partial:
            problem(name, f"run {it}: {left} temporaries, {len(c.lost)} lost, {partial} partial")
    report(f"{name:<24} {a.crash_rounds} runs of the {label} ({span * 1000:.0f} ms undisturbed), "
           f"SIGTERM at random: signalled {counts['signalled']}, ended 'stopped by SIGTERM' "
           f"with status 1 {counts['stopped']}, ended by the signal itself before the program "
           f"had started {counts['early']}, finished just before it {counts['finished']}, other "
           f"failures {counts['other']}; files lost "
           f"{counts['lost']}, partial trees {counts['partial']}, temporaries left "
           f"{counts['temporaries']}")


def fuse_race(a, label, fuse_fs):
    name = f"FUSE race {label}"
    runs = 20
    base = os.path.join(a.work, "fuse-race")
    pristine = os.path.join(base, "pristine")
    clear(pristine)
    for i in range(runs):
        make(a.maker, "flac", os.path.join(pristine, f"dl-{i}"), f"variant {i}")
        # Only the tracks race: the companions' own names would make each run stop at
        # its first one, once the first run has moved them in.
        for extra in ("cover.jpg", "rip.log", "Scans"):
            path = os.path.join(pristine, f"dl-{i}", extra)
            shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
    originals = snapshot(pristine)
    downloads = os.path.join(base, "downloads")
    library = os.path.join(fuse_fs, "library")
    notags = os.path.join(fuse_fs, "notags")
    cwd = os.path.join(base, "cwd")
    os.makedirs(cwd, exist_ok=True)
    counts = dict(ok=0, exists=0, other=0, lost=0, overwritten=0, temporaries=0)
    for rnd in range(a.fuse_rounds):
        if os.path.exists(downloads):
            shutil.rmtree(downloads)
        shutil.copytree(pristine, downloads)
        clear(library)
        results = start_together(
            [[a.bin, os.path.join(downloads, f"dl-{i}")] for i in range(runs)],
            run_env(library, notags), cwd)
        c = Census(originals, downloads, library)
        placed = set(c.library)
        for i, (status, err) in enumerate(results):
            msg = error_of(err)
            if status == 0:
                counts["ok"] += 1
                # A run that succeeded has every track of its own in the library.
                mine = [h for h, rel in originals.items() if rel.startswith(f"dl-{i}/")]
                if any(h not in placed for h in mine):
                    counts["overwritten"] += 1
                    problem(name, f"round {rnd}: run {i} succeeded, its files were replaced")
            elif msg.startswith("file already exists: "):
                counts["exists"] += 1
            else:
                counts["other"] += 1
                problem(name, f"round {rnd}: run {i}: status {status}: {msg}")
        counts["lost"] += len(c.lost)
        counts["temporaries"] += c.temporaries
        for item in c.lost:
            problem(name, f"round {rnd}: lost {item}")
    report(f"{name:<24} rounds {a.fuse_rounds}, {runs} runs at once onto {label}: "
           f"succeeded {counts['ok']}, failed 'file already exists' {counts['exists']}, other "
           f"{counts['other']}; files lost {counts['lost']}, a succeeded run's file replaced "
           f"{counts['overwritten']}, temporaries left {counts['temporaries']}")


def fuse_kills(a, label, fuse_fs):
    """Runs copying an album onto a FUSE library, killed at random moments, then run again."""
    name = f"FUSE kills {label}"
    base = os.path.join(a.work, "fuse-kills")
    pristine = os.path.join(base, "pristine", "Large Ensemble - Long Sessions")
    clear(os.path.dirname(pristine))
    make(a.maker, "large", pristine, 4, 4, "fuse kills")
    originals = snapshot(pristine)
    download = os.path.join(base, "downloads", os.path.basename(pristine))
    library = os.path.join(fuse_fs, "library")
    notags = os.path.join(fuse_fs, "notags")
    cwd = os.path.join(base, "cwd")
    os.makedirs(cwd, exist_ok=True)
    env = run_env(library, notags)

    def fresh():
        clear(os.path.dirname(download))
        clear(library)
        shutil.copytree(pristine, download)

    def run_once():
        return subprocess.run([a.bin, download], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)

    spans = []
    for _ in range(3):
        fresh()
        began = time.monotonic()
        r = run_once()
        spans.append(time.monotonic() - began)
        if r.returncode != 0:
            problem(name, f"undisturbed run failed: {error_of(r.stderr)}")
            return
    span = sorted(spans)[1]
    rng = random.Random(a.seed + 4)
    counts = dict(killed=0, lost=0, partial=0, temporaries=0, later=0, later_finished=0,
                  later_exists=0, later_other=0, after_lost=0, after_temporaries=0)
    for it in range(a.fuse_kill_rounds):
        fresh()
        delay = rng.uniform(0, span * 1.05)
        p = subprocess.Popen([a.bin, download], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(delay)
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
            counts["killed"] += 1
        p.wait()
        c = Census(originals, download, library)
        counts["lost"] += len(c.lost)
        # Where hard links are missing a file is written under its real name: a kill while
        # it is written leaves it short there, beside its whole source.
        counts["partial"] += len(c.bad_library)
        counts["temporaries"] += c.temporaries
        for item in c.lost:
            problem(name, f"kill {it} after {delay * 1000:.1f} ms: lost {item}")
        if not os.path.isdir(download) or not os.listdir(download):
            continue
        counts["later"] += 1
        r = run_once()
        msg = error_of(r.stderr)
        after = Census(originals, download, library, [notags])
        if r.returncode == 0:
            counts["later_finished"] += 1
        elif msg.startswith("file already exists: "):
            counts["later_exists"] += 1
        else:
            counts["later_other"] += 1
            print(f"  {name}: later run {it}: status {r.returncode}: {msg}", file=sys.stderr)
        counts["after_lost"] += len(after.lost)
        counts["after_temporaries"] += after.temporaries
        for item in after.lost:
            problem(name, f"later run {it}: lost {item}")
    report(f"{name:<24} {a.fuse_kill_rounds} runs of {len(originals)} files ({span * 1000:.0f} ms "
           f"undisturbed), SIGKILL at random: killed {counts['killed']}; files lost "
           f"{counts['lost']}, short files under a real name {counts['partial']}, temporaries "
           f"left {counts['temporaries']}; later runs {counts['later']}: finished "
           f"{counts['later_finished']}, stopped by 'file already exists' "
           f"{counts['later_exists']}, other {counts['later_other']}; files lost after them "
           f"{counts['after_lost']}, temporaries left after them {counts['after_temporaries']}")


# ---- Hostile downloads ---------------------------------------------------------------------

HOSTILE_TEMPLATES = [
    ("album", TEMPLATE_PATH, TEMPLATE_FILE),
    ("levels-in-file", "{{.Genre}}", "{{.Artist}}/{{.Album}}/{{.Title}} - {{.Composer}}"),
    ("flat", "", "{{.Title}}"),
]

DROP_TO = None  # (uid, gid) to run the hostile downloads as, when we are root


def drop_privileges():
    os.setgroups([])
    os.setgid(DROP_TO[1])
    os.setuid(DROP_TO[0])


def parse_moves(stderr):
    """Destinations of the run's progress lines (moves attempted) and of its 'file already
    exists' error (a move refused)."""
    attempted, refused = [], []
    for m in messages(stderr):
        if m.startswith(b'moving "'):
            at = m.rfind(b'" => "')
            if at >= 0 and m.endswith(b'"'):
                attempted.append(m[at + 6:-1])
        elif m.startswith(b"ERROR: file already exists: "):
            refused.append(m[len(b"ERROR: file already exists: "):])
    return attempted, refused


def inside(path, root):
    norm = os.path.normpath(path)
    return norm.startswith(root + b"/") and norm != root


def file_identities(root):
    """(device, inode) -> (size, hash of small files) for every file below root."""
    out = {}
    for _, full in walk_files(root):
        st = os.lstat(full)
        out[(st.st_dev, st.st_ino)] = (st.st_size, digest(full) if st.st_size <= 1 << 24 else None)
    return out


def hostile_case(a, binary, sandbox, case, measure):
    """Runs one hostile download; returns a dict of findings."""
    dl = os.path.join(sandbox, "downloads", case)
    root = os.path.join(sandbox, "cases", case)
    library, notags = os.path.join(root, "library"), os.path.join(root, "notags")
    before = file_identities(dl)
    env = run_env(library, notags, a.path_template, a.file_template)
    timing = os.path.join(sandbox, "time", case)
    cmd = ["/usr/bin/time", "-v", "-o", timing, binary, dl] if measure else [binary, dl]
    try:
        r = subprocess.run(cmd, env=env, cwd=os.path.join(sandbox, "cwd"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                           preexec_fn=drop_privileges if DROP_TO else None)
        stderr, status = r.stderr, r.returncode
    except subprocess.TimeoutExpired:
        return dict(case=case, hang=True)
    found = dict(case=case, hang=False, status=status, rss=0, crash=None, escapes=[],
                 refused_outside=[], lost=0, sanitizer=False, error=error_of(stderr))
    if measure:
        with open(timing, "rb") as f:
            times = f.read()
        m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", times)
        found["rss"] = int(m.group(1)) if m else 0
        m = re.search(rb"Command terminated by signal (\d+)", times)
        if m:
            found["crash"] = f"signal {int(m.group(1))}"
        m = re.search(rb"Exit status: (\d+)", times)
        if m:
            found["status"] = int(m.group(1))
    elif status < 0:
        found["crash"] = f"signal {-status}"
    if found["status"] not in (0, 1) and not found["crash"]:
        found["crash"] = f"exit status {found['status']}"
    if b"AddressSanitizer" in stderr or b"runtime error:" in stderr or b"LeakSanitizer" in stderr:
        found["sanitizer"] = True
        found["crash"] = found["crash"] or "sanitizer report"
        sys.stderr.write(stderr.decode("utf-8", "backslashreplace")[-3000:])
    lib_b, notags_b = os.fsencode(library), os.fsencode(notags)
    attempted, refused = parse_moves(stderr)
    for dest in attempted:
        if not (inside(dest, lib_b) or inside(dest, notags_b)):
            found["escapes"].append(dest)
    for dest in refused:
        if not (inside(dest, lib_b) or inside(dest, notags_b)):
            found["refused_outside"].append(dest)
    # Nothing may appear beside the case's library and holding roots...
    for entry in os.listdir(root) if os.path.isdir(root) else []:
        if entry not in ("library", "notags"):
            found["escapes"].append(os.fsencode(os.path.join(root, entry)))
    # ...and every file of the download is still there or has moved in whole.
    after = {}
    for d in (dl, library, notags):
        if os.path.isdir(d):
            after.update(file_identities(d))
    for ident, (size, h) in before.items():
        if ident not in after or after[ident][0] != size or after[ident][1] != h:
            found["lost"] += 1
    return found


def hostile(a, binary, label, measure, template_sets):
    global DROP_TO
    name = f"hostile {label}"
    base = os.path.join(a.work, "hostile-" + label.replace(" ", "-"))
    if os.geteuid() == 0:
        DROP_TO = (65534, 65534)  # nobody: an escape could not reach the system's files
    outside = ["/tmp/tune-shelver-escaped", "/etc/cron.d/tune-shelver-escaped",
               os.path.join(a.work, "escaped")]
    totals = dict(runs=0, ok=0, failed=0, crashes=0, hangs=0, escapes=0, refused=0, lost=0,
                  rss=0)
    worst = ("", 0)
    big = {}
    failures = {}
    for set_name, path_template, file_template in template_sets:
        a.path_template, a.file_template = path_template, file_template
        sandbox = os.path.join(base, set_name)
        if os.path.exists(sandbox):
            shutil.rmtree(sandbox)
        for d in ("downloads", "cases", "cwd", "time"):
            os.makedirs(os.path.join(sandbox, d))
        out = subprocess.run([a.maker, "hostile", os.path.join(sandbox, "downloads")],
                             check=True, capture_output=True, text=True)
        cases = sorted(os.listdir(os.path.join(sandbox, "downloads")))
        if int(out.stdout.strip()) != len(cases):
            problem(name, "the generator's count differs from the directories written")
        for c in cases:
            os.makedirs(os.path.join(sandbox, "cases", c))
        if DROP_TO:
            for d, _, files in os.walk(sandbox):
                os.chown(d, *DROP_TO)
                for f in files:
                    os.chown(os.path.join(d, f), *DROP_TO, follow_symlinks=False)
            for d in (a.work, base):
                os.chmod(d, 0o755)
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda c: hostile_case(a, binary, sandbox, c, measure), cases))
        for f in results:
            totals["runs"] += 1
            where = f"{set_name}/{f['case']}"
            if a.details:
                print(f"{name}\t{where}\tstatus {f.get('status')}\trss {f.get('rss', 0)} KiB\t"
                      f"{f.get('error', '')!r}", file=a.details)
            if f["hang"]:
                totals["hangs"] += 1
                problem(name, f"{where}: no end within 120 s")
                continue
            if f["crash"]:
                totals["crashes"] += 1
                problem(name, f"{where}: {f['crash']}")
            if f["status"] == 0:
                totals["ok"] += 1
            else:
                totals["failed"] += 1
                key = re.sub(r"/[^:]*", "PATH", f["error"])[:70]
                failures[key] = failures.get(key, 0) + 1
            for e in f["escapes"]:
                totals["escapes"] += 1
                problem(name, f"{where}: destination outside the roots: {e!r}")
            totals["refused"] += len(f["refused_outside"])
            if f["lost"]:
                totals["lost"] += f["lost"]
                problem(name, f"{where}: {f['lost']} files lost or changed")
            if f["case"].startswith("big-"):
                big.setdefault(f["case"][4:], []).append(f["rss"])
            elif f["rss"] > worst[1]:
                worst = (where, f["rss"])
    for path in outside:
        if os.path.lexists(path):
            totals["escapes"] += 1
            problem(name, f"{path} exists")
    mem = (f", peak memory {worst[1] / 1024:.1f} MiB ({worst[0]}; large pictures apart)"
           if measure else "")
    report(f"{name:<24} {totals['runs']} runs ({len(template_sets)} template sets): succeeded "
           f"{totals['ok']}, failed with an error {totals['failed']}; crashes {totals['crashes']}, "
           f"hangs {totals['hangs']}, moves to or entries outside the roots {totals['escapes']} "
           f"(refused as existing: the root itself or above {totals['refused']}), files lost "
           f"{totals['lost']}{mem}")
    if measure and worst[1] > 10 * 1024:
        problem(name, f"peak memory {worst[1]} KiB above 10 MiB in {worst[0]}")
    for key, n in sorted(failures.items(), key=lambda kv: -kv[1]):
        print(f"    {n:4d} x ERROR: {key}")
    if measure and big:
        report(f"{'hostile large pictures':<24} truthful 16 MiB pictures, passed over or checked as a stream, "
               "peak memory: " + ", ".join(f"{k} {max(v) / 1024:.1f} MiB"
                                           for k, v in sorted(big.items())))


# ---- Fuzzing -------------------------------------------------------------------------------


def fuzz_one(a, target):
    name = os.path.basename(target)[len("fuzz_"):]
    base = os.path.join(a.work, "fuzz", name)
    corpus, artifacts = os.path.join(base, "corpus"), os.path.join(base, "artifacts")
    shutil.copytree(os.path.join(a.source, "fuzz", "corpus", name), corpus)
    os.makedirs(artifacts)
    if name.startswith("tags_") and a.hostile_seeds:
        # The hostile files are good seeds for every tag reader.
        for rel, full in walk_files(a.hostile_seeds):
            if os.path.getsize(full) <= 65536 and not full.endswith(".jpg"):
                shutil.copy(full, os.path.join(corpus, "hostile-" + hashlib.sha1(
                    rel.encode("utf-8", "surrogateescape")).hexdigest()[:12]))
    r = subprocess.run([target, f"-max_total_time={a.fuzz_seconds}", "-print_final_stats=1",
                        "-timeout=10", "-rss_limit_mb=2048", f"-artifact_prefix={artifacts}/",
                        "-close_fd_mask=1", corpus], capture_output=True,
                       timeout=a.fuzz_seconds + 600)
    text = r.stderr.decode("utf-8", "replace")
    execs = re.search(r"stat::number_of_executed_units: (\d+)", text)
    cov = re.findall(r"cov: (\d+)", text)
    found = sorted(os.listdir(artifacts))
    if found:
        keep = os.path.join(a.source, "build", "stress-findings", name)
        os.makedirs(keep, exist_ok=True)
        for f in found:
            shutil.copy(os.path.join(artifacts, f), keep)
        print(text[-4000:], file=sys.stderr)
    return name, int(execs.group(1)) if execs else 0, int(cov[-1]) if cov else 0, found, \
        r.returncode


def fuzzing(a):
    targets = sorted(os.path.join(a.fuzz_dir, f) for f in os.listdir(a.fuzz_dir)
                     if f.startswith("fuzz_") and os.access(os.path.join(a.fuzz_dir, f), os.X_OK))
    if not targets:
        report(f"{'fuzzing':<24} skipped: no fuzz targets in {a.fuzz_dir}")
        return
    if a.hostile_seeds is None:
        seeds = os.path.join(a.work, "fuzz-seeds")
        if not os.path.exists(seeds):
            subprocess.run([a.maker, "hostile", seeds], check=True, stdout=subprocess.DEVNULL)
        a.hostile_seeds = seeds
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda t: fuzz_one(a, t), targets))
    total_found = 0
    for name, execs, cov, found, rc in results:
        total_found += len(found)
        report(f"{'fuzzing ' + name:<24} {a.fuzz_seconds} s: executions {execs}, coverage "
               f"{cov}, findings {len(found)}{' ' + ', '.join(found) if found else ''}")
        for f in found:
            problem("fuzzing", f"{name}: {f} (kept in build/stress-findings/{name}/)")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--bin", required=True)
    p.add_argument("--asan-bin")
    p.add_argument("--maker", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--fuzz-dir")
    p.add_argument("--fuzz-seconds", type=int, default=1800)
    p.add_argument("--source-fs", help="a tmpfs for the crash runs' downloads")
    p.add_argument("--library-fs", help="a second tmpfs for the crash runs' library")
    p.add_argument("--small-fs", help="a tmpfs that the full-disk runs remount small")
    p.add_argument("--no-mount-reason")
    p.add_argument("--fuse-fs", help="an exFAT file system through FUSE for the race")
    p.add_argument("--no-fuse-reason")
    p.add_argument("--fuse", action="append", default=[], metavar="LABEL=PATH",
                   help="another FUSE library for the race and the kills (repeatable)")
    p.add_argument("--no-fuse", action="append", default=[], metavar="LABEL=REASON",
                   help="a FUSE library that could not be mounted, and why")
    p.add_argument("--quick", action="store_true")
    p.add_argument("--seed", type=int, default=14)
    p.add_argument("--details", type=argparse.FileType("w"),
                   help="a file for one line per hostile run")
    a = p.parse_args()
    a.runs = 8
    a.rounds = 10 if a.quick else 100
    a.crash_rounds = 10 if a.quick else 100
    a.crash_mb, a.crash_files = (8, 2) if a.quick else (24, 4)
    a.fuse_rounds = 5 if a.quick else 100
    a.fuse_kill_rounds = 5 if a.quick else 40
    a.hostile_seeds = None
    random.seed(a.seed)

    # The sample album has a Scans folder, which moves by one rename; a folder cannot cross
    # file systems, so across them the album is four 1 MiB tracks and two small files.
    concurrency(a, "same file system", a.work, ["flac"])
    if a.library_fs:
        concurrency(a, "across file systems", a.library_fs, ["large", 1, 4])
        clear(a.library_fs)
        crashes(a)
        full_disk(a)
        tree_crashes(a)
        tree_full_disk(a)
        stop_signals(a)
    else:
        for s in ("concurrency across file systems", "crashes", "full disk", "tree crashes",
                  "tree full disk", "SIGTERM mid-copy"):
            report(f"{s:<24} skipped: {a.no_mount_reason or 'no tmpfs mounts given'}")
    if a.fuse_fs:
        fuse_race(a, "exFAT through FUSE", a.fuse_fs)
    else:
        report(f"{'FUSE race':<24} skipped: {a.no_fuse_reason or 'no FUSE mount given'}")
    for given in a.fuse:
        label, path = given.split("=", 1)
        fuse_race(a, label, path)
        fuse_kills(a, label, path)
    for given in a.no_fuse:
        label, why = given.split("=", 1)
        report(f"{'FUSE ' + label:<24} skipped: {why}")
    sets = HOSTILE_TEMPLATES[:1] if a.quick else HOSTILE_TEMPLATES
    hostile(a, a.bin, "downloads", True, sets)
    if a.asan_bin:
        hostile(a, a.asan_bin, "under asan", False, sets)
    if a.fuzz_dir and a.fuzz_seconds > 0:
        fuzzing(a)
    report(f"{'guarantees broken':<24} {violations}")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
