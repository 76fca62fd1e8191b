/*
 * Turns a symbol name into an icon by way of one fixed table, and serves the result to QML as a
 * black pixmap. A request goes from the image provider to symbolIcon, which looks the name up and
 * chooses between the desktop theme and the bundled SVG. A name outside the table yields a null
 * icon there, which the provider turns into a warning and a transparent picture.
 */
#include "desktop/symbol_icons.h"

#include <QPainter>
#include <QPixmap>
#include <array>

namespace lightwren {

namespace {

// Symbolic theme names, so a tint recolours them like the bundled ones.
constexpr std::array symbolTable{
    SymbolIconEntry{"sun.max.fill", "weather-clear-symbolic"},
    SymbolIconEntry{"sun.max", "weather-clear-symbolic"},
    SymbolIconEntry{"sun.horizon", "daytime-sunrise-symbolic"},
    SymbolIconEntry{"waveform.path", ""},
    SymbolIconEntry{"slider.horizontal.3", "preferences-system-symbolic"},
    SymbolIconEntry{"lock.shield", "security-high-symbolic"},
    SymbolIconEntry{"exclamationmark.circle", "dialog-warning-symbolic"},
    SymbolIconEntry{"exclamationmark.circle.fill", "dialog-warning-symbolic"},
    SymbolIconEntry{"square.and.arrow.up", "document-send-symbolic"},
    SymbolIconEntry{"play.fill", "media-playback-start-symbolic"},
    SymbolIconEntry{"stop.fill", "media-playback-stop-symbolic"},
    SymbolIconEntry{"pause.circle", "media-playback-pause-symbolic"},
    SymbolIconEntry{"camera.fill", "camera-photo-symbolic"},
    SymbolIconEntry{"leaf", ""},
    // The pages' cards.
    SymbolIconEntry{"info.circle", ""},
    SymbolIconEntry{"clock", ""},
    SymbolIconEntry{"camera", ""},
    SymbolIconEntry{"web.camera", ""},
    SymbolIconEntry{"arrow.clockwise", ""},
    SymbolIconEntry{"video.slash", ""},
    SymbolIconEntry{"checkmark.circle", ""},
    SymbolIconEntry{"display", ""},
    SymbolIconEntry{"display.2", ""},
    SymbolIconEntry{"arrow.right", ""},
    SymbolIconEntry{"moon", ""},
};

constexpr int defaultPixels = 32;

} // namespace

// Exact, case-sensitive match. The pointer leads into the static table, so it stays valid and the
// caller must not free it.
const SymbolIconEntry* symbolIconEntry(const QString& symbol) {
    for (const auto& entry : symbolTable) {
        if (symbol == QLatin1String(entry.symbol)) {
            return &entry;
        }
    }
    return nullptr;
}

QString bundledSymbolPath(const QString& symbol) {
    return QStringLiteral(":/qt/qml/Lightwren/icons/%1.svg").arg(symbol);
}

QIcon symbolIcon(const QString& symbol) {
    const auto* entry = symbolIconEntry(symbol);
    if (entry == nullptr) {
        return {};
    }
    QIcon bundled(bundledSymbolPath(symbol));
    // An empty theme name skips the theme lookup, so "leaf" comes from
    // :/qt/qml/Lightwren/icons/leaf.svg under every theme.
    if (*entry->themeName == '\0') {
        return bundled;
    }
    return QIcon::fromTheme(QString::fromLatin1(entry->themeName), bundled);
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QPixmap SymbolImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) {
    // Each side falls back by itself: a request for 48 x 0 gives 48 x 32.
    const QSize wanted(requestedSize.width() > 0 ? requestedSize.width() : defaultPixels,
                       requestedSize.height() > 0 ? requestedSize.height() : defaultPixels);
    // Qt Quick already asks in device pixels; QIcon would scale those by the screen's ratio again
    // and every icon would come out twice as large as its text at 200 %.
    QPixmap pixmap = symbolIcon(id).pixmap(wanted, 1.0);
    if (pixmap.isNull()) {
        qWarning("No icon for the symbol \"%s\".", qPrintable(id));
        // A blank of the wanted size, so the view still receives a valid pixmap with the expected
        // dimensions.
        pixmap = QPixmap(wanted);
        pixmap.fill(Qt::transparent);
    } else {
        // Theme icons come in their own colour; views tint from black.
        QPainter painter(&pixmap);
        // SourceIn keeps the alpha already in the pixmap and replaces only the colour: a
        // half-transparent white pixel becomes half-transparent black, so soft edges survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), Qt::black);
    }
    if (size != nullptr) {
        *size = pixmap.size();
    }
    return pixmap;
}

} // namespace lightwren
