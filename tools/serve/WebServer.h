// SPDX-License-Identifier: MIT
// The web side of serve, on cpp-httplib: the page's files, the chart
// library from its package's folder, the snapshots as server-sent events,
// the trend history, and writes handed to the poll loop through the hub.
//
//   GET  /                the page (and /serve.js, /serve.css)
//   GET  /chart.js        Chart.js as its package installed it (404 when not)
//   GET  /events          text/event-stream: a snapshot whenever one is new
//   GET  /api/snapshot    the latest snapshot
//   GET  /api/history     the trend points kept, oldest first
//   POST /api/write       {"variable": "D100", "value": "1234"}, the token in
//                         X-Zentor-Token, Content-Type application/json
//
// Every request's Host is checked; the event stream's, the API's and the
// writes' Origin too (Guard.h). A refused request is answered with its
// status and {"error": "why"}, and is logged.
#ifndef TOOLS_SERVE_WEB_SERVER_H
#define TOOLS_SERVE_WEB_SERVER_H

#include "Guard.h"
#include "Hub.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

struct PageFile
{
    std::string contentType;
    std::string body;
};

struct WebSettings
{
    ListenAddress listen;      // port 0: any free one (see port())
    bool allowWrites = false;
    std::map<std::string, PageFile> files;  // "/" -> the page, ...
    std::string chartFile = "/usr/share/javascript/chart.js/chart.min.js";
    std::size_t maxBody = 4096;
    std::chrono::milliseconds writeWait{5000};  // for the loop to take a write
    std::chrono::milliseconds keepAlive{10000}; // a comment on a quiet stream
};

class WebServer
{
public:
    WebServer(Hub &hub, WebSettings settings);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Binds and starts answering on a thread of its own; false with the
    // reason when the address cannot be had or no token can be made.
    bool start(std::string *error);
    void stop();

    int port() const { return m_port; }
    // The write token; empty while writes are off.
    const std::string &token() const { return m_token; }

    // Each refused request, in a line (default: stderr).
    std::function<void(const std::string &)> log;

private:
    bool admitted(const httplib::Request &req, httplib::Response &res, bool checkOrigin);
    void refuse(const httplib::Request &req, httplib::Response &res, int status, const std::string &why);
    void onWrite(const httplib::Request &req, httplib::Response &res);
    void onEvents(const httplib::Request &req, httplib::Response &res);

    Hub &m_hub;
    WebSettings m_settings;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<Guard> m_guard;
    std::thread m_thread;
    std::string m_token;
    int m_port = 0;
};

#endif
