// The Lumetra control server: its type library and the four entry points.

#include "lumetra/cmd_Lumetra_Button/cmd_Lumetra_Button.h"
#include "lumetra/shared/Plumbing.h"
#include "lumetra/txt_Lumetra_Lumetra/txt_Lumetra_Lumetra.h"

#include "platform/com/Com.h"

namespace lumetra {

void describeTabStrip(com::Library& library);
void describeForm(com::Library& library);
void describeFrame(com::Library& library);
void describeCheckBox(com::Library& library);

com::TypeLibrary describeLumetra()
{
    com::Library library("Lumetra", com::guid("{590A75F4-4FD9-4363-9795-4B4DEB13F2D0}"), 8, 0,
                         "Lumetra skinned controls: button, check box, text box, group frame, window frame, tab strip");
    library.add(com::EnumDesc{"m_Pressed",
                              com::guid("{04E0654F-0D11-4E42-8207-ABFC38B0AB87}"),
                              {{"chk_None", 0}, {"chk_Checked", 1}, {"chk_Inactive", 2}}});
    // Classes in the library's own order.
    cmd_Lumetra_Button::describe(library);
    describeTabStrip(library);
    describeForm(library);
    txt_Lumetra_Lumetra::describe(library);
    describeFrame(library);
    describeCheckBox(library);
    return library.take();
}

}  // namespace lumetra

KORVID_COM_SERVER(lumetra::describeLumetra)
