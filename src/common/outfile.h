// Writing the output file of a tool (tarnc -o, tasm -o, the tarn driver's cache).
#pragma once

#include <string>
#include <string_view>

namespace outfile {

// Writes `bytes` as the file `path`, with the exec bits (as the umask allows) when
// `executable`. A regular file, or a name that does not exist yet, is replaced at once: the
// bytes go into a temporary file beside it, which is then renamed over it, so a reader sees
// the old contents or the new, never a part. A symbolic link is followed and its target
// replaced the same way; the link stays. A character device or a FIFO (/dev/null, a pipe) is
// written through, and neither replaced nor given another mode. A directory or any other
// kind of file is refused. Throws std::runtime_error with a message naming `path`.
void write(const std::string &path, std::string_view bytes, bool executable);

} // namespace outfile
