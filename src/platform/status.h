#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelt::platform {

// How a call across a library boundary fails: ok, or the reason in words a user or operator
// reads. [[nodiscard]], so that a failure is not dropped by accident.
class [[nodiscard]] Status {
public:
    Status() = default;
    static Status Fail(std::string reason) { return Status(std::move(reason)); }

    bool Ok() const { return !reason_; }
    explicit operator bool() const { return Ok(); }
    // Empty when ok.
    const std::string& Reason() const {
        static const std::string none;
        return reason_ ? *reason_ : none;
    }
    // The same failure with what it concerns in front ("lobby accounts FILE: ...").
    Status Within(const std::string& context) const {
        return Ok() ? *this : Fail(context + ": " + *reason_);
    }

private:
    explicit Status(std::string reason) : reason_(std::move(reason)) {}
    std::optional<std::string> reason_;
};

// A value, or the reason there is none.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
    // A failure; an ok status here is a fault of the caller and counts as one.
    Result(Status failed)  // NOLINT: implicit
        : state_(std::in_place_index<1>,
                 failed.Ok() ? Status::Fail("no value") : std::move(failed)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    // Ok when there is a value.
    Status GetStatus() const { return Ok() ? Status() : std::get<1>(state_); }
    const std::string& Reason() const {
        static const std::string none;
        return Ok() ? none : std::get<1>(state_).Reason();
    }

private:
    std::variant<T, Status> state_;
};

}  // namespace kelt::platform
