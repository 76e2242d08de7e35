// SPDX-License-Identifier: MIT
#pragma once
// The control-to-host plumbing of platform/control under the names Lumetra's classes use.

#include "platform/control/Control.h"
#include "platform/control/Describe.h"

namespace lumetra {

using control::Control;
using control::ControlBase;
using control::kDefaultTwipsPerPixel;
namespace describe = control::describe;

}  // namespace lumetra
