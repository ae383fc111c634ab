#!/usr/bin/env python3
"""The host's side of the guest's command server (see server.py).

  client.py --ping RUN_DIR
  client.py --poweroff RUN_DIR
  client.py --run RUN_DIR --prefix HOST_PREFIX PROGRAM [ARGUMENTS...]

RUN_DIR holds the forwarded port and the key (pe32-guest.sh). --run starts
PROGRAM under the guest's 32-bit Wine in the current folder with this
environment, copies its standard output and error here as they come, and
exits with its exit status (125 when the guest could not run it).
"""
import json
import os
import socket
import struct
import sys


def connect(run_dir):
    with open(os.path.join(run_dir, "port")) as file:
        port = int(file.read())
    with open(os.path.join(run_dir, "key")) as file:
        key = file.read().strip()
    sock = socket.create_connection(("127.0.0.1", port))
    return sock, key


def read_exactly(reader, count):
    data = reader.read(count)
    if len(data) != count:
        raise ConnectionError("the guest closed the connection")
    return data


def exchange(run_dir, request):
    sock, key = connect(run_dir)
    request["key"] = key
    sock.sendall(json.dumps(request).encode() + b"\n")
    reader = sock.makefile("rb")
    outputs = {1: sys.stdout.buffer, 2: sys.stderr.buffer}
    while True:
        channel, length = struct.unpack(">BI", read_exactly(reader, 5))
        data = read_exactly(reader, length)
        if channel == 0:
            return int(data)
        outputs[channel].write(data)
        outputs[channel].flush()


def main(argv):
    if len(argv) >= 2 and argv[0] in ("--ping", "--poweroff"):
        return exchange(argv[1], {argv[0][2:]: True})
    if len(argv) >= 5 and argv[0] == "--run" and argv[2] == "--prefix":
        request = {"prefix": argv[3], "cwd": os.getcwd(), "argv": argv[4:], "env": dict(os.environ)}
        try:
            return exchange(argv[1], request)
        except (OSError, ConnectionError, ValueError) as error:
            print(f"pe32-run: the guest did not run {argv[4]}: {error}", file=sys.stderr)
            return 125
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
