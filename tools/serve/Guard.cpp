// SPDX-License-Identifier: MIT
#include "Guard.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdint>

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool isIpv4(const std::string &s)
{
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool isIpv6(const std::string &s)
{
    in6_addr a{};
    return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

bool toPort(const std::string &s, int *port, bool anyPort = false)
{
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const int p = std::stoi(s);
    if (p < (anyPort ? 0 : 1) || p > 65535)
        return false;
    *port = p;
    return true;
}

// "name", "name:port", "[v6]", "[v6]:port"; port 0 when none is given.
bool splitHostPort(const std::string &text, std::string *name, int *port, bool anyPort = false)
{
    *port = 0;
    std::string rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return false;
        *name = text.substr(1, close - 1);
        if (!isIpv6(*name))
            return false;
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        *name = text.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : text.substr(colon);
    }
    if (rest.empty())
        return !name->empty();
    return rest.front() == ':' && toPort(rest.substr(1), port, anyPort) && !name->empty();
}

bool loopbackName(const std::string &name)
{
    return name == "localhost" || name == "127.0.0.1" || name == "::1";
}

}  // namespace

bool ListenAddress::wildcard() const
{
    return host == "0.0.0.0" || host == "::";
}

bool ListenAddress::loopback() const
{
    return loopbackName(lower(host)) || (isIpv4(host) && host.rfind("127.", 0) == 0);
}

std::string ListenAddress::text() const
{
    const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + std::to_string(port);
}

bool parseListen(const std::string &text, ListenAddress *out, std::string *error)
{
    ListenAddress a;
    std::string name;
    int port = -1;
    if (!text.empty() && text.front() == ':') {
        name = "127.0.0.1";
        if (!toPort(text.substr(1), &port, true)) {
            *error = "--listen wants ADDR:PORT with a port of 0 to 65535, e.g. 127.0.0.1:8026";
            return false;
        }
    } else if (!splitHostPort(text, &name, &port, true) || text.back() == ']' || text.find(':') == std::string::npos) {
        *error = "--listen wants ADDR:PORT (e.g. 127.0.0.1:8026, [::1]:8026, 0.0.0.0:8026), not '" + text + "'";
        return false;
    }
    a.host = name;
    a.port = port;
    *out = a;
    return true;
}

Guard::Guard(ListenAddress listen, std::string token) : m_listen(std::move(listen)), m_token(std::move(token)) {}

std::string Guard::hostProblem(const std::string &host) const
{
    std::string name;
    int port = 0;
    if (host.empty())
        return "the request names no Host";
    if (!splitHostPort(lower(host), &name, &port))
        return "the Host '" + host + "' is no host name";
    if (loopbackName(name))
        return std::string();
    const int given = port == 0 ? 80 : port;
    const std::string listening = lower(m_listen.host);
    if (given == m_listen.port && (name == listening || (m_listen.wildcard() && (isIpv4(name) || isIpv6(name)))))
        return std::string();
    return "the Host '" + host + "' is not this server's address (" + m_listen.text()
           + ", or localhost); reach it by its address or through an SSH tunnel";
}

std::string Guard::originProblem(const std::string &origin, const std::string &host) const
{
    if (origin.empty() || lower(origin) == "http://" + lower(host))
        return std::string();
    return "the request comes from another site (Origin " + origin + "); only this server's own page may do this";
}

bool Guard::tokenMatches(const std::string &given) const
{
    return !m_token.empty() && sameSecret(m_token, given);
}

bool Guard::sameSecret(const std::string &secret, const std::string &given)
{
    // Every byte of `given` is looked at, against the secret's bytes in turn,
    // and the verdict is made only at the end.
    std::uint8_t diff = secret.size() == given.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        diff |= std::uint8_t(given[i] ^ (secret.empty() ? 0 : secret[i % secret.size()]));
    return diff == 0 && !secret.empty();
}

std::string Guard::newToken()
{
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string();
        got += std::size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}
