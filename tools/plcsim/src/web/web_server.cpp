// HTTPS with cpp-httplib's SSLServer; the SSL_CTX is set up here so that the
// server certificate, TLS 1.2 as the lowest version and the key log are ours.
#include "plcsim/web_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "json_rpc.h"
#include "web_state.h"

namespace plcsim {
namespace {

// The NSS key log lines OpenSSL hands over, appended to one file per server.
class KeyLog {
public:
    // Opens for appending, so lines from earlier runs stay in the file. On failure file_ stays
    // null and error says which path failed.
    bool Open(const std::string& path, std::string& error) {
        file_ = std::fopen(path.c_str(), "a");
        if (!file_) error = "cannot open the key log " + path;
        return file_ != nullptr;
    }
    ~KeyLog() {
        if (file_) std::fclose(file_);
    }
    void Write(const char* line) {
        // Handshakes on different connections can run on different threads, so the lock keeps
        // lines whole. OpenSSL passes the line without its newline, and the flush makes it
        // readable while the server still runs.
        std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(file_, "%s\n", line);
        std::fflush(file_);
    }

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

int KeyLogIndex() {
    // The index is reserved once per process, on first use, and shared by each SSL_CTX. Every
    // context keeps its own KeyLog pointer in that slot, which is how the plain callback below
    // finds the log of its server.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void WriteKeyLogLine(const SSL* ssl, const char* line) {
    auto* log = static_cast<KeyLog*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), KeyLogIndex()));
    if (log) log->Write(line);
}

std::string OpenSslError() {
    // Takes the oldest entry off the calling thread's OpenSSL error queue, so it must run on the
    // thread where the call failed, and a second call reports the next entry.
    const unsigned long code = ERR_get_error();
    if (code == 0) return "unknown OpenSSL error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The largest body the firmware takes: 64 KiB up to 3.0, 128 KiB from 3.1.
size_t MaxBody(const Config& config) {
    // A configured max_body overrides the firmware rule. Otherwise the version becomes one number,
    // 4.7 giving 4 * 10 + 7 = 47; an S7_1200 gets the large limit from 47, other models from 31.
    if (config.web.max_body != 0) return config.web.max_body;
    const int version = config.web.firmware_major * 10 + config.web.firmware_minor;
    const bool large = config.model == Model::S7_1200 ? version >= 47 : version >= 31;
    return large ? 131072 : 65536;
}

}  // namespace

// State shared by the caller's thread and the HTTP handler threads. config_mutex guards config,
// calls_mutex guards calls and posts, and stop_mutex guards stopping. server is declared after
// key_log so that it is destroyed first: its SSL_CTX holds a bare pointer to key_log.
struct WebServer::Impl {
    explicit Impl(Config initial) : config(std::make_shared<const Config>(std::move(initial))) {}

    std::shared_ptr<const Config> CurrentConfig();
    void Answer(const httplib::Request& request, httplib::Response& response);
    // Waits, returning early (false) when the server stops.
    bool Wait(uint32_t ms);

    mutable std::mutex config_mutex;
    std::shared_ptr<const Config> config;
    std::string config_path;
    std::function<void(const std::string&)> report;
    std::function<void(const std::string&)> log;

    web::WebState state;
    KeyLog key_log;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    std::mutex stop_mutex;
    std::condition_variable stop_changed;
    bool stopping = false;

    mutable std::mutex calls_mutex;
    std::vector<WebCallRecord> calls;
    int posts = 0;
};

// With a followed file, each call reads it again, so an edit takes effect at the next POST. A
// request keeps the snapshot it got, even if config is replaced meanwhile. report runs with
// config_mutex held, so it must not call SetConfig or OpenSessions, which lock the same mutex.
std::shared_ptr<const Config> WebServer::Impl::CurrentConfig() {
    std::lock_guard<std::mutex> lock(config_mutex);
    if (!config_path.empty()) {
        std::string error;
        std::optional<Config> loaded = LoadConfigFile(config_path, error);
        if (loaded) {
            config = std::make_shared<const Config>(std::move(*loaded));
        } else if (report) {
            report(error + " (the last good configuration stays)");
        }
    }
    return config;
}

