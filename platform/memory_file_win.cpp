// Windows: no in-memory file to send from; servers send such answers from their own memory.
#include "platform/memory_file.h"

namespace tarnel::platform {

std::unique_ptr<MemoryFile> MemoryFile::create(std::string_view) { return nullptr; }

MemoryFile::~MemoryFile() = default;

Result<std::size_t> MemoryFile::sendWithHead(std::uintptr_t, std::string_view, std::size_t) const {
  return Error("no in-memory files here");
}

}  // namespace tarnel::platform
