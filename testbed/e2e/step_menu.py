"""The menu panel while connected: the main screen's menu button opens it, its VPN tab shows the
tunnel's traffic and the figures move as the simulated tunnel carries more, and the close button
closes it again. The app samples the tunnel only while it is the active application, so its
window is focused first."""

import sys

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
find, find_all, focus_window, log, press, table, wait_for = (
    _e2e.find, _e2e.find_all, _e2e.focus_window, _e2e.log, _e2e.press, _e2e.table, _e2e.wait_for)


def open_menu(root, pid, texts):
    focus_window(pid)
    press(wait_for("the menu button", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["menuHelp"])))
    return wait_for("the menu's close button", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["closeHelp"]))


def close_menu(root, close, menu):
    press(close)
    wait_for("the menu to close", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabVPN"]) is None, 10)


def run_menu(root, pid, args, texts):
    menu = table(args.resources, "MenuLocalizable")
    log("the menu: opened while connected, its traffic figures move")
    close = open_menu(root, pid, texts)
    press(wait_for("the VPN tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabVPN"])))
    focus_window(pid)
    from step_accessible import audit
    audit(root, "the menu's VPN tab")

    session = texts["menuTrafficSession %@"].replace("%@", "")
    per_second = texts["menuPerSecond %@"].replace("%@", "")

    def figures():
        """The session's download and upload figures, once both show."""
        found = tuple(n.name for n in find_all(root, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name.endswith(session)))
        return found if len(found) == 2 else None

    first = wait_for("the session's traffic figures", figures)
    log(f"traffic this session: {first}")
    later = wait_for("the traffic figures to move", lambda: (lambda now: now if now and now != first else None)(figures()), 15)
    log(f"traffic this session: {later}")

    def moving_rate():
        return find_all(root, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name.endswith(per_second)
                        and not n.name.startswith("0 "))

    rate = wait_for("a traffic rate above zero", moving_rate, 15)
    log(f"rate: {rate[0].name}")
    close_menu(root, close, menu)
