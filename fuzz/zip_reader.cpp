// The zip reader on any bytes: an archive that opens hands out only safe
// names, and every entry reads back whole, at the size the directory gives.
#include "fuzz/fuzz_support.h"
#include "zip/zip.h"

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = zip::ZipArchive::open(textOf(data, size));
  if (!archive) {
    FUZZ_CHECK(!archive.error().text().empty(), "no reason");
    return 0;
  }
  for (const zip::ZipEntry& entry : archive->entries()) {
    FUZZ_CHECK(!entry.name.empty() && entry.name.find("..") == std::string::npos, entry.name);
    FUZZ_CHECK(entry.name[0] != '/' && entry.name[0] != '\\', entry.name);
    FUZZ_CHECK(entry.name.size() < 2 || entry.name[1] != ':', entry.name);
    FUZZ_CHECK(entry.dataOffset + entry.compressedSize <= size, entry.name);
    auto content = archive->read(entry);
    FUZZ_CHECK(content.ok(), entry.name + ": " + (content ? "" : content.error().text()));
    FUZZ_CHECK(content->size() == entry.size, entry.name);
  }
  return 0;
}
