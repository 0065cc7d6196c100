#!/usr/bin/env python3
"""End-to-end test of fiscal-bridge under idle and slow clients: 1000
connections that send nothing and 200 that send one header line every 2 s,
held open from other loopback addresses by one thread, while another client
asks /status. It must get its answer, with every one of the 1200 connections
still held by the bridge (its /metrics counts them); the time of each answer
is printed, with how many came within 1 s. Then the limits themselves: a
header sent too slowly and a client with too many connections are cut off.

Usage: bridge_slow_clients_test.py PATH-TO-fiscal-sim PATH-TO-fiscal-host
(fiscal-bridge and fiscal-archive in FISCAL_BRIDGE and FISCAL_ARCHIVE;
BRIDGE_IDLE and BRIDGE_SLOW change the 1000 and the 200)
"""

import errno
import os
import resource
import selectors
import socket
import statistics
import sys
import threading
import time

from bridgelib import BridgeTestCase, metric
from simlib import TIMEOUT, run_tests

IDLE = int(os.environ.get("BRIDGE_IDLE", 1000))
SLOW = int(os.environ.get("BRIDGE_SLOW", 200))
# Connections per loopback address: the bridge's default limit per client.
PER_ADDRESS = 50
LINE_EVERY = 2.0


class Crowd:
    """Idle and slow connections, kept open from one thread: a connection
    the bridge closes is counted and opened again."""

    def __init__(self, port, idle, slow):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.closed_by_bridge = 0
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.slow = []
        # 127.0.1.x for the idle ones, 127.0.2.x for the slow ones.
        self.wanted = [("127.0.1.%d" % (1 + i // PER_ADDRESS), False) for i in range(idle)]
        self.wanted += [("127.0.2.%d" % (1 + i // PER_ADDRESS), True) for i in range(slow)]
        for address, slow_one in self.wanted:
            self._open(address, slow_one)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _open(self, address, slow_one):
        s = socket.socket()
        s.bind((address, 0))
        s.connect(("127.0.0.1", self.port))
        s.setblocking(False)
        if slow_one:
            s.send(b"GET /status HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.port)
            self.slow.append(s)
        self.selector.register(s, selectors.EVENT_READ, (address, slow_one))

    def _run(self):
        line = 0
        next_line = time.monotonic() + LINE_EVERY
        while not self.stop.is_set():
            for key, _ in self.selector.select(timeout=0.2):
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self._reopen(key)
            if time.monotonic() >= next_line:
                line += 1
                for s in list(self.slow):
                    try:
                        s.send(b"X-Slow-%d: 1\r\n" % line)
                    except OSError as e:
                        if e.errno not in (errno.EPIPE, errno.ECONNRESET, errno.EAGAIN):
                            raise
                next_line += LINE_EVERY

    def _reopen(self, key):
        self.selector.unregister(key.fileobj)
        if key.fileobj in self.slow:
            self.slow.remove(key.fileobj)
        key.fileobj.close()
        with self.lock:
            self.closed_by_bridge += 1
        self._open(*key.data)

    def close(self):
        self.stop.set()
        self.thread.join(TIMEOUT)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


class SlowClientTest(BridgeTestCase):
    def setUp(self):
        super().setUp()
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = IDLE + SLOW + 256
        if soft < wanted:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))

    def test_status_answers_while_1200_connections_idle_and_dribble(self):
        self.start_register()
        # Time limits beyond the test's length, however slow the machine:
        # here the crowd must be held, not cut off (the next test cuts).
        bridge = self.bridge(None, "--header-time", "600", "--idle-time", "3600")
        c = self.client(bridge)
        crowd = Crowd(bridge.port, IDLE, SLOW)
        self.addCleanup(crowd.close)
        # The bridge holds them all before the first answer is timed.
        deadline = time.monotonic() + TIMEOUT * 3
        while metric(c.get("/metrics"), "fiscal_bridge_connections_open") < IDLE + SLOW:
            self.assertLess(time.monotonic(), deadline, "the bridge does not hold the crowd")
            time.sleep(0.1)
        times = []
        for _ in range(10):
            start = time.monotonic()
            r = c.get("/status", timeout=TIMEOUT * 6)
            times.append(time.monotonic() - start)
            self.assertEqual(r.status, 200, r)
            held = metric(c.get("/metrics"), "fiscal_bridge_connections_open")
            # The crowd and this client's /metrics connection.
            self.assertGreaterEqual(held, IDLE + SLOW + 1)
            time.sleep(0.4)
        within = sum(t <= 1.0 for t in times)
        print("slow clients: %d idle, %d slow; /status answered %d times, %d within 1 s; "
              "median %.1f ms, max %.1f ms; connections the bridge closed: %d"
              % (IDLE, SLOW, len(times), within, 1000 * statistics.median(times),
                 1000 * max(times), crowd.closed_by_bridge), file=sys.stderr)
        # None was closed: the answers came while all 1200 were held.
        self.assertEqual(crowd.closed_by_bridge, 0)

    def test_a_slow_header_and_a_greedy_client_are_cut_off(self):
        bridge = self.bridge(None, "--header-time", "2", "--max-client-connections", "3")
        slow = socket.create_connection(("127.0.0.1", bridge.port), timeout=TIMEOUT)
        self.addCleanup(slow.close)
        slow.sendall(b"GET /health HTTP/1.1\r\n")
        started = time.monotonic()
        ended = b""
        while True:
            slow.sendall(b"X-Slow: 1\r\n")
            time.sleep(0.5)
            try:
                slow.setblocking(False)
                ended = slow.recv(4096)
                slow.setblocking(True)
                break
            except BlockingIOError:
                slow.setblocking(True)
            except OSError:
                break
            self.assertLess(time.monotonic() - started, TIMEOUT, "the slow header was not cut off")
        self.assertIn(b"408", ended.split(b"\r\n")[0])

        held = []
        for _ in range(3):
            held.append(socket.create_connection(("127.0.0.1", bridge.port), timeout=TIMEOUT))
            self.addCleanup(held[-1].close)
        # The fourth from the same address is answered 503 and closed; the
        # three held ones still serve.
        extra = socket.create_connection(("127.0.0.1", bridge.port), timeout=TIMEOUT)
        self.addCleanup(extra.close)
        answer = extra.recv(4096)
        self.assertIn(b"503", answer.split(b"\r\n")[0])
        self.assertIn(b"TOO_MANY_CONNECTIONS", answer)
        held[0].sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % bridge.port)
        self.assertIn(b"200", held[0].recv(4096).split(b"\r\n")[0])


if __name__ == "__main__":
    sys.exit(run_tests(__doc__))
