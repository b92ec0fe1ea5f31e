"""The globe's main path with real X input: arrow keys and a drag turn it and it turns back by
itself, the wheel zooms it and "0" brings it home, and clicks on places pick their servers (the
pill names them). Pixels of the globe are read from the X server; a picture of the globe facing the
picked place is kept as globe.ppm beside the app's log (and pictures of each stage in the folder
ORVEL_E2E_SHOTS names, when it is set). Picking while connected would switch the tunnel
to a server the testbed cannot reach, so the step disconnects first and connects again at its end
(the testbed's Germany, as it found the app)."""

import ctypes
import ctypes.util
import json
import math
import os
import sys
import time

import pyatspi

# The scenario runs as the main program: its helpers and its failure type come from that module,
# not from a second copy of it.
_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
StepFailed, enabled_button, find, focus_window, log, press, wait_for, xdotool = (
    _e2e.StepFailed, _e2e.enabled_button, _e2e.find, _e2e.focus_window, _e2e.log, _e2e.press, _e2e.wait_for, _e2e.xdotool)

# The globe on the main screen, in window points: its area, the disc's centre and radius at zoom 1.
AREA = (0, 0, 400, 303)
CENTRE = (200, 140)
RADIUS = 106
# Where servers stand, from the app's world tables (the testbed's Germany is the country's capital).
GERMANY = (52.52, 13.40)
PARIS = (48.86, 2.35)
# A part of the disc the tunnel cord (which keeps moving) never crosses while Germany is selected.
STILL = (110, 50, 70, 170)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_X_ERROR = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


_xlib = {}


