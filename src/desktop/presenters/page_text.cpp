/*
 * Formats numbers and times for the pages. Number texts go through `fixed`, which ignores the
 * locale, except the plain integers of formatCell; times follow the locale through timeFormatOf.
 */
#include "desktop/presenters/page_text.h"

#include "studio/studio_clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <array>
#include <charconv>
#include <cmath>

namespace lightwren {

namespace {

// printf's "%.Nf" in the C locale, whatever locale the application runs in.
QString fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    // A number too long for the buffer, such as 1e70 with its 71 digits, comes back as an error
    // and shows the missing-value text.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return missingValueText;
    }
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(result.ptr - buffer.data()));
}

// The locale's time style with seconds, without the zone its long form carries.
QString timeFormatOf(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    // Letters inside quotes are literal text, so only an unquoted t is dropped: "h:mm:ss t"
    // becomes "h:mm:ss" once the leftover space is trimmed.
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
        }
        if (!quoted && c == u't') {
            continue;
        }
        kept.append(c);
    }
    return kept.trimmed();
}

} // namespace

QString percentNumber(std::optional<double> fraction) {
    if (!fraction || !std::isfinite(*fraction)) {
        return missingValueText;
    }
    // Rounded before formatting, which would send exact halves to the even digit: 0.125 gives 13
    // here, not 12.
    return fixed(std::round(*fraction * 100.0), 0);
}

QString roundedPercentText(std::optional<double> percent) {
    if (!percent || !std::isfinite(*percent)) {
        return missingValueText;
    }
    return fixed(std::round(*percent), 0) + u'%';
}

QString truncatedPercentText(double percent) {
    if (!std::isfinite(percent)) {
        return missingValueText;
    }
    return fixed(std::trunc(percent), 0) + u'%';
}

QString imageCell(double luma) {
    return fixed(luma * 100.0, 1) + u'%';
}

QString cpuCell(double cpuPercent) {
    return fixed(cpuPercent, 1) + u'%';
}

QString memoryCell(double mebibytes) {
    return QCoreApplication::translate("PageText", "%1 MB").arg(fixed(mebibytes, 0));
}

QString formatCell(int width, int height, const QString& format) {
    return QString::number(width) + u'×' + QString::number(height) + u' ' + format;
}

QString timeOfDay(double secondsSinceReferenceDate) {
    // Qt counts from 1970, so the offset is added before the seconds become whole milliseconds.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround((secondsSinceReferenceDate + referenceDateOffset) * 1000.0)),
        Qt::UTC);
    const QLocale locale;
    return locale.toString(moment.toLocalTime().time(), timeFormatOf(locale));
}

} // namespace lightwren
