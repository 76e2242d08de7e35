// SPDX-License-Identifier: MIT
#include "tools/gallery/Gallery.h"

#include "platform/window/Platform.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace gallery {
namespace {

// Form sizes are written in units of 15 per pixel: placeKeys and formText multiply every pixel
// value by this, so the 950-pixel window width becomes Width = 14250.
constexpr int kTwips = 15;

// Writes the four position keys of one control, each scaled by kTwips; kButtonHovered {130, 40,
// 100, 21} gives Left = 1950, Top = 600, Width = 1500, Height = 315.
std::string placeKeys(const Place& p) {
    return "Left = " + std::to_string(p.x * kTwips) + "\nTop = " + std::to_string(p.y * kTwips) +
           "\nWidth = " + std::to_string(p.width * kTwips) + "\nHeight = " + std::to_string(p.height * kTwips) + "\n";
}

// Emits a caption label as a control section of its own, 16 pixels above the place it names and 14
// high. When that place starts left of x 470 the label runs to x 450, otherwise it is 400 wide;
// over kButtonNormal at x 20 it is 430 wide at y 24. Labels get no TabIndex, so they stay out of
// the tab order.
std::string label(const char* name, const char* caption, const Place& over) {
    const Place place{over.x, over.y - 16, over.x < 470 ? 450 - over.x : 400, 14};
    return std::string("[control ") + name + "]\nClass = \"Label\"\n" + placeKeys(place) + "\n[properties " + name +
           "]\nCaption = \"" + caption + "\"\n\n";
}

// Builds one control section followed by its properties section; the caller's properties text must
// end in a newline, since only a blank line is appended after it.
std::string control(const char* name, const char* progId, const Place& place, int tabIndex,
                    const std::string& properties, const char* container = nullptr) {
    std::string text = std::string("[control ") + name + "]\nClass = \"" + progId + "\"\n";
    // Container is written only for a control placed inside another; a null container leaves the
    // key out.
    if (container) text += std::string("Container = \"") + container + "\"\n";
    text += placeKeys(place);
    // A negative tabIndex omits the key, which formText uses for the two frames, the tab strip and
    // the window frame sample.
    if (tabIndex >= 0) text += "TabIndex = " + std::to_string(tabIndex) + "\n";
    return text + "\n[properties " + name + "]\n" + properties + "\n";
}

// Waits, letting events run, until the pixel at row 1 in the middle of a place has a colour.
bool waitForRow1(const win::Form& form, const Place& place, QRgb colour) {
    // Each pass runs events for at most 5 ms, then grabs the place from the top-level widget and
    // compares the pixel in row 1 at the middle column, ignoring alpha. After 3000 ms it returns
    // false; screenshot ignores that result and photographs whatever look the button has by then.
    QWidget* top = win::qt::widgetOf(form.handle());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const QImage image = top->grab(QRect(place.x, place.y, place.width, place.height)).toImage();
        if ((image.pixel(place.width / 2, 1) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    }
    return false;
}

void sendMouse(const win::Form& form, QEvent::Type type, const Place& place, Qt::MouseButtons held) {
    QWidget* top = win::qt::widgetOf(form.handle());
    const QPoint local(place.x + place.width / 2, place.y + place.height / 2);
    // The event goes to the child widget under the centre of the place; when there is none,
    // nothing is sent.
    QWidget* target = top->childAt(local);
    if (!target) return;
    const QPoint inTarget = target->mapFrom(top, local);
    // A move carries no button; press and release both name the left button, while `held` gives
    // the buttons still down after the event, so callers pass LeftButton for the press and
    // NoButton for the release.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(inTarget), QPointF(top->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

// The header gives the window size in scaled units, then each row of the gallery follows as a
// label and its controls. Tab indexes run from 1 to 19 in the order the sections are written,
// skipping the containers.
std::string formText() {
    std::string text =
        "# The Lumetra gallery: every finished control in each of its states.\n"
        "[form frmGallery]\nCaption = \"Lumetra gallery\"\nWidth = " +
        std::to_string(kWidth * kTwips) + "\nHeight = " + std::to_string(kHeight * kTwips) +
        "\nBorderStyle = 1\nBackColor = uint32 14215660\n\n";
    text += label("lblButtons", "Push button: normal, hovered, pressed, focused", kButtonNormal);
    text += control("cmdNormal", "Lumetra.cmd_Lumetra_Button", kButtonNormal, 1, "Caption = \"&Normal\"\n");
    text += control("cmdHovered", "Lumetra.cmd_Lumetra_Button", kButtonHovered, 2, "Caption = \"&Hovered\"\n");
    text += control("cmdPressed", "Lumetra.cmd_Lumetra_Button", kButtonPressed, 3, "Caption = \"&Pressed\"\n");
    text += control("cmdFocused", "Lumetra.cmd_Lumetra_Button", kButtonFocused, 4, "Caption = \"&Focused\"\n");
    text += label("lblMore", "disabled, access key", kButtonDisabled);
    text += control("cmdDisabled", "Lumetra.cmd_Lumetra_Button", kButtonDisabled, 5,
                    "Enabled = False\nCaption = \"&Disabled\"\n");
    text += control("cmdStart", "Lumetra.cmd_Lumetra_Button", kButtonAccessKey, 6, "Caption = \"&Start\"\n");
    text += label("lblText", "Text box: enabled, disabled", kTextEnabled);
    text += control("txtEnabled", "Lumetra.txt_Lumetra_Lumetra", kTextEnabled, 7,
                    "Enabled = True\nReturnText = \"COM1\"\n");
    // Unlike the three text boxes around it, txtDisabled writes no Enabled key.
    text += control("txtDisabled", "Lumetra.txt_Lumetra_Lumetra", kTextDisabled, 8, "ReturnText = \"38400\"\n");
    text += label("lblText2", "password, locked", kTextPassword);
    text += control("txtPassword", "Lumetra.txt_Lumetra_Lumetra", kTextPassword, 9,
                    "Enabled = True\nPasswordChar = \"*\"\nReturnText = \"secret\"\n");
    text += control("txtLocked", "Lumetra.txt_Lumetra_Lumetra", kTextLocked, 10,
                    "Enabled = True\nLocked = True\nReturnText = \"~/firmware/main.hex\"\n");
    text += label("lblCheck", "Check box: none, checked, inactive, disabled", kCheckNone);
    text += control("chkNone", "Lumetra.chk_Lumetra_CheckBox", kCheckNone, 11, "Caption = \"&Download\"\n");
    text +=
        control("chkChecked", "Lumetra.chk_Lumetra_CheckBox", kCheckChecked, 12, "Caption = \"&Verify\"\nValue = 1\n");
    text += control("chkInactive", "Lumetra.chk_Lumetra_CheckBox", kCheckInactive, 13,
                    "Caption = \"&Reset\"\nInactive = True\nValue = 2\n");
    text += control("chkDisabled", "Lumetra.chk_Lumetra_CheckBox", kCheckDisabled, 14,
                    "Caption = \"Locked\"\nEnabled = False\nValue = 1\n");
    // Group frames: enabled with a check box inside, and disabled (grey caption, input blocked).
    text += control("fraEnabled", "Lumetra.fam_Lumetra_Framebordder", kFrameEnabled, -1,
                    "Enabled = True\nCaption = \" Options \"\nBackColor = uint32 14215660\n");
    // chkInFrame is tied to fraEnabled through its Container key and takes tab index 15, after the
    // 14 controls above it.
    text += control("chkInFrame", "Lumetra.chk_Lumetra_CheckBox", Place{12, 30, 110, 13}, 15,
                    "Caption = \"Inside\"\nValue = 1\n", "fraEnabled");
    text += control("fraDisabled", "Lumetra.fam_Lumetra_Framebordder", kFrameDisabled, -1,
                    "Caption = \" Progress \"\nBackColor = uint32 14215660\n");
    text += control("stpTabs", "Lumetra.stp_MSN_TabStrip", kTabStrip, -1, "");
    text += control("ctlSample", "Lumetra.ctl_Lumetra_Form", kWindowFrame, -1,
                    "Caption = \"Korvid\"\nReturnCaption = \"Korvid\"\nMoveForm = False\n");
    // The four bars share this look, so they differ only in their caption keys and in whether
    // Smooth is set; the segmented ones leave it out.
    const std::string look = "BackColor = uint32 14215660\nFont = \"Verdana, 8.25, bold\"\n";
    text += label("lblBars", "Progress bar: percentage, value von maximum; smooth, segmented", kBarStep);
    text += control("pbStep", "CCRProgressBar.ccrpProgressBar", kBarStep, 16,
                    "AutoCaption = 1\nCaption = \"0%\"\nSmooth = True\n" + look);
    text +=
        control("pbOverall", "CCRProgressBar.ccrpProgressBar", kBarOverall, 17,
                "AutoCaption = 2\nAutoCaptionSeparator = \"von\"\nCaption = \"0 von 100 \"\nSmooth = True\n" + look);
    text +=
        control("pbStepSegmented", "CCRProgressBar.ccrpProgressBar", kBarStepSegmented, 18, "AutoCaption = 1\n" + look);
    text += control("pbOverallSegmented", "CCRProgressBar.ccrpProgressBar", kBarOverallSegmented, 19,
                    "AutoCaption = 2\nAutoCaptionSeparator = \"von\"\n" + look);
    return text;
}

std::unique_ptr<win::Form> show() {
    auto form = win::Form::fromText(formText(), "gallery");
    form->show();
    // 37 % of a 16 KiB image, and the third of four steps.
    for (const char* name : {"pbStep", "pbStepSegmented"}) {
        auto bar = form->control(name);
        bar.put("Max", 16383);
        bar.put("Value", 6062);
    }
    for (const char* name : {"pbOverall", "pbOverallSegmented"}) {
        auto bar = form->control(name);
        bar.put("Max", 4);
        bar.put("Value", 3);
    }
    QWidget* top = win::qt::widgetOf(form->handle());
    // Making the window active and giving cmdFocused the focus is what produces the focused look;
    // when controlWindow yields no widget, focus is left as it is. processEvents lets these
    // changes and the bar values be painted before the form is returned.
    QApplication::setActiveWindow(top);
    if (QWidget* focused = win::qt::widgetOf(form->controlWindow("cmdFocused"))) focused->setFocus();
    QApplication::processEvents();
    return form;
}

void moveCursorTo(const win::Form& form, const Place& place) {
    QWidget* top = win::qt::widgetOf(form.handle());
    // The centre of the place is mapped from window pixels to screen coordinates.
    const QPoint global = top->mapToGlobal(QPoint(place.x + place.width / 2, place.y + place.height / 2));
    win::setCursorPos({global.x(), global.y()});
    // Some platforms report the new position as a move of their own; let it arrive first.
    QApplication::processEvents();
    // The synthetic move reaches the child under that centre, so a control sees the hover even
    // where moving the cursor produces no event.
    sendMouse(form, QEvent::MouseMove, place, Qt::NoButton);
}

bool screenshot(win::Form& form, const std::string& path) {
    QWidget* top = win::qt::widgetOf(form.handle());
    auto photograph = [&](const Place& p) { return top->grab(QRect(p.x, p.y, p.width, p.height)).toImage(); };

    // Hovered comes first: the cursor rests on kButtonHovered until its row 1 shows the hover
    // colour, and only that place is photographed.
    moveCursorTo(form, kButtonHovered);
    waitForRow1(form, kButtonHovered, qRgb(255, 240, 207));
    const QImage hovered = photograph(kButtonHovered);

    // Moving to kButtonPressed takes the hover off the first button; the press is held until row 1
    // shows the pressed colour, and the button is released only after its photograph.
    moveCursorTo(form, kButtonPressed);
    sendMouse(form, QEvent::MouseButtonPress, kButtonPressed, Qt::LeftButton);
    waitForRow1(form, kButtonPressed, qRgb(209, 204, 193));
    const QImage pressed = photograph(kButtonPressed);
    sendMouse(form, QEvent::MouseButtonRelease, kButtonPressed, Qt::NoButton);

    // At rest: the cursor outside every control, the focus back on its button.
    const QPoint away = top->mapToGlobal(QPoint(kWidth - 5, kHeight - 5));
    // The point (945, 540) lies right of the tab strip's edge at 929 and below the last bars' edge
    // at 527, so no control is under the cursor.
    win::setCursorPos({away.x(), away.y()});
    if (QWidget* focused = win::qt::widgetOf(form.controlWindow("cmdFocused"))) focused->setFocus();
    // Waiting for the pressed button's row 1 to turn white and the focused button's to its focus
    // colour ensures the rest state is painted before the whole window is grabbed.
    waitForRow1(form, kButtonPressed, qRgb(255, 255, 255));
    waitForRow1(form, kButtonFocused, qRgb(206, 231, 255));

    // The whole window in its rest state, converted to RGB32 so the painter can draw into it.
    QImage shot = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shot);
    // At rest those two buttons show the normal look, so the captured hovered and pressed images
    // are drawn over them at their own places.
    painter.drawImage(kButtonHovered.x, kButtonHovered.y, hovered);
    painter.drawImage(kButtonPressed.x, kButtonPressed.y, pressed);
    painter.end();
    // Returns QImage::save's result, which is false when the file cannot be written.
    return shot.save(QString::fromStdString(path), "PNG");
}

}  // namespace gallery
