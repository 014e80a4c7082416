# Helpers of the embedding scripts, which run at build time (cmake -P).

# embed_bytes(PATH OUT_ITEMS OUT_SIZE): the bytes of PATH as the items of a C char array
# ("'\x3c',...", 24 to a line) and their count.
function(embed_bytes path outItems outSize)
  file(READ "${path}" content HEX)
  string(LENGTH "${content}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," items "${content}")
  string(REGEX REPLACE "((('\\\\x[0-9a-f][0-9a-f]',)){24})" "\\1\n" items "${items}")
  set(${outItems} "${items}" PARENT_SCOPE)
  set(${outSize} ${size} PARENT_SCOPE)
endfunction()

# write_if_changed(PATH TEXT): an unchanged file keeps its time, so nothing rebuilds for it.
function(write_if_changed path text)
  file(WRITE "${path}.tmp" "${text}")
  file(COPY_FILE "${path}.tmp" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.tmp")
endfunction()
