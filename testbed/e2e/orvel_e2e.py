#!/usr/bin/python3
"""Drives the real Orvel from outside, as a person or a screen reader would: it finds controls in
the accessibility tree by role and name, and acts through their accessibility actions or with
real X input (xdotool). Every step waits on the tree's state, with a bounded timeout.

Scenario: signed out, the intro stories play; step through two with the arrow keys and one with
the player's next-story area as assistive technology presses it, and open the sign-in page from
the player; sign in with the demo account; on each screen on the way, every
focusable object is named and no name reads like a key; a celebration from the message feed
shows and a click closes it early; the main screen appears, and a click on an empty part of the
window followed by Space leaves the app running;
connect; the status reads connected and `orvel status` agrees; the IP test page shows the
testbed's address; the globe's path; the menu's traffic figures; the breach tab's first check and
a breach marked reviewed; My Server's owner opening a port; disconnect; the server list's path
(search, pick, connect, disconnect); the e-mail change sheet, the TV sign-in approval sheet and its
two-factor sheet, each walked for names; sign out; the sign-in page's two-factor sheet of an account with a second
factor, walked and closed; quit, with no process of the app left.

The shorter scenarios of step_starts.py (the core path against a keyring set-up, and signed-in
starts in a row) and step_longlist.py (the service's real size) run instead when --scenario names them."""

import argparse
import functools
import json
import os
import subprocess
import sys
import time

import pyatspi

STEP_TIMEOUT = 60.0
POLL = 0.05


class StepFailed(Exception):
    pass


def log(message):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", flush=True)


def wait_for(description, probe, timeout=STEP_TIMEOUT):
    """Polls probe until it returns something true; fails the step after timeout seconds."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            found = probe()
            if found:
                return found
        except Exception as error:  # the tree changes under us while we walk it
            last_error = error
        time.sleep(POLL)
    raise StepFailed(f"timed out waiting for {description}" + (f" ({last_error})" if last_error else ""))


def states(node):
    return node.getState()


def showing(node):
    s = states(node)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def gone(node):
    try:
        return not showing(node)
    except Exception:  # no longer in the tree
        return True


def enabled(node):
    return states(node).contains(pyatspi.STATE_ENABLED)


def find_all(root, predicate, limit=4000):
    """Showing nodes under root (depth first) for which predicate holds."""
    found, stack, seen = [], [root], 0
    while stack and seen < limit:
        node = stack.pop()
        seen += 1
        if node is None:
            continue
        try:
            if node is not root and not showing(node):
                continue
            if predicate(node):
                found.append(node)
            stack.extend(reversed([child for child in node]))
        except Exception:
            continue
    return found


def find(root, role, name=None):
    nodes = find_all(root, lambda n: n.getRole() == role and (name is None or n.name == name))
    return nodes[0] if nodes else None


def enabled_button(root, name):
    return next((b for b in find_all(root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == name)
                 if enabled(b)), None)


def application(pid):
    """The app's node: the process started here, or under a wrapper its child."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and (app.get_process_id() == pid or parent_of(app.get_process_id()) == pid):
                return app
        except Exception:
            continue
    return None


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def press(node):
    """The control's own default action (a button's press)."""
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click", "activate", "toggle"):
            actions.doAction(i)
            return
    actions.doAction(0)


def box(node):
    """The control's place on the screen: x, y, width, height."""
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x, extents.y, extents.width, extents.height


def centre(node):
    x, y, width, height = box(node)
    return x + width // 2, y + height // 2


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=STEP_TIMEOUT)


def at_rest(description, node, timeout=STEP_TIMEOUT):
    """Waits until the control shows and keeps its place: while its page slides in (at 30 frames a
    second) its place moves, and a click aimed at it then lands beside it. A third of a second
    without a move is taken as rest."""
    kept = {"box": None, "since": time.monotonic()}

    def probe():
        if not showing(node):
            return False
        place = box(node)
        if place != kept["box"]:
            kept.update(box=place, since=time.monotonic())
            return False
        return time.monotonic() - kept["since"] >= 0.35
    return wait_for(description, probe, timeout)


