#pragma once

#include <QLocale>

class QCoreApplication;

namespace lightwren {

// Puts the window's texts in `locale`'s language where a translation exists, over the English
// one that gives counts their singular and plural ("1 monitor", "2 monitors").
void installTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

} // namespace lightwren
