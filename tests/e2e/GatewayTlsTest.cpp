// The gateway and a message system that lets not everybody in; and one of three servers, of which one dies.
#include <csignal>

#include "tests/e2e/Gateway.h"
#include "tests/e2e/GatewayTlsKeys.h"
#include "tests/support/Within.h"

using gateway::Json;
using Words = std::vector<std::string>;

namespace
{
const Words kList = {"device", "list"};

Words operator+(Words words, const Words &more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// A router registers, reports and answers by way of a gateway with these options. Returns all that the gateway has
// logged.
std::string Serves(const NatsServer &nats, const Words &options)
{
    const RouterFacts facts = FactsOf(0);
    RunGatewayTool(nats, options + Words{"device", "add", facts.pin, facts.serial, "--key", facts.key});
    GatewayProgram gateway(nats, {0, options + Words{"--log-level", "trace", "--drain-seconds", "0"}});
    GatewayRouter router(facts);
    EXPECT_TRUE(router.Register() && router.Login());
    router.Serve();
    router.SendReport("{\"MAC\":\"021A2B000001\"}");
    EXPECT_TRUE(Within([&] { return router.Acknowledged() == 1; }));
    EXPECT_TRUE(Contains(RunGatewayTool(nats, options + Words{"ask", "R0", "led"}), "\"ok\":true"));
    gateway.Program().Signal(SIGTERM);
    EXPECT_EQ(0, gateway.Program().WaitExit(2 * kPatience).value_or(-1));
    return gateway.AllLog();
}

// The one line with which the program refuses to go on, whatever it is to do. Returns that of `device list`.
std::string Refusal(const NatsServer &nats, const Words &options)
{
    std::string line;
    for (const Words &command : {Words{"run", "--login", "none"}, kList}) {
        line = RunGatewayTool(nats, options + command, 1);
        EXPECT_EQ(0u, line.find("plug-gateway: ")) << line;
        EXPECT_EQ(line.size() - 1, line.find('\n')) << line;
    }
    return line;
}

struct GatewayTls : testing::Test {
    const Authority authority{"authority"}, other{"other"};
    const std::string server = authority.Issue("server", "IP:127.0.0.1"), own = authority.Issue("own", "DNS:gateway");
    const Words trust = {"--nats-ca", authority.Certificate()},
                show = {"--nats-certificate", own + ".pem", "--nats-key", own + ".key"};

    static NatsOptions Encrypted(const std::string &certificate)
    {
        return {{"--tls", "--tlscert", certificate + ".pem", "--tlskey", certificate + ".key"}};
    }
    NatsOptions Mutual() const
    {
        NatsOptions options = Encrypted(server);
        options.arguments = options.arguments + Words{"--tlsverify", "--tlscacert", authority.Certificate()};
        return options;
    }
};
} // namespace

// ---- Certificates

TEST_F(GatewayTls, ServesWhenBothEndsShowTheirCertificates)
{
    const NatsServer nats(Mutual());
    const std::string log = Serves(nats, trust + show);
    EXPECT_TRUE(Contains(log, "ready: "));
    EXPECT_FALSE(Contains(log, "PRIVATE KEY"));
}

TEST_F(GatewayTls, ServesWhenTheServerAloneShowsItsCertificate)
{
    const NatsServer nats(Encrypted(server));
    Serves(nats, trust);
}

TEST_F(GatewayTls, RefusesAServerOfAnotherAuthority)
{
    const NatsServer nats(Encrypted(server));
    for (const Words &options : {Words{"--nats-ca", other.Certificate()}, Words{"--nats-tls"}, Words()}) {
        const std::string line = Refusal(nats, options);
        EXPECT_TRUE(Contains(line, "connect to " + nats.Url() + ": SSL ")) << line;
        EXPECT_TRUE(Contains(line, "unable to get local issuer certificate")) << line;
    }
}

TEST_F(GatewayTls, RefusesAServerWithTheCertificateOfAnotherAddress)
{
    const NatsServer nats(Encrypted(authority.Issue("elsewhere", "IP:192.0.2.1,DNS:elsewhere")));
    const std::string line = Refusal(nats, trust);
    EXPECT_TRUE(Contains(line, "mismatch")) << line;
}

TEST_F(GatewayTls, RefusesAServerThatDoesNotEncrypt)
{
    const NatsServer nats;
    for (const Words &options : {trust, trust + show, Words{"--nats-tls"}})
        EXPECT_TRUE(Contains(Refusal(nats, options), "Secure Connection not available"));
}

TEST_F(GatewayTls, IsRefusedWithoutACertificateOfItsOwnWhereOneIsWanted)
{
    const NatsServer nats(Mutual());
    EXPECT_TRUE(Contains(Refusal(nats, trust), "connect to " + nats.Url()));
    const std::string stranger = other.Issue("stranger", "DNS:gateway");
    Refusal(nats, trust + Words{"--nats-certificate", stranger + ".pem", "--nats-key", stranger + ".key"});
    EXPECT_TRUE(Contains(nats.Log(), "TLS handshake error")) << nats.Log();
}

TEST_F(GatewayTls, NamesTheFileThatIsMissingOrDoesNotFit)
{
    const NatsServer nats(Mutual());
    EXPECT_TRUE(Contains(Refusal(nats, {"--nats-ca", "/tmp/nothing.pem"}), "/tmp/nothing.pem"));
    const Words mixed = {"--nats-certificate", own + ".pem", "--nats-key", server + ".key"};
    EXPECT_TRUE(Contains(Refusal(nats, trust + mixed), "key values mismatch"));
    EXPECT_TRUE(
        Contains(RunGatewayTool(nats, trust + Words{"--nats-certificate", own + ".pem"} + kList, 107), "--nats-key"));
}

// ---- Passwords and credentials

TEST(GatewayUser, WithItsPasswordIsLetInAndNoLogHasIt)
{
    const Words wanted = {"--user", "gate", "--pass", "open-sesame"};
    const NatsServer nats({wanted, "gate:open-sesame"});
    EXPECT_FALSE(Contains(Serves(nats, {}), "open-sesame"));
}

TEST(GatewayUser, WithoutItsPasswordIsRefusedAndNoLineHasIt)
{
    const Words wanted = {"--user", "gate", "--pass", "open-sesame"};
    const NatsServer wrong({wanted, "gate:wrong-sesame"}), none({wanted, ""});
    for (const NatsServer *nats : {&wrong, &none}) {
        const std::string line = Refusal(*nats, {});
        EXPECT_TRUE(Contains(line, "connect to nats://127.0.0.1:")) << line;
        EXPECT_TRUE(Contains(line, "Authentication Violation: Authorization Violation")) << line;
        EXPECT_FALSE(Contains(line, "sesame")) << line;
    }
}

TEST(GatewayUser, NoLineHasThePasswordOfAServerThatCannotBeReached)
{
    for (const char *url : {"nats://gate:open-sesame@127.0.0.1:9", "gate:open-sesame@127.0.0.1:9",
                            "nats://gate:open-sesame@127.0.0.1:nine", "nats://gate:open-sesame@", "open-sesame@::::"}) {
        ProcessOptions options;
        options.arguments = {GATEWAY_PROGRAM, "--nats", url, "device", "list"};
        Process process(options);
        Lines errors(process.Errors());
        EXPECT_EQ(1, process.WaitExit(2 * kPatience).value_or(-1)) << url;
        ASSERT_TRUE(errors.WaitEnd(kPatience));
        ASSERT_EQ(1u, errors.Count()) << url;
        EXPECT_FALSE(Contains(errors.At(0), "sesame")) << errors.At(0);
    }
}

TEST(GatewayUser, WithItsTokenIsLetIn)
{
    const NatsServer nats({{"--auth", "open-sesame"}, "open-sesame"});
    EXPECT_FALSE(Contains(Serves(nats, {}), "open-sesame"));
}

TEST(GatewayUser, WithItsCredentialsIsLetInAndNoLogHasThem)
{
    const Accounts accounts, strangers;
    accounts.WriteConfiguration("/tmp/nats.conf");
    const std::string secret = accounts.WriteCredentials("/tmp/gateway.creds");
    strangers.WriteCredentials("/tmp/stranger.creds");
    const NatsServer nats({{"-c", "/tmp/nats.conf"}});
    EXPECT_FALSE(Contains(Serves(nats, {"--nats-credentials", "/tmp/gateway.creds"}), secret));
    for (const Words &options : {Words{"--nats-credentials", "/tmp/stranger.creds"}, Words()})
        EXPECT_TRUE(Contains(Refusal(nats, options), "Authorization Violation"));
    EXPECT_TRUE(Contains(Refusal(nats, {"--nats-credentials", "/tmp/nothing.creds"}), "/tmp/nothing.creds"));
}

// ---- A cluster

namespace
{
// How a stream, or a bucket's, stands: {"config":...,"cluster":...}, or {}.
Json Stream(gateway::Bus &bus, const std::string &name)
{
    const Json info = Json::parse(bus.Request("$JS.API.STREAM.INFO." + name, "", 2000).value_or(""), nullptr, false);
    return info.is_object() && info.contains("cluster") ? info : Json::object();
}

std::string LeaderOf(gateway::Bus &bus, const std::string &name)
{
    return Stream(bus, name).value(Json::json_pointer("/cluster/leader"), "");
}
} // namespace

struct GatewayCluster : GatewayTls, testing::WithParamInterface<bool> {
};

// In the open and encrypted.
TEST_P(GatewayCluster, WithThreeReplicasStreamAndBucketsGoOnWithoutTheServerThatLeadThem)
{
    const bool encrypted = GetParam();
    std::vector<std::unique_ptr<NatsServer>> servers;
    gateway::BusOptions all;
    all.servers.clear();
    if (encrypted) all.ca = authority.Certificate();
    for (int i = 1; i <= 3; i++) {
        const Words arguments = {"--name",         "nats" + std::to_string(i),
                                 "--cluster_name", "fleet",
                                 "--cluster",      "nats://127.0.0.1:622" + std::to_string(i),
                                 "--routes",       "nats://127.0.0.1:6221,nats://127.0.0.1:6222,nats://127.0.0.1:6223"};
        const NatsOptions tls = encrypted ? Encrypted(server) : NatsOptions();
        servers.push_back(std::make_unique<NatsServer>(NatsOptions{arguments + tls.arguments}));
        all.servers.push_back(servers.back()->Url());
    }
    const Words options =
        Words{"--nats", all.servers[1], "--nats", all.servers[2], "--replicas", "3"} + (encrypted ? trust : Words());
    const auto add = [&](unsigned i) {
        const RouterFacts facts = FactsOf(i);
        RunGatewayTool(*servers[0], options + Words{"device", "add", facts.pin, facts.serial, "--key", facts.key});
    };
    gateway::Bus bus(all);
    // The servers find each other, and elect one that makes streams.
    ASSERT_TRUE(Within(30, [&] {
        return bus.Request("$JS.API.INFO", "", 2000).value_or("").find("\"limits\"") != std::string::npos;
    }));
    add(0);
    GatewayProgram gateway(*servers[0], {0, options});
    GatewayRouter router(FactsOf(0)), later(FactsOf(1));
    ASSERT_TRUE(router.Register() && router.Login());
    router.Serve();
    const auto report = [&](unsigned count) {
        for (unsigned i = 0; i < count; i++) router.SendReport("{\"MAC\":\"" + std::to_string(i) + "\"}");
    };
    report(10);
    ASSERT_TRUE(Within(30, [&] { return router.Acknowledged() == 10; }));
    for (const char *name : {"PLUG_REPORTS", "KV_plug_devices", "KV_plug_gateways", "KV_plug_sessions"})
        EXPECT_EQ(3, Stream(bus, name).value(Json::json_pointer("/config/num_replicas"), 0)) << name;

    const std::string leader = LeaderOf(bus, "PLUG_REPORTS");
    ASSERT_EQ(0u, leader.find("nats")) << leader;
    NatsServer &killed = *servers.at(std::stoul(leader.substr(4)) - 1);
    killed.Kill();
    report(10);
    EXPECT_TRUE(Within(30, [&] { return router.Acknowledged() == 20; })) << router.Acknowledged();
    EXPECT_TRUE(Within(30, [&] { return LeaderOf(bus, "PLUG_REPORTS") != ""; }));
    EXPECT_NE(leader, LeaderOf(bus, "PLUG_REPORTS"));
    EXPECT_EQ(20, Stream(bus, "PLUG_REPORTS").value(Json::json_pointer("/state/messages"), 0));
    // The directory takes a new device, which logs in, is found and asked.
    add(1);
    EXPECT_TRUE(Within(30, [&] { return later.Register() && later.Login(); }));
    later.Serve();
    EXPECT_TRUE(Within(30, [&] {
        const std::string answer = bus.Request("plug.R1.ask.led", "", 5000).value_or("");
        return answer.find("\"ok\":true") != std::string::npos;
    }));

    killed.Start();
    report(10);
    EXPECT_TRUE(Within(30, [&] { return router.Acknowledged() == 30; })) << router.Acknowledged();
    EXPECT_TRUE(Within(60, [&] { // it has what it has missed
        const Json replicas = Stream(bus, "PLUG_REPORTS").value(Json::json_pointer("/cluster/replicas"), Json::array());
        size_t current = 0;
        for (const Json &replica : replicas) current += replica.value("current", false);
        return current == 2;
    }));
}
INSTANTIATE_TEST_SUITE_P(, GatewayCluster, testing::Bool(),
                         [](const auto &test) { return test.param ? "Encrypted" : "InTheOpen"; });
