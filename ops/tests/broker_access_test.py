"""The shipped configuration of the broker: who may come in, and what each role may do.

usage: broker_access_test.py NATS_SERVER OPS_FOLDER
"""

import os
import sys
import tempfile

from broker_process import PASSWORDS, Broker, PlainClient
from cluster_kit import free_ports
from server_process import Table

# role: what it may publish, and may not; what it may subscribe, and may not
RIGHTS = {
    "publisher": (["zel.prices.M.A", "zel.control.M", "zel.last.M.A", "zel.last.M.=.0", "$JS.API.STREAM.CREATE.zel_last"],
                  ["zel.requests.M", "$JS.API.STREAM.CREATE.other", "$JS.API.STREAM.DELETE.zel_last",
                   "$JS.API.STREAM.PURGE.zel_last", "$JS.API.DIRECT.GET.zel_last.zel.last.M.A", "other"],
                  ["zel.requests.M", "zel.reply.S.>"], ["zel.prices.>", "zel.control.*", "zel.last.>", ">", "other"]),
    "server": (["zel.requests.M", "$JS.API.DIRECT.GET.zel_last.zel.last.M.A"],
               ["zel.prices.M.A", "zel.control.M", "zel.last.M.A", "$JS.API.STREAM.CREATE.zel_last",
                "$JS.API.STREAM.PURGE.zel_last", "other"],
               ["zel.prices.>", "zel.shard.3.>", "zel.control.*", "zel.reply.S.>"],
               ["zel.requests.M", "zel.last.>", ">", "other"]),
}


# The same of the cluster's configuration. There, what is published to zel.prices is mapped before rights are asked about.
CLUSTER_RIGHTS = {
    "publisher": (["zel.prices.M.A", "zel.control.M", "zel.last.M.A", "$JS.API.STREAM.CREATE.zel_last"],
                  ["zel.requests.M", "$KV.zel_leases_1.shard.0", "$JS.API.STREAM.DELETE.zel_last", "other"],
                  ["zel.requests.M", "zel.reply.S.>"], ["zel.shard.>", "zel.servers.*", "$KV.>", "zel.last.>", ">"]),
    "server": (["zel.requests.M", "zel.servers.S", "$KV.zel_leases_2.shard.0",
                "$JS.API.DIRECT.GET.KV_zel_leases_3.$KV.zel_leases_3.shard.0", "$JS.API.STREAM.CREATE.KV_zel_leases_1",
                "$JS.API.DIRECT.GET.zel_last.zel.last.M.A"],
               ["zel.prices.M.A", "zel.shard.0.M.A", "zel.control.M", "zel.last.M.A", "$JS.API.STREAM.CREATE.zel_last",
                "$KV.other.x", "$JS.API.STREAM.DELETE.KV_zel_leases_1",
                "$JS.API.STREAM.CREATE.other", "$JS.API.STREAM.PURGE.KV_zel_leases_1"],
               ["zel.shard.3.>", "zel.control.*", "zel.servers.*", "zel.reply.S.>"], ["zel.requests.M", "$KV.>", ">"]),
}


def is_refused(port, **identity):
    client = PlainClient(port, **identity)
    answers = client.answers()
    client.close()
    return "PONG" not in answers and any("Authorization Violation" in answer for answer in answers)


def main():
    program, folder = sys.argv[1:3]
    table = Table()
    check(table, program, os.path.join(folder, "broker", "nats-server.conf"), RIGHTS, address=None)
    with tempfile.TemporaryDirectory() as store:
        port = free_ports(1)[0]
        route = f"nats-route://brokers:brokers-secret@127.0.0.1:{port}"
        os.environ.update({"PRICE_BROKERS_PASSWORD": "brokers-secret", "PRICE_BROKER_NAME": "one",
                           "PRICE_BROKER_TAG": "zel-leases-1", "PRICE_BROKER_STORE": store,
                           "PRICE_BROKER_LISTEN": "127.0.0.1:-1", "PRICE_BROKER_CLUSTER": f"127.0.0.1:{port}",
                           "PRICE_ROUTE_1": route, "PRICE_ROUTE_2": route, "PRICE_ROUTE_3": route})
        check(table, program, os.path.join(folder, "broker", "cluster.conf"), CLUSTER_RIGHTS, address="127.0.0.1")
    return table.result()


def check(table, program, config, rights, address):
    print(os.path.basename(config))
    with Broker(program, config, address) as broker:
        table.check("it listens on loopback and nowhere else", broker.listens == [broker.url], broker.listens)
        table.check("a client that does not say who it is is refused", is_refused(broker.port))
        table.check("and one with an empty name", is_refused(broker.port, user="", **{"pass": ""}))
        table.check("and one with a token", is_refused(broker.port, auth_token=PASSWORDS["server"]))
        for role, word in PASSWORDS.items():
            table.check(f"{role} with a wrong password is refused", is_refused(broker.port, user=role, **{"pass": "x"}))
            table.check(f"{role} without one", is_refused(broker.port, user=role))
            table.check(f"{role} with the right one is let in",
                        not is_refused(broker.port, user=role, **{"pass": word}))
        for role, (publishes, not_publishes, subscribes, not_subscribes) in rights.items():
            client = PlainClient(broker.port, user=role, **{"pass": PASSWORDS[role]})
            client.answers()  # what comes in one piece with CONNECT is not mapped by this version
            for subject, allowed in [(s, True) for s in publishes] + [(s, False) for s in not_publishes]:
                client.say(f"PUB {subject} 1\r\nx")
                answers = client.answers()
                table.check(f"{role} {'may' if allowed else 'may not'} publish {subject}",
                            (answers == ["PONG"]) == allowed, answers)
            for subject, allowed in [(s, True) for s in subscribes] + [(s, False) for s in not_subscribes]:
                client.say(f"SUB {subject} {len(subject)}{int(allowed)}")
                answers = client.answers()
                table.check(f"{role} {'may' if allowed else 'may not'} subscribe {subject}",
                            (answers == ["PONG"]) == allowed, answers)
            client.close()


if __name__ == "__main__":
    sys.exit(main())
