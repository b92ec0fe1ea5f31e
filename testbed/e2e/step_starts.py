"""Starting again, against the keyring set-up the run has (--keyring):

- the core path: sign in, connect, disconnect, quit, start again, connect. An unlocked keyring keeps
  the password, so the second start is signed in, with the server and the setting picked before
  through accessibility actions alone still held; with no default collection or no Secret Service
  at all, the app tells once at each sign-in that the password is kept for this session only, and
  the second start asks to sign in again. Connecting works either way;
- signed-in starts in a row, with the main screen; on the first, a click on an empty part of the
  window followed by Space leaves the app running;
- the keyring locked between two starts with its unlock prompt on the display (--keyring prompted):
  the app says it waits for the keyring and stays signed in while the prompt is answered, left
  unanswered past two minutes (the prompt stays up: nothing withdraws it), or while the daemon ends
  under it (the app then says the keyring stopped, and reads it again once a daemon is back); a
  start after each is still signed in.

Every start must answer within ANSWER_WITHIN seconds both in the accessibility tree (a page shows)
and through `orvel status`; a signed-in one again once the app is active and settled, and it must
quit by itself. An app that answers neither way is frozen: its threads' stacks are printed (when
gdb is there) before the run fails."""

import os
import shutil
import signal
import subprocess
import sys
import time

import pyatspi

from step_accessible import held, pick, store

_e2e = sys.modules["__main__"] if hasattr(sys.modules["__main__"], "wait_for") else __import__("orvel_e2e")
StepFailed, app_processes, application, find, focus_window, log, wait_for, where = (
    _e2e.StepFailed, _e2e.app_processes, _e2e.application, _e2e.find, _e2e.focus_window, _e2e.log, _e2e.wait_for,
    _e2e.where)

STARTS = 20
ANSWER_WITHIN = 60.0
# After the window shows, the app signs in again, loads its stores and checks its session: a start
# that freezes does it in these first seconds.
SETTLE = 2.0
# A call into the app that does not answer fails after this many milliseconds, from its first
# moment on (by default the accessibility library waits without limit on a starting app); a step
# asks again until ANSWER_WITHIN.
CALL_TIMEOUT_MS = 10000


# The unanswered prompt is left this long: past the two minutes after which the app once withdrew it.
UNANSWERED = 130.0
KEYRING_PASSWORD = "orvel-e2e-login"


def keeps_password(args):
    return args.keyring in ("unlocked", "locked", "prompted")


def kept_notice_body(args, texts):
    """The notice's text that names why the password is kept for this session only."""
    return texts["login_passwordKept_body_noKeyring" if args.keyring == "none" else "login_passwordKept_body"]


