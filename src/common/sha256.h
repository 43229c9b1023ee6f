// The SHA-256 digest, for naming and checking cached translations.
#pragma once

#include <string>
#include <string_view>

namespace sha256 {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string hex(std::string_view bytes);

} // namespace sha256