bool WebServer::Impl::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(stop_mutex);
    // wait_for returns the predicate's value, so true here means the full time passed without a
    // stop. The predicate is tested before sleeping: a wait of 0 ms returns at once, and still
    // gives false when the server is stopping.
    return !stop_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

// Runs on a handler thread. The calls are carried out and recorded before the delay, so Calls()
// can show them while the client is still waiting, and they count even if a stop cuts the answer
// off.
void WebServer::Impl::Answer(const httplib::Request& request, httplib::Response& response) {
    const std::shared_ptr<const Config> current = CurrentConfig();
    web::PostAnswer answer = web::AnswerPost(request.body, request.get_header_value("X-Auth-Token"), *current, state);
    {
        // One lock covers the records and the counter, so all calls of a POST get the same number,
        // starting at 0. A body that does not parse adds no record but still counts as a POST.
        std::lock_guard<std::mutex> lock(calls_mutex);
        for (WebCallRecord& call : answer.calls) {
            call.post = posts;
            calls.push_back(call);
        }
        ++posts;
    }
    if (log) {
        std::string line = "web POST:";
        for (const WebCallRecord& call : answer.calls) {
            line += " " + (call.method.empty() ? "?" : call.method) +
                    (call.error_code != 0 ? "=" + std::to_string(call.error_code) : "");
        }
        log(line);
    }
    const WebSetting& web = current->web;
    if (!Wait(web.answer_delay_ms + answer.delay_ms)) return;
    response.set_header("Cache-Control", "no-cache");
    response.set_header("Pragma", "no-cache");
    response.set_header("Expires", "0");
    if (!web.chunked) {
        response.set_content(answer.body, "application/json");
        return;
    }
    // Chunks of chunk_size bytes (the whole body in one without), each
    // after chunk_delay_ms.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    // The floor of 1 keeps the size above zero for an empty body, which the provider ends at its
    // first call.
    const size_t size = web.chunk_size != 0 ? web.chunk_size : std::max<size_t>(body->size(), 1);
    const uint32_t delay = web.chunk_delay_ms;
    // offset is the number of body bytes already handed over. With 10 bytes and a chunk_size of 4,
    // the calls at offsets 0, 4 and 8 send 4, 4 and 2 bytes, and the call at 10 ends the body. The
    // delay falls only before the second and third chunk; returning false breaks the answer off
    // when the server stops.
    response.set_chunked_content_provider("application/json",
                                          [this, body, size, delay](size_t offset, httplib::DataSink& sink) {
                                              if (offset >= body->size()) {
                                                  sink.done();
                                                  return true;
                                              }
                                              if (offset > 0 && delay != 0 && !Wait(delay)) return false;
                                              const size_t length = std::min(size, body->size() - offset);
                                              return sink.write(body->data() + offset, length);
                                          });
}

