#!/usr/bin/env python3
"""Start-up time of the node from a state file (-load-state) beside a plain
start: a chain with ACCOUNTS extra accounts is built through test_api and
dumped once, then the median time from process start to the first answer is
taken over RUNS starts of each kind, on the same cores, with their ratio.

    startup_bench.py QUILLFIN_BINARY [--accounts 10000,100000] [--runs 5]
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(url, body):
    req = urllib.request.Request(url, json.dumps(body).encode(),
                                 {"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=120) as answer:
        return json.loads(answer.read())


def start(binary, args):
    """Starts the node; answers (process, url, seconds until it answered)."""
    port = free_port()
    url = f"http://127.0.0.1:{port}/"
    began = time.perf_counter()
    proc = subprocess.Popen([binary, "-port", str(port), "-block-time", "0", *args],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        if proc.poll() is not None:
            raise SystemExit(f"the node exited before answering: {args}")
        try:
            call(url, {"jsonrpc": "2.0", "id": 1, "method": "condenser_api.get_version",
                       "params": []})
            return proc, url, time.perf_counter() - began
        except OSError:
            time.sleep(0.005)


def stop(proc):
    proc.terminate()
    proc.wait(timeout=30)


def state_file(binary, accounts, path):
    proc, url, _ = start(binary, [])
    try:
        key = call(url, {"jsonrpc": "2.0", "id": 1, "method": "condenser_api.get_accounts",
                         "params": [["alice"]]})["result"][0]["active"]["key_auths"][0][0]
        for first in range(0, accounts, 1000):
            batch = [{"jsonrpc": "2.0", "id": i, "method": "test_api.create_account",
                      "params": {"name": f"user{i}", "keys": {"active": key}}}
                     for i in range(first, min(first + 1000, accounts))]
            for answer in call(url, batch):
                if "result" not in answer:
                    raise SystemExit(f"create_account failed: {answer}")
        dumped = call(url, {"jsonrpc": "2.0", "id": 1, "method": "test_api.dump_state",
                            "params": [path]})
        if dumped.get("result") is not True:
            raise SystemExit(f"dump_state failed: {dumped}")
    finally:
        stop(proc)


def median_start(binary, args, runs):
    times = []
    for _ in range(runs):
        proc, _, seconds = start(binary, args)
        stop(proc)
        times.append(seconds)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--accounts", default="10000,100000")
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    plain = median_start(opts.binary, [], opts.runs)
    print(f"{'start':<40} {'ms to first answer':>20} {'file MB':>9}   ratio to a plain start")
    print(f"{'seeded chain (reference)':<40} {plain * 1000:>20.1f} {'':>9}   1")
    with tempfile.TemporaryDirectory() as work:
        for accounts in (int(a) for a in opts.accounts.split(",")):
            path = os.path.join(work, f"state-{accounts}.json")
            state_file(opts.binary, accounts, path)
            loaded = median_start(opts.binary, ["-load-state", path], opts.runs)
            size = os.path.getsize(path) / 1e6
            print(f"{f'-load-state, {accounts} extra accounts':<40} {loaded * 1000:>20.1f} "
                  f"{size:>9.1f}   {loaded / plain:.2f}")


if __name__ == "__main__":
    main()
