// The one rule of how much of a picture may be held, decided from its header,
// and the system's reasons in Russian.
#include "engine/picture/picture_budget.h"
#include "engine/io/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tessaryx;

namespace {

// Binary units, so 16384 × 16384 × 4 bytes is exactly 1 GiB.
constexpr int64_t kMiB = int64_t(1) << 20;
constexpr int64_t kGiB = int64_t(1) << 30;

// With 2 GiB of memory a 1 GiB copy is exactly half and stays in memory; one more held byte tips
// it to disk. Unknown memory counts as 2 GiB: 16000² × 4 = 1.024e9 bytes fits its 1 GiB half,
// while 20000² × 4 = 1.6e9 bytes, shown as 1,5 ГБ, is refused. A 1000 × 1000 picture is refused
// with 4 GiB of memory when 3 GiB must be held besides.
TEST(PictureBudget, MemoryDiskOrRefused)
{
    // 65000 × 65000 × 4 = 16,900,000,000 bytes, about 15.74 GiB, shown as 15,7.
    const QString bomb = QStringLiteral("Изображение слишком велико: 65000 × 65000 точек (15,7 ГБ). ");
    // Each row gives the needs, then available memory and free temporary space in bytes (-1 for
    // unknown), the storage expected and the refusal text, empty when accepted.
    const struct {
        const char* name;
        PictureNeeds needs;
        int64_t memory;
        int64_t disk;
        PictureStorage storage;
        QString message;
    } cases[] = {
        {"small picture, memory", {1000, 1000, 4, true, 10 * kMiB, true}, 4 * kGiB, 0, PictureStorage::Memory, {}},
        // Half of the memory is the comfortable share: 1 GiB copy + held of 4 GiB memory
        {"copy at half the memory", {16384, 16384, 4, true, 0, true}, 2 * kGiB, 10 * kGiB, PictureStorage::Memory, {}},
        {"copy past half the memory, disk", {16384, 16384, 4, true, 1, true}, 2 * kGiB, 10 * kGiB,
         PictureStorage::Disk, {}},
        {"streamed, no copy", {65000, 65000, 4, false, 100 * kMiB, true}, 1 * kGiB, 0, PictureStorage::Memory, {}},
        {"bomb, no disk allowed (the window)", {65000, 65000, 4, true, 0, false}, 8 * kGiB, 100 * kGiB,
         PictureStorage::Refused, bomb + QStringLiteral("Недостаточно памяти.")},
        {"bomb, full temporary folder", {65000, 65000, 4, true, 0, true}, 8 * kGiB, 1 * kGiB,
         PictureStorage::Refused, bomb + QStringLiteral("Недостаточно памяти и места во временной папке.")},
        {"bomb, disk unknown", {65000, 65000, 4, true, 0, true}, 8 * kGiB, -1, PictureStorage::Refused,
         bomb + QStringLiteral("Недостаточно памяти и места во временной папке.")},
        // The disk must keep 64 MiB free beside the copy.
        {"disk just short", {8192, 8192, 4, true, 0, true}, 256 * kMiB, 256 * kMiB + 63 * kMiB,
         PictureStorage::Refused,
         QStringLiteral("Изображение слишком велико: 8192 × 8192 точек (256 МБ). Недостаточно памяти и места во "
                        "временной папке.")},
        {"disk enough", {8192, 8192, 4, true, 0, true}, 256 * kMiB, 256 * kMiB + 64 * kMiB, PictureStorage::Disk, {}},
        // What is held whatever the choice must fit in memory; disk does not help.
        {"held bytes beyond memory", {1000, 1000, 4, true, 3 * kGiB, true}, 4 * kGiB, 100 * kGiB,
         PictureStorage::Refused,
         QStringLiteral("Изображение слишком велико: 1000 × 1000 точек (4 МБ). Недостаточно памяти.")},
        // Memory unknown: 2 GiB assumed.
        {"memory unknown, fits 1 GiB", {16000, 16000, 4, true, 0, false}, -1, 0, PictureStorage::Memory, {}},
        {"memory unknown, too big", {20000, 20000, 4, true, 0, false}, -1, 0, PictureStorage::Refused,
         QStringLiteral("Изображение слишком велико: 20000 × 20000 точек (1,5 ГБ). Недостаточно памяти.")},
    };
    for (const auto& c : cases) {
        // An unknown disk (-1) is treated like a full one: the refusal names both memory and the
        // temporary folder.
        const StorageChoice choice = choosePictureStorage(c.needs, c.memory, c.disk);
        EXPECT_EQ(choice.storage, c.storage) << c.name;
        EXPECT_EQ(choice.message, c.message) << c.name;
    }
}

TEST(PictureBudget, ByteSizeText)
{
    // Below 1 MiB the size is shown in whole kilobytes, with any nonzero part counting as one (1
    // byte gives 1 КБ); from 1 GiB one decimal follows a comma, so 4e10 bytes = 37.25 GiB gives
    // 37,3.
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 КБ"},
        {1, "1 КБ"},
        {1536, "2 КБ"},
        {kMiB, "1 МБ"},
        {256 * kMiB, "256 МБ"},
        {kGiB, "1,0 ГБ"},
        {int64_t(65000) * 65000 * 4, "15,7 ГБ"},
        {int64_t(100000) * 100000 * 4, "37,3 ГБ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(byteSizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(PictureBudget, ThisMachineHasSomeMemoryAndDisk)
{
    // Only positive readings are required; the figures come from the running machine.
    EXPECT_GT(availableMemory(), 16 * kMiB);
    EXPECT_GT(freeTemporarySpace(), 0);
}

TEST(SystemErrors, RussianReasons)
{
    // Errors with a text of their own map to it; others fall back to a numbered text, which
    // matches here only where EOWNERDEAD is 130.
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOSPC, "Нет места на устройстве"},
        {EACCES, "Доступ запрещён"},
        {EROFS, "Файловая система доступна только для чтения"},
        {EFBIG, "Превышен допустимый размер файла"},
        {ENOENT, "Нет такого файла или папки"},
        {EDQUOT, "Превышена дисковая квота"},
        {EIO, "Ошибка ввода-вывода"},
        {EOWNERDEAD, "Системная ошибка 130"},  // one without a text of its own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemErrorText(c.error), QString::fromUtf8(c.text)) << c.error;
        // hasSystemErrorText tells the two kinds apart, true for every case but the fallback one.
        EXPECT_EQ(hasSystemErrorText(c.error), c.error != EOWNERDEAD) << c.error;
    }
}

}  // namespace
