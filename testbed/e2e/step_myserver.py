"""My Server as the owner of a personal server. While the testbed runs as the demo, the demo
account owns one (its fixture's "in_demo" fields). The menu's personal tab shows the owner's
cards; the port forwarding card's row opens the open-port form, a port typed into it (real keys)
opens with the form's button, the form goes back to the page, and the page's port row names the
new port, which the service now holds. The step signs the demo account in if a step before
signed out, and leaves the menu closed on its VPN tab."""

import json
import os
import sys
import urllib.parse
import urllib.request

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
StepFailed, at_rest, click, enabled_button, find, find_all, focus_window, log, press, table, wait_for, xdotool = (
    _e2e.StepFailed, _e2e.at_rest, _e2e.click, _e2e.enabled_button, _e2e.find, _e2e.find_all, _e2e.focus_window,
    _e2e.log, _e2e.press, _e2e.table, _e2e.wait_for, _e2e.xdotool)

# Free on the demo's server: its owner has no ports open, its member only 41000.
PORT = 40123


def owner_ports(username):
    """The ports the service holds open for the owner of the account's personal server."""
    query = urllib.parse.urlencode({"username": username})
    with urllib.request.urlopen(f"{os.environ['ORVEL_API_BASE_URL']}/__testbed/account?{query}", timeout=_e2e.STEP_TIMEOUT) as reply:
        account = json.load(reply).get("account") or {}
    users = account.get("ultra_page", {}).get("users", [])
    return [port.get("port") for user in users if user.get("account") == username for port in user.get("ports", [])]


def run_myserver(root, pid, args, texts):
    from step_menu import close_menu, open_menu

    _e2e.signed_in_as_demo(root, pid, args, texts)
    demo = _e2e.demo_account(args.fixtures)
    menu = table(args.resources, "MenuLocalizable")
    ultra = table(args.resources, "UltraLocalizable")
    log("My Server as the owner of a personal server: opening a port")
    close = open_menu(root, pid, texts)
    press(wait_for("the personal tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabPersonal"])))
    wait_for("the owner's server card", lambda: find_all(root, lambda n: n.name == ultra["ultraPortForwarding"]))
    from step_accessible import audit
    audit(root, "My Server")
    press(wait_for("the owner's open-port row", lambda: enabled_button(root, ultra["ultraOpenPort"])))

    field = wait_for("the form's public port field", lambda: next(iter(find_all(
        root, lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.name == ultra["ultraPortFrom"])), None))
    focus_window(pid)
    at_rest("the port field to stop moving", field)
    click(field)
    wait_for("focus in the port field", lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10)
    xdotool("type", "--delay", "60", str(PORT))
    wait_for(f"{PORT} in the port field", lambda: field.queryText().getText(0, -1) == str(PORT), 10)
    press(wait_for("the form's open-port button", lambda: enabled_button(root, ultra["ultraOpenPortButton"])))

    # The form goes back to the page, where the owner's port row names the port.
    prefix = f"{PORT} \u2192 "
    row = wait_for(f"the port row of {PORT}", lambda: find_all(root, lambda n: n.name.startswith(prefix)))
    log(f"the port row reads {row[0].name!r}")
    # The form may still be on its way out as the page's row shows.
    wait_for("the open-port form to go", lambda: not find(root, pyatspi.ROLE_TEXT, ultra["ultraPortFrom"]), 5)
    if PORT not in owner_ports(demo["username"]):
        raise StepFailed(f"the service does not hold port {PORT} open: {owner_ports(demo['username'])}")

    press(wait_for("the VPN tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabVPN"])))
    close_menu(root, close, menu)
