# Project-wide settings and the small helpers every package's CMakeLists uses.

if(WIN32)
  # Windows 10 is the oldest system we run on; Unicode APIs everywhere.
  add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
  # GCC 12's std::binary_semaphore, which std::stop_callback waits on when its callback
  # runs on another thread at the moment it is destroyed, can miss its wake-up on targets
  # without futexes and sleep forever. The winpthreads semaphore does not.
  add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
  # Asio's readiness reactor instead of its I/O completion ports. Under Wine, which runs
  # every Windows test, an overlapped receive on a socket can complete twice: the second
  # completion runs a handler that was already moved out, and memory that was already
  # freed, then crashes the program (seen with Asio's handler tracking, about one test run
  # in five). The reactor only waits for readiness and then reads without blocking, a
  # path that carries none of that; our sockets are few and mostly on the loopback.
  add_compile_definitions(BOOST_ASIO_DISABLE_IOCP)
  # Boost and nlohmann are header-only host packages; expose only those two trees to
  # the cross compiler, never the host's /usr/include as a whole.
  set(TARNEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${TARNEL_HOST_HEADERS})
  foreach(dir boost nlohmann)
    if(NOT EXISTS ${TARNEL_HOST_HEADERS}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${TARNEL_HOST_HEADERS}/${dir} SYMBOLIC)
    endif()
  endforeach()
  include_directories(SYSTEM ${TARNEL_HOST_HEADERS})
  add_compile_options(-Wa,-mbig-obj)
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    # The programs run all day on users' PCs and nothing in them is bound by CPU: code
    # is optimised for size, every function and datum gets a section of its own, and
    # the linker keeps only what is reached from the entry point (then strips symbols).
    set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
    add_compile_options(-ffunction-sections -fdata-sections)
    add_link_options(-s -Wl,--gc-sections)
  endif()
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(TARNEL_SANITIZE AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Asio/Beast want these defined the same way in every translation unit.
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)

# GoogleTest from source, so both toolchains build it the same way.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Libraries that Asio needs on Windows.
if(WIN32)
  set(TARNEL_ASIO_LIBS ws2_32 mswsock)
else()
  set(TARNEL_ASIO_LIBS pthread)
endif()

# tarnel_headers(target [PUBLIC header...] [INTERNAL header...])
# Gives `target` its own headers, and only its own: each is staged as a symbolic link under
# its path from the source root in a tree of the target's, so it is still included as
# "platform/http.h", and that tree is the target's include directory. What links the
# target gets its PUBLIC headers (all *.h of the current directory when none are named);
# a header of a package that is not linked is not found, so the build enforces the package
# graph. INTERNAL headers go to a tree that only the target itself and what links
# `target_internal` (its own tests) see. Headers are paths relative to the current
# directory; globs are allowed and are looked at again when the build runs.
function(tarnel_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;INTERNAL")
  if(NOT arg_PUBLIC)
    set(arg_PUBLIC *.h)
  endif()
  file(RELATIVE_PATH package ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(public_scope PRIVATE)
  else()
    set(public_scope PUBLIC)
  endif()
  foreach(kind PUBLIC INTERNAL)
    if(NOT arg_${kind})
      continue()
    endif()
    string(TOLOWER ${kind} tree_name)
    set(tree ${CMAKE_BINARY_DIR}/include/${target}/${tree_name})
    # Staged anew at every configure, so a header that left the target leaves its tree.
    file(REMOVE_RECURSE ${tree})
    set(headers)
    foreach(pattern IN LISTS arg_${kind})
      if(pattern MATCHES "[*?]")
        file(GLOB matched CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
             ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
      elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
        set(matched ${pattern})
      else()
        message(FATAL_ERROR "tarnel_headers(${target}): no header ${package}/${pattern}")
      endif()
      list(APPEND headers ${matched})
    endforeach()
    if(kind STREQUAL "PUBLIC")
      list(REMOVE_ITEM headers ${arg_INTERNAL})
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(dir ${tree}/${package}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${tree}/${package}/${header} SYMBOLIC)
    endforeach()
    if(kind STREQUAL "PUBLIC")
      target_include_directories(${target} ${public_scope} ${tree})
    else()
      add_library(${target}_internal INTERFACE)
      target_include_directories(${target}_internal INTERFACE ${tree})
      target_link_libraries(${target} PRIVATE ${target}_internal)
    endif()
  endforeach()
endfunction()

# tarnel_test(NAME SOURCES a_test.cpp ... LIBS lib ... [DEPENDS target ...]
#             [DEFINITIONS NAME=value ...] [TIMEOUT seconds] [ALONE [SHARDS n]])
# One test program per package. On Linux every test case is its own ctest entry;
# under Wine one entry per program keeps start-up costs down. DEPENDS names the
# programs it starts, TIMEOUT is for those that take longer than the presets allow.
# ALONE is for Windows programs that take the daemon's fixed port or end processes by
# name: each runs through scripts/wine-alone (a prefix, display and network of its own),
# split into SHARDS entries of its cases that run beside each other (label "alone").
function(tarnel_test name)
  cmake_parse_arguments(PARSE_ARGV 1 T "ALONE" "TIMEOUT;SHARDS" "SOURCES;LIBS;DEPENDS;DEFINITIONS")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(properties)
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  if(NOT WIN32)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  elseif(NOT T_ALONE)
    add_test(NAME ${name} COMMAND ${name})
    if(properties)
      set_tests_properties(${name} PROPERTIES ${properties})
    endif()
  else()
    if(NOT T_SHARDS)
      set(T_SHARDS 1)
    endif()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(shard RANGE ${last})
      math(EXPR number "${shard} + 1")
      set(entry ${name})
      if(T_SHARDS GREATER 1)
        set(entry ${name}/${number}of${T_SHARDS})
      endif()
      add_test(NAME ${entry} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-alone ${name}-${number} $<TARGET_FILE:${name}>)
      set_tests_properties(${entry} PROPERTIES ${properties} LABELS alone
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()
