#!/usr/bin/env bash
# Compares the delta library with rdiff (librsync, block size 2048) and xdelta3 on the same
# files in one run: signature, delta of a lightly edited file and of unrelated data, and
# application with and without verification (the verified one against cp followed by sha1sum and
# against our own unverified application). Tools run in turns; each run starts after its output
# is deleted and the disk synced.
# Prints throughput (MB/s, 1 MB = 10^6 bytes), peak memory and ratios against each peer, by wall
# time and by processor time (user + system; steadier when the machine is busy).
# Delta generation is timed twice: computing the new file's hash itself (the delta file starts with
# it, so one SHA-1 pass over the whole file is part of the work), and with the hash handed in, as the
# patch builder does with the hash from the version manifest.
# Usage: bench/delta_bench.sh BUILD_FOLDER     (DELTA_BENCH_MB sets the file size, default 128;
#        DELTA_BENCH_SKIP_XDELTA_UNRELATED=1 leaves out xdelta3 on unrelated data, which takes minutes)
set -euo pipefail
build=${1:?usage: delta_bench.sh BUILD_FOLDER}
tool=$build/bench/delta_bench
for needed in "$tool" rdiff xdelta3 sha1sum; do
  command -v "$needed" >/dev/null || { echo "missing: $needed" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/delta-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$tool" "$work" "${DELTA_BENCH_MB:-128}" "${DELTA_BENCH_SKIP_XDELTA_UNRELATED:-0}" <<'PY'
import base64, hashlib, os, random, subprocess, sys

tool, work, megabytes, skip_xdelta_unrelated = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
size = megabytes << 20
path = lambda name: os.path.join(work, name)

def random_bytes(rnd, size):
    return b"".join(rnd.randbytes(min(16 << 20, size - at)) for at in range(0, size, 16 << 20))

def make_files(prefix, size, seed):
    rnd = random.Random(seed)
    basis = bytearray(random_bytes(rnd, size))
    with open(path(prefix + "basis"), "wb") as f: f.write(basis)
    # Light edits: a changed byte every MiB, a short insertion and a deletion every 32 MiB.
    edited = bytearray(basis)
    for at in range(1000, len(edited), 1 << 20): edited[at] ^= 0x5A
    for at in range(len(edited) - (5 << 20), 0, -(32 << 20)):
        edited[at:at] = b"inserted bytes"
        del edited[at + (1 << 20):at + (1 << 20) + 100]
    with open(path(prefix + "edited"), "wb") as f: f.write(edited)
    with open(path(prefix + "unrelated"), "wb") as f: f.write(random_bytes(rnd, size))

def measure_once(command, output):
    """Wall and processor times and peak resident memory (MiB) of one run, after its output is
    deleted and every pending write is on disk, so no run pays for another's write-back."""
    if os.path.exists(output): os.remove(output)
    os.sync()
    out = subprocess.run([tool, "measure", *command], capture_output=True, text=True)
    if out.returncode != 0: sys.exit("failed: " + " ".join(command) + "\n" + out.stderr)
    w, c, kib = out.stdout.split()[-3:]
    return float(w), float(c), int(kib) / 1024

def compare(op, r, commands, rounds=3):
    """Runs the tools of one operation in turns (their order alternating each round) and keeps
    each tool's best wall and processor times and largest peak memory."""
    best = {}
    for round in range(rounds):
        order = list(commands.items())
        if round % 2: order.reverse()
        for peer, (command, output) in order:
            w, c, peak = measure_once(command, output)
            bw, bc, bp = best.get(peer, (w, c, peak))
            best[peer] = (min(bw, w), min(bc, c), max(bp, peak))
    for peer, (w, c, peak) in best.items(): r[op, peer] = (w, max(c, 1e-3), peak)

def same(a, b):
    if subprocess.run(["cmp", "-s", a, b]).returncode != 0: sys.exit(f"output differs: {a} {b}")

def measure(prefix):
    b, e, u = path(prefix + "basis"), path(prefix + "edited"), path(prefix + "unrelated")
    o = lambda name: path(prefix + name)
    r = {}
    compare("signature", r, {"ours": ((tool, "signature", b, o("sig")), o("sig")),
                             "rdiff": (("rdiff", "-f", "-b", "2048", "signature", b, o("sig.rdiff")), o("sig.rdiff"))})
    for kind, new in (("edited", e), ("unrelated", u)):
        d, rd, xd = o("delta." + kind), o("rdelta." + kind), o("xdelta." + kind)
        tools = {"ours": ((tool, "delta", o("sig"), new, d), d),
                 "rdiff": (("rdiff", "-f", "delta", o("sig.rdiff"), new, rd), rd),
                 "xdelta3": (("xdelta3", "-e", "-f", "-s", b, new, xd), xd)}
        if kind == "unrelated" and skip_xdelta_unrelated: del tools["xdelta3"]
        compare("delta of " + kind + " file", r, tools)
    with open(e, "rb") as f: known = base64.b64encode(hashlib.sha1(f.read()).digest()).decode()
    compare("delta, hash known", r, {
        "ours": ((tool, "delta", o("sig"), e, o("delta.known"), known), o("delta.known")),
        "rdiff": (("rdiff", "-f", "delta", o("sig.rdiff"), e, o("rdelta.edited")), o("rdelta.edited"))})
    same(o("delta.known"), o("delta.edited"))
    compare("apply", r, {
        "ours": ((tool, "patch", b, o("delta.edited"), o("out")), o("out")),
        "rdiff": (("rdiff", "-f", "patch", b, o("rdelta.edited"), o("out.rdiff")), o("out.rdiff")),
        "xdelta3": (("xdelta3", "-d", "-f", "-s", b, o("xdelta.edited"), o("out.xdelta")), o("out.xdelta"))})
    same(o("out"), e)
    compare("apply and verify", r, {
        "ours": ((tool, "patch-verify", b, o("delta.edited"), o("out")), o("out")),
        "ours unverified": ((tool, "patch", b, o("delta.edited"), o("out")), o("out")),
        "cp+sha1sum": (("sh", "-c", f'cp "{e}" "{o("out.cp")}" && sha1sum "{o("out.cp")}"'), o("out.cp"))})
    sizes = {(k, p): os.path.getsize(o(f)) for k in ("edited", "unrelated")
             for p, f in (("ours", "delta." + k), ("rdiff", "rdelta." + k), ("xdelta3", "xdelta." + k))
             if os.path.exists(o(f))}
    return r, sizes

make_files("", size, 1)
make_files("small-", size // 4, 2)
for name in os.listdir(work):  # start every measurement from a warm page cache
    subprocess.run(["cat", path(name)], stdout=subprocess.DEVNULL)
results, sizes = measure("")
small, _ = measure("small-")

mb = size / 1e6
print(f"files of {megabytes} MiB; best of 3 runs, tools in turns, each after its output is deleted and"
      " the disk synced; ratio = our throughput / peer throughput"
      " (above 1: we are faster); MB/s by wall time, cpu ratio by user + system time")
print(f"{'operation':24} {'ours MB/s':>9} {'peer':>11} {'peer MB/s':>9} {'ratio':>6} {'cpu ratio':>9}"
      f" {'ours MiB':>8} {'peer MiB':>8} {'ours MiB, 1/4 size':>18}")
for op in ("signature", "delta of edited file", "delta, hash known", "delta of unrelated file", "apply",
           "apply and verify"):
    ours_wall, ours_cpu, ours_peak = results[op, "ours"]
    for (o2, peer), (peer_wall, peer_cpu, peer_peak) in results.items():
        if o2 != op or peer == "ours": continue
        print(f"{op:24} {mb / ours_wall:9.0f} {peer:>11} {mb / peer_wall:9.0f} {peer_wall / ours_wall:6.2f}"
              f" {peer_cpu / ours_cpu:9.2f} {ours_peak:8.1f} {peer_peak:8.1f} {small[op, 'ours'][2]:18.1f}")
print()
print(f"{'delta size (bytes)':26} {'ours':>12} {'rdiff':>12} {'ours/rdiff':>11} {'xdelta3':>12}")
for kind in ("edited", "unrelated"):
    ours, rd, xd = sizes[kind, "ours"], sizes[kind, "rdiff"], sizes.get((kind, "xdelta3"))
    print(f"{kind + ' file':26} {ours:12d} {rd:12d} {ours / rd:11.3f} {xd if xd else '-':>12}")
PY