def click(node):
    """A real pointer click in the middle of the control."""
    x, y = centre(node)
    where_now = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                               timeout=STEP_TIMEOUT).stdout
    # --sync waits for the pointer to move, which it never does when it is there already.
    if f"X={x}\nY={y}\n" not in where_now:
        xdotool("mousemove", "--sync", x, y)
    xdotool("click", "1")


def visible_windows(pid):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                          text=True, timeout=STEP_TIMEOUT).stdout.split()


def focus_window(pid):
    windows = visible_windows(pid)
    if not windows:
        raise StepFailed("the app has no visible window")
    xdotool("windowfocus", "--sync", windows[-1])


# A point of the main screen where no control is, in the window's points.
EMPTY_SPOT = (350, 300)
# How long the app must stay after a key that would have closed its window.
STAYS_FOR = 2.0


def space_keeps_the_app(app, root, pid, args, texts):
    """A click on an empty part of the window, then Space, as anyone might after signing in: the
    window's own close button never holds the keyboard focus, so the app and its window stay. Space
    presses the page's focused control if there is one; a connection it starts is ended again."""
    log("a click on an empty part of the window, then Space")
    close = wait_for("the window's close button", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["windowCloseHelp"]))
    focus_window(pid)
    xdotool("mousemove", "--window", visible_windows(pid)[-1], *EMPTY_SPOT)
    xdotool("click", "1")
    if states(close).contains(pyatspi.STATE_FOCUSED):
        raise StepFailed("a click on the window put the keyboard focus on its close button")
    xdotool("key", "space")
    watched = time.monotonic()
    while time.monotonic() - watched < STAYS_FOR:
        if app.process.poll() is not None:
            raise StepFailed(f"Space ended the app (exit code {app.process.returncode})")
        time.sleep(POLL)
    if not visible_windows(pid):
        raise StepFailed("Space closed the app's window")
    # Space pressed the page's focused control; a page it opened (the IP test) is closed again.
    if not find(root, pyatspi.ROLE_PUSH_BUTTON, texts["menuHelp"]):
        opened = find(root, pyatspi.ROLE_PUSH_BUTTON, texts["closeHelp"])
        if opened:
            log("Space opened a page; closing it")
            press(opened)
    wait_for("the main screen after Space", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["menuHelp"]))
    if enabled_button(root, texts["actionDisconnect"]):
        disconnect(root, args, texts)
    log("Space left the app running")


@functools.lru_cache
def table(folder, name):
    with open(os.path.join(folder, "l10n", "en", name + ".json"), encoding="utf-8") as file:
        return json.load(file)


def app_processes(executable):
    """Processes running that program file."""
    real = os.path.realpath(executable)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") == real:
                found.append(int(entry))
        except OSError:
            continue
    return found


def dump(node, depth=0):
    """What the app shows, for the log of a failed run."""
    if node is None or depth > 20:
        return
    try:
        if depth and not showing(node):
            return
        print(f"{'  ' * depth}{node.getRoleName()} {node.name!r}" + (" disabled" if not enabled(node) else ""))
        for child in node:
            dump(child, depth + 1)
    except Exception:
        return


def requests_seen():
    """The requests the service stand-in answered, for the log of a failed run."""
    try:
        import urllib.request
        with urllib.request.urlopen(os.environ["ORVEL_API_BASE_URL"] + "/__testbed/requests", timeout=STEP_TIMEOUT) as reply:
            for request in json.load(reply).get("requests", []):
                print(f"service: {request.get('method', '')} {request.get('path', '')}")
    except Exception as error:
        print(f"service: no request list ({error})")


def accounts(fixtures):
    """The fixture's accounts."""
    with open(os.path.join(fixtures, "accounts.json"), encoding="utf-8") as file:
        found = json.load(file)
    return found["accounts"] if isinstance(found, dict) else found


def demo_account(fixtures):
    """The fixture's demo account (user name and password)."""
    return next(a for a in accounts(fixtures) if a.get("demo"))


