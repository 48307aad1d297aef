"""scripts/process-identity.sh, by which a run's reapers tell the processes
they watched: a PID holds its process only while the start time matches,
so that a PID the kernel gave again to someone else's process is left
alone, and a process that ended (a zombie too) has ended; and a child
ended for sure, its TERM sent again until it has ended."""

import os
import signal
import subprocess
import unittest
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
HELPER = TOP / "scripts" / "process-identity.sh"


def shell(script, *arguments):
    return subprocess.run(["/bin/bash", "-euc", f'source "$0"; {script}', str(HELPER), *map(str, arguments)],
                          capture_output=True, text=True, timeout=120)


def identity(pid):
    run = shell('process_identity "$1"; echo "$REPLY"', pid)
    return run.stdout.split() if run.returncode == 0 else None


def still_running(pid, start):
    return shell('still_running "$1" "$2"', pid, start).returncode == 0


class ProcessIdentity(unittest.TestCase):
    def setUp(self):
        self.other = subprocess.Popen(["sleep", "600"])
        self.addCleanup(self.other.wait)
        self.addCleanup(self.other.kill)

    def test_a_live_process_is_its_pid_and_start_time(self):
        pid, start = identity(self.other.pid)
        self.assertEqual(int(pid), self.other.pid)
        # The kernel's own count, read apart: field 22 of its stat.
        stat = Path(f"/proc/{self.other.pid}/stat").read_text()
        self.assertEqual(start, stat[stat.rindex(")") + 2:].split()[19])
        self.assertTrue(still_running(pid, start))

    def test_a_pid_given_to_another_process_is_not_the_one_watched(self):
        pid, start = identity(self.other.pid)
        self.assertFalse(still_running(pid, int(start) - 1))
        # As the reapers end what they watched: the other process stays.
        ended = shell('still_running "$1" "$2" || exit 0; kill -TERM "$1"', pid, int(start) - 1)
        self.assertEqual(ended.returncode, 0, ended.stderr)
        self.assertIsNone(self.other.poll())

    def test_an_ended_process_has_ended_also_as_a_zombie(self):
        pid, start = identity(self.other.pid)
        self.other.send_signal(signal.SIGKILL)
        os.waitid(os.P_PID, self.other.pid, os.WEXITED | os.WNOWAIT)
        self.assertEqual(Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0], "Z")
        self.assertFalse(still_running(pid, start))
        self.other.wait()
        self.assertFalse(still_running(pid, start))
        self.assertIsNone(identity(pid))


class EndChild(unittest.TestCase):
    def test_a_child_that_takes_its_first_term_late_is_ended_and_its_status_taken(self):
        # A child whose first TERM is only marked, as socat's may be: it ends at the second.
        run = shell('bash -c \'n=0; trap "n=\\$((n+1)); [ \\$n -lt 2 ] || exit 0" TERM; '
                    'while :; do sleep 0.05; done\' & child=$!; sleep 0.3; end_child "$child"; '
                    'kill -0 "$child" 2>/dev/null && echo alive || echo ended')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "ended\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
