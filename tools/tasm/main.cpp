// tasm: assembles icode files from text (tasm [-o out] file.tasm) and prints icode files
// as text (tasm -d file).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "icode_writer.h"
#include "tasm.h"

namespace {

constexpr const char *usage_text =
    "usage: tasm [-o output] file.tasm\n       tasm -d [-o output] icode-file\n"
    "(a file name of - reads standard input; -o - writes standard output)\n";

// Returns 2 for a bad command line, so that a caller can tell it from the 1 that main returns for
// a failure while working.
int usage() {
    std::fputs(usage_text, stderr);
    return 2;
}

int help() {
    std::printf("%s%s", usage_text,
                "Assembles an icode file from its text form, or with -d writes the text form\n"
                "of an icode file.\n"
                "  -d        disassemble\n"
                "  -o name   the output file (assembling: the input without .tasm;\n"
                "            disassembling: standard output)\n"
                "  --help    write this text and exit\n");
    return 0;
}

// The contents of path ("-": standard input); throws std::runtime_error if unreadable.
std::string read_all(const std::string &path) {
    if (path == "-") {
        std::ostringstream s;
        // With empty input this sets the fail bit of s, but str() still gives an empty string, so
        // empty input is not an error.
        s << std::cin.rdbuf();
        return s.str();
    }
    // Binary mode, because an icode file must arrive without any newline translation.
    std::ifstream f(path, std::ios::binary);
    // On some platforms a directory can be opened as a stream and fails only when read, so it is
    // tested for separately.
    if (!f || std::filesystem::is_directory(path)) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The executable flag has no effect on standard output. The flush makes a write error that shows
// up only when the buffer is emptied count as a failure.
void write_all(const std::string &path, const std::string &bytes, bool executable) {
    if (path == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write standard output");
        return;
    }
    icode::Writer raw;
    // The bytes are already a finished file, so they are handed over whole instead of being built
    // up through the writer.
    raw.hatches().raw_file = bytes;
    raw.write_file(path, executable);
}

// The default output of assembling input: the name without its .tasm suffix.
std::string default_output(const std::string &input) {
    const std::string suffix = ".tasm";
    if (input == "-") return "-";
    // prog.tasm becomes prog, and prog becomes prog.icode. The strict comparison keeps a file
    // called just .tasm from getting an empty output name.
    if (input.size() > suffix.size() &&
        input.compare(input.size() - suffix.size(), suffix.size(), suffix) == 0)
        return input.substr(0, input.size() - suffix.size());
    return input + ".icode";
}

} // namespace

int main(int argc, char **argv) {
    bool disassemble = false;
    std::string output, input;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            return help();
        } else if (a == "-d") {
            disassemble = true;
        } else if (a == "-o") {
            // The name is the next argument whatever it looks like, so -o - works. If -o is
            // repeated, the last one counts.
            if (++i == argc) return usage();
            output = argv[i];
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            if (!input.empty()) return usage();
            input = a;
        }
    }
    if (input.empty()) return usage();
    try {
        // The input is read completely and converted before write_all is called, so an error in
        // the source leaves an existing output file as it was.
        std::string in = read_all(input);
        if (disassemble) {
            write_all(output.empty() ? "-" : output, tasm::disassemble(in), false);
        } else {
            write_all(output.empty() ? default_output(input) : output,
                      tasm::assemble(in, input == "-" ? "<stdin>" : input), true);
        }
    } catch (const tasm::AsmError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tasm: %s\n", e.what());
        return 1;
    }
    return 0;
}
