"""The breach tab: the menu opens on it from its tab button, the breach page's hero shows (its
switch-on or check-now button), and the menu closes again."""

import sys

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
find, find_all, log, press, table, wait_for = (_e2e.find, _e2e.find_all, _e2e.log, _e2e.press, _e2e.table, _e2e.wait_for)


def run_breach(root, pid, args, texts):
    from step_menu import close_menu, open_menu

    menu = table(args.resources, "MenuLocalizable")
    log("the breach tab from the menu")
    close = open_menu(root, pid, texts)
    press(wait_for("the breach tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabBreach"])))
    actions = (menu["breachSwitchOn"], menu["breachCheckNow"])
    hero = wait_for("the breach page's hero", lambda: find_all(
        root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in actions))
    log(f"the breach hero offers {hero[0].name!r}")
    press(wait_for("the VPN tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabVPN"])))
    close_menu(root, close, menu)
