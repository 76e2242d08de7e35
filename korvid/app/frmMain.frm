; The main window: a borderless window filled by the window frame control. Positions are twips
; relative to the container. The progress frame comes after the three settings frames so that it
; lies above them when shown. In the captions of the buttons and check boxes "&" marks the access
; key (Alt with the letter): Start, Close, Download, Verify, Reset.
; The text boxes take a narrower, smaller face than the window's own, so that the longest usual
; values ("115200", "16000000", a two-digit port) fit their fields whole, and the check boxes a
; narrower one, so that "Reset the device" ends inside the Options frame where it stands; the
; face is named, not substituted, so an installed Verdana cannot widen them again.
[form frmMain]
Caption = "Korvid"
Width = 5205
Height = 4770
BorderStyle = 0
BackColor = 14215660
StartUpPosition = 2
FontName = "Verdana"
FontSize = 9.75
FontBold = False

[control timerMain]
Class = "Timer"
[properties timerMain]
Interval = 100
Enabled = False

[control ctlForm]
Class = "Lumetra.ctl_Lumetra_Form"
Left = 0
Top = 0
Width = 5205
Height = 4770
[properties ctlForm]
Caption = "Korvid"
ReturnCaption = "Korvid"

[control frmConnect]
Class = "Lumetra.fam_Lumetra_Framebordder"
Container = "ctlForm"
Left = 240
Top = 480
Width = 4695
Height = 1095
[properties frmConnect]
Enabled = True
Caption = " Connect "
BackColor = 14215660
ReturnCaption = " Connect "

[control lblPortBaud]
Class = "Label"
Container = "frmConnect"
Left = 240
Top = 300
Width = 1455
Height = 255
[properties lblPortBaud]
Caption = "Port / Baud"
BackStyle = 1
BackColor = 14215660

[control txtPort]
Class = "Lumetra.txt_Lumetra_Lumetra"
Container = "frmConnect"
Left = 1680
Top = 240
Width = 375
Height = 315
TabIndex = 2
ToolTipText = "Enter COM port"
FontName = "DejaVu Sans Condensed"
FontSize = 7.5
[properties txtPort]
Enabled = True

[control lblSplit]
Class = "Label"
Container = "frmConnect"
Left = 2105
Top = 285
Width = 135
Height = 255
[properties lblSplit]
Caption = "/"
BackStyle = 1
BackColor = 14215660

[control txtBaud]
Class = "Lumetra.txt_Lumetra_Lumetra"
Container = "frmConnect"
Left = 2250
Top = 240
Width = 735
Height = 315
TabIndex = 3
ToolTipText = "Enter baud rate"
FontName = "DejaVu Sans Condensed"
FontSize = 7.5
[properties txtBaud]
Enabled = True

[control lblMHz]
Class = "Label"
Container = "frmConnect"
Left = 3120
Top = 300
Width = 495
Height = 255
[properties lblMHz]
Caption = "MHz"
BackStyle = 1
BackColor = 14215660

[control txtMHz]
Class = "Lumetra.txt_Lumetra_Lumetra"
Container = "frmConnect"
Left = 3600
Top = 240
Width = 855
Height = 315
TabIndex = 4
ToolTipText = "Enter processor speed"
FontName = "DejaVu Sans Condensed"
FontSize = 7.5
[properties txtMHz]
Enabled = True

[control lblPassword]
Class = "Label"
Container = "frmConnect"
Left = 240
Top = 660
Width = 1455
Height = 255
[properties lblPassword]
Caption = "Password"
BackStyle = 1
BackColor = 14215660

[control txtPassword]
Class = "Lumetra.txt_Lumetra_Lumetra"
Container = "frmConnect"
Left = 1680
Top = 600
Width = 2775
Height = 315
TabIndex = 5
ToolTipText = "Enter password"
FontName = "DejaVu Sans Condensed"
FontSize = 7.5
[properties txtPassword]
Enabled = True
PasswordChar = "*"

[control frmHEXEEP]
Class = "Lumetra.fam_Lumetra_Framebordder"
Container = "ctlForm"
Left = 240
Top = 1680
Width = 4695
Height = 1095
[properties frmHEXEEP]
Enabled = True
Caption = " Program "
BackColor = 14215660
ReturnCaption = " Program "

[control lblHEX]
Class = "Label"
Container = "frmHEXEEP"
Left = 240
Top = 300
Width = 1455
Height = 255
[properties lblHEX]
Caption = "Data - HEX"
BackStyle = 1
BackColor = 14215660

[control txtHEX]
Class = "Lumetra.txt_Lumetra_Lumetra"
Container = "frmHEXEEP"
Left = 1680
Top = 240
Width = 2295
Height = 315
TabIndex = 6
ToolTipText = "Enter hex file name or use [...]"
FontName = "DejaVu Sans Condensed"
FontSize = 7.5
[properties txtHEX]
Enabled = True

