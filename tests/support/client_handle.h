// An ostrel client handle that is destroyed with its owner, so a test that
// fails half-way leaks no connection into the next one.
#pragma once

#include "ostrel.h"

namespace vondrik::test {

class ClientHandle {
public:
    ClientHandle() : handle_(Cli_Create()) {}
    ~ClientHandle() {
        if (handle_ != 0) Cli_Destroy(&handle_);
    }
    ClientHandle(const ClientHandle&) = delete;
    ClientHandle& operator=(const ClientHandle&) = delete;

    OstrelHandle get() const { return handle_; }

private:
    OstrelHandle handle_;
};

}  // namespace vondrik::test
