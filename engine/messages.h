#pragma once
// The engine's message texts, each defined once. The user sees them as they are.
#include <QString>

namespace tessaryx {

namespace msg {
// %1 is filled with an empty text: the exporter carries no name.
inline const QString AlreadyOpen = QStringLiteral("Тайлер %1 уже открыт");
inline const QString CannotOpenFile = QStringLiteral("Не удалось открыть файл %1.\r\nФайл не существует или его формат не поддерживается");
inline const QString CannotConvertToRGBA = QStringLiteral("Не удалось перевести изображение в режим RGBA (8 бит на канал)");
// %1 as in AlreadyOpen.
inline const QString NotPrepared = QStringLiteral("Тайлер %1 не готов (не выполнен Prepare)");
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
inline const QString CannotCreateRaster = QStringLiteral("Не удалось создать растр размером %1 × %2 пикселей");
inline const QString WarpFailed = QStringLiteral("Ошибка при трансформировании изображения:\r\n%1");
inline const QString EmptyFrame = QStringLiteral("В выбранной рамке нет ни одной непрозрачной точки изображения");
inline const QString CannotWriteTile = QStringLiteral("Не удалось записать файл тайла %1");
inline const QString CannotCreateDir = QStringLiteral("Не удалось создать папку %1");
inline const QString ZoomAboveSource = QStringLiteral("Масштабный уровень %1 подробнее исходного уровня %2.\r\nВыберите уровень не выше %2");
inline const QString ZoomOutOfRange = QStringLiteral("Масштабный уровень %1 вне допустимых пределов (0 - 23)");
// Reading a picture for the view.
inline const QString PictureNotReadable = QStringLiteral("Файл %1 не является изображением или его формат не поддерживается");
inline const QString PictureEmpty = QStringLiteral("Файл %1 не содержит изображения");
inline const QString PictureReadFailed = QStringLiteral("Не удалось прочитать файл %1. %2");
inline const QString PictureLoadStopped = QStringLiteral("Загрузка изображения прервана");
}  // namespace msg

}  // namespace tessaryx
