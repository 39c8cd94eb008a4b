"""Starts a Quillfin node (a local mock Hive chain) for a Python test suite.

Standard library only. With pytest, use this file as a plugin (copy it next
to your tests and add ``pytest_plugins = ["quillfin_fixture"]`` to your
conftest.py); it gives two fixtures:

    quillfin_node   one node for the whole session (override the
                    ``quillfin_options`` fixture to pass start options)
    quillfin        the same node, reverted before each test to the chain as
                    it was when the session's node started

Without pytest, ``start_node(**options)`` gives a node to use directly (it is
also a context manager).

The binary is ``binary=...``, else the QUILLFIN_BINARY environment variable,
else ``quillfin`` on the PATH.
"""

import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.request


class RpcError(Exception):
    """A JSON-RPC error answered by the node."""

    def __init__(self, method, error):
        super().__init__(f"{method}: {error.get('code')} {error.get('message')}")
        self.code = error.get("code")
        self.message = error.get("message")
        self.data = error.get("data")


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class QuillfinNode:
    """A running node: ``url``, ``accounts`` ({"alice": {"active", "posting",
    "owner", "memo"}, ...}, private keys as WIF texts) and the test methods."""

    def __init__(self, strict=False, keys_seed=None, block_time=0, instant_blocks=True,
                 db=None, load_state=None, genesis=None, args=(), binary=None,
                 start_timeout=20.0):
        self._binary = binary or os.environ.get("QUILLFIN_BINARY", "quillfin")
        self._options = dict(strict=strict, keys_seed=keys_seed, block_time=block_time,
                             instant_blocks=instant_blocks, db=db, load_state=load_state,
                             genesis=genesis, args=list(args))
        self._start_timeout = start_timeout
        self._dir = tempfile.TemporaryDirectory(prefix="quillfin-node-")
        self._process = None
        self.url = None
        self.accounts = {}

    def _command(self, port):
        o = self._options
        command = [self._binary, f"-port={port}", "-block-time", str(o["block_time"])]
        if o["strict"]:
            command.append("-strict")
        if o["keys_seed"] is not None:
            command += ["-keys-seed", str(o["keys_seed"])]
        if o["instant_blocks"]:
            command.append("-instant-blocks")
        if o["db"]:
            command += ["-db", str(o["db"])]
        if o["genesis"] is not None:
            genesis = o["genesis"]
            if not isinstance(genesis, (str, os.PathLike)):
                # A genesis given as a dict is written to a file of its own.
                path = os.path.join(self._dir.name, "genesis.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(genesis, f)
                genesis = path
            command += ["-genesis", str(genesis)]
        if o["load_state"]:
            command += ["-load-state", str(o["load_state"])]
        return command + o["args"]

    def stdout(self):
        with open(os.path.join(self._dir.name, "stdout.txt"), encoding="utf-8") as f:
            return f.read()

    def stderr(self):
        with open(os.path.join(self._dir.name, "stderr.txt"), encoding="utf-8") as f:
            return f.read()

    def start(self):
        for attempt in range(4):
            if self._start_once():
                break
            if attempt == 3:
                raise RuntimeError("quillfin could not get a free port:\n" + self.stderr())
        info = self.call("quillfin_api.get_node_info")
        for a in info["seeded_accounts"]:
            active = a.get("active_private_key")
            self.accounts[a["name"]] = {
                "active": active,
                "posting": a.get("posting_private_key"),
                "owner": active,
                "memo": active,
            }
        return self

    def _start_once(self):
        """Starts the process; False when another process took the port first."""
        port = _free_port()
        self.url = f"http://127.0.0.1:{port}"
        with open(os.path.join(self._dir.name, "stdout.txt"), "w") as out, \
                open(os.path.join(self._dir.name, "stderr.txt"), "w") as err:
            self._process = subprocess.Popen(self._command(port), stdout=out, stderr=err,
                                             stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + self._start_timeout
        while True:
            if self._process.poll() is not None:
                if "HTTP server error" in self.stderr():
                    return False
                raise RuntimeError(f"quillfin exited ({self._process.returncode}) before serving:\n"
                                   + self.stderr())
            if "Server: Listening on" in self.stderr():
                try:
                    with urllib.request.urlopen(self.url, timeout=2) as reply:
                        if reply.status == 200:
                            return True
                except OSError:
                    pass
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("quillfin did not serve in time:\n" + self.stderr())
            time.sleep(0.05)

    def call(self, method, params=None):
        """The result of ``method``; raises RpcError for an error answer."""
        body = json.dumps({"jsonrpc": "2.0", "method": method,
                           "params": [] if params is None else params, "id": 1}).encode()
        request = urllib.request.Request(self.url, data=body,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            answer = json.loads(reply.read())
        if "error" in answer:
            raise RpcError(method, answer["error"])
        return answer.get("result")

    def snapshot(self):
        """A snapshot id of the whole chain as it is now."""
        return self.call("test_api.snapshot")

    def revert(self, snapshot_id):
        """Brings the whole chain back to the snapshot (which stays usable)."""
        return self.call("test_api.revert", [snapshot_id])

    def reset(self):
        """Brings the whole chain back to how it was when the node started."""
        return self.call("test_api.reset")

    def mine(self, count=1):
        """Makes ``count`` blocks now; answers the new head block number."""
        return self.call("test_api.mine", [count])

    def increase_time(self, seconds):
        """Makes the next block ``seconds`` after the head's, now, doing what
        falls due; answers {"head_block_number", "time"}."""
        return self.call("test_api.increase_time", [seconds])

    def set_next_block_time(self, time):
        """The next block made has this time ("2030-01-01T00:00:00")."""
        return self.call("test_api.set_next_block_time", [time])

    def set_balance(self, account, **balances):
        """Sets any of hive, hbd, vests, savings_hive, savings_hbd ("1.000 HIVE"
        texts) of a stored account; answers its five balances."""
        return self.call("test_api.set_balance", dict(balances, account=account))

    def create_account(self, name, keys=None):
        """Creates an account without fee or signature; answers {"name",
        "public_keys", "private_keys"?} (private keys when none were given)."""
        return self.call("test_api.create_account",
                         {"name": name} if keys is None else {"name": name, "keys": keys})

    def dump_state(self, path):
        """Writes the whole chain to a state file (an absolute path)."""
        return self.call("test_api.dump_state", [str(path)])

    def load_state(self, path):
        """Replaces the running chain by the one a state file holds."""
        return self.call("test_api.load_state", [str(path)])

    def impersonate(self, account):
        return self.call("test_api.impersonate", [account])

    def stop_impersonating(self, account):
        return self.call("test_api.stop_impersonating", [account])

    def stop(self):
        """Stops the node (SIGTERM) and waits for it."""
        if self._process is not None and self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()

    def close(self):
        self.stop()
        self._dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def start_node(**options):
    """Starts a node; see QuillfinNode for the options."""
    node = QuillfinNode(**options)
    try:
        return node.start()
    except BaseException:
        node.close()
        raise


try:
    import pytest
except ImportError:  # the fixtures below need pytest; start_node does not
    pytest = None

if pytest is not None:

    @pytest.fixture(scope="session")
    def quillfin_options():
        """Start options of the session's node; override it in a conftest.py."""
        return {}

    @pytest.fixture(scope="session")
    def quillfin_node(quillfin_options):
        node = start_node(**quillfin_options)
        node.clean_snapshot = node.snapshot()
        yield node
        node.close()

    @pytest.fixture
    def quillfin(quillfin_node):
        quillfin_node.revert(quillfin_node.clean_snapshot)
        return quillfin_node
