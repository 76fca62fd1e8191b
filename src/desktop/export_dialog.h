#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>
#include <string>

namespace lightwren {

// The save dialog of the readings export: opens in the documents folder with the proposed name, and
// gives a file name without a suffix ".json".
class ExportDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit ExportDialog(const QString& suggestedName, QWidget* parent = nullptr);

    // The location chosen, once accepted.
    std::optional<std::string> location() const;

    // The documents folder where it exists, else the home folder.
    static QString startFolder();

public Q_SLOTS:
    void accept() override;

private:
    // Qt's own dialog reads '"' as a separator between several names, so a name holding one would be
    // saved under part of it; such a name is taken as typed instead.
    QString typed_;
};

// Shows the dialog modally: the location, or nothing when cancelled.
std::optional<std::string> chooseExportLocation(const std::string& suggestedName);

} // namespace lightwren
