"""The desktop program against the smallest WebKitGTK program of our own (static-view, one
static page), side by side in one run inside an X session (run-desktop.sh, run-idle.sh).

  desktop_bench.py start ROUNDS VELMORA STATIC_VIEW
      start to a drawn page, and the resident memory (RSS and PSS) of the whole process tree
      five seconds after it: targets 1.5 x and 1.3 x static-view.
  desktop_bench.py idle ROUNDS VELMORA STATIC_VIEW
      CPU of the process tree, as a share of one core, from the moment the page is drawn over
      the first 30 s, and over the 30 s after that: targets 2 % and 0.5 %. For Velmora the
      same is measured a second time from the moment its frame is drawn (the splash, which
      the interface shows for 1.38 s by design, has gone), on a start of its own.

Each round starts each program on a fresh HOME. "Drawn" is the first frame of the window
that is no flat colour (the toolkit's or the page's background): the splash for Velmora, the
page for static-view. Prints min / median / max over the rounds; exits 1 when a target is
missed.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "desktop"))
import first_frames  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")

# The static page: dark like the page's background, a title, a few lines and a mark.
STATIC_PAGE = """<!doctype html><html lang="en"><head><meta charset="utf-8"><title>static</title>
<style>body{margin:0;background:#0a0a0e;color:#f2f1f8;font-family:system-ui,sans-serif}
main{padding:40px 60px}.mark{width:88px;height:88px;border-radius:24px;background:#8f7bf0;margin:40px auto}</style>
</head><body><main><h1>All Clients</h1><p>0 clients &middot; 0 active &middot; all stored locally</p>
<div class="mark"></div><p>Leg deinen ersten Kunden an oder importiere ein .velmora-Paket.</p></main></body></html>"""


def tree(root):
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass

    def inside(pid):
        while pid > 1:
            if pid == root:
                return True
            pid = parent.get(pid, 0)
        return False

    return [pid for pid in parent if inside(pid)]


def ticks(root):
    out = {}
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return out


def memory(root):
    rss = pss = 0
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, value = line.split(":", 1)
                    if key == "Rss":
                        rss += int(value.split()[0])
                    elif key == "Pss":
                        pss += int(value.split()[0])
        except OSError:
            pass
    return rss / 1024, pss / 1024, len(tree(root))


def drawn(body):
    """True once the window shows more than one flat colour."""
    mid = sorted(body)[len(body) // 2]
    return sum(any(abs(a - b) > 24 for a, b in zip(p, mid)) for p in body) >= 0.02 * len(body)


def frame_drawn(image_box):
    """True once Velmora's frame shows: the sidebar's accent mark below the title bar."""
    (mark,) = first_frames.grab([image_box], 2)
    return sum(any(first_frames.near(p, c, 36) for c in first_frames.ACCENT) for p in mark) >= 40


def start_until_drawn(argv, env, seconds=60, frame=False):
    program = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    t0 = time.monotonic()
    box = None
    while time.monotonic() - t0 < seconds and program.poll() is None:
        if box is None:
            windows = first_frames.visible_windows(program.pid)
            if not windows:
                time.sleep(0.02)
                continue
            wx, wy, ww, wh = first_frames.geometry(windows[0])
            box = [(wx, wy + first_frames.BAR, ww, wh - first_frames.BAR)]
            mark_box = (wx + 8, wy + first_frames.BAR, 60, 50)
        if frame:
            if frame_drawn(mark_box):
                return program, time.monotonic() - t0
            continue
        (body,) = first_frames.grab(box, 12)
        if drawn(body):
            return program, time.monotonic() - t0
    program.kill()
    program.wait()
    raise RuntimeError(f"{argv[0]}: no drawn page within {seconds} s")


def stop(program):
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def one_round(argv, mode, frame=False):
    home = tempfile.mkdtemp(prefix="velmora-bench-")
    try:
        program, t = start_until_drawn(argv, dict(os.environ, HOME=home), frame=frame)
        try:
            if mode == "start":
                time.sleep(5)
                rss, pss, procs = memory(program.pid)
                return {"start s": t, "RSS MiB": rss, "PSS MiB": pss, "processes": procs}
            shares = {}
            for name in ("first 30 s %", "30-60 s %"):
                before, t0 = ticks(program.pid), time.monotonic()
                time.sleep(30)
                after, elapsed = ticks(program.pid), time.monotonic() - t0
                used = sum(v - before.get(pid, 0) for pid, v in after.items())
                shares[name] = 100.0 * used / TICK / elapsed
            return shares
        finally:
            stop(program)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    mode, rounds, velmora, static_view = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    page_dir = tempfile.mkdtemp(prefix="velmora-static-")
    page = os.path.join(page_dir, "page.html")
    with open(page, "w") as f:
        f.write(STATIC_PAGE)
    programs = {"velmora": [velmora], "static-view": [static_view, page]}
    if mode == "idle":
        programs["velmora (frame)"] = [velmora]
    results = {name: [] for name in programs}
    try:
        for _ in range(rounds):
            for name, argv in programs.items():  # side by side, alternating
                results[name].append(one_round(argv, mode, frame=name.endswith("(frame)")))
    finally:
        shutil.rmtree(page_dir, ignore_errors=True)

    def stats(name, key):
        xs = [r[key] for r in results[name]]
        return min(xs), statistics.median(xs), max(xs)

    keys = list(results["velmora"][0])
    print(f"desktop {mode}, {rounds} rounds, min / median / max:")
    for key in keys:
        for name in programs:
            lo, mid, hi = stats(name, key)
            print(f"  {key:<14} {name:<16} {lo:8.2f} {mid:8.2f} {hi:8.2f}")
    ok = True
    if mode == "start":
        for key, limit in (("start s", 1.5), ("RSS MiB", 1.3)):
            ratio = stats("velmora", key)[1] / stats("static-view", key)[1]
            print(f"  {key} ratio (medians) {ratio:.2f}, target <= {limit}")
            ok &= ratio <= limit
    else:
        for key, limit in (("first 30 s %", 2.0), ("30-60 s %", 0.5)):
            for name in ("velmora", "velmora (frame)"):
                mid = stats(name, key)[1]
                print(f"  {name} {key} median {mid:.2f}, target <= {limit}")
                ok &= name != "velmora" or mid <= limit
    print("  ok" if ok else "  MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
