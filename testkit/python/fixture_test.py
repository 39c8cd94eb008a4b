"""Checks quillfin_fixture against the built binary with unittest (the
fixtures themselves need pytest, which may not be installed; the node they
hand out is what is checked here)."""

import unittest

import quillfin_fixture


def transfer(amount):
    return [{"ref_block_num": 1, "ref_block_prefix": 2, "expiration": "2030-01-01T00:00:00",
             "operations": [["transfer", {"from": "alice", "to": "bob", "amount": amount,
                                          "memo": ""}]],
             "extensions": []}]


class FixtureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.node = quillfin_fixture.start_node(keys_seed="python example")
        cls.clean = cls.node.snapshot()

    @classmethod
    def tearDownClass(cls):
        cls.node.close()

    def setUp(self):
        self.assertTrue(self.node.revert(self.clean))

    def balance(self, name):
        return self.node.call("condenser_api.get_accounts", [[name]])[0]["balance"]

    def test_a_transfer_lands_in_a_block_of_its_own(self):
        receipt = self.node.call("condenser_api.broadcast_transaction", transfer("3.000 HIVE"))
        self.assertEqual(self.balance("bob"), "253.000 HIVE")
        head = self.node.call("condenser_api.get_dynamic_global_properties")["head_block_number"]
        self.assertEqual(head, receipt["block_num"])

    def test_each_test_starts_clean(self):
        self.assertEqual(self.balance("bob"), "250.000 HIVE")
        self.node.call("condenser_api.broadcast_transaction", transfer("1.000 HIVE"))
        self.assertEqual(self.balance("bob"), "251.000 HIVE")

    def test_keys_come_from_the_seed(self):
        with quillfin_fixture.start_node(keys_seed="python example") as again:
            self.assertEqual(again.accounts, self.node.accounts)
        self.assertTrue(self.node.accounts["alice"]["active"].startswith("5"))
        self.assertEqual(self.node.accounts["alice"]["owner"], self.node.accounts["alice"]["active"])

    def test_cheats(self):
        self.assertEqual(self.node.set_balance("bob", hbd="7.000 HBD")["hbd"], "7.000 HBD")
        created = self.node.create_account("carol")
        # alice, bob, the seeded witness initminer and carol.
        self.assertEqual(self.node.call("condenser_api.get_account_count"), 4)
        self.assertTrue(created["private_keys"]["active"].startswith("5"))

    def test_state_files(self):
        import os
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "chain.json")
            self.node.set_balance("bob", hive="77.000 HIVE")
            self.assertTrue(self.node.dump_state(path))
            with quillfin_fixture.start_node(load_state=path) as loaded:
                self.assertEqual(loaded.call("condenser_api.get_accounts", [["bob"]])[0]["balance"],
                                 "77.000 HIVE")

    def test_genesis(self):
        genesis = {"head_block_number": 7, "accounts": [{"name": "shop", "balance": "9.000 HIVE"}]}
        with quillfin_fixture.start_node(genesis=genesis) as node:
            self.assertEqual(list(node.accounts), ["shop"])
            self.assertEqual(node.call("condenser_api.get_accounts", [["shop"]])[0]["balance"],
                             "9.000 HIVE")

    def test_mine_and_errors(self):
        head = self.node.call("condenser_api.get_dynamic_global_properties")["head_block_number"]
        self.assertEqual(self.node.mine(3), head + 3)
        jumped = self.node.increase_time(86400)
        self.assertEqual(jumped["head_block_number"], head + 4)
        with self.assertRaises(quillfin_fixture.RpcError) as refused:
            self.node.revert("no-such-id")
        self.assertEqual(refused.exception.code, -32000)


if __name__ == "__main__":
    unittest.main()
