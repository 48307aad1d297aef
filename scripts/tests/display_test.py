"""scripts/display.sh's usable_display, which -w asks before anything runs:
a display that answers is taken and one that does not is refused, saying
so, whether xdotool is there to ask it or only its socket can tell."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]


class OwnDisplay:
    """An Xvfb display of the test's own, on a number beside those of the
    suite's other displays (90 to 289), held by its lock file."""

    def __enter__(self):
        for number in range(290, 390):
            if Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                continue
            server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            socket = Path(f"/tmp/.X11-unix/X{number}")
            while server.poll() is None and not socket.exists():
                time.sleep(0.01)
            if server.poll() is None and Path(f"/tmp/.X{number}-lock").read_text().strip() == str(server.pid):
                self.server, self.name = server, f":{number}"
                return self
            if server.poll() is None:
                server.terminate()
            server.wait()
        raise RuntimeError("no Xvfb display could be started")

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()


def free_display():
    """A display number that no server holds."""
    for number in range(390, 490):
        if not Path(f"/tmp/.X{number}-lock").exists() and not Path(f"/tmp/.X11-unix/X{number}").exists():
            return f":{number}"
    raise RuntimeError("no free display number")


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "needs Xvfb and xdotool (scripts/setup.sh)")
class UsableDisplay(unittest.TestCase):
    def test_takes_a_display_that_answers_and_refuses_one_that_does_not_with_or_without_xdotool(self):
        with OwnDisplay() as live, tempfile.TemporaryDirectory() as nothing:
            dead = free_display()
            for xdotool in (True, False):
                # Without xdotool the function has nothing but the shell's own commands.
                path = os.environ["PATH"] if xdotool else nothing
                for display, usable in ((live.name, True), (dead, False)):
                    with self.subTest(xdotool=xdotool, display=display):
                        run = subprocess.run(
                            ["/bin/bash", "-c", 'source "$0"; usable_display run-main', TOP / "scripts" / "display.sh"],
                            env={"PATH": path, "DISPLAY": display}, capture_output=True, text=True)
                        self.assertEqual(run.returncode, 0 if usable else 1)
                        self.assertEqual(run.stderr,
                                         "" if usable else f"run-main: -w: the display {display} does not answer\n")


if __name__ == "__main__":
    unittest.main()
