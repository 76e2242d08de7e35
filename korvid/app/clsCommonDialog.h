// SPDX-License-Identifier: MIT
#pragma once
// clsCommonDialog: the open-file dialog behind plain calls with named, optional arguments.
//
//     clsCommonDialog dialog;
//     OpenFileName request{.Filename = current, .Filter = "Intel HEX (*.hex)|*.hex|All (*.*)|*.*|",
//                          .DefaultExt = "hex", .Owner = form.handle()};
//     if (dialog.GetOpenFileName(request)) use(request.Filename);
//
// The dialog is the window layer's (Qt's own, never the desktop's native one), modal to the owner.
// Paths are UTF-8 (the file system's bytes) of any length; there is no fixed buffer. Without a
// display (the window layer's headless check) nothing is shown and the call returns False at
// once, as a cancel. User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The arguments of GetOpenFileName, in and out, with their defaults.
struct OpenFileName {
    // In: the name shown at first (a folder in it opens there). Out: the chosen full path; with
    // MultiSelect and several files chosen, their full paths separated by NUL characters.
    std::string Filename;
    // Out: the chosen file's name without its folder.
    std::string FileTitle;
    bool FileMustExist = true;
    bool MultiSelect = false;
    // In and out. The dialog offers no read-only box, so it comes back as it went in.
    bool ReadOnly = false;
    bool HideReadOnly = false;
    // In: pairs of description and pattern, each part ended by "|" or ":" ("Text|*.txt;*.log|").
    // Out: the chosen description and pattern, separated by one NUL character.
    std::string Filter = "All (*.*)| *.*";
    // In: 1-based index of the pair shown first. Out: the chosen pair's index; -1 on cancel.
    std::int32_t FilterIndex = 1;
    std::optional<std::string> InitDir;
    std::optional<std::string> DlgTitle;  // none: the dialog's own title
    // Added to a typed name without extension (without the dot: "hex").
    std::optional<std::string> DefaultExt;
    // Window handle of the owner; -1 for none. An unknown handle also means none.
    std::int32_t Owner = -1;
    // In: extra flags; out: the flags of the completed dialog (0 on cancel).
    std::int32_t flags = 0;
};

class clsCommonDialog {
public:
    enum class Display {
        AsPlatform,  // no dialog without a display
        ShowAnyway,  // show even on the offscreen platform (tests that drive the dialog)
    };

    // Flags of the request, as the classic open-file flags.
    static constexpr std::int32_t OFN_READONLY = 0x1;
    static constexpr std::int32_t OFN_HIDEREADONLY = 0x4;
    static constexpr std::int32_t OFN_ENABLEHOOK = 0x20;
    static constexpr std::int32_t OFN_ENABLETEMPLATE = 0x40;
    static constexpr std::int32_t OFN_ALLOWMULTISELECT = 0x200;
    static constexpr std::int32_t OFN_EXTENSIONDIFFERENT = 0x400;
    static constexpr std::int32_t OFN_FILEMUSTEXIST = 0x1000;

    explicit clsCommonDialog(Display display = Display::AsPlatform) noexcept : m_display(display) {}

    // The last dialog's result: 1 chosen, 0 cancelled or not shown; 0 before any call.
    std::int32_t APIReturn() const noexcept { return m_APIReturn; }
    // The extended error code of a failed dialog (a result other than 0 and 1); 0 otherwise.
    std::int32_t ExtendedError() const noexcept { return m_ExtendedError; }

    // True when the user chose a file; False on cancel (Filename, FileTitle and Filter emptied,
    // FilterIndex -1, flags 0). Never raises.
    bool GetOpenFileName(OpenFileName& args);

private:
    Display m_display;
    std::int32_t m_APIReturn = 0;
    std::int32_t m_ExtendedError = 0;
};

namespace commondialog {

// One description and pattern of a filter text.
struct FilterPair {
    std::string description;
    std::string pattern;
};

// Splits a filter text at every "|" and ":" into pairs; a trailing separator ends the last part.
// A description without its pattern gets an empty one.
std::vector<FilterPair> splitFilter(const std::string& filter);

// The dialog's name filter for a pair: the description, then the patterns in parentheses (";"
// between patterns becomes a blank; "*.*", which means every file, becomes "*").
std::string dialogNameFilter(const FilterPair& pair);

}  // namespace commondialog