[control cmdHEX]
Class = "Lumetra.cmd_Lumetra_Button"
Container = "frmHEXEEP"
Left = 4080
Top = 240
Width = 375
Height = 315
TabIndex = 7
ToolTipText = "Select hex file"
[properties cmdHEX]
Caption = "..."

[control lblEEP]
Class = "Label"
Container = "frmHEXEEP"
Left = 240
Top = 660
Width = 1455
Height = 255
[properties lblEEP]
Caption = "Data - EEP"
BackStyle = 1
BackColor = 14215660

[control txtEEP]
Class = "Lumetra.txt_Lumetra_Lumetra"
Container = "frmHEXEEP"
Left = 1680
Top = 600
Width = 2295
Height = 315
TabIndex = 8
ToolTipText = "Enter eep file name or use [...]"
FontName = "DejaVu Sans Condensed"
FontSize = 7.5
[properties txtEEP]
Enabled = True

[control cmdEEP]
Class = "Lumetra.cmd_Lumetra_Button"
Container = "frmHEXEEP"
Left = 4080
Top = 600
Width = 375
Height = 315
TabIndex = 9
ToolTipText = "Select eep file"
[properties cmdEEP]
Caption = "..."

[control frmOptions]
Class = "Lumetra.fam_Lumetra_Framebordder"
Container = "ctlForm"
Left = 240
Top = 2880
Width = 4695
Height = 1095
[properties frmOptions]
Enabled = True
Caption = " Options "
BackColor = 14215660
ReturnCaption = " Options "

[control chkDownload]
Class = "Lumetra.chk_Lumetra_CheckBox"
Container = "frmOptions"
Left = 240
Top = 360
Width = 2145
Height = 195
TabIndex = 10
ToolTipText = "Check to download"
FontName = "DejaVu Sans Condensed"
FontSize = 9
[properties chkDownload]
Caption = "&Download device program "

[control chkVerify]
Class = "Lumetra.chk_Lumetra_CheckBox"
Container = "frmOptions"
Left = 240
Top = 675
Width = 1815
Height = 195
TabIndex = 11
ToolTipText = "Check to verify"
FontName = "DejaVu Sans Condensed"
FontSize = 9
[properties chkVerify]
Caption = "&Verify device program "

[control chkReset]
Class = "Lumetra.chk_Lumetra_CheckBox"
Container = "frmOptions"
Left = 2940
Top = 675
Width = 1500
Height = 195
TabIndex = 12
ToolTipText = "Check to reset afterwards"
FontName = "DejaVu Sans Condensed"
FontSize = 9
[properties chkReset]
Caption = "&Reset the device "

[control frmProgress]
Class = "Lumetra.fam_Lumetra_Framebordder"
Container = "ctlForm"
Left = 240
Top = 480
Width = 4695
Height = 3495
Visible = False
[properties frmProgress]
Enabled = True
Caption = " Progress "
BackColor = 14215660
ReturnCaption = " Progress "

[control pbStep]
Class = "CCRProgressBar.ccrpProgressBar"
Container = "frmProgress"
Left = 240
Top = 480
Width = 4215
Height = 255
ToolTipText = "This step's progress"
[properties pbStep]
AutoCaption = 1
AutoCaptionSeparator = ""
Caption = "0%"
BackColor = 14215660
Font = "Verdana, 8.25, bold"
Smooth = True

[control pbOverall]
Class = "CCRProgressBar.ccrpProgressBar"
Container = "frmProgress"
Left = 240
Top = 840
Width = 4215
Height = 255
ToolTipText = "Overall progress"
[properties pbOverall]
AutoCaption = 2
AutoCaptionSeparator = "von"
Caption = "0 von 100 "
BackColor = 14215660
Font = "Verdana, 8.25, bold"
Smooth = True

[control lstLogging]
Class = "ListBox"
Container = "frmProgress"
Left = 240
Top = 1440
Width = 4215
Height = 1740
TabIndex = 13
ToolTipText = "Message logging"

[control cmdStart]
Class = "Lumetra.cmd_Lumetra_Button"
Container = "ctlForm"
Left = 360
Top = 4200
Width = 1335
Height = 315
TabIndex = 0
ToolTipText = "Start the process"
[properties cmdStart]
Caption = "&Start"

[control cmdClose]
Class = "Lumetra.cmd_Lumetra_Button"
Container = "ctlForm"
Left = 3480
Top = 4200
Width = 1335
Height = 315
TabIndex = 1
ToolTipText = "Exit the program"
[properties cmdClose]
Caption = "&Close"
