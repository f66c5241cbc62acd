// The product's record of the processor's VT state: "VtState" (REG_QWORD) under the product key
// in HKEY_LOCAL_MACHINE, 1 on, 0 off, -1 when the VT driver gave an unknown answer.
#pragma once

#include <cstdint>

// Stores the state widened with its sign; whether the write succeeded.
bool WriteVtState(int32_t state);
