#include "zel/nats_transport.h"

#include "logging/logging.h"
#include "test_support.h"
#include "zel_testing/broker_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace ps_ns
{
namespace
{

using namespace testing_ns;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto kPatience = 30s;

std::vector<std::byte> Bytes(const std::string& text)
{
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

/// What somebody waits for.
class Waiter
{
public:
    /// False: `condition`, which is asked under the lock whenever something has changed, was not true in time.
    template <class Condition>
    bool WaitUntil(Condition condition, std::chrono::steady_clock::duration patience = kPatience) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, condition);
    }

protected:
    template <class Change>
    void Note(const Change& change)
    {
        const std::lock_guard lock(m_mutex);
        change();
        m_changed.notify_all();
    }
    template <class Value>
    Value Copy(const Value& value) const
    {
        const std::lock_guard lock(m_mutex);
        return value;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
};

/// Writes down what it hears: "prices M A hello", "up", "down".
class Hearer final : public ITransportListener, public Waiter
{
public:
    void OnTransportMessage(const TransportAddress& from, std::span<const std::byte> payload) override
    {
        const std::string text(reinterpret_cast<const char*>(payload.data()), payload.size());
        Note(
            [&]
            {
                m_heard.push_back((from.channel == TransportChannel::Prices    ? "prices "
                                   : from.channel == TransportChannel::Control ? "control "
                                                                               : "requests ") +
                                  std::string(from.market) + " " + std::string(from.instrument) + " " + text);
            });
    }
    void OnTransportState(bool isConnected) override
    {
        Note([&] { m_states.push_back(isConnected); });
    }
    void OnTransportLoss() override
    {
        Note([&] { ++m_losses; });
    }

    bool WaitForMessages(std::size_t count) const
    {
        return WaitUntil([&] { return m_heard.size() >= count; });
    }
    bool WaitForLast(const std::string& text) const
    {
        return WaitUntil([&] { return !m_heard.empty() && m_heard.back() == text; });
    }
    bool WaitForState(bool isUp, std::chrono::steady_clock::duration patience = kPatience) const
    {
        return WaitUntil([&] { return !m_states.empty() && m_states.back() == isUp; }, patience);
    }
    bool WaitForALoss() const
    {
        return WaitUntil([&] { return m_losses != 0; });
    }
    std::vector<std::string> GetHeard() const { return Copy(m_heard); }
    std::size_t GetCount() const { return GetHeard().size(); }
    std::vector<bool> GetStates() const { return Copy(m_states); }

private:
    std::vector<std::string> m_heard;
    std::vector<bool> m_states;
    std::size_t m_losses = 0;
};

/// Log records from level 30 on, and how many attempts have failed.
class Errors final : public zel::logging::ISink, public Waiter
{
public:
    void Write(const zel::logging::Record& record) noexcept override
    {
        Note(
            [&]
            {
                if (record.level >= 30)
                {
                    m_texts.emplace_back(record.text);
                }
                m_attempts += std::string(record.text).starts_with("no message broker at") ? 1U : 0U;
            });
    }
    std::vector<std::string> Get() const { return Copy(m_texts); }
    bool WaitForErrors(std::size_t count) const
    {
        return WaitUntil([&] { return m_texts.size() >= count; });
    }
    bool WaitForAttempts(std::size_t count) const
    {
        return WaitUntil([&] { return m_attempts >= count; });
    }

private:
    std::vector<std::string> m_texts;
    std::size_t m_attempts = 0;
};

/// Takes all records of the log as long as it lives.
class LogWatch
{
public:
    LogWatch()
        : m_before(zel::logging::Logger::SetSink(errors))
        , m_level(zel::logging::g_minLogLevel.exchange(0))
    {
    }
    ~LogWatch()
    {
        zel::logging::Logger::SetSink(m_before);
        zel::logging::g_minLogLevel.store(m_level);
    }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    const std::shared_ptr<Errors> errors = std::make_shared<Errors>();

private:
    const std::shared_ptr<zel::logging::ISink> m_before;
    const int m_level;
};

NatsOptions At(const std::string& url)
{
    NatsOptions options;
    options.url = url;
    return options;
}

/// A transport that listens to everything, and one that publishes.
struct Pair
{
    explicit Pair(const std::string& url)
        : listening(At(url))
        , publishing(At(url))
    {
        listening.SubscribeShard(std::nullopt);
        publishing.SubscribeRequests("M");
        listening.Connect(hearer);
        publishing.Connect(publisher);
    }
    bool WaitUntilConnected()
    {
        return hearer.WaitForState(true) && publisher.WaitForState(true) && listening.Flush(5s) && publishing.Flush(5s);
    }
    bool Publish(const std::string& instrument, const std::string& text)
    {
        return publishing.Publish({TransportChannel::Prices, "M", instrument}, Bytes(text));
    }

    Hearer hearer;
    Hearer publisher;
    NatsTransport listening;
    NatsTransport publishing;
};

TEST(NatsTransport, CarriesEveryChannelWithItsNames)
{
    BrokerProcess broker;
    Pair pair(broker.GetUrl());
    ASSERT_TRUE(pair.WaitUntilConnected());
    EXPECT_TRUE(pair.Publish("BTC/USD .*>", "1"));
    EXPECT_TRUE(pair.publishing.Publish({TransportChannel::Control, "a market", {}}, Bytes("2")));
    EXPECT_TRUE(pair.listening.AskForImages("M", Bytes("3")));
    EXPECT_TRUE(pair.listening.AskForImages("OTHER", Bytes("4")));
    EXPECT_TRUE(pair.hearer.WaitForMessages(2) && pair.publisher.WaitForMessages(1));
    EXPECT_THAT(pair.hearer.GetHeard(),
                ::testing::UnorderedElementsAre("prices M BTC/USD .*> 1", "control a market  2"));
    EXPECT_THAT(pair.publisher.GetHeard(), ElementsAre("requests M  3"));
}

TEST(NatsTransport, KeepsTheOrderOfAPublisher)
{
    BrokerProcess broker;
    Pair pair(broker.GetUrl());
    ASSERT_TRUE(pair.WaitUntilConnected());
    constexpr std::size_t kMessages = 20'000;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kMessages; ++i)
    {
        const std::string instrument = std::to_string(i % 7);
        EXPECT_TRUE(pair.Publish(instrument, std::to_string(i)));
        expected.push_back("prices M " + instrument + " " + std::to_string(i));
    }
    ASSERT_TRUE(pair.hearer.WaitForMessages(kMessages));
    EXPECT_EQ(pair.hearer.GetHeard(), expected);
}

TEST(NatsTransport, SaysOnceThatThereIsNoBrokerAndConnectsWhenThereIs)
{
    BrokerProcess broker;
    broker.Kill();
    const LogWatch log;
    {
        Pair pair("nats://someone:secret@127.0.0.1:" + std::to_string(broker.GetPort()));
        EXPECT_TRUE(log.errors->WaitForErrors(2)) << "of each transport one";
        EXPECT_FALSE(pair.Publish("A", "lost"));
        EXPECT_FALSE(pair.publishing.Flush(10ms));
        EXPECT_TRUE(log.errors->WaitForAttempts(8));
        broker.Start();
        EXPECT_TRUE(pair.WaitUntilConnected());
        EXPECT_TRUE(pair.Publish("A", "kept"));
        EXPECT_TRUE(pair.hearer.WaitForMessages(1));
        EXPECT_THAT(pair.hearer.GetHeard(), ElementsAre("prices M A kept"));
        EXPECT_THAT(pair.hearer.GetStates(), ElementsAre(true));
    }
    ASSERT_EQ(log.errors->Get().size(), 2U);
    EXPECT_THAT(log.errors->Get()[0], HasSubstr("no message broker at nats://127.0.0.1:"));
    EXPECT_THAT(log.errors->Get()[0], ::testing::Not(HasSubstr("secret")));
}

TEST(NatsTransport, GoesOnAfterTheBrokerWasKilledAndKeepsNothingOfTheOutage)
{
    BrokerProcess broker;
    Pair pair(broker.GetUrl());
    ASSERT_TRUE(pair.WaitUntilConnected());
    for (std::size_t round = 1; round <= 5; ++round)
    {
        const std::size_t heard = pair.hearer.GetCount();
        broker.Kill();
        ASSERT_TRUE(pair.publisher.WaitForState(false) && pair.hearer.WaitForState(false));
        EXPECT_FALSE(pair.Publish("A", "lost"));
        broker.Start();
        ASSERT_TRUE(pair.publisher.WaitForState(true) && pair.hearer.WaitForState(true)) << "in round " << round;
        ASSERT_TRUE(pair.listening.Flush(5s));
        EXPECT_TRUE(pair.Publish("A", "round " + std::to_string(round)));
        ASSERT_TRUE(pair.hearer.WaitForMessages(heard + 1));
        EXPECT_EQ(pair.hearer.GetHeard().back(), "prices M A round " + std::to_string(round));
        EXPECT_EQ(pair.hearer.GetCount(), heard + 1);
    }
    EXPECT_EQ(pair.listening.GetConnectionCount(), 6U);
    EXPECT_EQ(pair.hearer.GetStates().size(), 11U);
}

TEST(NatsTransport, GoesOnAfterTheBrokerWasFrozen)
{
    BrokerProcess broker;
    Pair pair(broker.GetUrl());
    ASSERT_TRUE(pair.WaitUntilConnected());
    broker.Freeze();
    pair.Publish("A", "while it is frozen");
    broker.Thaw();
    ASSERT_TRUE(pair.WaitUntilConnected());
    pair.Publish("A", "after that");
    EXPECT_TRUE(pair.hearer.WaitForLast("prices M A after that"));
}

TEST(NatsTransport, StopsWhileMessagesArriveAndHearsNothingAfterIt)
{
    BrokerProcess broker;
    Hearer ignored;
    NatsTransport publishing(At(broker.GetUrl()));
    publishing.Connect(ignored);
    ASSERT_TRUE(ignored.WaitForState(true));
    std::atomic<bool> isOver{false};
    std::thread flow(
        [&]
        {
            while (!isOver.load())
            {
                publishing.Publish({TransportChannel::Prices, "M", "A"}, Bytes("x"));
            }
        });
    for (int round = 0; round < 5; ++round)
    {
        Hearer hearer;
        NatsTransport listening(At(broker.GetUrl()));
        listening.SubscribeShard(std::nullopt);
        listening.Connect(hearer);
        ASSERT_TRUE(hearer.WaitForMessages(1001));
        listening.Stop();
        const std::size_t heard = hearer.GetCount();
        listening.Stop();
        EXPECT_EQ(hearer.GetCount(), heard);
        EXPECT_FALSE(listening.IsConnected());
    }
    isOver.store(true);
    flow.join();
}

TEST(NatsTransport, TellsWhenMessagesWereDropped)
{
    BrokerProcess broker;
    /// Takes its time with the first message.
    struct Slow final : ITransportListener
    {
        void OnTransportMessage(const TransportAddress&, std::span<const std::byte>) override
        {
            const std::lock_guard lock(mutex);
        }
        void OnTransportState(bool isUp) override { states.OnTransportState(isUp); }
        void OnTransportLoss() override { states.OnTransportLoss(); }
        std::mutex mutex;
        Hearer states;
    };
    Slow slow;
    Hearer publisher;
    NatsOptions options = At(broker.GetUrl());
    options.mostPendingMessages = 100;
    NatsTransport listening(options);
    NatsTransport publishing(At(broker.GetUrl()));
    listening.SubscribeShard(std::nullopt);
    listening.Connect(slow);
    publishing.Connect(publisher);
    ASSERT_TRUE(slow.states.WaitForState(true) && publisher.WaitForState(true));
    ASSERT_TRUE(listening.Flush(5s));
    {
        const std::lock_guard lock(slow.mutex);
        for (int i = 0; i < 1000; ++i)
        {
            publishing.Publish({TransportChannel::Prices, "M", "A"}, Bytes("x"));
        }
        EXPECT_TRUE(slow.states.WaitForALoss());
    }
    EXPECT_GT(listening.GetDropReports(), 0U);
    EXPECT_THAT(listening.Describe(), HasSubstr("last error"));
    broker.Kill();
    ASSERT_TRUE(slow.states.WaitForState(false));
    broker.Start();
    ASSERT_TRUE(slow.states.WaitForState(true));
    EXPECT_THAT(listening.Describe(), ::testing::Not(HasSubstr("last error"))) << "it was of the connection before";
}

/// A configuration with which the role "server" may do so much.
std::string Permit(const std::string& publish, const std::string& subscribe)
{
    return "accounts { P { users: [ { user: server, password: \"123\", permissions: { publish: { allow: [\"" + publish +
           "\"] }, subscribe: { allow: [\"" + subscribe + "\"] } } } ] } }\n";
}

TEST(NatsTransport, SaysOnceWhoMayNotDoWhat)
{
    const TemporaryFolder folder;
    const std::string file = folder.Write("nats.conf", Permit("zel.requests.*", "zel.control.*"));
    BrokerProcess broker({"-c", file});
    const LogWatch log;
    Hearer hearer;
    NatsOptions options = At(broker.GetUrl());
    options.user = "server";
    options.password = "123";
    NatsTransport transport(options);
    transport.SubscribeShard(std::nullopt);
    transport.Connect(hearer);
    ASSERT_TRUE(hearer.WaitForState(true));
    EXPECT_TRUE(log.errors->WaitForErrors(1)) << "it may not hear prices";
    for (int i = 0; i < 100; ++i)
    {
        transport.Publish({TransportChannel::Prices, "M", "A"}, Bytes("x"));
        transport.Flush(5s);
    }
    EXPECT_TRUE(log.errors->WaitForErrors(2)) << "nor tell any";
    EXPECT_TRUE(transport.AskForImages("M", Bytes("x")));
    EXPECT_THAT(transport.Describe(), HasSubstr("last error"));

    folder.Write("nats.conf", Permit(">", ">"));
    broker.Kill();
    ASSERT_TRUE(hearer.WaitForState(false));
    broker.Start();
    ASSERT_TRUE(hearer.WaitForState(true));
    EXPECT_THAT(transport.Describe(), ::testing::Not(HasSubstr("last error")));
    std::vector<std::string> refused;
    for (const std::string& text : log.errors->Get())
    {
        if (text.find("does not let") != std::string::npos)
        {
            refused.push_back(text);
        }
    }
    ASSERT_EQ(refused.size(), 2U);
    EXPECT_THAT(refused[0], ::testing::AllOf(HasSubstr("\"server\""), HasSubstr("zel.prices.>")));
    EXPECT_THAT(refused[1], ::testing::AllOf(HasSubstr("\"server\""), HasSubstr("zel.prices.M.A")));
}

TEST(NatsTransport, TakesTheSecondAddressWhenTheFirstIsDead)
{
    BrokerProcess broker;
    BrokerProcess dead;
    dead.Kill();
    Hearer hearer;
    NatsTransport transport(At(dead.GetUrl() + ", " + broker.GetUrl()));
    transport.Connect(hearer);
    EXPECT_TRUE(hearer.WaitForState(true));
    EXPECT_TRUE(transport.IsConnected());
}

TEST(NatsTransport, RefusesAnAddressThatIsNone)
{
    Hearer hearer;
    NatsTransport transport(At(" , "));
    EXPECT_THROW(transport.Connect(hearer), std::runtime_error);
}

} // namespace
} // namespace ps_ns
