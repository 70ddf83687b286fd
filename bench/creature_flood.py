"""The client's memory under a server that floods it with new creatures.

usage: tests/with-display /usr/bin/python3 bench/creature_flood.py
           [--client build/src/morvith] [--seconds 60]

Starts the scripted game server's "flood_new_creatures" scenario and the
client on a copy of the example data, logged in to it; samples the client's
resident memory every 100 ms while the server floods it for the given time,
then sends SIGTERM and times the exit. Prints the resident memory when the
flood began and at its peak, every ten seconds, the creatures sent, and how long the client
took to end (and its exit status), and the log's first warnings and errors. Needs a display (tests/with-display gives
a private one) and the built client and example world.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
GAMESERVER = os.path.join(ROOT, "tests", "client", "gameserver")


def resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def record_line(path, prefix):
    try:
        with open(path) as record:
            for line in record:
                if line.startswith(prefix):
                    return line.strip()
    except OSError:
        pass
    return None


def wait_for(condition, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.02)
    return None


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", default=os.path.join(ROOT, "build", "src", "morvith"))
    parser.add_argument("--seconds", type=float, default=60.0)
    args = parser.parse_args(argv)

    work = tempfile.mkdtemp(prefix="creature-flood.")
    server = client = None
    try:
        data = os.path.join(work, "data")
        shutil.copytree(os.path.join(ROOT, "examples", "data"), data)
        record = os.path.join(work, "record.txt")
        server = subprocess.Popen(
            ["/usr/bin/python3", "-B", os.path.join(GAMESERVER, "gameserver.py"), "--protocol", "772",
             "--features", "24,63", "--scenario", "flood_new_creatures", "--flood-seconds", str(args.seconds),
             "--key", os.path.join(GAMESERVER, "testkey.txt"), "--record", record],
            stdout=subprocess.PIPE, text=True)
        port = server.stdout.readline().strip()
        env = dict(os.environ, XDG_DATA_HOME=work, HOME=work)
        client = subprocess.Popen([os.path.abspath(args.client), "server=127.0.0.1:" + port], cwd=data, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: record_line(record, "flood start"), 60):
            print("the flood did not start", file=sys.stderr)
            return 1
        began = time.monotonic()
        start = resident_kib(client.pid)
        peak = start
        ended = None
        marks = []
        while ended is None and client.poll() is None:
            now = resident_kib(client.pid)
            peak = max(peak, now)
            if time.monotonic() - began >= 10 * (len(marks) + 1):
                marks.append(now)
            ended = record_line(record, "flood end")
            time.sleep(0.1)
        peak = max(peak, resident_kib(client.pid))
        if client.poll() is not None:
            print("the client ended during the flood, status %d" % client.returncode, file=sys.stderr)
            return 1
        signalled = time.monotonic()
        client.send_signal(signal.SIGTERM)
        try:
            status = client.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        exit_seconds = time.monotonic() - signalled
        print("client      %s" % args.client)
        print("flood       %s (%.0f s)" % (ended, args.seconds))
        print("resident    %d MiB at the flood's start, %d MiB at its peak" % (start // 1024, peak // 1024))
        print("every 10 s  " + " ".join("%d" % (kib // 1024) for kib in marks) + " MiB")
        print("SIGTERM     %s after %.3f s" % ("no exit" if status is None else "exit status %d" % status, exit_seconds))
        with open(os.path.join(data, "veldaexample.log"), errors="replace") as log:
            problems = [line.rstrip() for line in log if "ERROR" in line or "WARNING" in line]
        print("log         %d warnings and errors%s" % (len(problems), "".join("\n            " + line for line in problems[:10])))
        return 0
    finally:
        for process in (client, server):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
