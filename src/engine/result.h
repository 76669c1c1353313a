#pragma once
// The outcome of an operation that can fail: a value, or the reason it could
// not be produced. The reason is a plain sentence fragment ("no space left on
// device", "the file ends before the picture is complete") that each caller
// puts into its own message: the window prefixes "Error loading image: ", the
// command line "cannot read 'FILE': ". Nothing in between drops or rewrites it.

#include <QString>
#include <optional>
#include <utility>

namespace velumbra {

//! Success, or failure with its reason.
class [[nodiscard]] Status {
public:
    Status() = default;
    static Status failure(QString reason) { return Status(std::move(reason)); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    //! Why it failed; empty on success.
    const QString& error() const { return error_; }

private:
    explicit Status(QString reason) : error_(std::move(reason)), failed_(true) {}
    QString error_;
    bool failed_ = false;
};

//! A value, or the reason there is none.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failed) : error_(failed.error()) {}
    static Result failure(QString reason) { return Result(Status::failure(std::move(reason))); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return error_; }
    //! Only when ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    //! The failure alone, to pass on.
    Status status() const { return ok() ? Status() : Status::failure(error_); }

private:
    std::optional<T> value_;
    QString error_;
};

} // namespace velumbra
