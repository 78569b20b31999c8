#pragma once

#include <nats/nats.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ps_ns
{

struct NatsOptionsDeleter
{
    void operator()(natsOptions* options) const noexcept { natsOptions_Destroy(options); }
};
using NatsOptionsHandle = std::unique_ptr<natsOptions, NatsOptionsDeleter>;

/// Says who the client is. The library puts names and passwords into a JSON text as they are: here they get what such a
/// text wants.
natsStatus SetUser(natsOptions* options, const std::string& user, const std::string& password);

/// What the broker has refused last for want of a right, as it says it; empty when the last error was none of that
/// kind.
std::string GetRefusal(natsConnection* connection);

/// Where ended subscriptions lie until the library's threads have surely let go of them: destroying one while messages
/// arrive damages the heap.
///
/// Threads: one at a time.
class NatsGraveyard
{
public:
    using Clock = std::chrono::steady_clock;

    explicit NatsGraveyard(std::chrono::milliseconds rest)
        : m_rest(rest)
    {
    }
    /// Waits for the last rest to be over.
    ~NatsGraveyard();
    NatsGraveyard(const NatsGraveyard&) = delete;
    NatsGraveyard& operator=(const NatsGraveyard&) = delete;

    /// Ends the subscription now, and destroys it later.
    void Bury(natsSubscription* subscription);
    /// Destroys those that have lain long enough.
    void Reap(Clock::time_point now);
    /// Waits until all have, and destroys them.
    void WaitAndReap();
    std::size_t GetSize() const noexcept { return m_graves.size(); }

private:
    struct Grave
    {
        natsSubscription* subscription;
        Clock::time_point since;
    };

    const std::chrono::milliseconds m_rest;
    std::vector<Grave> m_graves; ///< the oldest first
};

/// "nats://user:secret@host" without what is in front of the host.
std::string HideSecrets(const std::string& url);
/// Splits at commas; blanks around are cut.
std::vector<std::string> SplitServers(const std::string& url);
/// For people: all of them, without secrets.
std::string DescribeServers(const std::vector<std::string>& servers);

} // namespace ps_ns
