"""In-app messages after sign-in: for this run the demo account's message feed is the celebration
fixture (switched through the service stand-in's control door before the app signs in, so no other
step sees it). After signing in the celebration covers the window, a dialog to assistive
technology named by the fixture's title, whose focusable objects are named like every
screen's; a real click closes it before its five seconds are
up, and the window is free again for the steps that follow."""

import json
import os
import sys
import time
import urllib.parse
import urllib.request

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
StepFailed, click, find_all, focus_window, log, wait_for = (
    _e2e.StepFailed, _e2e.click, _e2e.find_all, _e2e.focus_window, _e2e.log, _e2e.wait_for)

FEED = "celebration.json"
COUNTDOWN = 5.0
# Time left for the click: a celebration already about to end by itself is not clicked, since the
# click would land on the main screen beneath.
LATEST_CLICK = 3.5


def _control(path, body=None):
    url = os.environ["ORVEL_API_BASE_URL"] + "/__testbed/" + path
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url, data=data, method="POST" if data else "GET",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=_e2e.STEP_TIMEOUT) as reply:
        return json.load(reply)


def script_feed(username, script):
    """Scripts the account's feed answer in the running stand-in: {"feed": file in the fixtures'
    messages folder}, or {"status": code} for an answer with no feed."""
    record = _control("account?" + urllib.parse.urlencode({"username": username}))["account"]
    if not record:
        raise StepFailed(f"the stand-in has no account {username!r}")
    record["messages"] = script
    _control("account", record)


def use_celebration_feed(username):
    script_feed(username, {"feed": FEED})


def celebration_fixture(folder):
    with open(os.path.join(folder, "messages", FEED), encoding="utf-8") as file:
        return next(m for m in json.load(file)["messages"] if m.get("kind") == "celebration")


def run_messages(root, pid, args, texts):
    fixture = celebration_fixture(args.fixtures)
    log(f"waiting for the celebration {fixture['id']!r} after sign-in")

    def overlays():
        return find_all(root, lambda n: n.getRole() == pyatspi.ROLE_DIALOG and n.name == fixture["title"])

    # The main-screen wait also reads and closes a notice the app shows on the way in (one the
    # celebration would otherwise wait behind).
    overlay = _e2e.wait_for_main_screen(root, pid, texts, lambda: next(iter(overlays()), None))
    shown = time.monotonic()
    wait_for("the celebration's title", lambda: find_all(overlay, lambda n: n.name == fixture["title"]), 2)
    from step_accessible import audit
    audit(overlay, "the celebration overlay")
    if time.monotonic() - shown > LATEST_CLICK:
        raise StepFailed("the celebration was found too late to close it early")
    focus_window(pid)
    click(overlay)
    wait_for("the celebration to close", lambda: not overlays(), 2)
    took = time.monotonic() - shown
    if took >= COUNTDOWN - 0.5:
        raise StepFailed(f"the celebration went after {took:.1f} s: its countdown ended it, not the click")
    log(f"the celebration closed early, {took:.1f} s after it showed")
