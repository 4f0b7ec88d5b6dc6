// The program's allocation functions: the standard ones, except that an
// allocation that fails ends the process at once instead of throwing. The
// report is written without allocating, then the process aborts: nothing is
// released and no handler or destructor runs.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void memoria_agotada(std::size_t bytes) noexcept {
    char linea[64];
    const int largo =
        std::snprintf(linea, sizeof linea, "memory allocation of %zu bytes failed\n", bytes);
    if (largo > 0)
        (void)!write(STDERR_FILENO, linea, static_cast<std::size_t>(largo));
    // abort() is the fail-fast end here: no atexit handler, no flushing,
    // no unwinding. A handler the program might have for SIGABRT is not run.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void* reservar(std::size_t bytes) noexcept {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* reservar_alineado(std::size_t bytes, std::align_val_t alineacion) noexcept {
    const auto a = static_cast<std::size_t>(alineacion);
    void* p = nullptr;
    if (posix_memalign(&p, a < sizeof(void*) ? sizeof(void*) : a, bytes == 0 ? 1 : bytes) != 0)
        return nullptr;
    return p;
}

}  // namespace

void* operator new(std::size_t bytes) {
    if (void* p = reservar(bytes))
        return p;
    memoria_agotada(bytes);
}

void* operator new[](std::size_t bytes) {
    return ::operator new(bytes);
}

void* operator new(std::size_t bytes, std::align_val_t alineacion) {
    if (void* p = reservar_alineado(bytes, alineacion))
        return p;
    memoria_agotada(bytes);
}

void* operator new[](std::size_t bytes, std::align_val_t alineacion) {
    return ::operator new(bytes, alineacion);
}

// The non-throwing forms keep their meaning: the caller handles the null.
// The standard release functions (free) match all of these.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return reservar(bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return reservar(bytes);
}

void* operator new(std::size_t bytes, std::align_val_t alineacion, const std::nothrow_t&) noexcept {
    return reservar_alineado(bytes, alineacion);
}

void* operator new[](std::size_t bytes, std::align_val_t alineacion,
                     const std::nothrow_t&) noexcept {
    return reservar_alineado(bytes, alineacion);
}
