#!/usr/bin/env python3
"""scripts/screenshots.sh stops its X server and the app and leaves no .xwd capture behind,
whatever ends the run: the app dying by a signal, a failed step, or the script itself being
stopped. The script runs in a copy of the repository with stand-ins for the build, the X server,
xwd and the app, so nothing is built, installed or drawn."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

XVFB = r'''#!/usr/bin/env python3
import os, signal, socket, sys, time
path = "/tmp/.X11-unix/X" + sys.argv[1].lstrip(":")
os.makedirs("/tmp/.X11-unix", exist_ok=True)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
def stop(*_):
    os.unlink(path)
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
with open(os.environ["FAKE_XVFB_PID"], "w") as f:
    f.write(f"{os.getpid()} {path}")
while True:
    time.sleep(1)
'''

APP = r'''#!/usr/bin/env bash
echo $$ > "$FAKE_APP_PID"
case "$FAKE_APP" in
  crash) kill -SEGV $$ ;;
  *) exec sleep 60 ;;
esac
'''


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    os.chmod(path, 0o755)


def running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purpose.
    try:
        with open(f'/proc/{pid}/stat') as f:
            return f.read().split(')')[-1].split()[0] != 'Z'
    except FileNotFoundError:
        return False


class Screenshots(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.repo = os.path.join(self.dir, 'repo')
        stubs = os.path.join(self.dir, 'bin')
        write(os.path.join(self.repo, 'scripts', 'screenshots.sh'), open(os.path.join(ROOT, 'scripts', 'screenshots.sh')).read())
        write(os.path.join(self.repo, 'scripts', 'setup.sh'), 'true\n')
        write(os.path.join(self.repo, 'build', 'bin', 'HelvaranQor'), APP)
        for tool in ('cmake', 'apt-get', 'sudo'):
            write(os.path.join(stubs, tool), '#!/bin/sh\ntrue\n')
        write(os.path.join(stubs, 'xwd'), '#!/bin/sh\nprintf "not a capture"\n')
        write(os.path.join(stubs, 'Xvfb'), XVFB)
        self.env = dict(os.environ, PATH=stubs + os.pathsep + os.environ['PATH'],
                        FAKE_XVFB_PID=os.path.join(self.dir, 'xvfb.pid'),
                        FAKE_APP_PID=os.path.join(self.dir, 'app.pid'))

    def tearDown(self):
        # What a failing run left behind goes with the test.
        for name in ('xvfb.pid', 'app.pid'):
            path = os.path.join(self.dir, name)
            if os.path.exists(path) and open(path).read().strip():
                pid, *socket_path = open(path).read().split()
                if running(int(pid)):
                    os.kill(int(pid), signal.SIGKILL)
                for leftover in socket_path:
                    if os.path.exists(leftover):
                        os.unlink(leftover)
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, app):
        return subprocess.Popen(['bash', os.path.join(self.repo, 'scripts', 'screenshots.sh')], cwd=self.dir,
                                env=dict(self.env, FAKE_APP=app), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)

    def pid_of(self, name, timeout=10):
        path = os.path.join(self.dir, name)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path) and open(path).read().strip():
                return open(path).read().split()
            time.sleep(0.02)
        self.fail(f'{name} never started')

    def assert_cleaned_up(self):
        xvfb, socket_path = self.pid_of('xvfb.pid')
        app = self.pid_of('app.pid')[0]
        self.assertFalse(running(int(xvfb)), 'the X server is left running')
        self.assertFalse(os.path.exists(socket_path), 'the display is left open')
        self.assertFalse(running(int(app)), 'the app is left running')
        shots = os.path.join(self.repo, 'build', 'screenshots')
        self.assertEqual([f for f in os.listdir(shots) if f.endswith('.xwd')], [], 'captures left behind')

    def test_an_app_ending_by_a_signal_fails_the_run_and_everything_is_stopped(self):
        run = self.start('crash')
        _, err = run.communicate(timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn('by signal 11 (SEGV)', err)
        self.assert_cleaned_up()

    def test_a_step_failing_after_a_capture_still_cleans_up(self):
        # The stand-in capture is no picture: its conversion fails after the .xwd was written.
        run = self.start('run')
        run.communicate(timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assert_cleaned_up()

    def test_a_stopped_run_cleans_up(self):
        run = self.start('run')
        self.pid_of('app.pid')
        os.kill(run.pid, signal.SIGTERM)
        run.communicate(timeout=30)
        self.assertEqual(run.returncode, 143)
        self.assert_cleaned_up()


if __name__ == '__main__':
    sys.exit(unittest.main())
