// SPDX-License-Identifier: MIT
#include "platform/ui/dialogs.h"

#include <memory>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QMimeDatabase>

#include "platform/ui/native_path.h"

namespace ui {

QStringList NameFiltersFromFilter(const std::string& filter)
{
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks;
        for (QString mask : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            mask = mask.trimmed();
            // "*.*" means every file, also those without a dot.
            if (mask == QLatin1String("*.*"))
                mask = QStringLiteral("*");
            masks << mask;
        }
        filters << QStringLiteral("%1 (%2)").arg(parts[i], masks.join(QLatin1Char(' ')));
    }
    return filters;
}

namespace {

// The entry of `filters` the dialog reports as chosen, 1-based; 0 when
// none matches.
int ChosenFilterIndex(const QStringList& filters, const QString& chosen)
{
    // With the details hidden, Qt may hand back the description alone.
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters[i] == chosen || filters[i].startsWith(chosen + QLatin1String(" (")))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// Icons and type names of the dialog's files by their names alone. Qt's
// own provider reads a file whose name says nothing, on the window's
// thread, and a file whose read blocks (a stalled network mount, a device
// file under /proc) would freeze the window for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        if (info.isDir())
            return icon(Folder);
        const QMimeType type = TypeByName(info);
        QIcon themed = QIcon::fromTheme(type.iconName());
        if (themed.isNull())
            themed = QIcon::fromTheme(type.genericIconName());
        return themed.isNull() ? icon(File) : themed;
    }

    QString type(const QFileInfo& info) const override
    {
        // Qt's Polish catalogue has no texts for these.
        if (info.isRoot())
            return QStringLiteral("Dysk");
        if (info.isFile()) {
            const QMimeType type = TypeByName(info);
            return type.comment().isEmpty() ? type.name() : type.comment();
        }
        if (info.isDir())
            return QStringLiteral("Katalog");
        if (info.isSymLink())
            return QStringLiteral("Skrót");
        return QStringLiteral("Nieznany");
    }

private:
    // The name string, not the file: the database neither opens nor
    // examines it.
    QMimeType TypeByName(const QFileInfo& info) const
    {
        return types_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase types_;
};

// A save dialog whose chosen type gives a name typed without an
// extension the type's own; a name with one keeps it.
class SaveFileDialog : public QFileDialog {
public:
    SaveFileDialog(QWidget* parent, const std::string& filter, QString fallback)
        : QFileDialog(parent), filter_(filter), fallback_(std::move(fallback))
    {
    }

    void accept() override
    {
        const QString suffix =
            FilterExtension(filter_, ChosenFilterIndex(nameFilters(), selectedNameFilter()));
        setDefaultSuffix(suffix.isEmpty() ? fallback_ : suffix);
        QFileDialog::accept();
    }

private:
    std::string filter_;
    QString fallback_;
};

}  // namespace

QString FilterExtension(const std::string& filter, int index)
{
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    const qsizetype at = 2 * static_cast<qsizetype>(index) - 1;
    if (index < 1 || at >= parts.size())
        return {};
    const QString mask = parts[at].split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed();
    if (!mask.startsWith(QLatin1String("*.")))
        return {};
    const QString extension = mask.mid(2);
    // "*.*" and other patterns name no one extension.
    if (extension.isEmpty() || extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?')) ||
        extension.contains(QLatin1Char('[')))
        return {};
    return extension;
}

bool TOpenDialog::Execute()
{
    QString fallback = QString::fromUtf8(DefaultExt);
    while (fallback.startsWith(QLatin1Char('*')) || fallback.startsWith(QLatin1Char('.')))
        fallback.remove(0, 1);
    // Outlives the dialog, which does not own it.
    NameOnlyIconProvider icons;
    std::unique_ptr<QFileDialog> owned =
        ForSaving() ? std::make_unique<SaveFileDialog>(QApplication::activeWindow(), Filter, fallback)
                    : std::make_unique<QFileDialog>(QApplication::activeWindow());
    QFileDialog& dialog = *owned;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (ForSaving()) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // An existing file is replaced without a question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(fallback);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    if (!Title.empty())
        dialog.setWindowTitle(QString::fromUtf8(Title));

    const QStringList filters = NameFiltersFromFilter(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int index = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    const std::string suggested = FileName.substr(FileName.rfind('/') + 1);
    const QString shownSuggestion = QFile::decodeName(QByteArray::fromStdString(suggested));
    if (!FileName.empty())
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(FileName)));

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    // A suggested name that is not UTF-8 shows with stand-ins; taken as
    // offered, it keeps its own bytes.
    const QFileInfo taken(chosen.front());
    if (!suggested.empty() && shownSuggestion.contains(QChar::ReplacementCharacter) &&
        taken.fileName() == shownSuggestion)
        FileName = ResolveNativePath(taken.absolutePath()) + "/" + suggested;
    else
        FileName = ResolveNativePath(chosen.front());
    if (const int chosenFilter = ChosenFilterIndex(filters, dialog.selectedNameFilter()))
        FilterIndex = chosenFilter;
    return true;
}

bool TFolderDialog::Execute()
{
    NameOnlyIconProvider icons;
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!Title.empty())
        dialog.setWindowTitle(QString::fromUtf8(Title));
    if (!FolderName.empty())
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(FolderName)));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    FolderName = ResolveNativePath(chosen.front());
    return true;
}

}  // namespace ui
