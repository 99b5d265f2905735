#pragma once
// The reasons the system gives for a failed file operation, in Russian, so
// that a message names what happened ("Нет места на устройстве") instead of
// the C library's English text.
#include <QString>

class QFileDevice;

namespace tessaryx {

// The reason for an errno value; "Системная ошибка N" for one without a text of its own.
QString systemErrorText(int error);
// Whether the errno value has a text of its own above.
bool hasSystemErrorText(int error);

// The reason a QFile or QSaveFile failed: the system text Qt put into
// errorString() when it is one of the known ones, else errno as taken right
// after the failing call (error), else Qt's own text.
QString fileErrorText(const QFileDevice& file, int error);

}  // namespace tessaryx
