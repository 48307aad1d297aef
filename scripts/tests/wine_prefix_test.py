"""scripts/wine-prefix.sh's copy and end, on a template and a server of the
test's own: the copy is whole when wine_prefix_copy returns, also where each
command is a job of its own (set -m, as in a terminal), and the run's folder
goes only after its server has ended and saved into it."""

import fcntl
import os
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
WINE_PREFIX = TOP / "scripts" / "wine-prefix.sh"


def children(pid):
    """The PIDs of a process's children."""
    found = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            found += [int(child) for child in (task / "children").read_text().split()]
        except OSError:
            pass
    return found


def command_of(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()
    except OSError:
        return ""


def sleeping_in(pid):
    """The kernel function a sleeping process waits in: do_wait for a
    child's end, locks_... for a file's lock."""
    try:
        return Path(f"/proc/{pid}/wchan").read_text()
    except OSError:
        return ""


def holds_on_for_the_copy(script):
    """Whether the script waits for its copier, which waits for the copy:
    setsid waiting for the copy it started, or flock (which setsid became
    in its place) waiting for the template's lock."""
    if sleeping_in(script) != "do_wait":
        return False
    for child in children(script):
        command = command_of(child)
        if command == "setsid" and sleeping_in(child) == "do_wait":
            return True
        if command == "flock" and sleeping_in(child).startswith("locks_"):
            return True
    return False


def make_template(folder):
    """A prefix as wine_prefix_copy copies one: the registry files, the
    update stamp and the mark of a prefix that was made, dosdevices and
    drive_c."""
    template = folder / "wineprefix"
    (template / "dosdevices").mkdir(parents=True)
    (template / "drive_c" / "windows").mkdir(parents=True)
    for name in ("system.reg", "user.reg", "userdef.reg", ".update-timestamp", ".made"):
        (template / name).write_text(name + "\n")
    (template / "drive_c" / "windows" / "win.ini").write_text("[windows]\n")
    (template / "dosdevices" / "c:").symlink_to("../drive_c")
    return template


class Copy(unittest.TestCase):
    def test_is_whole_when_it_returns_also_where_each_command_is_a_job_of_its_own(self):
        for monitor in ("", "set -m; "):
            with self.subTest(job_control=bool(monitor)), tempfile.TemporaryDirectory() as scratch:
                folder = Path(scratch)
                template = make_template(folder)
                prefix = folder / "prefix"
                # The template's lock held: the copy waits for it.
                lock = open(f"{template}.lock", "w")
                fcntl.flock(lock, fcntl.LOCK_EX)
                script = subprocess.Popen(
                    ["bash", "-c", monitor + 'source "$0"; wine_prefix_copy "$1" "$2"; '
                     'diff -r "$1" "$2" >/dev/null && echo whole || echo "not whole"',
                     WINE_PREFIX, template, prefix],
                    stdout=subprocess.PIPE, text=True, start_new_session=True)
                # Until the copy may go on: wine_prefix_copy holds on for it,
                # or has come back without it.
                while script.poll() is None and not holds_on_for_the_copy(script.pid):
                    time.sleep(0.001)
                lock.close()
                out, _ = script.communicate()
                self.assertEqual(out, "whole\n")


# A wineserver of the test's own, put first on PATH: `-k` asks the server
# to end and comes back at once, as Wine's does; `-w` waits until it has
# ended. The server, started by the test, saves into the prefix as it ends,
# as Wine's saves the registry, and says whether the save went in: here not
# before it is waited for or the test lets it go, the latest a real server
# may take.
FAKE_WINESERVER = """#!/bin/bash
state=$FAKE_SERVER_STATE
case $1 in
-k) : >"$state/end asked" ;;
-w) : >"$state/waited"; until [ -e "$state/ended" ]; do sleep 0.01; done ;;
esac
"""

FAKE_SERVER = """
cd "$WINEPREFIX" || exit 1
until [ -e "$1/end asked" ]; do sleep 0.01; done
until [ -e "$1/waited" ] || [ -e "$1/let go" ]; do sleep 0.01; done
if echo saved >user.reg 2>/dev/null; then echo "saved in the prefix" >"$1/save"; else echo "not saved: the prefix was gone" >"$1/save"; fi
: >"$1/ended"
"""


class End(unittest.TestCase):
    def test_removes_the_folder_only_after_its_server_ended_and_saved_into_it(self):
        with tempfile.TemporaryDirectory() as scratch:
            folder = Path(scratch)
            run = folder / "wine-runs" / "tmp.run"
            (run / "prefix").mkdir(parents=True)
            state = folder / "server"
            state.mkdir()
            tools = folder / "bin"
            tools.mkdir()
            (tools / "wineserver").write_text(FAKE_WINESERVER)
            (tools / "wineserver").chmod(0o755)
            environment = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", FAKE_SERVER_STATE=str(state),
                               WINEPREFIX=str(run / "prefix"))
            server = subprocess.Popen(["bash", "-c", FAKE_SERVER, "server", state], env=environment)
            try:
                ended = subprocess.run(
                    ["bash", "-c", 'source "$0"; wine_run_folder=$1; wine_prefix_end', WINE_PREFIX, run],
                    env=environment)
                self.assertEqual(ended.returncode, 0)
                (state / "let go").touch()
                server.wait()
            finally:
                if server.poll() is None:
                    server.send_signal(signal.SIGKILL)
                    server.wait()
            self.assertEqual((state / "save").read_text(), "saved in the prefix\n")
            self.assertFalse(run.exists())


if __name__ == "__main__":
    unittest.main()
