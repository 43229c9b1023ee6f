// Fuzz target for the translator: any bytes as a source file go through lexing, parsing,
// resolution and code generation to an in-memory icode image without crashing. A linked
// file reads the same bytes, so linking is exercised too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    tarnc::TranslateOptions opt;
    opt.warn_undeclared = true;
    tarnc::SourceLoader load = [&](const std::string &path) -> std::optional<std::string> {
        if (path == "fuzz.tarn" || path == "lib.tarn") return text;
        return std::nullopt;
    };
    tarnc::translate({"fuzz.tarn"}, opt, load);
    return 0;
}
