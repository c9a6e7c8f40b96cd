// Pieces shared by the two halves of line 4 (line4.cpp: the operand
// families; line4_flow.cpp: address, flow and system instructions).
#pragma once

#include <string>

#include "blocks.h"
#include "registry.h"

namespace gen {
namespace line4 {

// The register that m_movems names, whose low byte the operand fetch loads
// into m_dcr.
extern const std::string MOVEMS;
// The operation text fmt with its operand x in place of "$".
std::string op(const std::string& fmt, const std::string& x);

void add_flow_families(Registry& r);

}  // namespace line4
}  // namespace gen
