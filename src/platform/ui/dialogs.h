// SPDX-License-Identifier: MIT
#pragma once
// File dialogs. Each use builds a fresh dialog from the settings and reads
// the chosen name (native bytes) and type back when the user confirms.

#include <string>

#include <QString>
#include <QStringList>

namespace ui {

class TOpenDialog {
public:
    virtual ~TOpenDialog() = default;

    // "description|mask|description|mask...", masks separated by ";".
    std::string Filter;
    // 1-based entry of Filter; kept between uses.
    int FilterIndex = 1;
    // Native bytes; given to the dialog and read back.
    std::string FileName;
    // Appended by the save dialog to a name typed without one, when the
    // chosen type names no extension of its own.
    std::string DefaultExt;
    std::string Title;

    // Modal; true when the user confirmed a name.
    bool Execute();

protected:
    virtual bool ForSaving() const { return false; }
};

class TSaveDialog : public TOpenDialog {
protected:
    bool ForSaving() const override { return true; }
};

// A folder chooser, with the file dialogs' settings (no settings file,
// types by name).
class TFolderDialog {
public:
    std::string Title;
    // Native bytes; read back when the user confirms.
    std::string FolderName;

    // Modal; true when the user chose a folder.
    bool Execute();
};

// The one extension (without the dot) of entry `index` (1-based) of the
// filter, as its first mask "*.ext" names it; empty for "*.*", patterns and
// entries that do not exist.
QString FilterExtension(const std::string& filter, int index);

// The filter as Qt name filters, one per description/mask pair.
QStringList NameFiltersFromFilter(const std::string& filter);

}  // namespace ui
