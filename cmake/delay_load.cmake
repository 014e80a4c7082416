# tarnel_delay_loaded(out_var name...): delay-import libraries for these system DLLs
# ("winhttp"), to link in place of their import libraries. A program run from a
# Downloads folder must not load a winhttp.dll planted beside it: the Windows loader
# looks there first for any DLL that is not a KnownDLL, before main could say
# otherwise. Delay-loaded, such a DLL is loaded on first use, after main has called
# platform::loadLibrariesFromSystemFolderOnly(). Kernel32, user32 and the other
# KnownDLLs always come from the system folder and stay ordinary imports.
function(tarnel_delay_loaded out_var)
  find_program(TARNEL_MINGW_NM x86_64-w64-mingw32-nm REQUIRED)
  find_program(TARNEL_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
  set(libs)
  foreach(name IN LISTS ARGN)
    set(output ${CMAKE_BINARY_DIR}/delay-import/lib${name}_delay.a)
    if(NOT TARGET ${name}_delay_import)
      find_file(implib_${name} lib${name}.a PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES lib NO_DEFAULT_PATH REQUIRED)
      add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay-import
        COMMAND ${CMAKE_COMMAND} -DNM=${TARNEL_MINGW_NM} -DDLLTOOL=${TARNEL_DLLTOOL} -DIMPLIB=${implib_${name}}
                -DDLL=${name}.dll -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/delay_import.cmake
        DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay_import.cmake
        COMMENT "Delay-import library for ${name}.dll")
      add_custom_target(${name}_delay_import DEPENDS ${output})
      # An interface library, so that programs linking it wait for the file to be made.
      add_library(${name}_delay INTERFACE)
      target_link_libraries(${name}_delay INTERFACE ${output})
      add_dependencies(${name}_delay ${name}_delay_import)
    endif()
    list(APPEND libs ${name}_delay)
  endforeach()
  set(${out_var} ${libs} PARENT_SCOPE)
endfunction()
