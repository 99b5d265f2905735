#pragma once
// Russian texts for the widgets' built-in English texts: Qt's own Russian
// translation plus our overrides for the texts the program names ("Ok",
// "Отмена", ...), which win over Qt's.
#include <QTranslator>

namespace tessaryx {

class RussianTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Our override of an English text, or a null string when we keep Qt's.
QString russianOverride(const QString& english);

// Installs Qt's Russian translation (when installed on the system) and then
// our overrides on the application; safe to call more than once.
void installRussianTexts();

}  // namespace tessaryx
