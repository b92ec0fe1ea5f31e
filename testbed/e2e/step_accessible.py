"""What a screen reader meets and does. pick picks a server in the list and store turns the dark
theme on, through the controls' own accessibility actions alone (no pointer, no keys): the
action a screen reader sends to a check box is Toggle, which must do what a click does. held
checks, after a new start, that both were kept (a start comes back to the server last connected
to, so the pick is connected to before). audit walks a screen: every object that takes focus has
a name, and no name or description reads like an internal key. sheets and sign_in_two_factor open
the sheets the long path would not (TV sign-in approval, and the two-factor sheets it and the
sign-in page show) and walk them."""

import re
import sys
import urllib.parse

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
StepFailed, enabled_button, find, find_all, log, press, states, table, wait_for = (
    _e2e.StepFailed, _e2e.enabled_button, _e2e.find, _e2e.find_all, _e2e.log, _e2e.press, _e2e.states, _e2e.table,
    _e2e.wait_for)

PICKED = "Austria"
# Dotted lower-camel words, as identifiers and text keys are written ("serverList.dedicated.7.changeIP",
# "celebration.bday16-launch"); neither a plain domain name ("orvel.app") nor a version ("v1.0.0").
DOTTED = re.compile(r"^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_-]+)+$")
CAMEL_OR_ID = re.compile(r"[a-z][A-Z]|\.[^.]*[0-9_-]")


def key_like(text):
    worded = sum(1 for part in text.split(".") if re.search("[A-Za-z]", part))
    return bool(DOTTED.match(text) and CAMEL_OR_ID.search(text) and worded >= 2)


def act(node, wanted):
    """Performs the named action of the control, as assistive technology does."""
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    for i, name in enumerate(names):
        if name.lower() == wanted.lower():
            actions.doAction(i)
            return
    raise StepFailed(f"{node.name!r} offers no {wanted} action, only {names}")


def checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def dark_switch(root, texts):
    return find(root, pyatspi.ROLE_CHECK_BOX, texts["settingDarkTheme"])


def open_account_tab(root, pid, args, texts):
    from step_menu import open_menu
    menu = table(args.resources, "MenuLocalizable")
    close = open_menu(root, pid, texts)
    press(wait_for("the account tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabAccount"])))
    return close, menu


def pick(root, texts):
    log(f"picking {PICKED} through accessibility actions alone")
    pill = wait_for("the server pill", lambda: next(iter(find_all(
        root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.description == texts["serverPillHelp"])), None))
    act(pill, "Press")
    row = wait_for(f"the row of {PICKED}", lambda: find(root, pyatspi.ROLE_CHECK_BOX, PICKED))
    act(row, "Toggle")
    wait_for(f"the main screen naming {PICKED}",
             lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, PICKED)
             and not find(root, pyatspi.ROLE_TEXT, texts["searchPlaceholder"]))


def store(root, pid, args, texts):
    log("turning the dark theme on through accessibility actions alone")
    from step_menu import close_menu
    close, menu = open_account_tab(root, pid, args, texts)
    switch = wait_for("the dark theme switch", lambda: dark_switch(root, texts))
    if checked(switch):
        raise StepFailed("the dark theme is on before it was turned on")
    act(switch, "Toggle")
    wait_for("the dark theme switch to read on", lambda: checked(dark_switch(root, texts)), 10)
    # Another tab and back: the switch shows what is stored, not only what was drawn.
    press(wait_for("the VPN tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabVPN"])))
    press(wait_for("the account tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabAccount"])))
    if not checked(wait_for("the dark theme switch", lambda: dark_switch(root, texts))):
        raise StepFailed("the dark theme switch reads off again after changing tabs")
    close_menu(root, close, menu)


def held(root, pid, args, texts):
    log(f"after the new start: {PICKED} still picked, the dark theme still on")
    wait_for(f"the pill to name {PICKED}", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, PICKED))
    from step_menu import close_menu
    close, menu = open_account_tab(root, pid, args, texts)
    if not checked(wait_for("the dark theme switch", lambda: dark_switch(root, texts))):
        raise StepFailed("the dark theme was not kept")
    close_menu(root, close, menu)