def x11():
    """Xlib, loaded once. Its default error handler ends the process; ours keeps the last error so a
    failed read becomes the step's failure (or a retry inside wait_for)."""
    if "lib" in _xlib:
        return _xlib["lib"]
    lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XDisplayWidth.argtypes = lib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XGetImage.restype = ctypes.POINTER(XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XSetErrorHandler.argtypes = [_X_ERROR]

    def on_error(_display, event):
        error = ctypes.cast(event, ctypes.POINTER(XErrorEvent)).contents
        _xlib["error"] = f"X error {error.error_code} on request {error.request_code}"
        return 0
    _xlib["handler"] = _X_ERROR(on_error)  # kept alive for as long as Xlib may call it
    lib.XSetErrorHandler(_xlib["handler"])
    _xlib["lib"] = lib
    return lib


def grab(x, y, width, height):
    """The screen's pixels in a rectangle, as rows of (r, g, b) bytes."""
    lib = x11()
    display = lib.XOpenDisplay(None)
    if not display:
        raise StepFailed("no X display to read the globe from")
    try:
        screen = (lib.XDisplayWidth(display, 0), lib.XDisplayHeight(display, 0))
        if x < 0 or y < 0 or x + width > screen[0] or y + height > screen[1]:
            raise StepFailed(f"the rectangle {width}x{height} at {x},{y} is not on the {screen[0]}x{screen[1]} screen")
        _xlib.pop("error", None)
        image = lib.XGetImage(display, lib.XDefaultRootWindow(display), x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            raise StepFailed(f"the X server gave no picture ({_xlib.get('error', 'no error reported')})")
        if image.contents.bits_per_pixel != 32:
            raise StepFailed("the X server gave no 32-bit picture")
        img = image.contents
        raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        rows = []
        for row in range(height):
            line = raw[row * img.bytes_per_line: row * img.bytes_per_line + 4 * width]
            rows.append(bytes(b for i in range(0, len(line), 4) for b in (line[i + 2], line[i + 1], line[i])))
        lib.XFree(img.data)
        lib.XFree(image)
        return rows
    finally:
        lib.XCloseDisplay(display)


def difference(a, b):
    """How many bytes of two pictures differ by more than a little."""
    return sum(1 for ra, rb in zip(a, b) for pa, pb in zip(ra, rb) if abs(pa - pb) > 24)


def save_ppm(path, rows):
    with open(path, "wb") as file:
        file.write(b"P6\n%d %d\n255\n" % (len(rows[0]) // 3, len(rows)))
        for row in rows:
            file.write(row)


def project(place, facing):
    """Where a place is drawn on the disc at zoom 1 when the globe faces a server (the centre only
    80 % of the way to its latitude)."""
    lat, lon = map(math.radians, place)
    clat, clon = math.radians(0.8 * facing[0]), math.radians(facing[1])
    x = math.cos(lat) * math.sin(lon - clon)
    y = math.cos(clat) * math.sin(lat) - math.sin(clat) * math.cos(lat) * math.cos(lon - clon)
    return CENTRE[0] + RADIUS * x, CENTRE[1] - RADIUS * y


def tour_pending():
    """Whether the favourites tour after sign-in may still begin: the app clears the flag in its
    settings as the tour starts."""
    config = os.environ.get("XDG_CONFIG_HOME", os.path.expanduser("~/.config"))
    for folder, _, files in os.walk(config):
        for name in files:
            try:
                with open(os.path.join(folder, name), encoding="utf-8") as file:
                    entry = json.load(file).get("values", {}).get("globeFavoritesTourPending")
            except (OSError, ValueError, AttributeError):
                continue
            if isinstance(entry, dict):
                return entry.get("v") is True
    return False


def run_globe(root, pid, args, texts):
    log("the globe: keys, wheel and clicks")

    def still():
        x, y, w, h = STILL
        return grab(ox + x, oy + y, w, h)

    def shot(name):
        """Keeps a picture of the globe's area for a person to look at."""
        folder = os.environ.get("ORVEL_E2E_SHOTS")
        picture = grab(ox + AREA[0], oy + AREA[1], AREA[2], AREA[3])
        if folder:
            os.makedirs(folder, exist_ok=True)
            save_ppm(os.path.join(folder, f"globe-{name}.ppm"), picture)
        return picture

    def settled(reference, within=10.0):
        return wait_for("the globe to come to rest", lambda: difference(reference, still()) < 40, within)

    def at_rest(within=10.0):
        """The still part of the globe once it has stopped changing: a turn or zoom eases at 30
        frames a second, so grabs that agree over a third of a second show no motion under way."""
        kept = {"picture": None, "since": time.monotonic()}

        def probe():
            picture = still()
            if kept["picture"] is None or difference(kept["picture"], picture) >= 40:
                kept.update(picture=picture, since=time.monotonic())
                return None
            return picture if time.monotonic() - kept["since"] >= 0.35 else None
        return wait_for("the globe to stop moving", probe, within)

    press(wait_for("the disconnect button", lambda: enabled_button(root, texts["actionDisconnect"])))
    wait_for("the status to read disconnected", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusDisconnected"]))

    # The favourites tour after sign-in begins within about 30 s of the globe's showing, or not at
    # all (it waits for the window and the confetti); once begun, the "0" below ends it.
    try:
        wait_for("the favourites tour to begin", lambda: not tour_pending(), 30)
    except StepFailed:
        log("no favourites tour began; going on")
    # The page's corner on the screen, from the menu button's (its frame starts at 15, 18 on the page),
    # read once it stands still: while a page over the main screen slides away, the button's place is
    # still moving (and may be off the screen).
    place = {}

    def corner_at_rest():
        box = find(root, pyatspi.ROLE_PUSH_BUTTON, texts["menuHelp"]).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        corner = (box.x - 15, box.y - 18)
        if place.get("corner") != corner:
            place.update(corner=corner, since=time.monotonic())
            return None
        return corner if time.monotonic() - place["since"] >= 0.3 and min(corner) >= 0 else None
    ox, oy = wait_for("the main screen to stand still", corner_at_rest)
    focus_window(pid)
    xdotool("mousemove", "--sync", ox + 20, oy + 280)  # in the globe's area, off the disc
    # Turned away first, so that "0" surely moves the globe and its rest is the home view.
    before = at_rest()
    xdotool("key", "Right")
    wait_for("the arrow key to turn the globe", lambda: difference(before, still()) > 400, 5)
    xdotool("key", "0")
    home = at_rest()

    xdotool("key", "Left")
    xdotool("key", "Left")
    wait_for("the arrow keys to turn the globe", lambda: difference(home, still()) > 400, 5)
    shot("turned-by-keys")
    log("turned by the arrow keys; waiting for the turn back")
    settled(home)

    # A drag with the primary button carries the surface with the pointer; let go, the globe turns
    # back by itself.
    x, y = ox + CENTRE[0] - 50, oy + CENTRE[1] + 40
    xdotool("mousemove", "--sync", x, y)
    xdotool("mousedown", "1")
    for step in range(1, 11):
        xdotool("mousemove", "--sync", x + 8 * step, y - 3 * step)
    xdotool("mouseup", "1")
    wait_for("the drag to turn the globe", lambda: difference(home, still()) > 400, 5)
    shot("turned-by-drag")
    log("turned by a drag; waiting for the turn back")
    xdotool("mousemove", "--sync", ox + 20, oy + 280)
    settled(home)

    xdotool("mousemove", "--sync", ox + CENTRE[0], oy + CENTRE[1])
    for _ in range(3):
        xdotool("click", "4")
    wait_for("the wheel to zoom the globe", lambda: difference(home, still()) > 400, 5)
    at_rest()
    shot("zoomed-by-wheel")
    log("zoomed by the wheel; back home with 0")
    xdotool("mousemove", "--sync", ox + 20, oy + 280)
    xdotool("key", "0")
    settled(home)

    x, y = project(PARIS, GERMANY)
    log(f"clicking Paris at ({x:.0f}, {y:.0f})")
    xdotool("mousemove", "--sync", ox + round(x), oy + round(y))
    xdotool("click", "1")
    wait_for("the pill to name France - Paris", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, "France - Paris"))
    at_rest()  # the turn to Paris, which starts with the selection
    picture = shot("picked-paris")
    save_ppm(os.path.join(os.path.dirname(os.path.abspath(args.log)), "globe.ppm"), picture)

    x, y = project(GERMANY, PARIS)
    log(f"clicking Germany at ({x:.0f}, {y:.0f})")
    xdotool("mousemove", "--sync", ox + round(x), oy + round(y))
    xdotool("click", "1")
    wait_for("the pill to name Germany", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, "Germany"))
    xdotool("mousemove", "--sync", ox + 20, oy + 680)

    press(wait_for("the connect button", lambda: enabled_button(root, texts["actionConnect"])))
    wait_for("the status to read connected", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusConnected"]))
