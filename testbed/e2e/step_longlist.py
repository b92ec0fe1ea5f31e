"""The service's real size: the testbed serves LONG_LIST generated servers. Signed in, the server
list opens from the pill; its scroll bar's thumb is dragged with the real pointer to the middle of
the list, where rows show, and then to its end, where the last row shows whole inside the list's
pane and the window, with no row below it. A click on that row picks it: the main screen comes
back, and connecting reaches that very server, as `orvel status` names it."""

import re
import subprocess
import sys
import time

import pyatspi

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
StepFailed, box, click, find, find_all, focus_window, log, wait_for, xdotool = (
    _e2e.StepFailed, _e2e.box, _e2e.click, _e2e.find, _e2e.find_all, _e2e.focus_window, _e2e.log, _e2e.wait_for,
    _e2e.xdotool)

LONG_LIST = 50000
# A generated server's address starts with its number: "n<number>.<fixture server's address>".
GENERATED = re.compile(r"^n(\d+)\.")
ROW_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON)


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


def server_rows(root):
    """The generated servers' rows on screen, top to bottom, with their numbers."""
    found = []
    for node in find_all(root, lambda n: n.getRole() in ROW_ROLES and GENERATED.match(n.description or "")):
        found.append((box(node), int(GENERATED.match(node.description).group(1)), node))
    return sorted(found, key=lambda row: row[0][1])


def drag_thumb(bar, to_y):
    """Takes the thumb where it stands (its value's share of the track) and drags it to to_y."""
    x, y, w, h = box(bar)
    value = bar.queryValue()
    share = (value.currentValue - value.minimumValue) / max(1.0, value.maximumValue - value.minimumValue)
    # The thumb at its smallest stands on its value's share of the track; its middle is a few
    # points from that end.
    grab_y = y + 6 + int(share * (h - 12))
    xdotool("mousemove", "--sync", x + w // 2, grab_y)
    xdotool("mousedown", "1")
    steps = 8
    for i in range(1, steps + 1):
        xdotool("mousemove", x + w // 2, grab_y + (to_y - grab_y) * i // steps)
        time.sleep(0.05)
    xdotool("mouseup", "1")


def run_long_list(app, args, texts):
    # The demo feed's celebration would cover the window after sign-in: this run has no messages.
    from step_messages import script_feed
    script_feed(_e2e.demo_account(args.fixtures)["username"], {"status": 304})
    app.start()
    root, pid = app.window()
    _e2e.signed_in_as_demo(root, pid, args, texts)
    log(f"opening the list of {LONG_LIST} servers from the server pill")
    pill = wait_for("the server pill", lambda: next(iter(find_all(
        root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.description == texts["serverPillHelp"])), None))
    _e2e.at_rest("the server pill", pill)
    focus_window(pid)
    click(pill)
    wait_for("the search field", lambda: find(root, pyatspi.ROLE_TEXT, texts["searchPlaceholder"])
             or find(root, pyatspi.ROLE_ENTRY, texts["searchPlaceholder"]))
    bar = wait_for("the list's scroll bar", lambda: find(root, pyatspi.ROLE_SCROLL_BAR))
    # The scroll pane holds the bar's own box beside its view.
    pane = bar.parent.parent
    window = find(root, pyatspi.ROLE_FRAME)
    # The whole list is in: its range holds every row.
    wait_for("the whole list in the scroll range", lambda: bar.queryValue().maximumValue > LONG_LIST * 40)
    _e2e.at_rest("the list's scroll bar", bar)

    # The head (search, cards, favourites) may fill the top: the rows there may be none.
    first = {number for _, number, _ in server_rows(root)}
    _, bar_y, _, bar_h = box(bar)
    log("dragging the scroll bar's thumb to the middle")
    drag_thumb(bar, bar_y + bar_h // 2)
    value = bar.queryValue()
    wait_for("the list near its middle",
             lambda: abs(bar.queryValue().currentValue - value.maximumValue / 2) < value.maximumValue / 10)
    # Rows fill the pane there, and they are others than at the top.
    middle = wait_for("rows in the middle of the list",
                      lambda: (lambda rows: rows if len(rows) >= 5 and not {n for _, n, _ in rows} & first else None)(
                          server_rows(root)))
    log(f"the middle shows {len(middle)} rows: servers {[number for _, number, _ in middle]}")

    log("dragging the scroll bar's thumb to the end")
    drag_thumb(bar, bar_y + bar_h + 40)
    wait_for("the list at its end", lambda: bar.queryValue().currentValue >= bar.queryValue().maximumValue)

    def last_row():
        rows = server_rows(root)
        # Every row the pane shows is whole or cut by its top edge only; the lowest stands whole.
        if not rows:
            return None
        lowest = rows[-1]
        return lowest if inside(lowest[0], box(pane)) and inside(lowest[0], box(window)) else None

    try:
        extents, number, row = wait_for("the last row whole in view", last_row, 10)
    except StepFailed:
        raise StepFailed(f"the lowest row at the end is not whole in view: rows "
                         f"{[(n, b) for b, n, _ in server_rows(root)[-3:]]}, pane {box(pane)}, window {box(window)}")
    log(f"the last row, server {number}, shows whole at {extents} in the pane {box(pane)}")

    log(f"picking server {number}")
    focus_window(pid)
    click(row)
    wait_for("the main screen after the pick", lambda: find(root, pyatspi.ROLE_PUSH_BUTTON, texts["menuHelp"])
             and not find(root, pyatspi.ROLE_TEXT, texts["searchPlaceholder"]))
    _e2e.connect_with_click(root, pid, args, texts)
    status = subprocess.run([args.cli, "status"], capture_output=True, text=True, timeout=_e2e.STEP_TIMEOUT).stdout
    if not re.search(rf"\b{number}\b", status):
        raise StepFailed(f"`orvel status` does not name server {number}: {status.strip()}")
    _e2e.disconnect(root, args, texts)
    app.quit(pid)