def audit(root, screen):
    """Every focusable object showing has a name; no name or description looks like a key."""
    faults = []
    for node in find_all(root, lambda n: True):
        try:
            name, description, focusable = node.name, node.description, states(node).contains(pyatspi.STATE_FOCUSABLE)
            role = node.getRoleName()
        except Exception:  # gone while we walked
            continue
        if focusable and not name.strip() and node.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_SCROLL_PANE):
            faults.append(f"a focusable {role} without a name")
        for text in (name, description):
            if key_like(text):
                faults.append(f"the {role} {name!r} reads like a key: {text!r}")
    if faults:
        raise StepFailed(f"{screen}: " + "; ".join(sorted(set(faults))))
    log(f"{screen}: every focusable object is named, and no name reads like a key")


def _account_record(username, change):
    """Changes the account's record in the running stand-in through its control door."""
    from step_messages import _control
    record = _control("account?" + urllib.parse.urlencode({"username": username}))["account"]
    if not record:
        raise StepFailed(f"the stand-in has no account {username!r}")
    change(record)
    _control("account", record)


def sheets(root, pid, args, texts):
    """The sheets the long path never opens, walked like every other screen: the e-mail change
    sheet and the TV sign-in approval sheet from the account tab, and, with a second factor switched on for the demo account
    in the stand-in, the two-factor sheet that asks before a TV is shown. The second factor is off
    again afterwards, and the menu closed."""
    from step_menu import close_menu
    demo = _e2e.demo_account(args.fixtures)
    close, menu = open_account_tab(root, pid, args, texts)
    _account_record(demo["username"], lambda record: record.update(twofa={"code": "246810", "backup_codes": []}))
    try:
        log("the e-mail change sheet")
        press(wait_for("the change e-mail row", lambda: enabled_button(root, texts["rowAccountChangeEmail"])))
        wait_for("the sheet's continue button", lambda: enabled_button(root, texts["email_change_submit"]))
        audit(root, "the e-mail change sheet")
        press(wait_for("the sheet's close button", lambda: enabled_button(root, texts["restore_close"])))
        wait_for("the sheet to close", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["email_change_submit"]) is None, 10)

        log("the TV sign-in approval sheet, then its two-factor sheet")
        press(wait_for("the TV sign-in row", lambda: enabled_button(root, texts["tv_approve_menu"])))
        field = wait_for("the TV code field", lambda: next(iter(find_all(
            root, lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.name == texts["tv_approve_code_placeholder"])), None))
        audit(root, "the TV sign-in approval sheet")
        # Typed, as a person types it: the sheet follows what is typed into its field.
        _e2e.focus_window(pid)
        _e2e.click(field)
        wait_for("focus in the TV code field", lambda: states(field).contains(pyatspi.STATE_FOCUSED), 10)
        _e2e.xdotool("type", "--delay", "60", "ABCDEFGH")
        press(wait_for("the sheet's continue button", lambda: enabled_button(root, texts["tv_approve_continue"])))
        wait_for("the two-factor sheet", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["twofa_submit"]))
        audit(root, "the two-factor sheet")
        press(wait_for("the sheet's back button", lambda: enabled_button(root, texts["backHelp"])))
        wait_for("the TV code entry again", lambda: enabled_button(root, texts["tv_approve_menu"]) is None
                 and find(root, pyatspi.ROLE_PUSH_BUTTON, texts["tv_approve_continue"]))
        press(wait_for("the sheet's close button", lambda: enabled_button(root, texts["restore_close"])))
        wait_for("the sheet to close", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["tv_approve_continue"]) is None, 10)
    finally:
        _account_record(demo["username"], lambda record: record.pop("twofa", None))
    close_menu(root, close, menu)


def sign_in_two_factor(root, pid, args, texts):
    """Signed out: an account with a second factor signs in, and the sign-in page's two-factor sheet
    is walked; its close button leaves the account signed out."""
    account = next(a for a in _e2e.accounts(args.fixtures) if a.get("twofa"))
    _e2e.sign_in(root, pid, account)
    wait_for("the sign-in two-factor sheet", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["twofa_submit"]))
    audit(root, "the sign-in two-factor sheet")
    press(wait_for("the sheet's close button", lambda: enabled_button(root, texts["restore_close"])))
    wait_for("the sign-in page again", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["twofa_submit"]) is None
             and find(root, pyatspi.ROLE_PASSWORD_TEXT), 10)
