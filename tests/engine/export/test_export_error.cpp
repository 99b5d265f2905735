// The one mapping of an exception to the text the user sees.
#include "engine/export/export_error.h"
#include "engine/text/messages.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

using namespace tessaryx;

// Every kind of thrown value goes through errorMessage as an exception_ptr: an ExportError or a
// runtime_error keeps its own text, bad_alloc and OutOfMemoryError give the same memory text, and
// an int or an empty pointer gives one fixed fallback text.
TEST(ErrorMessage, EveryKindOfException)
{
    const auto message = [](auto e) { return errorMessage(std::make_exception_ptr(e)); };
    EXPECT_EQ(message(ExportError(QStringLiteral("Ошибка экспорта"))), QStringLiteral("Ошибка экспорта"));
    EXPECT_EQ(message(std::bad_alloc()), QStringLiteral("Недостаточно памяти"));
    EXPECT_EQ(message(OutOfMemoryError()), QStringLiteral("Недостаточно памяти"));
    EXPECT_EQ(message(std::runtime_error("Не найден файл")), QStringLiteral("Не найден файл"));
    EXPECT_EQ(message(42), QStringLiteral("Неизвестная ошибка"));
    EXPECT_EQ(errorMessage(std::exception_ptr()), QStringLiteral("Неизвестная ошибка"));

    // The same through a reference, as a catch block has it.
    try {
        // Caught as its std::exception base, the ExportError must still yield its own text, not a
        // generic one.
        throw ExportError(QStringLiteral("Не удалось записать файл тайла 1.png"));
    } catch (const std::exception& e) {
        EXPECT_EQ(errorMessage(e), QStringLiteral("Не удалось записать файл тайла 1.png"));
    }
}

TEST(ErrorMessage, OutOfMemoryIsABadAllocWithTheRussianText)
{
    try {
        // Caught as std::bad_alloc, the error's what() must hold msg::OutOfMemory in UTF-8.
        throw OutOfMemoryError();
    } catch (const std::bad_alloc& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), msg::OutOfMemory);
    }
}
