"""scripts/run on a stand-in tree: its usage, and its live mode's end and
sessions. The tree holds a copy of the script, the real scripted game server,
stand-ins for the dependency installer and cmake, and a stand-in client that
logs in twice and then waits for its end."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Two sessions against the server=host:port it is given: each sends a frame
# that is no login, which the server answers by closing. Then it waits for
# SIGTERM. What it sees goes to client.log in $STAND_IN.
CLIENT = r'''#!/usr/bin/python3
import os, signal, socket, sys, time
log = open(os.path.join(os.environ["STAND_IN"], "client.log"), "a", buffering=1)
def ended(*_):
    log.write("terminated\n")
    sys.exit(0)
signal.signal(signal.SIGTERM, ended)
log.write("started %d\n" % os.getpid())
host, port = [a for a in sys.argv[1:] if a.startswith("server=")][0][7:].split(":")
for session in (1, 2):
    try:
        with socket.create_connection((host, int(port)), timeout=5) as sock:
            sock.sendall(b"\x01\x00\x00")
            closed = sock.recv(16) == b""
    except OSError as error:
        closed = False
        log.write("session %d failed: %s\n" % (session, error))
    if closed:
        log.write("session %d closed by the server\n" % session)
log.write("waiting\n")
while True:
    time.sleep(1)
'''


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class Run(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="run-test.")
        self.addCleanup(shutil.rmtree, self.tree, True)
        self.root = os.path.join(self.tree, "root")
        self.stand_in = os.path.join(self.tree, "stand-in")
        self.tmp = os.path.join(self.tree, "tmp")
        os.makedirs(self.stand_in)
        os.makedirs(self.tmp)
        os.makedirs(os.path.join(self.root, "scripts"))
        for script in ("run", "build-jobs"):
            shutil.copy(os.path.join(ROOT, "scripts", script), os.path.join(self.root, "scripts", script))
        write(os.path.join(self.root, "scripts", "install-deps"), "exit 0\n")
        write(os.path.join(self.root, "build", "CMakeCache.txt"), "")
        write(os.path.join(self.root, "build", "src", "morvith"), CLIENT, 0o755)
        os.makedirs(os.path.join(self.root, "examples", "data"))
        os.makedirs(os.path.join(self.root, "tests", "client"))
        os.symlink(os.path.join(ROOT, "tests", "client", "gameserver"),
                   os.path.join(self.root, "tests", "client", "gameserver"))
        bin_dir = os.path.join(self.tree, "bin")
        write(os.path.join(bin_dir, "cmake"), "#!/bin/sh\necho \"$@\" >> '%s/cmake.log'\n" % self.stand_in, 0o755)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], STAND_IN=self.stand_in, TMPDIR=self.tmp)

    def client_log(self):
        path = os.path.join(self.stand_in, "client.log")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def wait_for(self, condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.05)
        return condition()

    def test_help_prints_the_usage_and_starts_nothing(self):
        for option in ("--help", "-h"):
            result = subprocess.run(["bash", os.path.join(self.root, "scripts", "run"), option], env=self.env,
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("scripts/run [--gles] [--live] [-j N] [client options]", result.stdout)
            self.assertIn("CMAKE_BUILD_PARALLEL_LEVEL", result.stdout)
            self.assertIn("--help", result.stdout)
            self.assertFalse(os.path.exists(os.path.join(self.stand_in, "cmake.log")))
            self.assertEqual(self.client_log(), "")

    def test_the_build_takes_the_job_count_asked_for(self):
        # A client that notes its arguments and ends.
        write(os.path.join(self.root, "build", "src", "morvith"),
              "#!/bin/sh\necho \"$@\" > '%s/client.log'\n" % self.stand_in, 0o755)
        cases = [([], {"CMAKE_BUILD_PARALLEL_LEVEL": "2"}, "-j2"), (["-j", "1"], {}, "-j1"), (["-j3"], {}, "-j3"),
                 (["--jobs", "1", "name=x"], {"CMAKE_BUILD_PARALLEL_LEVEL": "5"}, "-j1")]
        for args, env, expected in cases:
            with self.subTest(args=args, env=env):
                cmake_log = os.path.join(self.stand_in, "cmake.log")
                if os.path.exists(cmake_log):
                    os.remove(cmake_log)
                result = subprocess.run(["bash", os.path.join(self.root, "scripts", "run")] + args,
                                        env=dict(self.env, **env), capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(cmake_log) as f:
                    builds = [line for line in f if line.startswith("--build")]
                self.assertEqual(len(builds), 1, builds)
                self.assertIn(" %s " % expected, builds[0])
                # The option is the script's own: the client does not get it.
                self.assertNotIn("-j", self.client_log())
        result = subprocess.run(["bash", os.path.join(self.root, "scripts", "run"), "-j", "many"], env=self.env,
                                capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("positive whole number", result.stderr)

    def test_live_serves_a_session_after_another_and_sigterm_ends_the_client(self):
        # Into a file: a pipe would stay open as long as a client left behind.
        output_path = os.path.join(self.tree, "output")
        with open(output_path, "w") as output:
            script = subprocess.Popen(["bash", os.path.join(self.root, "scripts", "run"), "--live"], env=self.env,
                                      stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(script.wait)

        def script_output():
            with open(output_path) as f:
                return f.read()
        try:
            self.assertTrue(self.wait_for(lambda: "waiting" in self.client_log(), 30), self.client_log())
            log = self.client_log()
            self.assertIn("session 1 closed by the server", log)
            self.assertIn("session 2 closed by the server", log)
            client = int(log.split("started ")[1].split()[0])

            script.send_signal(signal.SIGTERM)
            self.assertEqual(script.wait(timeout=15), 0, script_output())
            self.assertIn("terminated", self.client_log())

            def client_gone():
                try:
                    os.kill(client, 0)
                    return False
                except ProcessLookupError:
                    return True
            self.assertTrue(self.wait_for(client_gone, 5))
            # The server and its folder are gone too.
            self.assertEqual(os.listdir(self.tmp), [])
        finally:
            if script.poll() is None:
                script.kill()
            log = self.client_log()
            if "started " in log and "terminated" not in log:
                try:
                    os.kill(int(log.split("started ")[1].split()[0]), signal.SIGKILL)
                except ProcessLookupError:
                    pass


if __name__ == "__main__":
    unittest.main()
