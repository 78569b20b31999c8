#include "zel/nats_transport.h"

#include "logging/logging.h"
#include "zel_testing/broker_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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

template <class Condition>
bool WaitFor(Condition condition, std::chrono::steady_clock::duration patience = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<std::byte> Bytes(const std::string& text)
{
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

/// Writes down what it hears: "prices M A hello", "up", "down".
class Hearer final : public ITransportListener
{
public:
    void OnTransportMessage(const TransportAddress& from, std::span<const std::byte> payload) override
    {
        const std::string text(reinterpret_cast<const char*>(payload.data()), payload.size());
        const std::lock_guard lock(m_mutex);
        m_heard.push_back((from.channel == TransportChannel::Prices    ? "prices "
                           : from.channel == TransportChannel::Control ? "control "
                                                                       : "requests ") +
                          std::string(from.market) + " " + std::string(from.instrument) + " " + text);
    }
    void OnTransportState(bool isConnected) override
    {
        const std::lock_guard lock(m_mutex);
        m_states.push_back(isConnected);
    }
    void OnTransportLoss() override
    {
        const std::lock_guard lock(m_mutex);
        ++m_losses;
    }

    std::vector<std::string> GetHeard() const
    {
        const std::lock_guard lock(m_mutex);
        return m_heard;
    }
    std::size_t GetCount() const
    {
        const std::lock_guard lock(m_mutex);
        return m_heard.size();
    }
    std::vector<bool> GetStates() const
    {
        const std::lock_guard lock(m_mutex);
        return m_states;
    }
    std::size_t GetLosses() const
    {
        const std::lock_guard lock(m_mutex);
        return m_losses;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_heard;
    std::vector<bool> m_states;
    std::size_t m_losses = 0;
};

/// Log records of level 30.
class Errors final : public zel::logging::ISink
{
public:
    void Write(const zel::logging::Record& record) noexcept override
    {
        const std::lock_guard lock(m_mutex);
        if (record.level >= 30)
        {
            m_texts.emplace_back(record.text);
        }
    }
    std::vector<std::string> Get() const
    {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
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
        return WaitFor([&] { return listening.IsConnected() && publishing.IsConnected(); }) && listening.Flush(5s) &&
               publishing.Flush(5s);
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
    EXPECT_TRUE(WaitFor([&] { return pair.hearer.GetCount() == 2 && pair.publisher.GetCount() == 1; }));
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
    ASSERT_TRUE(WaitFor([&] { return pair.hearer.GetCount() == kMessages; }));
    EXPECT_EQ(pair.hearer.GetHeard(), expected);
}

TEST(NatsTransport, SaysOnceThatThereIsNoBrokerAndConnectsWhenThereIs)
{
    BrokerProcess broker;
    broker.Kill();
    const auto errors = std::make_shared<Errors>();
    const auto before = zel::logging::Logger::SetSink(errors);
    {
        Pair pair("nats://someone:secret@127.0.0.1:" + std::to_string(broker.GetPort()));
        EXPECT_TRUE(WaitFor([&] { return errors->Get().size() == 2; })) << "of each transport one";
        EXPECT_FALSE(pair.Publish("A", "lost"));
        EXPECT_FALSE(pair.publishing.Flush(10ms));
        std::this_thread::sleep_for(600ms); // several more attempts
        broker.Start();
        EXPECT_TRUE(pair.WaitUntilConnected());
        EXPECT_TRUE(pair.Publish("A", "kept"));
        EXPECT_TRUE(WaitFor([&] { return pair.hearer.GetCount() == 1; }));
        EXPECT_THAT(pair.hearer.GetHeard(), ElementsAre("prices M A kept"));
        EXPECT_THAT(pair.hearer.GetStates(), ElementsAre(true));
    }
    zel::logging::Logger::SetSink(before);
    ASSERT_EQ(errors->Get().size(), 2U);
    EXPECT_THAT(errors->Get()[0], HasSubstr("no message broker at nats://127.0.0.1:"));
    EXPECT_THAT(errors->Get()[0], ::testing::Not(HasSubstr("secret")));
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
        ASSERT_TRUE(WaitFor([&] { return !pair.publishing.IsConnected() && !pair.listening.IsConnected(); }));
        EXPECT_FALSE(pair.Publish("A", "lost"));
        broker.Start();
        ASSERT_TRUE(WaitFor([&] { return pair.publishing.IsConnected() && pair.listening.IsConnected(); }, 1s))
            << "within a second of listening, in round " << round;
        ASSERT_TRUE(pair.listening.Flush(5s));
        EXPECT_TRUE(pair.Publish("A", "round " + std::to_string(round)));
        ASSERT_TRUE(WaitFor([&] { return pair.hearer.GetCount() > heard; }));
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
    std::this_thread::sleep_for(300ms);
    pair.Publish("A", "while it is frozen");
    broker.Thaw();
    ASSERT_TRUE(pair.WaitUntilConnected());
    pair.Publish("A", "after that");
    EXPECT_TRUE(WaitFor(
        [&] { return pair.hearer.GetCount() != 0 && pair.hearer.GetHeard().back() == "prices M A after that"; }));
}

TEST(NatsTransport, StopsWhileMessagesArriveAndHearsNothingAfterIt)
{
    BrokerProcess broker;
    Hearer ignored;
    NatsTransport publishing(At(broker.GetUrl()));
    publishing.Connect(ignored);
    ASSERT_TRUE(WaitFor([&] { return publishing.IsConnected(); }));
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
        ASSERT_TRUE(WaitFor([&] { return hearer.GetCount() > 1000; }));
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
        void OnTransportState(bool) override {}
        void OnTransportLoss() override { losses.fetch_add(1); }
        std::mutex mutex;
        std::atomic<int> losses{0};
    };
    Slow slow;
    Hearer ignored;
    NatsOptions options = At(broker.GetUrl());
    options.mostPendingMessages = 100;
    NatsTransport listening(options);
    NatsTransport publishing(At(broker.GetUrl()));
    listening.SubscribeShard(std::nullopt);
    listening.Connect(slow);
    publishing.Connect(ignored);
    ASSERT_TRUE(WaitFor([&] { return listening.IsConnected() && publishing.IsConnected(); }));
    ASSERT_TRUE(listening.Flush(5s));
    {
        const std::lock_guard lock(slow.mutex);
        for (int i = 0; i < 1000; ++i)
        {
            publishing.Publish({TransportChannel::Prices, "M", "A"}, Bytes("x"));
        }
        EXPECT_TRUE(WaitFor([&] { return listening.GetDropReports() != 0; }));
    }
    EXPECT_TRUE(WaitFor([&] { return slow.losses.load() != 0; }));
}

TEST(NatsTransport, TakesTheSecondAddressWhenTheFirstIsDead)
{
    BrokerProcess broker;
    BrokerProcess dead;
    dead.Kill();
    Hearer hearer;
    NatsTransport transport(At(dead.GetUrl() + ", " + broker.GetUrl()));
    transport.Connect(hearer);
    EXPECT_TRUE(WaitFor([&] { return transport.IsConnected(); }));
}

TEST(NatsTransport, RefusesAnAddressThatIsNone)
{
    Hearer hearer;
    NatsTransport transport(At(" , "));
    EXPECT_THROW(transport.Connect(hearer), std::runtime_error);
}

} // namespace
} // namespace ps_ns
