"""Brokers, a publisher and price servers of a cluster on one machine, as child processes; and who watches them."""

import ctypes
import json
import os
import random
import re
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.request
from decimal import Decimal

from broker_process import PASSWORDS, PlainClient, quote

MARKET = "FLOW"
BROKERS = 3
PRICE_UNITS_PER_ONE, QUANTITY_UNITS_PER_ONE = 10_000_000_000, 100_000_000


def free_ports(count):
    """Below those that connections get: what is free now stays so until a program listens there."""
    ports = []
    while len(ports) < count:
        port = random.randrange(12_000, 32_000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
        if port not in ports:
            ports.append(port)
    return ports


def die_with_parent():
    """In a child, before it becomes the program: nothing is left behind, however the test ends."""
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)


class Process:
    """A program that can be killed and started again."""

    def __init__(self, command, environment=None, log=None):
        self.command, self.environment, self.log = command, environment, log
        self.process = None
        self.start()

    def start(self):
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(self.command, env=self.environment, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=log, preexec_fn=die_with_parent)

    def kill(self):
        """Returns when it has gone: the moment."""
        now = time.monotonic()
        self.process.kill()
        self.process.wait()
        return now

    def stop(self):
        now = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(60)
        return now


def get(port, path):
    """The parsed answer, or None."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=2) as answer:
            return json.load(answer)
    except (OSError, ValueError):
        return None


class Cluster:
    """Three brokers with the shipped configuration, a publisher, and as many servers as are started."""

    def __init__(self, programs, ops, shards=4, instruments=300, rate=500, lease_ms=800):
        self.lease_ms = lease_ms
        self.programs, self.shards, self.instruments, self.rate = programs, shards, instruments, rate
        self.folder = tempfile.TemporaryDirectory()
        self.servers, self.ports, self.brokers = {}, {}, []
        self.publisher = None
        with open(os.path.join(ops, "broker", "cluster.conf"), encoding="ascii") as file:
            config = file.read()
        assert "partition(4,1,2)" in config
        self.config = self.write("cluster.conf", config.replace("partition(4,1,2)", f"partition({shards},1,2)"))
        self.password = self.write("server.password", PASSWORDS["server"] + "\n")
        self.broker_ports = free_ports(2 * BROKERS)
        for number in range(BROKERS):
            self.brokers.append(self.make_broker(number))

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="ascii") as file:
            file.write(text)
        return path

    def log(self, name):
        return os.path.join(self.folder.name, name + ".log")

    def make_broker(self, number):
        environment = dict(os.environ, **{f"PRICE_{role.upper()}_PASSWORD": quote(word) for role, word in PASSWORDS.items()})
        environment.update({
            "PRICE_BROKERS_PASSWORD": "brokers-secret", "PRICE_BROKER_NAME": f"broker-{number + 1}",
            "PRICE_BROKER_TAG": f"zel-leases-{number + 1}",
            "PRICE_BROKER_LISTEN": f"127.0.0.1:{self.broker_ports[number]}",
            "PRICE_BROKER_CLUSTER": f"127.0.0.1:{self.broker_ports[BROKERS + number]}",
            "PRICE_BROKER_STORE": os.path.join(self.folder.name, f"store{number + 1}")})
        for route in range(BROKERS):
            environment[f"PRICE_ROUTE_{route + 1}"] = \
                f"nats-route://brokers:brokers-secret@127.0.0.1:{self.broker_ports[BROKERS + route]}"
        return Process([self.programs["nats"], "-c", self.config], environment, self.log(f"broker{number + 1}"))

    def urls(self, first=0, user=""):
        """Of all brokers, beginning with one of them: where a client goes is then known."""
        order = [(first + i) % BROKERS for i in range(BROKERS)]
        return ",".join(f"nats://{user}127.0.0.1:{self.broker_ports[i]}" for i in order)

    def start_publisher(self):
        self.publisher = Process(
            [self.programs["flow"], "--broker", self.urls(0, f"publisher:{PASSWORDS['publisher']}@"), "--instruments",
             str(self.instruments), "--rate", str(self.rate)], log=self.log("publisher"))

    def start_server(self, name):
        if name in self.servers:
            self.servers[name].start()
            return
        self.ports[name] = free_ports(1)[0]
        config = self.write(name + ".xml", (
            f'<PriceServer><Logging level="0"/><Markets><Market id="1" name="{MARKET}" maxDepth="1000"/></Markets>'
            f'<Providers><Zel url="{self.urls(len(self.servers))}" user="server" passwordFile="{self.password}" '
            f'shards="{self.shards}" server="{name}" brokers="{BROKERS}" lease_ms="{self.lease_ms}"/></Providers>'
            f'<Gateway port="{self.ports[name]}"><Limits subscriptions="10000" requestsPerSecond="10000"/></Gateway>'
            f'</PriceServer>\n'))
        self.servers[name] = Process([self.programs["server"], "--config", config], log=self.log(name))

    def shards_of(self, name):
        """That it says it serves."""
        status = get(self.ports[name], "/api/v1/status")
        return status["shards"]["servers"][0]["shards"] if status and status["shards"] else []

    def owners(self):
        return {shard: name for name in self.servers for shard in self.shards_of(name)}

    def bucket_answers(self, number):
        """The lease bucket of that broker takes questions."""
        try:
            client = PlainClient(self.broker_ports[number], user="server", **{"pass": PASSWORDS["server"]})
        except (OSError, ValueError):
            return False
        bucket = f"zel_leases_{number + 1}"
        client.say("SUB zel.reply.test.> 1")
        client.say(f"PUB $JS.API.DIRECT.GET.KV_{bucket}.$KV.{bucket}.shard.0 zel.reply.test.1 0\r\n")
        end = time.monotonic() + 0.3
        found = False
        while not found and time.monotonic() < end:
            found = any(line.startswith(("HMSG", "MSG")) and "503" not in line for line in client.answers())
            time.sleep(0.02)
        client.close()
        return found

    def broker_of(self, name):
        """The number of the broker that a server, or "publisher", has last said it is connected with."""
        with open(self.log(name), encoding="utf-8", errors="replace") as file:
            ports = re.findall(r"connected with the message broker at \S*?:(\d+)", file.read())
        return self.broker_ports.index(int(ports[-1])) if ports else None

    def metrics(self, name):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.ports[name]}/metrics", timeout=5) as answer:
            page = answer.read().decode()
        return {key: float(value) for key, value in re.findall(r"^(price_server_(?:lease|shard)\w*) (\S+)$", page, re.M)}

    def close(self):
        for process in [*self.servers.values(), self.publisher, *self.brokers]:
            if process and process.process.poll() is None:
                process.kill()
        self.folder.cleanup()


# --- What the publisher publishes ------------------------------------------------------------------------------------

HEADER = struct.Struct("<BBHIQQ")
BOOK = struct.Struct("<QQQII")
LEVEL = struct.Struct("<qqI")
IMAGE, UPDATE = 2, 3


REQUEST = struct.Struct("<I")
IMAGE_REQUEST = 8


class Ear(threading.Thread):
    """Follows every book by way of one broker, whenever that is there. Asks for images of those that it does not know."""

    KEPT = 400

    def __init__(self, truth, port):
        super().__init__(daemon=True)
        self.truth, self.port = truth, port
        self.books, self.sequences, self.unknown = {}, {}, {}
        self.asked_at = 0
        self.start()

    def run(self):
        while not self.truth.is_stopping:
            try:
                client = PlainClient(self.port, user="server", **{"pass": PASSWORDS["server"]})
                client.say("SUB zel.shard.> 1")
                self.sequences.clear()
                while self.take(client):
                    pass
            except (OSError, ValueError):
                pass
            time.sleep(0.02)

    def take(self, client):
        line = client.file.readline()
        if not line or self.truth.is_stopping:
            return False
        if line.startswith(b"PING"):
            client.say("PONG")
        if line.startswith(b"MSG "):
            words = line.split()
            payload = client.file.read(int(words[-1]) + 2)[:-2]
            self.apply(words[1].decode(), payload)
            self.ask(client)
        return True

    def ask(self, client):
        if not self.unknown or time.monotonic() < self.asked_at + 0.2:
            return
        self.asked_at = time.monotonic()
        epoch = max(self.unknown.values())
        indexes = [index for index, its in self.unknown.items() if its == epoch]
        self.unknown.clear()
        payload = HEADER.pack(1, IMAGE_REQUEST, 0, 0, epoch, 0) + REQUEST.pack(len(indexes)) + \
            b"".join(REQUEST.pack(index) for index in indexes)
        client.socket.sendall(f"PUB zel.requests.{MARKET} {len(payload)}\r\n".encode() + payload + b"\r\n")

    def apply(self, subject, payload):
        _, _, shard, _, instrument = subject.split(".")
        _, kind, _, index, epoch, sequence = HEADER.unpack_from(payload)
        if kind not in (IMAGE, UPDATE):
            return
        known = self.sequences.get(instrument)
        if kind == UPDATE and known != (epoch, sequence - 1):
            self.unknown[index] = epoch
            return
        _, receive_time, _, bids, asks = BOOK.unpack_from(payload, HEADER.size)
        book = {} if kind == IMAGE else dict(self.books[instrument])
        for number in range(bids + asks):
            price, quantity, _ = LEVEL.unpack_from(payload, HEADER.size + BOOK.size + number * LEVEL.size)
            if quantity:
                book[number < bids, price] = quantity
            else:
                book.pop((number < bids, price), None)
        self.books[instrument] = book
        self.sequences[instrument] = (epoch, sequence)
        self.truth.note(instrument, int(shard), (epoch, receive_time), book)


class Truth:
    """What the publisher has published: heard at every broker, so that it is known whichever of them dies."""

    KEPT = 1000

    def __init__(self, cluster):
        self.lock = threading.Lock()
        self.states, self.shard_of = {}, {}
        self.is_stopping = False
        self.ears = [Ear(self, port) for port in cluster.broker_ports[:BROKERS]]

    def note(self, instrument, shard, when, book):
        with self.lock:
            self.shard_of[instrument] = shard
            states = self.states.setdefault(instrument, {})
            states.setdefault(when[1], {})[when[0]] = book
            if len(states) > self.KEPT:
                del states[next(iter(states))]

    def judge(self, instrument, receive_time, book):
        """True: one of the last states; None: of a time that has not been heard of yet. A publisher that begins anew
        begins its times anew, so there may be several states of one time."""
        with self.lock:
            states = self.states.get(instrument, {}).get(receive_time)
            return None if states is None else book in states.values()

    def symbols(self, shard=None):
        with self.lock:
            return [symbol for symbol, its in self.shard_of.items() if shard is None or its == shard]

    def stop(self):
        self.is_stopping = True


# --- What clients see ------------------------------------------------------------------------------------------------

class Watcher(threading.Thread):
    """A client of one server: follows instruments, and notes when which book was good, stale, or broken."""

    def __init__(self, client_class, book_class, port, name):
        super().__init__(daemon=True)
        self.name_of_server = name
        self.client = client_class(port, timeout=5, protocol="price-server.v1")
        self.client.receive_type("hello")
        self.book_class = book_class
        self.lock = threading.Lock()
        self.books, self.times, self.is_stale = {}, {}, {}
        self.stale_marks, self.fresh_marks, self.faults, self.refused = [], [], [], {}
        self.asked = set()
        self.versions, self.verdicts = {}, {}
        self.is_over = False
        self.start()

    def subscribe(self, symbols):
        new = [symbol for symbol in symbols if symbol not in self.asked]
        self.asked.update(new)
        for begin in range(0, len(new), 50):
            self.client.send(*({"type": "subscribe", "request": symbol, "instrument": f"{MARKET}:{symbol}",
                                "depth": "max"} for symbol in new[begin:begin + 50]))

    def run(self):
        try:
            while True:
                self.take(self.client.receive())
        except (OSError, AssertionError, Exception) as error:  # pylint: disable=broad-except
            self.is_over = True
            if not isinstance(error, OSError) and "closed" not in str(error):
                self.faults.append(repr(error))

    def take(self, message):
        now = time.monotonic()
        if message["type"] in ("image", "update"):
            symbol = message["instrument"].split(":", 1)[1]
            with self.lock:
                book = self.books.setdefault(symbol, self.book_class())
                book.apply(message)
                self.times[symbol] = int(message["receive_time_ns"])
                self.versions[symbol] = self.versions.get(symbol, 0) + 1
                if "stale" in message:
                    was, self.is_stale[symbol] = self.is_stale.get(symbol), bool(message["stale"] or message["missing"])
                    if self.is_stale[symbol] and was is False:
                        self.stale_marks.append((now, symbol))
                    if was and not self.is_stale[symbol]:
                        self.fresh_marks.append((now, symbol))
        elif message["type"] == "error" or (message["type"] == "result" and message["code"] == 17):
            with self.lock:
                self.refused[message["request"]] = message
            if message.get("request") in self.asked:
                self.client.send({"type": "unsubscribe", "request": "u", "subscription": message["request"]})
                self.asked.discard(message["request"])

    def is_good(self, symbol, truth):
        """Shows a state that the publisher's book has had, lately, and says that it is fresh."""
        return self.judge(symbol, truth) is True

    def is_wrong(self, symbol, truth):
        """Shows what the publisher's book has never been, and does not say that it is stale."""
        return self.judge(symbol, truth) is False

    def judge(self, symbol, truth):
        """None: it is stale, or of a time that cannot be judged yet."""
        with self.lock:
            if symbol not in self.books or self.is_stale.get(symbol, True):
                return None
            book, when, version = self.books[symbol], self.times[symbol], self.versions[symbol]
            if self.verdicts.get(symbol) == version:
                return True
            seen = {(is_bid, int(Decimal(price) * PRICE_UNITS_PER_ONE)): int(Decimal(levels[0]) * QUANTITY_UNITS_PER_ONE)
                    for is_bid, side in ((True, book.bids), (False, book.asks)) for price, levels in side.items()}
        verdict = truth.judge(symbol, when, seen)
        if verdict:
            self.verdicts[symbol] = version
        return verdict

    def describe(self, symbols, truth):
        """What is not as it should be."""
        bad = [symbol for symbol in symbols if not self.is_good(symbol, truth)]
        known = [symbol for symbol in bad if symbol in self.books]
        stale = [symbol for symbol in known if self.is_stale.get(symbol, True)]
        other = [symbol for symbol in known if symbol not in stale]
        return (f"{len(bad)} of {len(symbols)} not good, {len(bad) - len(known)} never seen, {len(stale)} stale, other "
                f"{[(s, self.times[s], list(truth.states.get(s, {}))[-1:]) for s in other[:3]]}; "
                f"over {self.is_over}, faults {self.faults[:2]}, refused {list(self.refused.items())[:2]}")

    def close(self):
        self.client.close()