def sign_in(root, pid, account):
    """Fills the sign-in page with the account's user name and password and submits it."""
    log(f"signing in as {account['username']}")
    password = wait_for("the password field", lambda: find(root, pyatspi.ROLE_PASSWORD_TEXT))
    fields = wait_for("the user name field", lambda: find_all(root, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                                                                and states(n).contains(pyatspi.STATE_EDITABLE)))
    fields[0].queryEditableText().setTextContents(account["username"])
    password.queryEditableText().setTextContents(account["password"])
    # Return in the password field submits, as typed on the keyboard.
    password.queryComponent().grabFocus()
    focus_window(pid)
    wait_for("focus in the password field", lambda: states(password).contains(pyatspi.STATE_FOCUSED), 10)
    xdotool("key", "Return")


def alert_text(alert):
    return " / ".join(n.name for n in find_all(alert, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name))


def wait_for_main_screen(root, pid, texts, ready, notices=None):
    """Waits after signing in until ready() gives something true. The text of each notice closed on
    the way is added to notices when given."""
    log("waiting for the main screen")

    def shown():
        # A notice the app shows on the way in (an alert with one button) is read and closed.
        for alert in find_all(application(pid) or root, lambda n: n.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)):
            button = find(alert, pyatspi.ROLE_PUSH_BUTTON, texts["okAction"])
            if button:
                text = alert_text(alert)
                log(f"closing the notice {text or alert.name!r}")
                press(button)
                # Pressed once: a box on its way out may still be in the tree for a moment.
                wait_for("the notice to close", lambda: gone(alert), 10)
                if notices is not None:
                    notices.append(text)
        return ready()

    return wait_for("the main screen", shown)


def where(root, args, texts):
    """Which page shows: "main", "sign-in" or "stories" (signed out), or None yet."""
    if find(root, pyatspi.ROLE_PUSH_BUTTON, texts["menuHelp"]):
        return "main"
    if find(root, pyatspi.ROLE_PASSWORD_TEXT):
        return "sign-in"
    intro = table(args.resources, "IntroLocalizable")
    return "stories" if enabled_button(root, intro["intro_login"]) else None


def signed_in_as_demo(root, pid, args, texts, notices=None):
    """For a step that needs the demo account: when the app shows the intro stories or the sign-in
    page rather than the main screen (a step before signed out), signs the demo account in."""
    shown = wait_for("the main screen, the sign-in page or the stories", lambda: where(root, args, texts))
    if shown == "main":
        return
    if shown == "stories":
        press(enabled_button(root, table(args.resources, "IntroLocalizable")["intro_login"]))
    sign_in(root, pid, demo_account(args.fixtures))
    wait_for_main_screen(root, pid, texts, lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["menuHelp"]), notices)


