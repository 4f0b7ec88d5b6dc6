// A thread with a name and a stack size of our choosing, which the standard
// library's threads cannot give.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "shell/resultado.hpp"

namespace tembrel {

class HiloConNombre {
public:
    HiloConNombre(HiloConNombre&&) noexcept;
    HiloConNombre& operator=(HiloConNombre&&) = delete;
    // Waits for a thread nobody joined, so that it never outlives its owner.
    ~HiloConNombre();

    struct Estado;

private:
    friend shell::Result<HiloConNombre> spawn_named_thread(const std::string&, std::size_t,
                                                           std::function<void()>);
    friend bool join_thread(HiloConNombre&);
    HiloConNombre(pthread_t hilo, std::unique_ptr<Estado> estado);

    pthread_t hilo_;
    std::unique_ptr<Estado> estado_;
    bool unido_ = false;
};

// Starts `tarea` on a thread named `nombre` (at most 15 bytes are kept) with a
// stack of `pila` bytes. The error is the system's, as its debug description.
shell::Result<HiloConNombre> spawn_named_thread(const std::string& nombre, std::size_t pila,
                                                std::function<void()> tarea);

// Waits without a time limit. False when the task ended by a fatal error,
// whose report the thread has written on the standard error output.
bool join_thread(HiloConNombre& hilo);

}  // namespace tembrel
