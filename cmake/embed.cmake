# Writes a .cpp that defines `std::string_view NAMESPACE::FUNCTION()` returning the bytes of INPUT.
# Run as a script at build time: cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DFUNCTION=... -P embed.cmake
include(${CMAKE_CURRENT_LIST_DIR}/embed_bytes.cmake)

embed_bytes("${INPUT}" bytes size)
write_if_changed("${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nstatic const char kBytes[] = {\n${bytes}0};\n\nstd::string_view ${FUNCTION}() { return {kBytes, ${size}}; }\n\n}  // namespace ${NAMESPACE}\n")
