// Writes the test process's registry file (the one TELMA_REGISTRY names).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace testreg {

// The file TELMA_REGISTRY names.
std::string path();
// "LogLevel" under the current user's key, when given; "AlternativeDrive" under the
// machine's key, when given.
void set(std::optional<std::int32_t> logLevel, std::optional<std::uint32_t> alternativeDrive = std::nullopt);
// The file's whole text, as given.
void writeRaw(const std::string& text);
// No registry file at all.
void remove();

}  // namespace testreg
