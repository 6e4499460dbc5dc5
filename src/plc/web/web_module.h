// The web route as a module the run loads at run time (libvondrik-web.so):
// libcurl, OpenSSL and the JSON code are mapped only by a run that takes
// the web route, never by an S7comm run. The module exports one C entry
// point, kWebModuleEntry, which returns the table below; the run checks its
// version before it calls anything. Module and program are built together
// from the same sources: the version only guards against a module left over
// from another build.
#pragma once

#include <optional>
#include <string>

#include "common/deadline.h"
#include "common/trace_log.h"
#include "plc/web/boundary_controller.h"
#include "plc/web/web_session.h"
#include "plc/web/web_transport.h"

namespace vondrik {

inline constexpr int kWebModuleVersion = 3;
inline constexpr char kWebModuleEntry[] = "vondrik_web_module";
#ifdef _WIN32
// Beside vondrik.exe.
inline constexpr char kWebModuleFileName[] = "vondrik-web.dll";
#else
inline constexpr char kWebModuleFileName[] = "libvondrik-web.so";
#endif

// No exception leaves the module (the program could not catch it): one
// thrown inside goes to the program's handler, which ends the process.
struct WebModule {
    int version = kWebModuleVersion;
    // The transport to the endpoint and the session over it; the controller
    // passes every call's failure to the handler.
    WebOpening (*open)(const WebEndpoint& endpoint, const WebSessionSettings& settings, TraceLog& trace,
                       const Deadline& deadline, UncaughtFailureHandler handler) = nullptr;
    // The handshake alone (--show-certificate): the certificate, or why none.
    WebPostResult (*showCertificate)(const WebEndpoint& endpoint, const Deadline& deadline,
                                     std::optional<WebCertificateSummary>& certificate,
                                     UncaughtFailureHandler handler) = nullptr;
    // Windows: the password file by its access list (the functions that read
    // it are bound only by a web run). Null on Linux, where the run reads
    // the file itself.
    std::optional<std::string> (*readPasswordFile)(const std::string& path, std::string& problem,
                                                   UncaughtFailureHandler handler) = nullptr;
};

using WebModuleEntry = const WebModule* (*)();

}  // namespace vondrik
