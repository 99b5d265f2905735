#pragma once
// The errors of an export and the one mapping of any exception to the text the
// user sees.
#include <QString>

#include <exception>
#include <new>
#include <stdexcept>

namespace tessaryx {

// An export step failed; the message is Russian and meant for the user.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Memory ran out while copying the picture's pixels; what() is msg::OutOfMemory
// in UTF-8, and callers that catch std::bad_alloc still catch it.
class OutOfMemoryError : public std::bad_alloc {
public:
    const char* what() const noexcept override;
};

// ExportError: its message; std::bad_alloc: msg::OutOfMemory; any other
// std::exception: what() read as UTF-8.
QString errorMessage(const std::exception& error);
// The same for a caught exception of any kind; msg::UnknownError for one that
// is no std::exception, or for none.
QString errorMessage(std::exception_ptr error);

}  // namespace tessaryx
