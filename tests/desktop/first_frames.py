"""The first frames of the desktop program's window, from its mapping to the splash.

Used by smoke.py (and the start-up benchmark) inside an X session. The window must show the
page's background, #0A0A0E, until the page draws, never the toolkit theme's light grey; the
page's first picture is the splash, whose accent mark stands at the window's centre.
Frames are sampled from xwd dumps of the screen, every few pixels: enough to tell a flat
colour from a drawn page, quick enough to see each of the first seconds several times.
"""
import os
import subprocess
import time

import xwd_image

BACKGROUNDS = [(0x0A, 0x0A, 0x0E), (0x07, 0x07, 0x0A)]  # the window's, and the page body's
ACCENT = [(0x8F, 0x7B, 0xF0), (0x7A, 0x64, 0xE8), (0x84, 0x70, 0xEC)]  # the mark's gradient
BAR = 44


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def grab(box, step):
    path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"velmora-frame-{os.getpid()}.xwd")
    with open(path, "wb") as f:
        subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=True, timeout=30)
    try:
        return [xwd_image.sample_xwd(path, b, step) for b in box]
    finally:
        os.unlink(path)


def verdict(body, centre):
    """What one frame shows: 'background', 'grey' (a flat light frame of no colour, as the
    toolkit's theme draws it), 'splash' (the accent mark at the centre) or 'page'."""
    if all(any(near(p, c, 6) for c in BACKGROUNDS) for p in body):
        return "background"
    if sum(any(near(p, c, 36) for c in ACCENT) for p in centre) >= 0.4 * len(centre):
        return "splash"
    light = [p for p in body if min(p) > 0x30]
    if len(light) >= 0.5 * len(body) and sum(b - r for r, _, b in light) / len(light) < 3:
        return "grey"
    return "page"


def visible_windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True,
                         timeout=30).stdout
    return out.split()


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                         timeout=30, check=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def watch_start(binary, env, seconds=40):
    """Starts binary and follows its window until the splash shows. Answers the program
    (still running), the frames seen as (seconds since start, verdict), and the seconds at
    which the window mapped, the page first drew, and the splash showed (None if never)."""
    program = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    start = time.monotonic()
    frames, mapped, drawn, splash = [], None, None, None
    box = None
    while time.monotonic() - start < seconds and splash is None and program.poll() is None:
        if box is None:
            windows = visible_windows(program.pid)
            if not windows:
                time.sleep(0.03)
                continue
            mapped = time.monotonic() - start
            wx, wy, ww, wh = geometry(windows[0])
            cx, cy = wx + ww // 2, wy + wh // 2
            box = [(wx, wy + BAR, ww, wh - BAR), (cx - 32, cy - 92, 64, 64)]
        body, centre = grab(box, 8)
        t = time.monotonic() - start
        v = verdict(body, [p for p in centre])
        frames.append((t, v))
        if v != "background" and drawn is None:
            drawn = t
        if v == "splash":
            splash = t
    return program, frames, mapped, drawn, splash
