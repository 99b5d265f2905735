#pragma once
// The engine's message texts, each defined once. The user sees them as they are.
#include <QString>

namespace tessaryx {

namespace msg {
inline const QString CannotOpenFile = QStringLiteral("Не удалось открыть файл %1.\r\nФайл не существует или его формат не поддерживается");
inline const QString CannotConvertToRGBA = QStringLiteral("Не удалось перевести изображение в режим RGBA (8 бит на канал)");
inline const QString NoEPSGData = QStringLiteral("Не удалось загрузить EPSG-проекцию. Отсутствуют файлы данных");
inline const QString NoTransformer = QStringLiteral("Не удалось рассчитать преобразование координат между проекциями");
inline const QString NoWarpOutput = QStringLiteral("Не удалось рассчитать преобразование изображения.\r\nПроверьте координаты точек привязки");
inline const QString NoSourceZoom = QStringLiteral("Не удалось определить максимальный масштабный уровень.\r\nПроверьте координаты точек привязки");
inline const QString NoScale = QStringLiteral("Не удалось рассчитать преобразование масштаба.\r\nПроверьте координаты точек привязки");
inline const QString OutOfMemory = QStringLiteral("Недостаточно памяти");
inline const QString UnknownError = QStringLiteral("Неизвестная ошибка");
inline const QString MaskForbiddenChars = QStringLiteral("Маска имен файлов тайлов не может содержать символы : * ? \" < > | ");
inline const QString MaskNoXY = QStringLiteral("В маске имен файлов отстутствуют координаты тайла (%x, %y)");
inline const QString MaskNoX = QStringLiteral("В маске имен файлов отсутствует x-координата тайла (%x)");
inline const QString MaskNoY = QStringLiteral("В маске имен файлов отсутствует y-координата тайла (%y)");
inline const QString MaskErrorCaption = QStringLiteral("Ошибка в маске имен файлов тайлов");
// Failures that must not pass as a finished export.
inline const QString WarpFailed = QStringLiteral("Ошибка при трансформировании изображения:\r\n%1");
inline const QString EmptyFrame = QStringLiteral("В выбранной рамке нет ни одной непрозрачной точки изображения");
inline const QString CannotWriteTile = QStringLiteral("Не удалось записать файл тайла %1");
inline const QString CannotCreateDir = QStringLiteral("Не удалось создать папку %1");
inline const QString ZoomAboveSource = QStringLiteral("Масштабный уровень %1 подробнее исходного уровня %2.\r\nВыберите уровень не выше %2");
inline const QString CannotEncodeTile = QStringLiteral("Не удалось сжать тайл: %1");
inline const QString ApiKeyForbiddenChars = QStringLiteral("Ключ API может содержать только латинские буквы, цифры и знаки - _ . ~");
inline const QString CannotReadTemplate = QStringLiteral("Не удалось прочитать шаблон страницы %1");
// Refused before anything is written or allocated.
inline const QString OutputTooLarge = QStringLiteral("Слой получается слишком большим: %1 × %2 пикселей на уровне %3, %4.\r\nПроверьте координаты точек привязки и выбранные уровни");
inline const QString PathOutsideFolder = QStringLiteral("Файл %1 оказался бы вне папки %2.\r\nИмена с \"..\" не должны выводить из папки тайлов");
inline const QString LinkOnPath = QStringLiteral("%1 — символическая ссылка.\r\nФайлы экспорта не записываются через символические ссылки");
// %1 the number of files, %2 one of them.
inline const QString ExistingTileFiles = QStringLiteral("В папке уже есть файлы с именами тайлов (%1), например %2");
// %1 the points beyond the grid's latitude limit, each msg::PointAndLatitude.
inline const QString LatitudeBeyondGrid = QStringLiteral("Широта точек привязки %1 лежит за пределами проекции EPSG:3395 (от -85,084° до 85,084°).\r\nПроверьте координаты точек привязки");
inline const QString PointAndLatitude = QStringLiteral("%1 (%2°)");
// The points' coordinate system: %1 its EPSG code, %2 its name.
inline const QString UnknownPointsCrs = QStringLiteral("Система координат EPSG:%1 не найдена в базе EPSG");
inline const QString PointsCrsNotGeographic = QStringLiteral("EPSG:%1 (%2) — не географическая система координат.\r\nДолгота и широта точек привязки задаются в географической системе (например, EPSG:4284 или EPSG:4326)");
// %1 the point's number.
inline const QString PointNotConverted = QStringLiteral("Не удалось пересчитать в WGS 84 координаты точки привязки %1");
inline const QString ZoomOutOfRange = QStringLiteral("Масштабный уровень %1 вне допустимых пределов (0 - 23)");
// Reading a picture for the view.
inline const QString PictureNotReadable = QStringLiteral("Файл %1 не является изображением или его формат не поддерживается");
inline const QString PictureEmpty = QStringLiteral("Файл %1 не содержит изображения");
inline const QString PictureReadFailed = QStringLiteral("Не удалось прочитать файл %1. %2");
inline const QString PictureLoadStopped = QStringLiteral("Загрузка изображения прервана");
// Refused before any pixel is read: %1 × %2 the picture's size in pixels,
// %3 its bytes, %4 what is missing.
inline const QString PictureTooLarge = QStringLiteral("Изображение слишком велико: %1 × %2 точек (%3). %4");
inline const QString NoMemory = QStringLiteral("Недостаточно памяти.");
inline const QString NoMemoryNorDisk = QStringLiteral("Недостаточно памяти и места во временной папке.");
// The picture's data is damaged: %1 GDAL's reason.
inline const QString PictureDamaged = QStringLiteral("Изображение повреждено: %1");
// %1 × %2 the pixels the header claims, %3 the file's length in bytes.
inline const QString FileTooShortForHeader = QStringLiteral("заголовок обещает %1 × %2 точек, а в файле всего %3 байт");
// Shown by the window, which keeps what it could read.
inline const QString PicturePartlyDamaged = QStringLiteral("Изображение повреждено, часть изображения может отсутствовать: %1");
// %1 the temporary file, %2 the system's reason.
inline const QString CannotWriteTemporary = QStringLiteral("Не удалось записать временный файл %1: %2");
// A file that could not be read or written: %1 the file, %2 the system's reason.
inline const QString CannotOpenFileBecause = QStringLiteral("Не удалось открыть файл %1: %2");
inline const QString CannotReadFileBecause = QStringLiteral("Не удалось прочитать файл %1: %2");
inline const QString CannotWriteFileBecause = QStringLiteral("Не удалось записать файл %1: %2");
}  // namespace msg

}  // namespace tessaryx