def lock_keyring():
    """Locks the login collection between two starts, as a screen lock would."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"],
                   check=True, capture_output=True, timeout=_e2e.STEP_TIMEOUT)
    log("locked the keyring")


def sign_in_checking_notice(root, pid, args, texts):
    """Signs the demo account in from the signed-out pages; the notice that the password is kept for
    this session only must show exactly when the keyring cannot keep it."""
    notices = []
    _e2e.signed_in_as_demo(root, pid, args, texts, notices)
    title = texts["login_passwordKept_title"]
    told = sum(title in text for text in notices)
    wanted = 0 if keeps_password(args) else 1
    if told != wanted:
        raise StepFailed(f"the notice {title!r} showed {told} times on signing in, not {wanted} (notices: {notices})")
    body = kept_notice_body(args, texts)
    if told and not any(body in text for text in notices):
        raise StepFailed(f"the notice does not say {body!r} (notices: {notices})")


def ask_again(root, args, texts):
    """The sign-in page after a start that lost a password only memory held: it names the account,
    says why once, and the OK button closes that."""
    if where(root, args, texts) == "stories":
        _e2e.press(_e2e.enabled_button(root, _e2e.table(args.resources, "IntroLocalizable")["intro_login"]))
    title = texts["login_sessionOnlyEnded_title"]
    alert = wait_for(f"the alert {title!r}", lambda: find(root, pyatspi.ROLE_ALERT, title))
    _e2e.press(_e2e.enabled_button(alert, texts["okAction"]))
    wait_for("the alert to close", lambda: not find(root, pyatspi.ROLE_ALERT, title))
    account = _e2e.demo_account(args.fixtures)["username"]
    fields = _e2e.find_all(root, lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.getState().contains(pyatspi.STATE_EDITABLE))
    named = fields and fields[0].queryText().getText(0, -1) == account
    if not named:
        raise StepFailed(f"the sign-in page does not name {account!r}")


def start(app, args, texts, when):
    """Starts the app, which must answer within ANSWER_WITHIN seconds; its node and process id."""
    app.start()
    answered = answering(app, args, texts, when)
    root = application(app.process.pid)
    pid = root.get_process_id()
    log(f"{when}: answered {answered:.1f} s after the start")
    return root, pid


def settled_signed_in(app, args, texts, root, when):
    """A start with the password kept stays signed in (and answering) once active and settled."""
    if where(root, args, texts) != "main":
        raise StepFailed(f"{when}: the app started signed out")
    time.sleep(SETTLE)
    answering(app, args, texts, f"{when}, once active")
    if where(root, args, texts) != "main":
        raise StepFailed(f"{when}: the app signed out once active")


def run_core(app, args, texts):
    from step_messages import script_feed
    pyatspi.setTimeout(CALL_TIMEOUT_MS, 0)
    # Not modified, so no feed: the demo feed's celebration would cover the connect button for its
    # first five seconds (the full scenario closes one).
    script_feed(_e2e.demo_account(args.fixtures)["username"], {"status": 304})
    root, pid = start(app, args, texts, "the first start")
    sign_in_checking_notice(root, pid, args, texts)
    if keeps_password(args):
        pick(root, texts)
    _e2e.connect_with_click(root, pid, args, texts)
    _e2e.disconnect(root, args, texts)
    if keeps_password(args):
        store(root, pid, args, texts)
    app.quit(pid)

    if args.keyring == "locked":
        lock_keyring()
    root, pid = start(app, args, texts, "the second start")
    # Active, the app checks that its session still has its password.
    focus_window(pid)
    if args.keyring == "locked":
        # A locked keyring is no lost password: still signed in, and a connect that cannot unlock it
        # says why.
        settled_signed_in(app, args, texts, root, "the second start")
        connect_into_locked_keyring(root, pid, args, texts)
        try:
            app.quit(pid)
        except StepFailed:
            print_stacks(args)
            raise
        # Still locked at the next start: still signed in.
        root, pid = start(app, args, texts, "the third start")
        focus_window(pid)
        settled_signed_in(app, args, texts, root, "the third start")
        app.quit(pid)
        return
    if keeps_password(args):
        settled_signed_in(app, args, texts, root, "the second start")
        held(root, pid, args, texts)
    else:
        wait_for("the app to ask to sign in again", lambda: where(root, args, texts) in ("sign-in", "stories"))
        ask_again(root, args, texts)
        sign_in_checking_notice(root, pid, args, texts)
    _e2e.connect_with_click(root, pid, args, texts)
    _e2e.disconnect(root, args, texts)
    app.quit(pid)


def prompt_windows():
    """The keyring prompter's windows on the display."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"], capture_output=True,
                           text=True, timeout=10).stdout.split()
    return found


def answer_prompt():
    """Types the keyring's password into its unlock prompt, as the user would."""
    window = wait_for("the keyring's unlock prompt", prompt_windows)[-1]
    log("answering the keyring's unlock prompt")
    subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=10)
    _e2e.xdotool("type", "--delay", "20", KEYRING_PASSWORD)
    _e2e.xdotool("key", "Return")
    wait_for("the prompt to close", lambda: not prompt_windows())


def keyring_daemon_alive(pid):
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] != "Z"


def waiting_line(root, texts, key):
    return find(root, pyatspi.ROLE_LABEL, texts[key])


def run_prompt(app, args, texts):
    from step_messages import script_feed
    pyatspi.setTimeout(CALL_TIMEOUT_MS, 0)
    script_feed(_e2e.demo_account(args.fixtures)["username"], {"status": 304})
    root, pid = start(app, args, texts, "the first start")
    sign_in_checking_notice(root, pid, args, texts)
    settled_signed_in(app, args, texts, root, "the first start")
    app.quit(pid)

    lock_keyring()
    root, pid = start(app, args, texts, "the second start")
    focus_window(pid)
    wait_for("the line that the app waits for the keyring", lambda: waiting_line(root, texts, "keychainWaiting"))
    wait_for("the keyring's unlock prompt", prompt_windows)
    if where(root, args, texts) != "main":
        raise StepFailed("the app does not show the main screen while the keyring asks to be unlocked")
    daemon = int(os.environ["ORVEL_E2E_KEYRING_PID"])
    restarted = None
    try:
        if args.scenario == "prompt-unanswered":
            log(f"leaving the prompt unanswered for {UNANSWERED:.0f} s")
            deadline = time.monotonic() + UNANSWERED
            while time.monotonic() < deadline:
                if not keyring_daemon_alive(daemon):
                    raise StepFailed("the keyring daemon ended while its prompt was left unanswered")
                if where(root, args, texts) != "main":
                    raise StepFailed("the app signed out while the keyring's prompt was up")
                time.sleep(1)
            if not prompt_windows():
                raise StepFailed("the unanswered prompt was withdrawn")
            if not waiting_line(root, texts, "keychainWaiting"):
                raise StepFailed("the app no longer says that it waits for the keyring")
            answer_prompt()
        elif args.scenario == "prompt-killed":
            log("ending the keyring daemon under its prompt")
            os.kill(daemon, signal.SIGKILL)
            wait_for("the line that the keyring stopped", lambda: waiting_line(root, texts, "keychainGone"))
            if waiting_line(root, texts, "keychainWaiting"):
                raise StepFailed("the app still says it waits for a keyring that is gone")
            settled_signed_in(app, args, texts, root, "the keyring gone")
            log("starting the keyring daemon again, unlocked")
            restarted = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            restarted.stdin.write(KEYRING_PASSWORD.encode())
            restarted.stdin.close()
            wait_for("the line to go once the keyring is back", lambda: not waiting_line(root, texts, "keychainGone"))
        else:
            answer_prompt()
        wait_for("the waiting line to go", lambda: not waiting_line(root, texts, "keychainWaiting"))
        settled_signed_in(app, args, texts, root, "the second start")
        app.quit(pid)
        root, pid = start(app, args, texts, "the third start")
        focus_window(pid)
        settled_signed_in(app, args, texts, root, "the third start")
        _e2e.connect_with_click(root, pid, args, texts)
        _e2e.disconnect(root, args, texts)
        app.quit(pid)
    finally:
        if restarted:
            restarted.kill()
            restarted.wait(10)


