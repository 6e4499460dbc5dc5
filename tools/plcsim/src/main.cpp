// plcsim: a stand-in S7 controller for tests and demos.
//
//   plcsim --config FILE [--port N] [--bind ADDR] [--verbose]
//
// Re-reads FILE for every new connection (a file that does not parse leaves
// the last good configuration in force, with a message on standard error).
// Prints the port it listens on as its first line, serves until SIGINT or
// SIGTERM (on Windows: Ctrl+C, Ctrl+Break, closing the console) and then
// exits with 0. A bad command line or configuration exits with 2.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "plcsim/config.h"
#include "plcsim/server.h"
#include "stop_request.h"

namespace {

constexpr int kExitUsage = 2;

struct Options {
    std::string config_path;
    std::string bind_address = "127.0.0.1";
    int port = 0;
    bool verbose = false;
};

const char kUsage[] = "usage: plcsim --config FILE [--port N] [--bind ADDR] [--verbose]\n";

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
        } else {
            error = "unknown or incomplete option '" + arg + "'";
            return false;
        }
    }
    if (options.config_path.empty()) {
        error = "--config is required";
        return false;
    }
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
    std::cout << server.Port() << std::endl;

    const std::string stop_cause = plcsim::WaitForStopRequest();
    if (options.verbose) std::cerr << "plcsim: " << stop_cause << ", stopping" << std::endl;
    server.Stop();
    return 0;
}
