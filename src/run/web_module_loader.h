// Loads the web route's module (libvondrik-web.so) for a run that takes the
// web route; no other run loads it, so that an S7comm run maps no HTTP, TLS
// or JSON library. The module is looked for beside the program only: in the
// package's private library directory (<libdir>/vondrik/, reached from the
// program's own directory), else in the build tree's lib/vondrik/. No
// environment variable and no search path of the loader is consulted.
#pragma once

#include <string>

#include "plc/web/web_module.h"

namespace vondrik {

// The module's table, or nullptr with the reason in problem (the module
// missing, a library it needs missing, a module of another build).
const WebModule* LoadWebModule(std::string& problem);

}  // namespace vondrik
