"""The real desktop program in a private X session (Xvfb, openbox as the window manager).

Run by smoke.sh inside that session, with HOME set to a fresh folder. It first starts the
program three times and follows each window's first frames (first_frames.py): the window
must stay the page's dark background until the page draws, and the splash must show each
time. Then it starts the program
waits for it to build its library and for the page to write prefs.json through the page
bridge, then checks what a user meets: the page itself at the window's top with no system
strip above it, the window buttons over it, the title bar moving and maximising the window,
the menu on F10, and a menu shortcut (Ctrl+Q) ending the program. Input goes through
xdotool, pictures come from xwd. The window's picture is kept in the given folder.

Under Xvfb the page can lag well behind input, so every check waits for its outcome.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import first_frames  # noqa: E402
import xwd_image  # noqa: E402

ACCENT = [(0x8F, 0x7B, 0xF0), (0x7A, 0x64, 0xE8)]  # the page's default accent gradient
BUTTONS = {"close": (0xFF, 0x5F, 0x57), "minimize": (0xFE, 0xBC, 0x2E), "maximize": (0x28, 0xC8, 0x40)}
ROOM = 70  # the page leaves its title bar's left 70 px to the window buttons
BAR = 44   # the page's title bar


def run(*argv, check=True):
    return subprocess.run(argv, capture_output=True, text=True, timeout=30, check=check).stdout


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.2)


def geometry(window):
    out = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", window).split())
    return int(out["X"]), int(out["Y"]), int(out["WIDTH"]), int(out["HEIGHT"])


def maximized(window):
    return "_NET_WM_STATE_MAXIMIZED_HORZ" in run("xprop", "-id", window, "_NET_WM_STATE")


def visible_windows(pid):
    return run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()


def near(pixel, colour, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def screen():
    path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"velmora-smoke-{os.getpid()}.xwd")
    with open(path, "wb") as f:
        subprocess.run(["xwd", "-root", "-silent"], stdout=f, check=True, timeout=30)
    try:
        return xwd_image.read_xwd(path)
    finally:
        os.unlink(path)


def pixels(image, colours, box):
    """The points of box (x, y, w, h) whose colour is near one of colours."""
    x0, y0, w, h = box
    return [(x, y) for y in range(max(0, y0), min(image.height, y0 + h))
            for x in range(max(0, x0), min(image.width, x0 + w))
            if any(near(image.pixel(x, y), c) for c in colours)]


def centre(points):
    return sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points)


def point_at(x, y):
    """Moves the pointer and returns once the X server has it there."""
    run("xdotool", "mousemove", "--sync", str(x), str(y))


def click_at(x, y, repeat=1):
    point_at(x, y)
    run("xdotool", "click", "--repeat", str(repeat), "--delay", "80", "1")


class Smoke:
    def __init__(self, binary, out):
        self.binary, self.out = binary, out
        self.passed, self.failed = 0, 0

    def case(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok - {name}")
        else:
            self.failed += 1
            print(f"FAIL - {name}" + (f": {detail}" if detail else ""))
        return ok

    def starts(self, count=3):
        for n in range(1, count + 1):
            program, frames, mapped, drawn, splash = first_frames.watch_start(self.binary, dict(os.environ))
            try:
                light = [f"{t:.2f}s" for t, v in frames if v == "grey" and (splash is None or t < splash)]
                seen = ", ".join(f"{t:.2f}s {v}" for t, v in frames[:12])
                self.case(f"start {n}: no light frame before the splash", bool(frames) and not light,
                          f"light at {light}; frames {seen}")
                self.case(f"start {n}: the splash shows", splash is not None,
                          f"mapped {mapped}, page drawn {drawn}; frames {seen}")
                if splash is not None:
                    print(f"# start {n}: window mapped {mapped:.2f}s, page drawn {drawn:.2f}s, splash {splash:.2f}s")
            finally:
                program.terminate()
                try:
                    program.wait(10)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()

    def run(self):
        self.starts()
        home = os.environ["HOME"]
        library = os.path.join(home, "Velmora", "Library")
        stdout = open(os.path.join(self.out, "stdout.txt"), "w")
        stderr = open(os.path.join(self.out, "stderr.txt"), "w")
        program = subprocess.Popen([self.binary], stdout=stdout, stderr=stderr, stdin=subprocess.DEVNULL)
        try:
            self.checks(program, library)
        except (subprocess.SubprocessError, OSError, ValueError) as e:
            self.case("the run goes to its end", False, repr(e))
        finally:
            if program.poll() is None:
                program.kill()
            program.wait()
            stdout.close()
            stderr.close()
        self.case("nothing on standard output", os.path.getsize(os.path.join(self.out, "stdout.txt")) == 0)
        print(f"desktop smoke: {self.passed} passed, {self.failed} failed")
        return self.failed == 0

    def checks(self, program, library):
        wrote_prefs = wait_for(lambda: os.path.exists(os.path.join(library, "prefs.json")), 60)
        missing = [f for f in ("library.db", "content", "thumbs", "previews", "packages", "prefs.json")
                   if not os.path.exists(os.path.join(library, f))]
        if not os.path.isdir(os.path.join(os.path.dirname(library), "Inbox")):
            missing.append("Inbox")
        self.case("builds its library and the page speaks to it", wrote_prefs and not missing, f"missing {missing}")

        windows = wait_for(lambda: visible_windows(program.pid), 30)
        if not self.case("maps its window", bool(windows)):
            return
        window = windows[0]
        wx, wy, ww, wh = geometry(window)

        # The page draws its frame after a short fade: wait for the sidebar's accent mark.
        def mark():
            image = screen()
            return image, pixels(image, ACCENT, (wx, wy, 80, 160))
        image, points = wait_for(lambda: (lambda r: r if r[1] else None)(mark()), 20) or mark()
        image.crop(wx, wy, ww, wh).write_png(os.path.join(self.out, "window.png"))
        inside = pixels(image, ACCENT, (wx, wy, ww, wh))
        self.case("the window shows the page's own colours", len(inside) >= 300, f"{len(inside)} accent pixels")
        top = min((p[1] for p in points), default=None)
        # The mark sits in the sidebar head, just below the page's 44 px title bar; any strip
        # above the page (a header bar, a menu bar) pushes it down by its own height.
        self.case("the page's title bar is the window's top", top is not None and BAR <= top - wy <= BAR + 40,
                  f"sidebar mark at {None if top is None else top - wy} px from the top")

        found = {name: pixels(image, [colour], (wx, wy, ROOM + 10, BAR + 10)) for name, colour in BUTTONS.items()}
        right = all(len(p) >= 40 and max(x for x, _ in p) < wx + ROOM + 6 for p in found.values())
        self.case("the window buttons sit in the title bar's room", right,
                  ", ".join(f"{n}: {len(p)} px" for n, p in found.items()))

        # Press on the title bar's drag region, then move: the window follows.
        # The page's startDrag() arrives through the web process, maybe only after these
        # steps: the move then starts at the next motion, which followed() makes.
        gx, gy = wx + 200, wy + BAR // 2
        point_at(gx, gy)
        run("xdotool", "mousedown", "1")
        for _ in range(10):
            run("xdotool", "mousemove_relative", "--", "15", "10")
            time.sleep(0.05)

        def followed():
            # A page slower than the steps above starts the move late; the window then
            # catches up with the pointer at its next motion.
            run("xdotool", "mousemove_relative", "--", "1", "0")
            run("xdotool", "mousemove_relative", "--", "-1", "0")
            return geometry(window)[:2] == (wx + 150, wy + 100)
        moved = wait_for(followed, 10)
        run("xdotool", "mouseup", "1")
        self.case("a drag on the title bar moves the window", moved, f"at {geometry(window)[:2]}, from {(wx, wy)}")

        wx, wy = geometry(window)[:2]
        click_at(wx + 200, wy + BAR // 2, repeat=2)
        self.case("a double-click on the title bar maximises", wait_for(lambda: maximized(window), 10))
        wx, wy = geometry(window)[:2]
        click_at(wx + 200, wy + BAR // 2, repeat=2)
        self.case("a second double-click restores", wait_for(lambda: not maximized(window), 10))

        states = []
        for _ in range(2):
            wx, wy = geometry(window)[:2]
            green = pixels(screen(), [BUTTONS["maximize"]], (wx, wy, ROOM + 10, BAR + 10))
            if green:
                click_at(*centre(green))
            want = not states
            states.append(bool(green) and wait_for(lambda: maximized(window) == want, 10))
        self.case("the maximise button maximises and restores", all(states), f"{states}")

        before = len(visible_windows(program.pid))
        run("xdotool", "key", "F10")
        self.case("F10 opens the application menu", wait_for(lambda: len(visible_windows(program.pid)) > before, 10))
        run("xdotool", "key", "Escape")
        wait_for(lambda: len(visible_windows(program.pid)) == before, 10)

        run("xdotool", "key", "ctrl+q")
        ended = wait_for(lambda: program.poll() is not None, 15)
        self.case("Ctrl+Q (the menu's quit) ends the program", ended and program.returncode == 0,
                  f"exit status {program.returncode}")


if __name__ == "__main__":
    sys.exit(0 if Smoke(sys.argv[1], sys.argv[2]).run() else 1)
