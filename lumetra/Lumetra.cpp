// SPDX-License-Identifier: MIT
// The Lumetra control server: its type library and the four entry points.

#include "lumetra/chk_Lumetra_CheckBox/chk_Lumetra_CheckBox.h"
#include "lumetra/cmd_Lumetra_Button/cmd_Lumetra_Button.h"
#include "lumetra/ctl_Lumetra_Form/ctl_Lumetra_Form.h"
#include "lumetra/fam_Lumetra_Framebordder/fam_Lumetra_Framebordder.h"
#include "lumetra/shared/Plumbing.h"
#include "lumetra/stp_MSN_TabStrip/stp_MSN_TabStrip.h"
#include "lumetra/txt_Lumetra_Lumetra/txt_Lumetra_Lumetra.h"

#include "platform/com/Com.h"

namespace lumetra {

// The file and product version of the library.
constexpr const char* kFileVersion = "2001.12.0.4";

com::TypeLibrary describeLumetra() {
    com::Library library("Lumetra", com::guid("{590A75F4-4FD9-4363-9795-4B4DEB13F2D0}"), 8, 0,
                         std::string("Lumetra ") + kFileVersion +
                             ": skinned controls: button, check box, text box, group frame, window frame, tab strip");
    library.add(com::EnumDesc{"m_Pressed",
                              com::guid("{04E0654F-0D11-4E42-8207-ABFC38B0AB87}"),
                              {{"chk_None", 0}, {"chk_Checked", 1}, {"chk_Inactive", 2}}});
    // Classes in the library's own order.
    cmd_Lumetra_Button::describe(library);
    stp_MSN_TabStrip::describe(library);
    ctl_Lumetra_Form::describe(library);
    txt_Lumetra_Lumetra::describe(library);
    fam_Lumetra_Framebordder::describe(library);
    chk_Lumetra_CheckBox::describe(library);
    return library.take();
}

}  // namespace lumetra

KORVID_COM_SERVER(lumetra::describeLumetra)

// The library's file version, for installers and people asking the shared object itself.
extern "C" [[gnu::visibility("default")]] const char* LumetraFileVersion() { return lumetra::kFileVersion; }