def connect_with_click(root, pid, args, texts):
    """A real click on the connect button: the status reads connected and `orvel status` agrees."""
    log("connecting with a click on the connect button")
    connect = wait_for("the connect button", lambda: enabled_button(root, texts["actionConnect"]))
    focus_window(pid)
    clicked = time.monotonic()
    click(connect)

    def outcome():
        # An alert while connecting tells why it failed.
        alerts = find_all(root, lambda n: n.getRole() == pyatspi.ROLE_ALERT)
        return ("alert", alert_text(alerts[0])) if alerts else find(root, pyatspi.ROLE_LABEL, texts["statusConnected"])

    shown = wait_for("the status to read connected", outcome)
    if isinstance(shown, tuple):
        raise StepFailed(f"connecting ended in the alert {shown[1]!r}")
    log(f"connected {time.monotonic() - clicked:.2f} s after the click")
    status = subprocess.run([args.cli, "status"], capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if status.returncode != 0:
        raise StepFailed(f"`orvel status` says {status.returncode}: {status.stdout.strip()} {status.stderr.strip()}")
    log(f"orvel status: {status.stdout.strip()}")


def disconnect(root, args, texts):
    log("disconnecting")
    press(wait_for("the disconnect button", lambda: enabled_button(root, texts["actionDisconnect"])))
    wait_for("the status to read disconnected", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusDisconnected"]))
    status = subprocess.run([args.cli, "status"], capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if status.returncode != 4:
        raise StepFailed(f"`orvel status` after disconnecting says {status.returncode}: {status.stdout.strip()}")


class App:
    """The app's process of the moment: a scenario that quits it and starts it again makes a new one."""

    def __init__(self, args):
        self.args = args
        self.process = None
        self.starts = 0

    def start(self):
        self.starts += 1
        with open(self.args.log, "a") as app_log:
            app_log.write(f"--- start {self.starts} ---\n")
            app_log.flush()
            # ORVEL_E2E_WRAPPER runs the app under a tool (a debugger, say) when set.
            wrapper = os.environ.get("ORVEL_E2E_WRAPPER", "").split()
            # As a UI test: the release announcement stays away unless a test asks for it.
            self.process = subprocess.Popen([*wrapper, self.args.app, "-uiTesting"], stdout=app_log,
                                            stderr=subprocess.STDOUT)

    def window(self):
        """Waits for the app's main window in the accessibility tree: its node and process id."""
        log("waiting for the app in the accessibility tree")
        root = wait_for("the app on the accessibility bus", lambda: application(self.process.pid))
        wait_for("the main window", lambda: find(root, pyatspi.ROLE_FRAME))
        return root, root.get_process_id()

    def quit(self, pid, timeout=STEP_TIMEOUT):
        """Ctrl+Q, as a person quits: the app ends by itself with 0 and leaves no process."""
        log("quitting with Ctrl+Q")
        focus_window(pid)
        xdotool("key", "ctrl+q")
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise StepFailed("the app did not quit")
        if code != 0:
            raise StepFailed(f"the app quit with {code}")
        wait_for("no process of the app to be left", lambda: not app_processes(self.args.app))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--resources", default=os.path.join(os.path.dirname(__file__), "..", "..", "Orvel", "resources"))
    parser.add_argument("--log", required=True)
    parser.add_argument("--scenario", choices=("full", "core", "restarts", "prompt-answered", "prompt-unanswered",
                                               "prompt-killed", "long-list"), default="full")
    # The keyring set-up the run has: only one with a login collection keeps the password across starts.
    parser.add_argument("--keyring", choices=("unlocked", "locked", "prompted", "nocollection", "none"), default="none")
    args = parser.parse_args()

    from step_longlist import run_long_list
    from step_starts import run_core, run_prompt, run_restarts
    scenario = {"full": run, "core": run_core, "restarts": run_restarts, "prompt-answered": run_prompt,
                "prompt-unanswered": run_prompt, "prompt-killed": run_prompt, "long-list": run_long_list}[args.scenario]
    texts = table(args.resources, "Localizable")
    log(f"scenario {args.scenario}, keyring {args.keyring}")
    started = time.monotonic()
    app = App(args)
    try:
        scenario(app, args, texts)
    except StepFailed as failure:
        log(f"FAILED: {failure}")
        if app.process is None:
            return 1
        if app.process.poll() is not None:
            log(f"the app had ended with {app.process.returncode}")
        else:
            dump(application(app.process.pid))
        requests_seen()
        app.process.kill()
        app.process.wait(10)
        return 1
    log(f"passed in {time.monotonic() - started:.1f} s")
    return 0


def run(app, args, texts):
    from step_messages import run_messages, use_celebration_feed
    demo = demo_account(args.fixtures)
    with open(os.path.join(args.fixtures, "geolocation.json"), encoding="utf-8") as file:
        testbed_ip = json.load(file)["ip"]
    use_celebration_feed(demo["username"])

    app.start()
    root, pid = app.window()

    log("stepping through the intro stories with the arrow keys")
    intro = table(args.resources, "IntroLocalizable")
    titles = [intro[f"story_{word}_title"] for word in
              ("connect", "stealth", "quantum", "locations", "threats", "breach", "devices", "since")]

    def story_shown():
        """The position of the story whose caption shows, or None."""
        for caption in find_all(root, lambda n: n.getRole() == pyatspi.ROLE_LABEL and "\n" in n.name):
            title = caption.name.split("\n", 1)[0]
            if title in titles:
                return titles.index(title) + 1  # 1-based, so the first story is true
        return None

    from step_accessible import audit
    wait_for("a story's caption", story_shown)
    audit(root, "the intro stories")
    focus_window(pid)
    for _ in range(2):
        shown = wait_for("a story's caption", story_shown) - 1
        xdotool("key", "Right")

        def moved_on(shown=shown):
            # The story may also have moved on by itself meanwhile: one or two steps on.
            now = story_shown()
            return now if now in ((shown + 1) % 8 + 1, (shown + 2) % 8 + 1) else None

        later = wait_for(f"the story after {titles[shown]!r}", moved_on, 10)
        log(f"story {later} of 8 shows: {titles[later - 1]!r}")
    # The tap areas as assistive technology offers them: "Next story" does what a tap there does.
    from step_accessible import act
    shown = wait_for("a story's caption", story_shown) - 1
    act(wait_for("the player's next-story area", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, intro["story_next"])), "Press")
    later = wait_for(f"the story after {titles[shown]!r}",
                     lambda: (lambda now: now if now in ((shown + 1) % 8 + 1, (shown + 2) % 8 + 1) else None)(story_shown()), 10)
    log(f"the next-story area's Press action: story {later} of 8 shows")
    press(wait_for("the player's sign-in button", lambda: enabled_button(root, intro["intro_login"])))
    wait_for("the password field", lambda: find(root, pyatspi.ROLE_PASSWORD_TEXT))
    audit(root, "the sign-in page")
    sign_in(root, pid, demo)
    run_messages(root, pid, args, texts)
    wait_for_main_screen(root, pid, texts, lambda: enabled_button(root, texts["actionConnect"]))
    wait_for("the status word", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusDisconnected"]))
    # A fresh app starts on the demo's default server, so the connect button works at once.
    wait_for("the pill to name the default server", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, "Germany"))
    audit(root, "the main screen")
    space_keeps_the_app(app, root, pid, args, texts)

    # The command-line verb picks the testbed's Germany (the country, not one of its cities) and connects.
    log("picking the testbed's Germany with `orvel connect-to germany`")
    picked = subprocess.run([args.cli, "connect-to", "germany"], capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if picked.returncode != 0:
        raise StepFailed(f"`orvel connect-to` says {picked.returncode}: {picked.stdout.strip()} {picked.stderr.strip()}")
    wait_for("the status to read connected", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusConnected"]))
    wait_for("the pill to name Germany", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, "Germany"))
    press(wait_for("the disconnect button", lambda: enabled_button(root, texts["actionDisconnect"])))
    wait_for("the status to read disconnected", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusDisconnected"]))

    connect_with_click(root, pid, args, texts)

    log("opening the IP test page")
    press(wait_for("the IP test button", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["testIPHelp"])))
    wait_for(f"the testbed's address {testbed_ip}",
             lambda: find_all(root, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == testbed_ip))
    audit(root, "the IP test page")
    press(wait_for("the page's close button", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["closeHelp"])))

    from step_globe import run_globe
    run_globe(root, pid, args, texts)

    from step_menu import run_menu
    run_menu(root, pid, args, texts)

    from step_breach import run_breach
    run_breach(root, pid, args, texts)

    from step_myserver import run_myserver
    run_myserver(root, pid, args, texts)

    disconnect(root, args, texts)

    from step_servers import run_servers
    run_servers(root, pid, args, texts)

    from step_accessible import sheets, sign_in_two_factor
    sheets(root, pid, args, texts)

    # Signs out: every step that needs the signed-in app goes before it.
    from step_account import run_account
    run_account(root, pid, args, texts)
    press(wait_for("the player's sign-in button", lambda: enabled_button(root, intro["intro_login"])))
    sign_in_two_factor(root, pid, args, texts)

    app.quit(pid)


if __name__ == "__main__":
    sys.exit(main())
