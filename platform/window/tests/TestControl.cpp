// SPDX-License-Identifier: MIT
// A control server for the window layer's own tests: a control whose window holds an edit field
// (so the focus lands on a part inside it) and which has an Enabled property of its own.

#include "platform/com/Com.h"
#include "platform/control/Control.h"
#include "platform/control/Describe.h"

namespace {

class TestField : public control::Control<TestField> {
public:
    TestField() : m_field(root()) { m_field.setGeometry({0, 0, 80, 20}); }

    bool enabled() { return m_enabled; }
    void setEnabled(bool value) {
        m_enabled = value;
        root().setEnabled(value);
        notifyChanged("Enabled");
    }

private:
    win::EditField m_field;
    bool m_enabled = true;
};

com::TypeLibrary describeTestControls() {
    com::Library library("WindowTest", com::guid("{6F1D2C3B-4A5E-4F60-8B71-92A3B4C5D6E7}"), 1, 0,
                         "Controls for the window layer's tests");
    library.add(com::Interface("_TestField", com::guid("{7A2E3D4C-5B6F-4071-9C82-A3B4C5D6E7F8}"),
                               control::describe::kDefaultInterface)
                    .get<&TestField::enabled>(1, "Enabled")
                    .put<&TestField::setEnabled>(1, "Enabled"));
    library.add(
        com::Class<TestField>("TestField", com::guid("{8B3F4E5D-6C70-4182-AD93-B4C5D6E7F809}"), "WindowTest.TestField")
            .implements("_TestField")
            .flags(control::describe::kControlClass));
    return library.take();
}

}  // namespace

KORVID_COM_SERVER(describeTestControls)
