// SPDX-License-Identifier: MIT
#include "korvid/app/clsCommonDialog.h"

#include "base/Text.h"
#include "platform/window/Application.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

namespace commondialog {

// Every "|" or ":" closes the current part, even an empty one, and pairs are then taken two parts
// at a time. "Text|*.txt;*.log|" gives the parts Text and *.txt;*.log and one pair, while
// "A|*.a|B" leaves B with an empty pattern.
std::vector<FilterPair> splitFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string part;
    for (char ch : filter) {
        if (ch == '|' || ch == ':') {
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part += ch;
        }
    }
    // Only a non-empty tail is added, so a trailing separator does not create an empty extra part.
    if (!part.empty()) parts.push_back(std::move(part));

    std::vector<FilterPair> pairs;
    for (std::size_t i = 0; i < parts.size(); i += 2)
        pairs.push_back({parts[i], i + 1 < parts.size() ? parts[i + 1] : std::string()});
    return pairs;
}

std::string dialogNameFilter(const FilterPair& pair) {
    std::string patterns;
    std::string_view rest = pair.pattern;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        // Each ";"-separated pattern is trimmed of blanks and empty ones are skipped. {"Text", "
        // *.txt; ;*.*"} yields "Text (*.txt *)", and a pair with no patterns left gets "*".
        std::string_view one = kv::trimBlanks(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        if (one.empty()) continue;
        if (!patterns.empty()) patterns += ' ';
        patterns += one == "*.*" ? std::string_view("*") : one;
    }
    if (patterns.empty()) patterns = "*";
    return pair.description + " (" + patterns + ")";
}

}  // namespace commondialog

namespace {

// Paths cross into and out of Qt through QFile's file-name encoding in both directions, the same
// encoding Qt uses for names on disk.
QString fromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string toPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

bool clsCommonDialog::GetOpenFileName(OpenFileName& args) {
    // Both results are reset first, so an earlier call's values never survive a cancel or a dialog
    // that is not shown.
    m_APIReturn = 0;
    m_ExtendedError = 0;
    // Hook and template flags are dropped from the caller's flags and the boolean arguments are
    // folded in, so the flags returned on success describe the request as made.
    std::int32_t flags = args.flags & ~(OFN_ENABLEHOOK | OFN_ENABLETEMPLATE);
    if (args.FileMustExist) flags |= OFN_FILEMUSTEXIST;
    if (args.MultiSelect) flags |= OFN_ALLOWMULTISELECT;
    if (args.ReadOnly) flags |= OFN_READONLY;
    if (args.HideReadOnly) flags |= OFN_HIDEREADONLY;
    const std::vector<commondialog::FilterPair> pairs = commondialog::splitFilter(args.Filter);

    // A dialog needs a widget application. Without a display it is shown only when the object was
    // built with ShowAnyway; otherwise the call falls through to the cancel path below.
    const bool canShow = qobject_cast<QApplication*>(QCoreApplication::instance()) &&
                         (m_display == Display::ShowAnyway || !win::Application::headless());
    if (canShow) {
        // The dialog is held through a QPointer because exec runs an event loop, and the check
        // after exec reads results only if the dialog still exists. WA_DeleteOnClose is off so the
        // dialog outlives exec.
        QPointer<QFileDialog> dialog = new QFileDialog(args.Owner == -1 ? nullptr : win::qt::widgetOf(args.Owner));
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(args.MultiSelect     ? QFileDialog::ExistingFiles
                            : args.FileMustExist ? QFileDialog::ExistingFile
                                                 : QFileDialog::AnyFile);
        // The dialog is window-modal when it has an owner widget and application-modal otherwise.
        dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
        if (args.DlgTitle) dialog->setWindowTitle(QString::fromStdString(*args.DlgTitle));
        if (args.DefaultExt) dialog->setDefaultSuffix(QString::fromStdString(*args.DefaultExt));
        QStringList nameFilters;
        for (const auto& pair : pairs) nameFilters << QString::fromStdString(commondialog::dialogNameFilter(pair));
        if (!nameFilters.isEmpty()) {
            dialog->setNameFilters(nameFilters);
            // FilterIndex is 1-based; any value outside 1 to the filter count, 0 included, selects
            // the first filter.
            const bool inRange = args.FilterIndex >= 1 && args.FilterIndex <= nameFilters.size();
            dialog->selectNameFilter(nameFilters.at(inRange ? args.FilterIndex - 1 : 0));
        }
        if (args.InitDir) dialog->setDirectory(fromPath(*args.InitDir));
        // A folder in the initial name wins over InitDir, as callers passing a full path expect.
        if (!args.Filename.empty()) dialog->selectFile(fromPath(args.Filename));

        const int result = dialog->exec();
        if (dialog && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            m_APIReturn = 1;
            const QStringList chosen = dialog->selectedFiles();
            std::string paths;
            for (const QString& file : chosen) {
                // Several chosen files are joined by NUL characters, with none before the first or
                // after the last.
                if (!paths.empty()) paths += '\0';
                paths += toPath(file);
            }
            // With the patterns hidden the dialog names the chosen filter by its description.
            const QString selected = dialog->selectedNameFilter();
            // The chosen filter is matched against each full name filter or, since details are
            // hidden, against its trimmed description. The first match wins; no match gives
            // FilterIndex 0 and an empty Filter.
            int index = -1;
            for (std::size_t i = 0; i < pairs.size() && index < 0; ++i)
                if (selected == nameFilters.at(static_cast<qsizetype>(i)) ||
                    selected.trimmed() == QString::fromStdString(pairs[i].description).trimmed())
                    index = static_cast<int>(i);
            args.Filename = std::move(paths);
            args.FileTitle = toPath(QFileInfo(chosen.front()).fileName());
            // The flag is set when the first chosen file's suffix differs from DefaultExt,
            // ignoring case. For example, "data.HEX" with DefaultExt "hex" does not set it, but
            // "data.bin" does.
            if (args.DefaultExt &&
                !kv::equalsIgnoreCase(QFileInfo(chosen.front()).suffix().toStdString(), *args.DefaultExt))
                flags |= OFN_EXTENSIONDIFFERENT;
            args.flags = flags;
            args.FilterIndex = index >= 0 ? index + 1 : 0;
            args.Filter = index >= 0 ? pairs[static_cast<std::size_t>(index)].description + '\0' +
                                           pairs[static_cast<std::size_t>(index)].pattern
                                     : std::string();
            // ReadOnly is read back from the flags, which hold only what the caller passed in.
            args.ReadOnly = (flags & OFN_READONLY) != 0;
        }
        // The dialog is deleted explicitly because delete-on-close is off; if it is already gone,
        // the QPointer yields null and the delete does nothing.
        delete dialog.data();
    }
    // Success returns here. Every other path, including a dialog that was never shown, clears the
    // outputs to the cancel state.
    if (m_APIReturn == 1) return true;
    args.Filename.clear();
    args.FileTitle.clear();
    args.flags = 0;
    args.FilterIndex = -1;
    args.Filter.clear();
    return false;
}
