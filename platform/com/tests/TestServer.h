// SPDX-License-Identifier: MIT
#pragma once
// Identifiers of the test server library, shared by the tests that load it.

#include "platform/com/Guid.h"

namespace testserver {

inline constexpr com::Guid kLibId = com::guid("{922673CF-37DB-422E-A364-F0FDFC2813BD}");
inline constexpr com::Guid kCalcClsid = com::guid("{D3D7899B-79DD-42AC-BEAC-B5E5E8B44E98}");
inline constexpr com::Guid kCalcIid = com::guid("{1AD6BCF1-CC3C-4155-8C5D-BCAA45F5CC4A}");
inline constexpr com::Guid kCalcEventsIid = com::guid("{E7277B24-1EDF-432B-86DA-3498A96426D0}");
inline constexpr com::Guid kCounterClsid = com::guid("{34410847-36C7-4A53-9B65-6E62944CAFF4}");
inline constexpr com::Guid kCounterIid = com::guid("{B095713A-5941-4089-BCFA-CF0CB3F65164}");
inline constexpr com::Guid kModeEnum = com::guid("{B87BD05D-7F17-4B25-840F-0F2856EC4BF9}");

inline constexpr int kBrokenNumber = 1234;

}  // namespace testserver
