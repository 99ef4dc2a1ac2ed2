// What both platforms' mapping code shares (platform/common/ipc_common.cpp).
#pragma once
#include <string>

namespace plat::detail {
std::string mappingName(const std::string& name);   // the name with the tests' prefix
void noteMappingOpen(const std::string& name);       // runs the tests' open hook, if any
}  // namespace plat::detail
