# Writes a .cpp that defines
#   std::span<const std::pair<std::string_view, std::string_view>> NAMESPACE::FUNCTION()
# listing the name (relative to DIR) and the bytes of each file of FILES, in that order.
# Run as a script at build time:
#   cmake -DDIR=... -DFILES=a.html|b.js -DOUTPUT=... -DNAMESPACE=... -DFUNCTION=... -P embed_files.cmake
# (FILES separated by "|", which survives a command line where ";" would not).
include(${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)

string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS files)
  embed_bytes("${DIR}/${name}" bytes size)
  string(APPEND arrays "// ${name}\nstatic const char kFile${index}[] = {\n${bytes}0};\n\n")
  string(APPEND entries "      {\"${name}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

write_if_changed("${OUTPUT}" "// Generated from ${DIR}; do not edit.
#include <span>
#include <string_view>
#include <utility>

namespace ${NAMESPACE} {

${arrays}std::span<const std::pair<std::string_view, std::string_view>> ${FUNCTION}() {
  static const std::pair<std::string_view, std::string_view> kFiles[] = {
${entries}  };
  return kFiles;
}

}  // namespace ${NAMESPACE}
")
