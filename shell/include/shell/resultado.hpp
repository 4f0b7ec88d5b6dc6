// Results of shell requests. Every shell operation that can fail answers with
// one of these values instead of throwing, so that no failure can cross the
// event loop and the caller decides, at the call, whether a failure matters.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shell {

// A failure reported by the shell. The description is meant for developers
// (it is what the host writes after "error al iniciar Tembrel: ").
struct Error {
    std::string description;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : contenido_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : contenido_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return contenido_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    T& value() & { return std::get<0>(contenido_); }
    const T& value() const& { return std::get<0>(contenido_); }
    T&& value() && { return std::get<0>(std::move(contenido_)); }

    // Only valid when !ok().
    const Error& error() const { return std::get<1>(contenido_); }

private:
    std::variant<T, Error> contenido_;
};

// The result of a request that answers nothing but success or failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace shell
