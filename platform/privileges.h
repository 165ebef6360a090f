// Privileges: the program's own, asked for and switched on or off.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

constexpr int JPI_PROCPRIV = 516;
constexpr int JPI_IMAGPRIV = 1043;

// A privilege mask of this program: JPI_PROCPRIV or JPI_IMAGPRIV.
Status lib_getjpi_privs(int item, uint64_t* mask);

constexpr uint64_t PRV_M_OPER = 0x40000;
constexpr uint64_t PRV_M_PHY_IO = 0x400000;

// Switches the privileges in `mask` on (enable 1) or off (enable 0).
Status sys_setprv(int enable, const uint64_t* mask, int permanent);

}  // namespace vorn
