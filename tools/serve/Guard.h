// SPDX-License-Identifier: MIT
// What the web server checks before it answers, so that only pages of its
// own and people holding its token can drive the line:
//   - Host: a loopback name (localhost, 127.0.0.1, [::1]) on any port, so an
//     SSH tunnel from another port works; or an IP literal on the listening
//     port (and the listening address itself, when one was named). Any other
//     name is refused: a page of another site whose name was pointed at this
//     machine (DNS rebinding) sends its own name.
//   - Origin: absent (no browser sent it cross-site: curl, scripts), or the
//     page's own origin, "http://" and the Host; anything else, "null" too,
//     is another site.
//   - the write token: compared in constant time.
#ifndef TOOLS_SERVE_GUARD_H
#define TOOLS_SERVE_GUARD_H

#include <string>

struct ListenAddress
{
    std::string host = "127.0.0.1";  // as given, without brackets
    int port = 8026;
    // Whether the address is a wildcard one (0.0.0.0, ::): any address of
    // the machine reaches it.
    bool wildcard() const;
    bool loopback() const;
    // "127.0.0.1:8026", "[::1]:8026".
    std::string text() const;
};

// "ADDR:PORT", "[V6]:PORT" or ":PORT" (loopback); port 0: any free one.
// False with the reason.
bool parseListen(const std::string &text, ListenAddress *out, std::string *error);

class Guard
{
public:
    // `token` empty: writes are off.
    Guard(ListenAddress listen, std::string token);

    bool writesAllowed() const { return !m_token.empty(); }
    // Empty when the request may be answered, else why not.
    std::string hostProblem(const std::string &host) const;
    std::string originProblem(const std::string &origin, const std::string &host) const;
    bool tokenMatches(const std::string &given) const;

    // 32 hexadecimal digits from the kernel's random source; empty when it
    // gives nothing (the caller refuses to start with writes on).
    static std::string newToken();
    // Equal texts, in a time that depends on `given`'s length only.
    static bool sameSecret(const std::string &secret, const std::string &given);

private:
    ListenAddress m_listen;
    std::string m_token;
};

#endif
