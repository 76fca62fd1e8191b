#include "studio/translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace lightwren {

void installTranslations(QCoreApplication& application, const QLocale& locale) {
    // Installed last is asked first: the user's language, then English for what it lacks.
    auto* english = new QTranslator(&application);
    if (english->load(QStringLiteral(":/i18n/lightwren_en.qm"))) {
        QCoreApplication::installTranslator(english);
    } else {
        qWarning("The English texts are missing from the build: counts read \"(s)\".");
    }
    auto* own = new QTranslator(&application);
    if (locale.language() != QLocale::English &&
        own->load(locale, QStringLiteral("lightwren"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        QCoreApplication::installTranslator(own);
    } else {
        delete own;
    }
}

} // namespace lightwren
