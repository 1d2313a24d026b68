#!/usr/bin/env python3
"""linebroker.exe under Wine with COM1 on a pseudo-terminal that this script
opens and plays the terminal on, and one client process (wine_client.exe over
brokerlink.dll): one frame each way. Then the same client without a broker,
on the port that brokerlink.dll opens itself, and Ctrl-C ending a broker.

Wine maps COM1 to whatever the prefix's dosdevices/com1 link names, and its
mount manager rewrites that link from HKLM\\Software\\Wine\\Ports whenever the
Wine session starts; so the port is set there as well as in the link, the link
is checked before the broker opens it, and both are put back at the end.

Usage: wine_line_test.py WINE_RUN PREFIX LINEBROKER_EXE CLIENT_EXE
"""
import os
import pty
import select
import signal
import subprocess
import sys
import time
import tty

GUARD = 60.0  # seconds; only against a hang
MACHINE = 7
PORTS_KEY = r"HKLM\Software\Wine\Ports"


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def cobs_encode(body):
    out, block = bytearray(), bytearray()
    for b in body:
        if b == 0:
            out += bytes([len(block) + 1]) + block
            block = bytearray()
            continue
        block.append(b)
        if len(block) == 254:
            out += b"\xff" + block
            block = bytearray()
    out += bytes([len(block) + 1]) + block
    return b"\0" + bytes(out) + b"\0"


def cobs_decode(data):
    out, i = bytearray(), 0
    while i < len(data):
        code = data[i]
        out += data[i + 1:i + code]
        i += code
        if code != 0xFF and i < len(data):
            out.append(0)
    return bytes(out)


def frame(direction, machine, payload):
    body = bytes([direction]) + machine.to_bytes(2, "little") + payload
    return cobs_encode(body + crc16(body).to_bytes(2, "little"))


def unframe(data):
    body = cobs_decode(data)
    if len(body) < 5 or crc16(body[:-2]) != int.from_bytes(body[-2:], "little"):
        return None
    return body[0], int.from_bytes(body[1:3], "little"), body[3:-2]


class Run:
    def __init__(self, wine_run, prefix):
        self.wine_run, self.prefix = wine_run, prefix
        self.link = os.path.join(prefix, "dosdevices", "com1")
        self.started = []

    def wine(self, *args, env=None):
        p = subprocess.Popen([self.wine_run, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             env=env, start_new_session=True)
        self.started.append(p)
        return p

    def wine_call(self, *args):
        p = self.wine(*args)
        out, _ = p.communicate(timeout=GUARD)
        return p.returncode, out.decode(errors="replace")

    def point_com1_at(self, path):
        code, out = self.wine_call("reg", "add", PORTS_KEY, "/v", "COM1", "/d", path, "/f")
        if code != 0:
            raise AssertionError("setting COM1 in the registry: " + out)
        temp = self.link + ".new"
        if os.path.lexists(temp):
            os.unlink(temp)
        os.symlink(path, temp)
        os.replace(temp, self.link)

    def restore(self, path):
        for p in self.started:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        self.started = []
        try:
            self.wine_call("reg", "delete", PORTS_KEY, "/v", "COM1", "/f")
        except Exception:
            pass
        if os.path.islink(self.link) and os.readlink(self.link) == path:
            os.unlink(self.link)


def read_until(stream_fd, needle, deadline, sink):
    while needle not in sink[0]:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([stream_fd], [], [], left)
        if ready:
            chunk = os.read(stream_fd, 4096)
            if not chunk:
                return needle in sink[0]
            sink[0] += chunk
    return True


def start_broker(run, broker_exe, env, path):
    if os.readlink(run.link) != path:
        raise AssertionError("dosdevices/com1 does not name our pseudo-terminal")
    broker = run.wine(broker_exe, "COM1", "115200", env=env)
    out = [b""]
    if not read_until(broker.stdout.fileno(), b"Open ComPort=", time.monotonic() + GUARD, out):
        raise AssertionError("the broker did not open COM1: " + out[0].decode(errors="replace"))
    if os.readlink(run.link) != path:
        raise AssertionError("dosdevices/com1 changed while the broker opened it")
    return broker


def exchange(run, master, client_exe, env, how):
    request = bytes(range(1, 9)) + b"\x00\x10hello"
    answer = bytes(range(9, 1, -1)) + b"world\x00!"
    client = run.wine(client_exe, str(MACHINE), request.hex(), env=env)

    # The device's side: one frame from the host, one frame back.
    line, deadline, got = b"", time.monotonic() + GUARD, None
    while got is None:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("no frame reached the device (%s); line: %s" % (how, line.hex()))
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            line += os.read(master, 4096)
        for piece in line.split(b"\0")[:-1]:
            if piece:
                got = unframe(piece)
                if got is not None:
                    break
    if got != (0x48, MACHINE, request):
        raise AssertionError("the device got %r (%s)" % (got, how))
    os.write(master, frame(0x44, MACHINE, answer))

    client_out, _ = client.communicate(timeout=GUARD)
    client_out = client_out.decode(errors="replace")
    print(client_out.strip())
    if client.returncode != 0 or ("got " + answer.hex()) not in client_out:
        raise AssertionError("the client did not get the device's frame (%s, exit %d)" % (how, client.returncode))
    print("one frame each way " + how)


def main():
    wine_run, prefix, broker_exe, client_exe = sys.argv[1:5]
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    path = os.ttyname(slave)
    run = Run(wine_run, prefix)
    # The prefix exists before its port is touched (a first start builds it).
    run.wine_call("cmd", "/c", "exit")
    try:
        run.point_com1_at(path)
        env = dict(os.environ, VX_COM1="COM1", VX_WINE_TIMEOUT=str(int(GUARD)))
        broker = start_broker(run, broker_exe, env, path)
        exchange(run, master, client_exe, env, "through linebroker.exe")
        # The last client's unregistering ends the broker.
        broker_rest, _ = broker.communicate(timeout=GUARD)
        print(broker_rest.decode(errors="replace").strip())
        if broker.returncode != 0:
            raise AssertionError("the broker ended with %d" % broker.returncode)
        # Without a broker the client opens COM1 itself; its closing must end
        # the read its line keeps pending.
        if os.readlink(run.link) != path:
            raise AssertionError("dosdevices/com1 changed after the broker")
        exchange(run, master, client_exe, env, "on the port opened by brokerlink.dll")

        # Ctrl-C (Wine turns SIGINT into the console's control event) ends the
        # broker as QUIT does.
        broker = start_broker(run, broker_exe, env, path)
        loader = int(open("/proc/%d/task/%d/children" % (broker.pid, broker.pid)).read().split()[0])
        os.kill(loader, signal.SIGINT)
        rest, _ = broker.communicate(timeout=GUARD)
        if broker.returncode != 0 or b"Exit!" not in rest:
            raise AssertionError("Ctrl-C did not end the broker cleanly (exit %d)" % broker.returncode)
        print("Ctrl-C ends the broker")
        return 0
    finally:
        run.restore(path)
        os.close(master)
        os.close(slave)


if __name__ == "__main__":
    sys.exit(main())
