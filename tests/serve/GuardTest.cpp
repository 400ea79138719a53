// SPDX-License-Identifier: MIT
// The checks serve makes before it answers: the listening address, Host,
// Origin and the write token.
#include "Guard.h"

#include <gtest/gtest.h>

#include <set>

namespace {

ListenAddress listenAt(const std::string &text)
{
    ListenAddress a;
    std::string error;
    EXPECT_TRUE(parseListen(text, &a, &error)) << text << ": " << error;
    return a;
}

TEST(ServeListen, AddressesAndRefusals)
{
    struct Case
    {
        const char *text;
        bool ok;
        const char *host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:8026", true, "127.0.0.1", 8026}, {"[::1]:9000", true, "::1", 9000},
        {"0.0.0.0:80", true, "0.0.0.0", 80},         {":8080", true, "127.0.0.1", 8080},
        {"127.0.0.1:0", true, "127.0.0.1", 0},       {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},                {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},              {"[::1]", false, "", 0},
        {"::1:8026", false, "", 0},                  {"", false, "", 0},
        {"[zz]:80", false, "", 0},                   {"host:80x", false, "", 0},
    };
    for (const Case &c : cases) {
        ListenAddress a;
        std::string error;
        EXPECT_EQ(parseListen(c.text, &a, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    EXPECT_TRUE(listenAt("127.0.0.1:1").loopback());
    EXPECT_TRUE(listenAt("[::1]:1").loopback());
    EXPECT_FALSE(listenAt("0.0.0.0:1").loopback());
    EXPECT_TRUE(listenAt("0.0.0.0:1").wildcard());
    EXPECT_EQ(listenAt("[::1]:8026").text(), "[::1]:8026");
}

TEST(ServeGuard, HostMustNameThisServer)
{
    const Guard loopback(listenAt("127.0.0.1:8026"), "");
    const Guard wildcard(listenAt("0.0.0.0:8026"), "");
    const Guard named(listenAt("192.0.2.7:8026"), "");
    struct Case
    {
        const Guard &guard;
        const char *host;
        bool ok;
    };
    const Case cases[] = {
        {loopback, "127.0.0.1:8026", true},
        {loopback, "localhost:8026", true},
        {loopback, "LOCALHOST:9999", true},  // a tunnel's other port
        {loopback, "[::1]:8026", true},
        {loopback, "localhost", true},
        {loopback, "evil.example:8026", false},  // DNS rebinding
        {loopback, "127.0.0.1.evil.example:8026", false},
        {loopback, "", false},
        {loopback, "127.0.0.1:8026:1", false},
        {loopback, "[::1", false},
        {wildcard, "192.0.2.7:8026", true},   // the machine's address
        {wildcard, "[2001:db8::1]:8026", true},
        {wildcard, "192.0.2.7:8027", false},  // another port
        {wildcard, "192.0.2.7", false},       // port 80
        {wildcard, "plc-gateway.example:8026", false},
        {named, "192.0.2.7:8026", true},
        {named, "192.0.2.8:8026", false},
        {named, "localhost:8026", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.guard.hostProblem(c.host).empty(), c.ok) << c.host << ": " << c.guard.hostProblem(c.host);
}

TEST(ServeGuard, OriginMustBeThePageItself)
{
    const Guard g(listenAt("127.0.0.1:8026"), "");
    EXPECT_TRUE(g.originProblem("", "127.0.0.1:8026").empty());  // curl, scripts
    EXPECT_TRUE(g.originProblem("http://127.0.0.1:8026", "127.0.0.1:8026").empty());
    EXPECT_TRUE(g.originProblem("http://LocalHost:9999", "localhost:9999").empty());
    for (const char *other : {"null", "http://127.0.0.1:8027", "https://127.0.0.1:8026", "http://evil.example",
                              "http://127.0.0.1:8026.evil.example", "http://127.0.0.1"})
        EXPECT_FALSE(g.originProblem(other, "127.0.0.1:8026").empty()) << other;
}

TEST(ServeGuard, Token)
{
    const std::string token = Guard::newToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i)
        seen.insert(Guard::newToken());
    EXPECT_EQ(seen.size(), 100u);

    const Guard on(listenAt("127.0.0.1:8026"), token);
    EXPECT_TRUE(on.writesAllowed());
    EXPECT_TRUE(on.tokenMatches(token));
    std::string wrong = token;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    for (const std::string &bad : {wrong, token.substr(0, 31), token + "0", std::string(), token + token,
                                   std::string(32, '\0')})
        EXPECT_FALSE(on.tokenMatches(bad)) << bad;
    const Guard off(listenAt("127.0.0.1:8026"), "");
    EXPECT_FALSE(off.writesAllowed());
    EXPECT_FALSE(off.tokenMatches(""));
    EXPECT_FALSE(Guard::sameSecret("", ""));
}

}  // namespace
