#!/usr/bin/env python3
"""The guest's command server: runs one program under 32-bit Wine per
connection and streams its output back.

A request is one line of JSON: {"key", "prefix", "cwd", "argv", "env"}, or
{"key", "ping": true} / {"key", "poweroff": true}. The answer is a series of
frames, each a channel byte (1 standard output, 2 standard error, 0 the exit
status as text) and a 4-byte big-endian length before the data. A request
whose key is wrong gets nothing. Each Wine prefix the host names ("prefix",
the host's own prefix path) gets a prefix of its own in the guest, made on
first use and served by a persistent wineserver; when the caller goes away
before the program ends, the program's process group is killed.
"""
import argparse
import fcntl
import hashlib
import hmac
import json
import os
import selectors
import signal
import socket
import socketserver
import struct
import subprocess
import time

WINE = "/usr/lib/wine/wine"
WINESERVER = "/usr/lib/wine/wineserver"
PREFIXES = "/var/lib/pe32/prefixes"
HOME = "/var/lib/pe32/home"
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The host's variables that describe the host rather than the program's run.
DROPPED = {"PATH", "HOME", "USER", "LOGNAME", "SHELL", "PWD", "OLDPWD", "TMPDIR", "TMP", "TEMP",
           "WINEPREFIX", "WINELOADER", "WINESERVER", "WINEARCH", "DISPLAY", "WAYLAND_DISPLAY",
           "MAIL", "TERM", "SHLVL", "_"}
DROPPED_PREFIXES = ("LD_", "XDG_", "SSH_", "WINE_RUN_", "STANDARD_PE32_")

key = b""
last_request = time.monotonic()


def frame(sock, channel, data):
    sock.sendall(struct.pack(">BI", channel, len(data)) + data)


def guest_prefix(host_prefix):
    """The guest's prefix for the host's prefix path, made once (serialised)."""
    name = hashlib.sha256(host_prefix.encode()).hexdigest()[:16]
    prefix = os.path.join(PREFIXES, name)
    ready = prefix + ".ready"
    if os.path.exists(ready):
        return prefix
    os.makedirs(PREFIXES, exist_ok=True)
    os.makedirs(HOME, exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(ready):
            env = base_env(prefix)
            subprocess.run([WINE, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            # wineboot returns before the registry is written out.
            subprocess.run([WINESERVER, "-w"], env=env, check=False)
            # One server for the prefix for the guest's life: under emulation
            # a server's start and the services it starts take seconds.
            subprocess.run([WINESERVER, "-p"], env=env, check=False)
            open(ready, "w").close()
    return prefix


def base_env(prefix):
    return {"PATH": PATH, "HOME": HOME, "WINEPREFIX": prefix, "WINEARCH": "win32",
            "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LANG": "C.UTF-8"}


def program_env(prefix, host_env):
    env = {name: value for name, value in host_env.items()
           if name not in DROPPED and not name.startswith(DROPPED_PREFIXES)}
    env.update(base_env(prefix))
    env["WINEDEBUG"] = "-all"
    if "WINEDLLOVERRIDES" in host_env:
        env["WINEDLLOVERRIDES"] = host_env["WINEDLLOVERRIDES"]
    if "LANG" in host_env:
        env["LANG"] = host_env["LANG"]
    return env


def copy(sock, pipe, channel, selector):
    """Sends what the pipe holds now; 1 when it reached its end."""
    while True:
        try:
            data = os.read(pipe.fileno(), 65536)
        except BlockingIOError:
            return 0
        if not data:
            if selector is not None:
                selector.unregister(pipe)
            return 1
        frame(sock, channel, data)


def run(sock, request):
    prefix = guest_prefix(request["prefix"])
    process = subprocess.Popen([WINE] + request["argv"], cwd=request["cwd"],
                               env=program_env(prefix, request.get("env", {})),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ, 1)
    selector.register(process.stderr, selectors.EVENT_READ, 2)
    selector.register(sock, selectors.EVENT_READ, None)
    for pipe in (process.stdout, process.stderr):
        os.set_blocking(pipe.fileno(), False)
    open_pipes = 2
    status = None
    try:
        # A process the program started (a Wine service) may keep the pipes
        # open: the program's end, not the pipes' end, ends the answer.
        while open_pipes and status is None:
            status = process.poll()
            for item, _ in selector.select(timeout=0.2):
                if item.data is None:
                    # The caller went away (or sent more than it should).
                    if not sock.recv(4096):
                        raise ConnectionError("caller gone")
                    continue
                open_pipes -= copy(sock, item.fileobj, item.data, selector)
        for pipe, channel in ((process.stdout, 1), (process.stderr, 2)):
            copy(sock, pipe, channel, None)
        status = process.wait()
    except (ConnectionError, OSError):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        return
    if status < 0:
        status = 128 - status
    frame(sock, 0, str(status).encode())


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        reader = self.request.makefile("rb")
        line = reader.readline(1 << 20)
        try:
            request = json.loads(line)
        except ValueError:
            return
        given = str(request.get("key", "")).encode()
        if not hmac.compare_digest(given, key):
            return
        if request.get("ping"):
            frame(self.request, 0, b"0")
        elif request.get("poweroff"):
            open("/run/pe32-poweroff", "w").close()
            frame(self.request, 0, b"0")
        else:
            run(self.request, request)


class Server(socketserver.ForkingMixIn, socketserver.TCPServer):
    allow_reuse_address = True
    block_on_close = False
    max_children = 64

    def process_request(self, request, client_address):
        global last_request
        last_request = time.monotonic()
        super().process_request(request, client_address)

    def service_actions(self):
        # Process 1 inherits every orphan: reap them all.
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break
        super().service_actions()


def power_off():
    # The disk is a snapshot: nothing needs to be written back first.
    with open("/proc/sysrq-trigger", "w") as trigger:
        trigger.write("o")
    time.sleep(60)


def main():
    global key
    parser = argparse.ArgumentParser()
    parser.add_argument("--key-file", required=True)
    parser.add_argument("--idle-minutes", type=float, default=20)
    parser.add_argument("--port", type=int, default=5555)
    options = parser.parse_args()
    with open(options.key_file, "rb") as file:
        key = file.read().strip()
    with Server(("0.0.0.0", options.port), Handler) as server:
        server.timeout = 1
        while True:
            server.handle_request()
            server.service_actions()
            # A power-off request is answered in a child, which leaves a mark.
            if os.path.exists("/run/pe32-poweroff"):
                break
            idle = time.monotonic() - last_request
            if not server.active_children and idle > options.idle_minutes * 60:
                break
    power_off()


if __name__ == "__main__":
    main()
