"""CPU use of a desktop program left alone: run inside an X session by run-idle.sh.

For each program named: a fresh HOME, start it, wait until its page has written prefs.json
(the interface is up), let the start settle, then count the CPU time of the program and all
its descendants (the web, network and sandbox processes) over the measured seconds, as a
share of one core.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def tree_ticks(root):
    """(name, utime + stime) of root and each descendant, by pid."""
    parent, ticks = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name, fields = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        parent[int(entry)] = int(fields[1])
        ticks[int(entry)] = (name, int(fields[11]) + int(fields[12]))

    def inside(pid):
        while pid > 1:
            if pid == root:
                return True
            pid = parent.get(pid, 0)
        return False

    return {pid: t for pid, t in ticks.items() if inside(pid)}


def idle_share(binary, settle, seconds):
    home = tempfile.mkdtemp(prefix="velmora-idle-")
    env = dict(os.environ, HOME=home)
    program = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        prefs = os.path.join(home, "Velmora", "Library", "prefs.json")
        end = time.monotonic() + 60
        while not os.path.exists(prefs):
            if time.monotonic() > end or program.poll() is not None:
                raise RuntimeError(f"{binary}: the interface did not come up")
            time.sleep(0.2)
        time.sleep(settle)
        before, start = tree_ticks(program.pid), time.monotonic()
        time.sleep(seconds)
        after, elapsed = tree_ticks(program.pid), time.monotonic() - start
        by_name = {}
        for pid, (name, t) in after.items():
            by_name[name] = by_name.get(name, 0) + t - before.get(pid, (name, 0))[1]
        share = {name: 100.0 * t / TICK / elapsed for name, t in by_name.items()}
        return sum(share.values()), share
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    seconds, limit = float(sys.argv[1]), float(sys.argv[2])
    programs = sys.argv[3:]
    results = [(name, *idle_share(path, 8, seconds)) for name, path in (p.split("=", 1) for p in programs)]
    print(f"idle on the empty overview for {seconds:.0f} s, CPU as a share of one core:")
    for name, share, parts in results:
        busiest = ", ".join(f"{n} {v:.1f}%" for n, v in sorted(parts.items(), key=lambda kv: -kv[1])[:3])
        print(f"  {name:<28} {share:7.1f}%  ({busiest})")
    shipped, legacy = results[0][1], results[1][1]
    ratio = shipped / legacy if legacy > 0 else float("nan")
    print(f"  ratio (today / 1.0.4 drawing) {ratio:.3f}")
    ok = shipped <= limit
    print(f"  velmora: {shipped:.1f}% (target <= {limit:.0f}%) {'ok' if ok else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
