#pragma once
// The errors that game-file work raises. Each carries the text shown to the user;
// callers catch by kind, the way the window's operations report them.

#include <QString>
#include <exception>
#include <stdexcept>

class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const noexcept { return text_; }

private:
    QString text_;
};

// An operating-system error: a file or folder that can't be read, written or made.
class OsError : public UserError {
public:
    using UserError::UserError;
};

// A file that should exist doesn't (a special operating-system error).
class NotFoundError : public OsError {
public:
    using OsError::OsError;
};

// Bytes that are not valid UTF-8 where strict decoding is required.
class DecodeError : public UserError {
public:
    using UserError::UserError;
};

// Content that can't be used, with a text meant for the user.
class ValueError : public UserError {
public:
    using UserError::UserError;
};

// A refusal because the game is running.
class RefusalError : public UserError {
public:
    using UserError::UserError;
};

// The text to show for any failure: a user error's own text, else what the exception says.
inline QString error_text(const std::exception& e)
{
    const auto* user = dynamic_cast<const UserError*>(&e);
    return user ? user->text() : QString::fromLocal8Bit(e.what());
}
