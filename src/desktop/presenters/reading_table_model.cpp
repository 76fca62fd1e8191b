/*
 * Mirrors a StudioModel's readings as list rows, keeping its own copy so that a change can be
 * announced to views as row removals and insertions. setModel takes the first copy and connects
 * readingsChanged to follow, which compares the copy with the model's current list and applies the
 * difference as a slide or a reset. The copy runs oldest first while rows run newest first;
 * readingAt does that reversal for data.
 */
#include "desktop/presenters/reading_table_model.h"

#include "desktop/presenters/page_text.h"
#include "probe/v4l2_format_name.h"

#include <algorithm>

namespace lightwren {

ReadingTableModel::ReadingTableModel(QObject* parent) : QAbstractListModel(parent) {}

void ReadingTableModel::setModel(StudioModel* model) {
    if (model_ == model) {
        return;
    }
    disconnect(connection_);
    model_ = model;
    if (model_) {
        connection_ = connect(model_, &StudioModel::readingsChanged, this, &ReadingTableModel::follow);
    }
    beginResetModel();
    shown_ = model_ ? model_->readings() : std::vector<LightReading>{};
    endResetModel();
    Q_EMIT modelChanged();
}

// Looks up the model's oldest reading in the copy: what stands before it was dropped, what follows
// must match by id. With a, b, c shown and b, c, d arriving, kept points at b, keptCount is 2, row
// 2 is removed and d enters as row 0.
void ReadingTableModel::follow() {
    const auto& next = model_->readings();
    // The common change: the list lost some of its oldest readings and gained new ones at its end.
    const auto kept =
        next.empty() ? shown_.end() : std::find_if(shown_.begin(), shown_.end(), [&](const LightReading& r) {
            return r.id == next.front().id;
        });
    const auto keptCount = static_cast<std::size_t>(shown_.end() - kept);
    // The size check comes first because this std::equal takes no end for next and would read past
    // it.
    const bool slid = kept != shown_.end() && keptCount <= next.size() &&
                      std::equal(kept, shown_.end(), next.begin(),
                                 [](const LightReading& a, const LightReading& b) { return a.id == b.id; });
    if (!slid) {
        beginResetModel();
        shown_ = next;
        endResetModel();
        return;
    }
    const int dropped = static_cast<int>(kept - shown_.begin());
    if (dropped > 0) {
        // The oldest readings are the last rows.
        const int rows = static_cast<int>(shown_.size());
        beginRemoveRows({}, rows - dropped, rows - 1);
        shown_.erase(shown_.begin(), kept);
        endRemoveRows();
    }
    const int added = static_cast<int>(next.size() - keptCount);
    if (added > 0) {
        beginInsertRows({}, 0, added - 1);
        shown_.insert(shown_.end(), next.end() - added, next.end());
        endInsertRows();
    }
}

const LightReading& ReadingTableModel::readingAt(int row) const {
    // With three readings, row 0 is shown_[2] and row 2 is shown_[0].
    return shown_[shown_.size() - 1 - static_cast<std::size_t>(row)];
}

int ReadingTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant ReadingTableModel::data(const QModelIndex& index, int role) const {
    // Rejects rows out of range, so readingAt can index without a check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const LightReading& reading = readingAt(index.row());
    switch (role) {
    case IdRole:
        return QString::fromStdString(reading.id);
    case TimeRole:
        return timeOfDay(reading.date);
    case ImageRole:
        return imageCell(reading.luma);
    case CpuRole:
        return cpuCell(reading.cpu);
    case MemoryRole:
        return memoryCell(reading.peakMemory);
    // The stored pixelFormat wins, then the name derived from format, then format itself.
    case FormatRole:
        // As V4L2 tools name it, also for readings stored before the worker named it.
        return formatCell(reading.width, reading.height,
                          QString::fromStdString(reading.pixelFormat.value_or(
                              v4l2FormatName(reading.format).value_or(reading.format))));
    default:
        return {};
    }
}

QHash<int, QByteArray> ReadingTableModel::roleNames() const {
    return {{IdRole, "readingId"}, {TimeRole, "time"},     {ImageRole, "image"},
            {CpuRole, "cpu"},      {MemoryRole, "memory"}, {FormatRole, "format"}};
}

} // namespace lightwren
