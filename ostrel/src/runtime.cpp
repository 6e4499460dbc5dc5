// What the library needs of a C++ runtime, over the C library: operator new
// and delete, and the failures the standard containers report. Linked into
// the shared library only where it is built without libstdc++ (Linux with
// GCC); hidden there like every other symbol but the C API, so a host
// program's own operator new is untouched. Out of memory, or a container
// asked for more than it can hold, ends the process: the library is built
// without exceptions.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "ostrel: %s\n", what);
    std::abort();
}

void* Allocate(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) Fail("out of memory");
    return memory;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace std {

void __throw_bad_alloc() { Fail("out of memory"); }
void __throw_bad_array_new_length() { Fail("out of memory"); }
void __throw_length_error(const char* what) { Fail(what); }
void __throw_logic_error(const char* what) { Fail(what); }
void __throw_out_of_range_fmt(const char* what, ...) { Fail(what); }
void __throw_bad_function_call() { Fail("empty std::function called"); }
void __throw_system_error(int) { Fail("a system call of the thread library failed"); }

}  // namespace std