def connect_into_locked_keyring(root, pid, args, texts):
    log("connecting with the keyring locked")
    connect = wait_for("the connect button", lambda: _e2e.enabled_button(root, texts["actionConnect"]))
    focus_window(pid)
    _e2e.click(connect)
    message = texts["connectionErrorKeyringLocked"]
    alert = wait_for("the alert that the keyring stayed locked",
                     lambda: next((a for a in _e2e.find_all(root, lambda n: n.getRole() == pyatspi.ROLE_ALERT)
                                   if message in _e2e.alert_text(a)), None))
    _e2e.press(_e2e.enabled_button(alert, texts["okAction"]))
    wait_for("the alert to close", lambda: not _e2e.find_all(root, lambda n: n.getRole() == pyatspi.ROLE_ALERT))
    if where(root, args, texts) != "main":
        raise StepFailed("the locked keyring signed the user out")


def page_shows(app, args, texts):
    try:
        root = application(app.process.pid)
        return bool(root is not None and find(root, pyatspi.ROLE_FRAME) and where(root, args, texts))
    except Exception:  # a call the app left unanswered
        return False


def status_answers(args, deadline):
    """`orvel status` answered (connected or not) before the deadline; "not running" is no answer."""
    try:
        status = subprocess.run([args.cli, "status"], capture_output=True, timeout=max(0.5, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        return False
    return status.returncode != 3


def print_stacks(args):
    pids = app_processes(args.app)
    if not shutil.which("gdb"):
        log(f"no gdb here: no stacks of {pids}")
        return
    for pid in pids:
        log(f"the stacks of process {pid}:")
        try:
            subprocess.run(["gdb", "-batch", "-nx", "-iex", "set debuginfod enabled off", "-p", str(pid),
                            "-ex", "thread apply all bt"], stdin=subprocess.DEVNULL, timeout=120,
                           env={**os.environ, "DEBUGINFOD_URLS": ""})
        except subprocess.TimeoutExpired:
            log("gdb took too long")
        sys.stdout.flush()


def answering(app, args, texts, when):
    """Both ways into the app answer within ANSWER_WITHIN seconds: a page shows in the
    accessibility tree, and `orvel status` answers. Gives the seconds they took."""
    began = time.monotonic()
    deadline = began + ANSWER_WITHIN
    tree = status = False
    while time.monotonic() < deadline and not (tree and status):
        tree = tree or page_shows(app, args, texts)
        status = status or status_answers(args, deadline)
        if not (tree and status):
            time.sleep(_e2e.POLL)
    if tree and status:
        return time.monotonic() - began
    if app.process.poll() is not None:
        raise StepFailed(f"{when}: the app ended with {app.process.returncode}")
    # One way may have answered before the app froze: asked again, a frozen app answers neither.
    frozen = not page_shows(app, args, texts) and not status_answers(args, time.monotonic() + 2)
    if frozen:
        log(f"{when}: frozen, neither the accessibility tree nor `orvel status` answers")
    print_stacks(args)
    if frozen:
        raise StepFailed(f"{when}: the app froze")
    raise StepFailed(f"{when}: " + ("no page showed" if status else "`orvel status` did not answer")
                     + f" within {ANSWER_WITHIN:.0f} s")


def run_restarts(app, args, texts):
    pyatspi.setTimeout(CALL_TIMEOUT_MS, 0)
    root, pid = start(app, args, texts, "the first start")
    _e2e.signed_in_as_demo(root, pid, args, texts)
    app.quit(pid)

    for count in range(1, STARTS + 1):
        when = f"start {count} of {STARTS}"
        root, pid = start(app, args, texts, when)
        focus_window(pid)
        settled_signed_in(app, args, texts, root, when)
        if count == 1:
            _e2e.space_keeps_the_app(app, root, pid, args, texts)
        try:
            app.quit(pid, ANSWER_WITHIN)
        except StepFailed:
            # Still there: frozen since, or only slow to quit.
            if app.process.poll() is None:
                answering(app, args, texts, f"{when}, asked to quit")
            raise
