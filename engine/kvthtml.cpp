// The map page. (Not built yet.)
#include "kvtools.h"

// Built fresh on each call and thrown by every function below, so a caller sees one message for
// the map page.
static EKVTError NotImplemented() { return EKVTError(QStringLiteral("Не реализовано: страница карты")); }

QString EscapeHTMLText(const QString&) { throw NotImplemented(); }
QString FillMapTemplate(const QString&, const QString&, const QString&, const QString&, TKVTMapType, TKVTMapControls,
                        double, double, int)
{
    throw NotImplemented();
}
QString TKVTiler::HTML() const { throw NotImplemented(); }
void TKVTiler::SaveHTMLToFile(const QString&) { throw NotImplemented(); }
