"""The breach tab: the menu opens on it from its tab button and the breach page's hero shows. The
demo account's first check finds breaches (the testbed's breaches.json): the hero's check-now
button starts it, the hero reads checking while the page polls, then the findings show and the
tab carries the count to review. From the list of all breaches one opens, is marked reviewed
(its button turns to undo it), and the count and the breach's row no longer hold it. The step
signs the demo account in if a step before signed out, and leaves the menu closed on its VPN tab."""

import sys

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
enabled_button, find, find_all, log, press, table, wait_for = (
    _e2e.enabled_button, _e2e.find, _e2e.find_all, _e2e.log, _e2e.press, _e2e.table, _e2e.wait_for)


def named(root, name):
    return next(iter(find_all(root, lambda n: n.name == name)), None)


def breach_rows(root, menu):
    """The rows of the list of all breaches, by title: (whether it is new, the row)."""
    rows = {}
    for node in find_all(root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and ", " in n.name):
        parts = node.name.split(", ")
        rows[parts[0]] = (len(parts) > 1 and parts[1] == menu["breachNew"], node)
    return rows


def run_breach(root, pid, args, texts):
    from step_menu import close_menu, open_menu

    _e2e.signed_in_as_demo(root, pid, args, texts)
    menu = table(args.resources, "MenuLocalizable")
    log("the breach tab from the menu")
    close = open_menu(root, pid, texts)
    press(wait_for("the breach tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabBreach"])))
    actions = (menu["breachSwitchOn"], menu["breachCheckNow"])
    hero = wait_for("the breach page's hero", lambda: find_all(
        root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in actions))
    log(f"the breach hero offers {hero[0].name!r}")
    from step_accessible import audit
    audit(root, "the breach tab")
    if hero[0].name == menu["breachSwitchOn"]:
        press(hero[0])
    press(wait_for("the hero's check-now button", lambda: enabled_button(root, menu["breachCheckNow"])))
    wait_for("the hero to read checking", lambda: named(root, menu["breachHeroChecking"]), 15)
    log("checking; waiting for the findings")
    press(wait_for("the findings' list of all breaches", lambda: enabled_button(root, menu["breachAllBreaches"]), 45))

    rows = wait_for("the list's new breaches", lambda: (lambda rows: rows if any(n for n, _ in rows.values()) else None)(
        breach_rows(root, menu)))
    new = [title for title, (is_new, _) in rows.items() if is_new]
    badge = menu["breachNotReviewedCount"].replace("%lld", str(len(new)))
    wait_for(f"the breach tab's count {badge!r}", lambda: named(root, badge), 10)
    title = new[0]
    log(f"{len(new)} new breaches; opening {title!r}")
    press(rows[title][1])

    press(wait_for("the breach's mark-reviewed button", lambda: enabled_button(root, menu["breachMarkReviewed"])))
    wait_for("the button to offer undoing it", lambda: enabled_button(root, menu["breachMarkNotReviewed"]), 15)
    left = menu["breachNotReviewedCount"].replace("%lld", str(len(new) - 1))
    wait_for(f"the breach tab's count {left!r}", lambda: named(root, left) if len(new) > 1 else not named(root, badge), 10)

    press(wait_for("the page's back button", lambda: enabled_button(root, texts["backHelp"])))
    wait_for(f"the row of {title!r} without its new mark", lambda: (lambda rows: title in rows and not rows[title][0])(
        breach_rows(root, menu)))
    log(f"{title!r} reviewed; {left!r}")

    press(wait_for("the VPN tab", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, menu["tabVPN"])))
    close_menu(root, close, menu)
