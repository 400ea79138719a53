// SPDX-License-Identifier: MIT
#include "WebServer.h"

#include <httplib.h>

#include <sys/socket.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Thread-pool size: each open event stream holds a thread (the hub lets 32
// be open), and the page, the API and the writes need some left over. An
// idle kept-alive connection holds one too, so it is let go soon.
constexpr int ServerThreads = 64;
constexpr time_t KeepAliveSeconds = 2;

std::string errorJson(const std::string &why)
{
    QJsonObject o;
    o.insert(QStringLiteral("error"), QString::fromStdString(why));
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

bool readFile(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return bool(in) || in.eof();
}

}  // namespace

WebServer::WebServer(Hub &hub, WebSettings settings)
    : m_hub(hub), m_settings(std::move(settings)), m_server(std::make_unique<httplib::Server>())
{
    log = [](const std::string &line) {
        std::fprintf(stderr, "zentor-host: serve: %s\n", line.c_str());
        std::fflush(stderr);
    };
}

WebServer::~WebServer()
{
    stop();
}

void WebServer::refuse(const httplib::Request &req, httplib::Response &res, int status, const std::string &why)
{
    res.status = status;
    res.set_content(errorJson(why), "application/json");
    log("refused " + req.method + " " + req.path + " (" + std::to_string(status) + "): " + why);
}

bool WebServer::admitted(const httplib::Request &req, httplib::Response &res, bool checkOrigin)
{
    const std::string host = req.get_header_value("Host");
    std::string problem = m_guard->hostProblem(host);
    if (problem.empty() && checkOrigin)
        problem = m_guard->originProblem(req.get_header_value("Origin"), host);
    if (problem.empty())
        return true;
    refuse(req, res, 403, problem);
    return false;
}

bool WebServer::start(std::string *error)
{
    if (m_settings.allowWrites) {
        m_token = Guard::newToken();
        if (m_token.empty()) {
            *error = "no random token could be made for the writes (getrandom failed)";
            return false;
        }
    }
    httplib::Server &s = *m_server;
    s.new_task_queue = [] { return new httplib::ThreadPool(ServerThreads); };
    // httplib's default adds SO_REUSEPORT, with which a second serve on the
    // same port would share it silently; an address still in TIME_WAIT may
    // be taken again.
    s.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_payload_max_length(m_settings.maxBody);
    s.set_keep_alive_max_count(100);
    s.set_keep_alive_timeout(KeepAliveSeconds);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    s.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                           {"X-Frame-Options", "DENY"},
                           {"Referrer-Policy", "no-referrer"},
                           {"Cache-Control", "no-store"}});
    // httplib's own refusals (no route, oversized body) come without a
    // body of their own: say what happened.
    s.set_error_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (!res.body.empty())
            return;
        std::string why;
        switch (res.status) {
        case 404: why = "no such page: " + req.path; break;
        case 405: why = req.method + " is not taken here"; break;
        case 413: why = "the request is larger than " + std::to_string(m_settings.maxBody) + " bytes"; break;
        default: why = "the request was refused"; break;
        }
        refuse(req, res, res.status, why);
    });

    for (const auto &file : m_settings.files) {
        const std::string path = file.first;
        s.Get(path, [this, path](const httplib::Request &req, httplib::Response &res) {
            if (!admitted(req, res, false))
                return;
            const PageFile &f = m_settings.files.at(path);
            res.set_content(f.body, f.contentType.c_str());
            if (path == "/")
                res.set_header("Content-Security-Policy",
                               "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        });
    }
    s.Get("/chart.js", [this](const httplib::Request &req, httplib::Response &res) {
        if (!admitted(req, res, false))
            return;
        std::string body;
        if (!readFile(m_settings.chartFile, &body)) {
            res.status = 404;
            res.set_content("/* " + m_settings.chartFile + " is missing: install libjs-chart.js */\n",
                            "text/javascript");
            log("the chart library " + m_settings.chartFile + " is missing (install libjs-chart.js)");
            return;
        }
        res.set_content(body, "text/javascript");
    });
    s.Get("/events", [this](const httplib::Request &req, httplib::Response &res) { onEvents(req, res); });
    s.Get("/api/snapshot", [this](const httplib::Request &req, httplib::Response &res) {
        if (!admitted(req, res, true))
            return;
        const Hub::Snapshot snap = m_hub.latest();
        res.set_content(snap.json ? *snap.json : std::string("{}"), "application/json");
    });
    s.Get("/api/history", [this](const httplib::Request &req, httplib::Response &res) {
        if (!admitted(req, res, true))
            return;
        res.set_content(m_hub.history(), "application/json");
    });
    s.Post("/api/write", [this](const httplib::Request &req, httplib::Response &res) { onWrite(req, res); });

    const int port = m_settings.listen.port;
    if (port == 0) {
        m_port = s.bind_to_any_port(m_settings.listen.host);
        if (m_port <= 0) {
            *error = "cannot listen on " + m_settings.listen.host;
            return false;
        }
    } else {
        if (!s.bind_to_port(m_settings.listen.host, port)) {
            *error = "cannot listen on " + m_settings.listen.text() + " (in use, or not an address of this machine)";
            return false;
        }
        m_port = port;
    }
    ListenAddress bound = m_settings.listen;
    bound.port = m_port;
    m_guard = std::make_unique<Guard>(bound, m_token);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void WebServer::stop()
{
    m_hub.close();  // the event streams end
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void WebServer::onEvents(const httplib::Request &req, httplib::Response &res)
{
    if (!admitted(req, res, true))
        return;
    if (!m_hub.openStream()) {
        refuse(req, res, 503, "too many event streams open; close a page and reload");
        return;
    }
    auto seen = std::make_shared<std::uint64_t>(0);
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](std::size_t, httplib::DataSink &sink) {
            const Hub::Snapshot snap = m_hub.waitNewer(*seen, m_settings.keepAlive);
            if (m_hub.closed()) {
                sink.done();
                return true;
            }
            std::string message;
            if (snap.seq > *seen && snap.json) {
                message = "data: " + *snap.json + "\n\n";
                *seen = snap.seq;
            } else {
                message = ": quiet\n\n";  // finds a client that has gone
            }
            return sink.write(message.data(), message.size());
        },
        [this](bool) { m_hub.closeStream(); });
}

void WebServer::onWrite(const httplib::Request &req, httplib::Response &res)
{
    if (!admitted(req, res, true))
        return;
    if (!m_guard->writesAllowed()) {
        refuse(req, res, 403, "writes are off: start serve with --allow-writes");
        return;
    }
    const std::string given = req.get_header_value("X-Zentor-Token");
    if (given.empty()) {
        refuse(req, res, 401, "the write token is missing (X-Zentor-Token; serve printed it at start)");
        return;
    }
    if (!m_guard->tokenMatches(given)) {
        refuse(req, res, 403, "the write token is wrong");
        return;
    }
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0) {
        refuse(req, res, 415, "a write is sent as application/json");
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
    const QJsonObject o = doc.object();
    if (!doc.isObject() || !o.value(QStringLiteral("variable")).isString()
        || !o.value(QStringLiteral("value")).isString()) {
        refuse(req, res, 400, "a write is {\"variable\": \"D100\", \"value\": \"1234\"}");
        return;
    }
    const Hub::Answer a = m_hub.submitWrite(o.value(QStringLiteral("variable")).toString().toStdString(),
                                            o.value(QStringLiteral("value")).toString().toStdString(),
                                            m_settings.writeWait);
    if (a.status >= 400) {
        refuse(req, res, a.status, a.body);
        return;
    }
    res.status = a.status;
    res.set_content(a.body, "application/json");
}
