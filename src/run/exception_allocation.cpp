// Where the linked-in C++ runtime puts a thrown exception. The runtime's own
// allocator (eh_alloc.o) reserves an emergency pool of 71 KB on the heap in
// an initialiser at every start, for exceptions thrown when the heap is
// exhausted: the process's first allocation, which sets up the heap before
// main (two brk and a getrandom call) and pushes the run's own allocations
// onto fresh pages behind it. Defining the runtime's four allocation
// functions here keeps eh_alloc.o, its initialiser and its pool out of the
// program.
//
// As in the runtime, an exception takes the heap first. When the heap
// refuses, a small reserve in zero-filled static memory (untouched, so never
// paged in, by a run that does not need it) takes its place: a failure can
// still be thrown and reported when the heap is exhausted. Only when the
// reserve is taken as well does the run end in std::terminate, as the
// runtime's allocator does when its pool is spent.
//
// The headers the runtime places before every exception follow the
// Itanium C++ ABI's layout (its __cxa_refcounted_exception and
// __cxa_dependent_exception); the sizes are checked against GCC's for
// x86-64, the only system it is linked into (src/CMakeLists.txt).
#include <unwind.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace {

// The runtime's header of a thrown object (its __cxa_exception), preceded
// by its reference count.
struct ThrownHeader {
    std::type_info* exceptionType;
    void (*exceptionDestructor)(void*);
    void (*unexpectedHandler)();
    std::terminate_handler terminateHandler;
    ThrownHeader* nextException;
    int handlerCount;
    int handlerSwitchValue;
    const unsigned char* actionRecord;
    const unsigned char* languageSpecificData;
    _Unwind_Ptr catchTemp;
    void* adjustedPtr;
    _Unwind_Exception unwindHeader;
};

struct CountedThrownHeader {
    int referenceCount;
    ThrownHeader exception;
};

// What std::rethrow_exception throws: a header that refers to the primary
// exception.
struct DependentHeader {
    std::type_info* exceptionType;
    void (*exceptionDestructor)(void*);
    void (*unexpectedHandler)();
    std::terminate_handler terminateHandler;
    DependentHeader* nextException;
    int handlerCount;
    int handlerSwitchValue;
    const unsigned char* actionRecord;
    const unsigned char* languageSpecificData;
    _Unwind_Ptr catchTemp;
    void* primaryException;
    _Unwind_Exception unwindHeader;
};

static_assert(sizeof(CountedThrownHeader) == 128, "the runtime's header of a thrown exception");
static_assert(sizeof(DependentHeader) == 112, "the runtime's header of a rethrown exception");

constexpr std::size_t kHeaderSize = sizeof(CountedThrownHeader);

// The reserve: slots of static memory, each taken by one exception at a time
// (the program's jobs may throw at the same moment), large enough for the
// runtime's header and any of the program's failures or std::bad_alloc.
// Small on purpose: it lies in front of standard output's buffer, whose
// first bytes then share a page with data every run touches anyway.
constexpr std::size_t kReserveSlots = 4;
constexpr std::size_t kReserveSlotSize = 256;

struct alignas(alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16) ReserveSlot {
    unsigned char bytes[kReserveSlotSize];
};

ReserveSlot reserve[kReserveSlots];
std::atomic<bool> reserveTaken[kReserveSlots];

void* TakeFromReserve(std::size_t size) noexcept {
    if (size > kReserveSlotSize) return nullptr;
    for (std::size_t i = 0; i < kReserveSlots; ++i) {
        if (!reserveTaken[i].exchange(true, std::memory_order_acquire)) return reserve[i].bytes;
    }
    return nullptr;
}

// True (and the slot given back) when the block came from the reserve.
bool ReturnToReserve(void* block) noexcept {
    const auto* first = reinterpret_cast<unsigned char*>(reserve);
    const auto* at = static_cast<unsigned char*>(block);
    if (at < first || at >= first + sizeof reserve) return false;
    reserveTaken[static_cast<std::size_t>(at - first) / sizeof(ReserveSlot)].store(false, std::memory_order_release);
    return true;
}

void* Allocate(std::size_t size) noexcept {
    void* block = std::malloc(size);
    if (block == nullptr) block = TakeFromReserve(size);
    return block;
}

void Release(void* block) noexcept {
    if (!ReturnToReserve(block)) std::free(block);
}

}  // namespace

extern "C" {

void* __cxa_allocate_exception(std::size_t thrownSize) noexcept {
    void* block = Allocate(thrownSize + kHeaderSize);
    if (block == nullptr) std::terminate();
    std::memset(block, 0, kHeaderSize);
    return static_cast<unsigned char*>(block) + kHeaderSize;
}

void __cxa_free_exception(void* thrownObject) noexcept {
    Release(static_cast<unsigned char*>(thrownObject) - kHeaderSize);
}

void* __cxa_allocate_dependent_exception() noexcept {
    void* block = Allocate(sizeof(DependentHeader));
    if (block == nullptr) std::terminate();
    std::memset(block, 0, sizeof(DependentHeader));
    return block;
}

void __cxa_free_dependent_exception(void* dependent) noexcept { Release(dependent); }

}  // extern "C"
