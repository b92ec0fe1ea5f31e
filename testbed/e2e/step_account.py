"""The account tab: the menu opens on it from its tab button, the dark theme switch flips the
app's scheme (its checked state follows), and the sign-out row signs the demo account out, after
which the window shows the signed-out page. It signs out, so it runs last, just before quitting."""

import sys

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
find, find_all, focus_window, log, press, states, table, wait_for = (
    _e2e.find, _e2e.find_all, _e2e.focus_window, _e2e.log, _e2e.press, _e2e.states, _e2e.table, _e2e.wait_for)


def checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def run_account(root, pid, args, texts):
    from step_menu import open_menu

    menu = table(args.resources, "MenuLocalizable")
    intro = table(args.resources, "IntroLocalizable")
    log("the account tab: dark theme, then signing out")
    open_menu(root, pid, texts)
    press(wait_for("the account tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabAccount"])))

    switch = wait_for("the dark theme switch", lambda: find(root, pyatspi.ROLE_CHECK_BOX, texts["settingDarkTheme"]))
    from step_accessible import audit
    audit(root, "the menu's account tab")
    was_dark = checked(switch)
    press(switch)
    wait_for("the dark theme switch to flip",
             lambda: (lambda now: now is not None and checked(now) != was_dark)(
                 find(root, pyatspi.ROLE_CHECK_BOX, texts["settingDarkTheme"])), 10)
    log(f"the theme is now {'light' if was_dark else 'dark'}")

    # The row's own button: the TV page's sign-out buttons carry the TV's name as well.
    press(wait_for("the sign-out row", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["accountSignOut"])))
    wait_for("the signed-out page", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, intro["intro_login"]))
    wait_for("the menu to be gone", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabAccount"]) is None, 10)
    log("signed out: the intro stories show")
