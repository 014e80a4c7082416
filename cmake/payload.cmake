# Assembles the installer's payload: a deflate zip holding the given files at its
# root, in the order given, under the given names.
# Run as a script at build time:
#   cmake -DOUTPUT=payload.zip -DSTAGING=dir "-DFILES=name=path|name=path" -P payload.cmake
string(REPLACE "|" ";" files "${FILES}")
file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}")
set(names)
foreach(file IN LISTS files)
  string(FIND "${file}" "=" eq)
  string(SUBSTRING "${file}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${file}" ${start} -1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "payload: ${name} not found at ${path}")
  endif()
  file(COPY_FILE "${path}" "${STAGING}/${name}")
  list(APPEND names "${name}")
endforeach()
# Relative names keep the entries at the archive's root; a fixed time keeps the
# archive the same from one build to the next.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf "${OUTPUT}.tmp" --format=zip --mtime=2026-01-01 -- ${names}
  WORKING_DIRECTORY "${STAGING}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "payload: creating the archive failed")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
