#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

#include "platform/ui/native_path.h"

namespace vcl {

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

bool TOpenDialog::Execute()
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (ForSaving()) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // An existing file is replaced without a question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        QString extension = QString::fromUtf8(DefaultExt);
        while (extension.startsWith(QLatin1Char('*')) || extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        dialog.setDefaultSuffix(extension);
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
    if (!FileName.empty())
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(FileName)));

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    FileName = ResolveNativePath(chosen.front());
    if (!filters.isEmpty()) {
        // With the details hidden, Qt may hand back the description alone.
        const QString chosenFilter = dialog.selectedNameFilter();
        for (qsizetype i = 0; i < filters.size(); ++i) {
            if (filters[i] == chosenFilter || filters[i].startsWith(chosenFilter + QLatin1String(" ("))) {
                FilterIndex = static_cast<int>(i) + 1;
                break;
            }
        }
    }
    return true;
}

}  // namespace vcl
