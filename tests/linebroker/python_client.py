#!/usr/bin/env python3
"""A linebroker client written from linebroker/lbclient.h alone, against the
broker program, with pyserial on the other end of a socat cable as the device.

Usage: python_client.py LINEBROKER_PROGRAM
"""
import mmap
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import serial

PORT = 86
BAUD = 38400
QUERY, REGISTER, UNREGISTER, SEND, DATA, QUIT = range(1124, 1130)
BLOCK_SIZE = 411680
SEND_FLAG, SEND_AREA, RING, RING_POS = 24, 28, 2076, 411676
RING_SIZE = 409600
GUARD = 10.0  # seconds; only against a hang


def check(condition, what):
    if not condition:
        raise AssertionError(what)


class Client:
    def __init__(self):
        self.tid = threading.get_native_id()
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.listener.bind(b"\0vxtq.%d" % self.tid)
        self.listener.listen(16)
        self.peers = []
        self.broker = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.broker.connect(b"\0linebroker.%d" % PORT)
        fd = os.open("/dev/shm/FLINEBROKER_%d_" % PORT, os.O_RDWR)
        self.block = mmap.mmap(fd, BLOCK_SIZE)
        os.close(fd)

    def post(self, message, lparam):
        self.broker.send(struct.pack("<IQQ", message, self.tid, lparam))

    def receive(self):
        while True:
            ready, _, _ = select.select([self.listener] + self.peers, [], [], GUARD)
            check(ready, "the broker answered")
            for s in ready:
                if s is self.listener:
                    self.peers.append(self.listener.accept()[0])
                    continue
                packet = s.recv(64)
                if not packet:
                    self.peers.remove(s)
                    continue
                check(len(packet) == 20, "a 20-byte message")
                return struct.unpack("<IQQ", packet)

    def call(self, message, lparam):
        self.post(message, lparam)
        while True:
            m = self.receive()
            if m[0] == message:
                return m[1], m[2]

    def u32(self, offset):
        return struct.unpack_from("<I", self.block, offset)[0]

    def ring(self, start, count):
        return bytes(self.block[RING + (start + i) % RING_SIZE] for i in range(count))


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        line, device_end = os.path.join(tmp, "line"), os.path.join(tmp, "device")
        socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + line, "pty,raw,echo=0,link=" + device_end],
                                 stderr=subprocess.DEVNULL)
        broker = None
        try:
            deadline = time.monotonic() + GUARD
            while not (os.path.exists(line) and os.path.exists(device_end)):
                check(time.monotonic() < deadline, "socat made the cable")
                time.sleep(0.01)
            env = dict(os.environ, VX_COM86=line)
            broker = subprocess.Popen([program, "COM86", str(BAUD)], stdout=subprocess.PIPE, env=env)
            out = b""
            while b"... ...\r\n" not in out:
                chunk = broker.stdout.read1(4096)
                check(chunk, "the broker started")
                out += chunk
            check(out == b"hCom->Open success\nOpen ComPort=COM86,BaudRate=38400 ... ...\r\n", out)

            device = serial.Serial(device_end, BAUD, timeout=GUARD)
            client = Client()
            check(client.call(REGISTER, 3) == (PORT, BAUD), "registered")
            check(client.call(QUERY, 3) == (PORT | 0x10000, BAUD), "the key is held")

            # Device to client: every byte value, announced range by range.
            sent = bytes(range(256)) * 4
            device.write(sent)
            got = b""
            while len(got) < len(sent):
                message, start, count = client.receive()
                check(message == DATA, "a data announcement")
                got += client.ring(start, count)
            check(got == sent, "the ring holds what the device sent")
            check(client.u32(RING_POS) == len(sent), "the published position")

            # Client to device, through the send area.
            payload = bytes(reversed(range(256)))
            check(client.u32(SEND_FLAG) == 0, "the send area is free")
            struct.pack_into("<I", client.block, SEND_FLAG, client.tid)  # the only sender here
            client.block[SEND_AREA:SEND_AREA + len(payload)] = payload
            check(client.call(SEND, len(payload)) == (len(payload), len(payload)), "sent")
            check(device.read(len(payload)) == payload, "the device got it")
            check(client.u32(SEND_FLAG) == 0, "the flag was given back")

            check(client.call(UNREGISTER, 0) == (PORT, BAUD), "unregistered")
            rest, _ = broker.communicate(timeout=GUARD)
            out += rest
            check(broker.returncode == 0, "exit code 0")
            check(out.endswith(b"NO CLIENT!\nExit!"), out)
            print("python client: ok")
        finally:
            if broker and broker.poll() is None:
                broker.kill()
                broker.wait()
            socat.terminate()
            socat.wait()


if __name__ == "__main__":
    main()
