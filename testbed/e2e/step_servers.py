"""The server list's main path with real X input: the server pill opens the list, typing in its
search field narrows the list to one country, a click on that row picks it and brings the main
screen back naming it, and the main screen connects to it and disconnects again. The step starts
and ends disconnected."""

import subprocess
import sys

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
StepFailed, click, enabled_button, find, find_all, focus_window, log, press, wait_for, xdotool = (
    _e2e.StepFailed, _e2e.click, _e2e.enabled_button, _e2e.find, _e2e.find_all, _e2e.focus_window, _e2e.log,
    _e2e.press, _e2e.wait_for, _e2e.xdotool)

# Typed in lower case: the search ignores case. "sw" would also leave Sweden.
QUERY = "swit"
PICKED = "Switzerland"
LEFT_OUT = ("Sweden", "Germany", "Austria")
# A server row is a button that is checked while it is the current server.
ROW_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON)


def rows(root, name):
    return find_all(root, lambda n: n.getRole() in ROW_ROLES and n.name == name)


def run_servers(root, pid, args, texts):
    log("opening the server list from the server pill")
    wait_for("the status word", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusDisconnected"]))
    pill = wait_for("the server pill", lambda: next(iter(find_all(
        root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.description == texts["serverPillHelp"])), None))
    focus_window(pid)
    click(pill)
    search = wait_for("the search field", lambda: find(root, pyatspi.ROLE_TEXT, texts["searchPlaceholder"])
                      or find(root, pyatspi.ROLE_ENTRY, texts["searchPlaceholder"]))
    wait_for("the full list", lambda: all(rows(root, name) for name in (PICKED, *LEFT_OUT)))
    from step_accessible import audit
    audit(root, "the server list")

    log(f"typing {QUERY!r} into the search field")
    click(search)
    wait_for("focus in the search field", lambda: search.getState().contains(pyatspi.STATE_FOCUSED), 10)
    xdotool("type", "--delay", "60", QUERY)
    wait_for(f"the query {QUERY!r} in the field", lambda: search.queryText().getText(0, -1) == QUERY, 10)
    row = wait_for(f"{PICKED} alone in the list",
                   lambda: not any(rows(root, name) for name in LEFT_OUT) and next(iter(rows(root, PICKED)), None))

    log(f"picking {PICKED}")
    click(row)
    wait_for("the main screen naming the picked server",
             lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, PICKED)
             and not find(root, pyatspi.ROLE_TEXT, texts["searchPlaceholder"]))

    log(f"connecting to {PICKED}")
    press(wait_for("the connect button", lambda: enabled_button(root, texts["actionConnect"])))
    wait_for("the status to read connected", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusConnected"]))
    status = subprocess.run([args.cli, "status"], capture_output=True, text=True, timeout=_e2e.STEP_TIMEOUT)
    if status.returncode != 0:
        raise StepFailed(f"`orvel status` says {status.returncode}: {status.stdout.strip()} {status.stderr.strip()}")
    log(f"orvel status: {status.stdout.strip()}")

    press(wait_for("the disconnect button", lambda: enabled_button(root, texts["actionDisconnect"])))
    wait_for("the status to read disconnected", lambda: find(root, pyatspi.ROLE_LABEL, texts["statusDisconnected"]))
