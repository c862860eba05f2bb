"""Test hosts for the drivers of this folder: each a process of its own on the library of
the home folder given, asked through POST /invoke, and ended by stop_all()."""
import json
import os
import subprocess
import sys
import urllib.request

_running = []


def start(host, work, home, must_succeed=True):
    """Starts one; gives its invoke(cmd, args). With must_succeed the answer's ok value,
    and an error ends the run; else the whole answer."""
    proc = subprocess.Popen([host, "--port", "0", "--bridge-port", "0", "--ui", os.path.join(work, "no-ui")],
                            stdout=subprocess.PIPE, env=dict(os.environ, HOME=home), text=True)
    _running.append(proc)
    _, url, token = proc.stdout.readline().split()

    def invoke(cmd, args):
        request = urllib.request.Request(url + "/invoke", json.dumps({"cmd": cmd, "args": args}).encode(),
                                         {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=300) as reply:
            body = json.load(reply)
        if not must_succeed:
            return body
        if "ok" not in body:
            sys.exit(f"{os.path.basename(sys.argv[0])}: {cmd} failed: {body}")
        return body["ok"]
    return invoke


def stop_all():
    for proc in _running:
        proc.terminate()
        proc.wait()
