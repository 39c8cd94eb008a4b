#!/usr/bin/env python3
"""Resident memory before and after a burst of large requests.

   scripts/bench_memory.py QUILLFIN_BINARY

Starts the server on a free port, warms it with small calls, reads its RSS,
sends 3 rounds of 15 concurrent requests with 8 MiB bodies, and reads the RSS
right after and 5 s later. The target: back within 20% of the level before.
"""
import os
import socket
import subprocess
import sys
import threading
import time


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    binary = sys.argv[1]
    port = free_port()
    server = subprocess.Popen([binary, "-port", str(port)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)

    def rss_mb():
        with open("/proc/%d/status" % server.pid) as f:
            for line in f:
                if line.startswith("VmRSS"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def call(body):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                  % len(body) + body)
        while s.recv(1 << 16):
            pass
        s.close()

    try:
        deadline = time.time() + 20
        while True:
            try:
                call(b'{"jsonrpc":"2.0","method":"condenser_api.get_version","id":1}')
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        small = b'{"jsonrpc":"2.0","method":"condenser_api.get_version","id":1}'
        for _ in range(20):
            call(small)
        before = rss_mb()
        big = (b'{"jsonrpc":"2.0","method":"condenser_api.get_accounts","params":[["'
               + b"a" * (8 * 1024 * 1024 - 200) + b'"]],"id":1}')
        for _ in range(3):
            threads = [threading.Thread(target=call, args=(big,)) for _ in range(15)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        right_after = rss_mb()
        time.sleep(5)
        later = rss_mb()
        print("RSS before %.1f MB; after 45 requests of 8 MiB (15 at a time): %.1f MB at once, "
              "%.1f MB 5 s later = %.0f%% of before (target: within 20%%)"
              % (before, right_after, later, 100 * later / before))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
