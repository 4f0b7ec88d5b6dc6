// Results of shell requests. Every shell operation that can fail answers with
// one of these values instead of throwing, so that no failure can cross the
// event loop and the caller decides, at the call, whether a failure matters.
#pragma once

#include <base/resultado.hpp>
#include <string>

namespace shell {

// A failure reported by the shell. The description is meant for developers
// (it is what the host writes after "error al iniciar Tembrel: ").
struct Error {
    std::string description;
};

// The value of a request, or its failure; value() and * only when ok().
template <class T>
using Result = base::Resultado<T, Error>;

// The result of a request that answers nothing but success or failure.
using Status = Result<void>;

}  // namespace shell