WebServer::WebServer(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

WebServer::~WebServer() { Stop(); }

// Requests already running keep the old configuration. When a file is followed, the next
// successful load replaces what is set here. The body limit is not changed, since Start fixes it.
void WebServer::SetConfig(Config config) {
    std::lock_guard<std::mutex> lock(impl_->config_mutex);
    impl_->config = std::make_shared<const Config>(std::move(config));
}

// Call this before Start: the handler threads read the path and the callback, and no lock is taken
// here. The same holds for SetLog.
void WebServer::FollowConfigFile(std::string path, std::function<void(const std::string&)> report) {
    impl_->config_path = std::move(path);
    impl_->report = std::move(report);
}

void WebServer::SetLog(std::function<void(const std::string&)> log) { impl_->log = std::move(log); }

bool WebServer::Start(const WebServerOptions& options, const std::string& bind_address, uint16_t port,
                      std::string& error) {
    Impl& impl = *impl_;
    if (!options.key_log_file.empty() && !impl.key_log.Open(options.key_log_file, error)) return false;
    std::string setup_error;
    // The SSLServer constructor runs this callback before it returns, so capturing locals by
    // reference is fine and setup_error is filled when is_valid() is tested. The certificate is
    // loaded first because the key is checked against it.
    impl.server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
        if (SSL_CTX_use_certificate_chain_file(&context, options.certificate_file.c_str()) != 1) {
            setup_error = "cannot load the certificate " + options.certificate_file + ": " + OpenSslError();
            return false;
        }
        if (SSL_CTX_use_PrivateKey_file(&context, options.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(&context) != 1) {
            setup_error = "cannot load the key " + options.key_file + ": " + OpenSslError();
            return false;
        }
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        if (!options.key_log_file.empty()) {
            SSL_CTX_set_ex_data(&context, KeyLogIndex(), &impl.key_log);
            SSL_CTX_set_keylog_callback(&context, WriteKeyLogLine);
        }
        return true;
    });
    if (!impl.server->is_valid()) {
        error = setup_error.empty() ? "cannot set up TLS: " + OpenSslError() : setup_error;
        impl.server.reset();
        return false;
    }
    // With a followed file this already loads it, so the body limit comes from the file when that
    // load succeeds. The limit is set once and later configuration changes do not move it.
    const std::shared_ptr<const Config> initial = impl.CurrentConfig();
    impl.server->set_payload_max_length(MaxBody(*initial));
    // Each answer leaves in several writes (headers, body, each chunk), each
    // its own TLS record: with Nagle's algorithm every write after the first
    // waited for the client's delayed acknowledgement, about 40 ms a POST.
    impl.server->set_tcp_nodelay(true);
    impl.server->set_keep_alive_timeout(5);
    impl.server->set_read_timeout(10);
    // impl refers to the object owned by impl_, not to a local of Start, so the capture stays
    // valid after Start returns.
    impl.server->Post("/api/jsonrpc", [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.Answer(request, response);
    });
    // Binding happens here rather than in the thread, so a port in use is reported to the caller
    // and Port() is known once Start returns. Port 0 lets the system choose; both branches leave
    // -1 on failure.
    if (port == 0) {
        impl.port = impl.server->bind_to_any_port(bind_address);
    } else {
        impl.port = impl.server->bind_to_port(bind_address, port) ? port : -1;
    }
    if (impl.port <= 0) {
        error = "cannot listen for HTTPS on " + bind_address + " port " + std::to_string(port);
        impl.server.reset();
        return false;
    }
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    // Stop ends the listener only once it runs.
    while (!impl.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

uint16_t WebServer::Port() const { return impl_->port > 0 ? static_cast<uint16_t>(impl_->port) : 0; }

// The flag is set under the lock so that a thread about to wait cannot miss the wake-up. Waiting
// answers are woken before the server is stopped, because the listener thread finishes only after
// its handlers do, and the join would otherwise last as long as their delays. A second call, such
// as the destructor's, finds no joinable thread.
void WebServer::Stop() {
    Impl& impl = *impl_;
    {
        std::lock_guard<std::mutex> lock(impl.stop_mutex);
        impl.stopping = true;
    }
    impl.stop_changed.notify_all();
    if (impl.server) impl.server->stop();
    if (impl.thread.joinable()) impl.thread.join();
}

std::vector<WebCallRecord> WebServer::Calls() const {
    std::lock_guard<std::mutex> lock(impl_->calls_mutex);
    return impl_->calls;
}

int WebServer::Posts() const {
    std::lock_guard<std::mutex> lock(impl_->calls_mutex);
    return impl_->posts;
}

size_t WebServer::OpenSessions() const {
    // Uses the configuration last loaded or set, without reading the file again, and releases the
    // lock before asking the state.
    std::shared_ptr<const Config> current;
    {
        std::lock_guard<std::mutex> lock(impl_->config_mutex);
        current = impl_->config;
    }
    return impl_->state.OpenSessions(current->web);
}

}  // namespace plcsim
