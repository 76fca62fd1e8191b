#pragma once

#include <QIcon>
#include <QQuickImageProvider>
#include <QString>

namespace lightwren {

// The design names icons by symbol ("sun.max.fill"); these names stay identifiers. One table maps
// each to a freedesktop theme icon, with a bundled SVG when the theme has none.
struct SymbolIconEntry {
    const char* symbol;
    const char* themeName; // empty: bundled only
};

const SymbolIconEntry* symbolIconEntry(const QString& symbol);
// The bundled SVG's resource path for a symbol in the table.
QString bundledSymbolPath(const QString& symbol);
// The theme's icon, else the bundled one; a null icon for a name outside the table.
QIcon symbolIcon(const QString& symbol);

// "image://symbol/<name>" for QML. Icons are drawn black so a view can tint them.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace lightwren
