// plcsim: a stand-in S7 controller for tests and demos.
//
//   plcsim --config FILE [--port N] [--bind ADDR] [--verbose]
//          [--web-port N --web-cert FILE --web-key FILE [--web-keylog FILE]]
//
// Re-reads FILE for every new connection (a file that does not parse leaves
// the last good configuration in force, with a message on standard error).
// Prints the port it listens on as its first line (and the HTTPS port of the
// web server's JSON-RPC endpoint as its second, when asked for), serves until SIGINT or
// SIGTERM (on Windows: Ctrl+C, Ctrl+Break, closing the console) and then
// exits with 0. A bad command line or configuration exits with 2.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "plcsim/config.h"
#include "plcsim/server.h"
#ifdef PLCSIM_WEB
#include "plcsim/web_server.h"
#endif
#include "stop_request.h"

namespace {

constexpr int kExitUsage = 2;

struct Options {
    std::string config_path;
    std::string bind_address = "127.0.0.1";
    int port = 0;
    bool verbose = false;
    // The web server's endpoint: started when a port is given.
    std::optional<int> web_port;
    std::string web_certificate;
    std::string web_key;
    std::string web_key_log;
};

const char kUsage[] =
    "usage: plcsim --config FILE [--port N] [--bind ADDR] [--verbose]\n"
    "              [--web-port N --web-cert FILE --web-key FILE [--web-keylog FILE]]\n";

bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::stoi(text);
    return port <= 65535;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--config" && has_value) {
            options.config_path = argv[++i];
        } else if (arg == "--bind" && has_value) {
            options.bind_address = argv[++i];
        } else if (arg == "--port" && has_value) {
            if (!ParsePort(argv[++i], options.port)) {
                error = "invalid port '" + std::string(argv[i]) + "'";
                return false;
            }
        } else if (arg == "--web-port" && has_value) {
            int port = 0;
            if (!ParsePort(argv[++i], port)) {
                error = "invalid port '" + std::string(argv[i]) + "'";
                return false;
            }
            options.web_port = port;
        } else if (arg == "--web-cert" && has_value) {
            options.web_certificate = argv[++i];
        } else if (arg == "--web-key" && has_value) {
            options.web_key = argv[++i];
        } else if (arg == "--web-keylog" && has_value) {
            options.web_key_log = argv[++i];
        } else {
            error = "unknown or incomplete option '" + arg + "'";
            return false;
        }
    }
    if (options.config_path.empty()) {
        error = "--config is required";
        return false;
    }
    const bool web_named = !options.web_certificate.empty() || !options.web_key.empty() || !options.web_key_log.empty();
    if (options.web_port && (options.web_certificate.empty() || options.web_key.empty())) {
        error = "--web-port needs --web-cert and --web-key";
        return false;
    }
    if (web_named && !options.web_port) {
        error = "--web-cert, --web-key and --web-keylog need --web-port";
        return false;
    }
#ifndef PLCSIM_WEB
    if (options.web_port) {
        error = "this plcsim was built without the web endpoint (it needs cpp-httplib, OpenSSL and nlohmann-json)";
        return false;
    }
#endif
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << "plcsim: " << error << "\n" << kUsage;
        return kExitUsage;
    }
    std::optional<plcsim::Config> config = plcsim::LoadConfigFile(options.config_path, error);
    if (!config) {
        std::cerr << "plcsim: " << error << "\n";
        return kExitUsage;
    }

    plcsim::PrepareForStopRequest();

    plcsim::Server server(*config);
    std::mutex log_mutex;
    server.FollowConfigFile(options.config_path, [&log_mutex](const std::string& error) {
        std::lock_guard<std::mutex> lock(log_mutex);
        std::cerr << "plcsim: " << error << std::endl;
    });
    if (options.verbose) {
        server.SetLog([&log_mutex](const std::string& line) {
            std::lock_guard<std::mutex> lock(log_mutex);
            std::cerr << "plcsim: " << line << std::endl;
        });
    }
    if (!server.Start(options.bind_address, static_cast<uint16_t>(options.port), error)) {
        std::cerr << "plcsim: " << error << "\n";
        return kExitUsage;
    }
#ifdef PLCSIM_WEB
    plcsim::WebServer web_server(*config);
    if (options.web_port) {
        web_server.FollowConfigFile(options.config_path, [&log_mutex](const std::string& error) {
            std::lock_guard<std::mutex> lock(log_mutex);
            std::cerr << "plcsim: " << error << std::endl;
        });
        if (options.verbose) {
            web_server.SetLog([&log_mutex](const std::string& line) {
                std::lock_guard<std::mutex> lock(log_mutex);
                std::cerr << "plcsim: " << line << std::endl;
            });
        }
        const plcsim::WebServerOptions web_options{options.web_certificate, options.web_key, options.web_key_log};
        if (!web_server.Start(web_options, options.bind_address, static_cast<uint16_t>(*options.web_port), error)) {
            std::cerr << "plcsim: " << error << "\n";
            server.Stop();
            return kExitUsage;
        }
    }
#endif
    std::cout << server.Port() << std::endl;
#ifdef PLCSIM_WEB
    if (options.web_port) std::cout << web_server.Port() << std::endl;
#endif

    const std::string stop_cause = plcsim::WaitForStopRequest();
    if (options.verbose) std::cerr << "plcsim: " << stop_cause << ", stopping" << std::endl;
#ifdef PLCSIM_WEB
    web_server.Stop();
#endif
    server.Stop();
    return 0;
}
