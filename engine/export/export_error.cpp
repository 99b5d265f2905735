/*
 * Maps any exception to the text the user sees: an ExportError's own message first, then out of
 * memory, then what() read as UTF-8.
 */
#include "engine/export/export_error.h"

#include "engine/text/messages.h"

#include <QByteArray>

namespace tessaryx {

const char* OutOfMemoryError::what() const noexcept
{
    // Static so the returned pointer stays valid after what() returns; it is built once, on the
    // first call.
    static const QByteArray text = msg::OutOfMemory.toUtf8();
    return text.constData();
}

QString errorMessage(const std::exception& error)
{
    if (const auto* exportError = dynamic_cast<const ExportError*>(&error))
        return exportError->message();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return msg::OutOfMemory;
    return QString::fromUtf8(error.what());
}

QString errorMessage(std::exception_ptr error)
{
    if (!error)
        return msg::UnknownError;
    try {
        // Rethrowing is the way to reach the exception held in an exception_ptr and test its type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorMessage(e);
    } catch (...) {
    }
    return msg::UnknownError;
}

}  // namespace tessaryx
