// The tab strip: its (empty) interfaces and class; the control itself is still a placeholder
// panel of its fixed size.

#include "lumetra/shared/Plumbing.h"
#include "lumetra/shared/Placeholder.h"

namespace lumetra {

struct TabStripTag {
    static constexpr int kWidth = 449;   // 6735 twips
    static constexpr int kHeight = 313;  // 4695 twips
    static const std::array<PlaceholderProperty, 0>& properties()
    {
        static const std::array<PlaceholderProperty, 0> none{};
        return none;
    }
};
using stp_MSN_TabStrip = Placeholder<TabStripTag, 0>;

void describeTabStrip(com::Library& library)
{
    using namespace describe;
    library.add(com::Interface("_stp_MSN_TabStrip", com::guid("{98BD1D36-65B4-4EA9-837B-99F74A34E4FC}"), kDefaultInterface));
    library.add(com::Interface("__stp_MSN_TabStrip", com::guid("{1B4F2869-B7BB-4FC0-9330-59428F4E5E77}"), kEventInterface));
    library.add(com::Class<stp_MSN_TabStrip>("stp_MSN_TabStrip", com::guid("{0E624BB6-D643-4BDA-A65D-6843A1945164}"),
                                             "Lumetra.stp_MSN_TabStrip")
                    .implements("_stp_MSN_TabStrip")
                    .events("__stp_MSN_TabStrip")
                    .flags(kControlClass)
                    .toolboxBitmap(30004)
                    .miscStatus(kControlStatus));
}

}  // namespace lumetra
