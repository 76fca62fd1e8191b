#pragma once

#include <QFileDialog>
#include <QString>
#include <QWindow>
#include <optional>
#include <string>

namespace lightwren {

// The save dialog of the readings export: opens in the documents folder with the proposed name, over
// the window it was asked from, and gives a file name without a suffix ".json".
class ExportDialog : public QFileDialog {
    Q_OBJECT

public:
    // `owner`: the window the dialog belongs to (placed over it, kept above it, one entry in the
    // task bar); none for a dialog of its own.
    explicit ExportDialog(const QString& suggestedName, QWindow* owner = nullptr);

    // The location chosen, once accepted.
    std::optional<std::string> location() const;

    // The documents folder where it exists, else the home folder.
    static QString startFolder();

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Qt's own dialog has kept nothing of the user's yet: it opens with Lightwren's places and widths.
    bool firstUse_ = false;
    // Qt's own dialog reads '"' as a separator between several names, so a name holding one would be
    // saved under part of it; such a name is taken as typed instead.
    QString typed_;
};

// Shows the dialog modally over the window that has the focus (else the first one shown): the
// location, or nothing when cancelled.
std::optional<std::string> chooseExportLocation(const std::string& suggestedName);

} // namespace lightwren
