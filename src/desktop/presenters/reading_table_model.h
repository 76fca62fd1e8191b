#pragma once

#include "probe/light_reading.h"
#include "studio/studio_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace lightwren {

// The readings table, newest first, one row per reading with its five cell texts.
//
// A new reading inserts one row and, with the list full, removes the oldest, so a view redraws two
// rows rather than 360. Any other change of the list resets the table.
class ReadingTableModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lightwren::StudioModel* model READ model WRITE setModel NOTIFY modelChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TimeRole,
        ImageRole,
        CpuRole,
        MemoryRole,
        FormatRole,
    };

    explicit ReadingTableModel(QObject* parent = nullptr);

    StudioModel* model() const { return model_; }
    void setModel(StudioModel* model);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void modelChanged();

private:
    void follow();
    const LightReading& readingAt(int row) const;

    QPointer<StudioModel> model_;
    QMetaObject::Connection connection_;
    std::vector<LightReading> shown_; // oldest first, as the model keeps them
};

} // namespace lightwren
