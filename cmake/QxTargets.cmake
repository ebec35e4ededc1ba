# Helpers shared by every folder's CMakeLists.txt.
#
# A layer library is made of whole folders: every .cpp/.h/.ui/.qrc below them
# belongs to it, so adding a class never means editing a list elsewhere.

# qx_collect(<out-var> <folder>...) — sources below the given folders.
function(qx_collect out)
  set(files)
  foreach(dir IN LISTS ARGN)
    if(IS_DIRECTORY ${dir})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS
        ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
      list(APPEND files ${found})
    elseif(EXISTS ${dir})
      list(APPEND files ${dir})
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# With Ninja, moc and uic run again only when a file they depend on changes:
# the files they scanned last time and the folder's list files. A source that
# a glob adds later (a new class, a pulled branch) changes neither, so its
# moc or ui header would never be made. A list file that names the sources,
# rewritten only when the list changes, makes a new source start the scan.
function(qx_autogen_follow_sources target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.cmake)
  string(REPLACE ";" "\n# " lines "${ARGN}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "# Sources of ${target} (written by qx_autogen_follow_sources).\n# ${lines}\n")
  include(${list_file})
  # A build folder made before this list existed has moc's record without
  # it: make that target scan once more.
  set(autogen_deps ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/deps)
  if(EXISTS ${autogen_deps})
    file(READ ${autogen_deps} deps_text)
    string(FIND "${deps_text}" "${target}_sources.cmake" found)
    if(found EQUAL -1)
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
  endif()
endfunction()

# qx_layer_library(<name> FOLDERS <dir>... [EXCLUDE <regex>] [LIBS <lib>...])
# Builds a static library from the folders; where they hold no sources it is
# an interface library so that dependants still link.
function(qx_layer_library name)
  cmake_parse_arguments(A "" "EXCLUDE" "FOLDERS;LIBS;SOURCES" ${ARGN})
  qx_collect(srcs ${A_FOLDERS})
  list(APPEND srcs ${A_SOURCES})
  if(A_EXCLUDE AND srcs)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  set(has_cpp FALSE)
  foreach(f IN LISTS srcs)
    if(f MATCHES "\\.(cpp|c)$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${srcs})
    qx_autogen_follow_sources(${name} ${srcs})
    qx_unity(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS} Threads::Threads)
  endif()
endfunction()

# qx_platform_library(<folder> [LIBS <lib>...] [FAKE_LIBS <lib>...])
# A stand-in under platform/<folder>: qx_platform_<folder> from everything
# but its fake/ folder, and the test doubles in fake/ as
# qx_platform_<folder>_fake on top of it (for tests, benchmarks and probes;
# the program links none).
function(qx_platform_library folder)
  cmake_parse_arguments(A "" "" "LIBS;FAKE_LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  qx_layer_library(qx_platform_${folder} FOLDERS ${dir} EXCLUDE "^${dir}/fake/" LIBS ${A_LIBS})
  if(IS_DIRECTORY ${dir}/fake)
    qx_layer_library(qx_platform_${folder}_fake FOLDERS ${dir}/fake LIBS qx_platform_${folder} ${A_FAKE_LIBS})
  endif()
endfunction()

# qx_check_no_fakes(<target>) — fails the configure when the target links a
# test double (a *_fake target), directly or through its libraries.
function(qx_check_no_fakes target)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "_fake$")
      message(FATAL_ERROR "${target} links the test double ${t}")
    endif()
    get_target_property(type ${t} TYPE)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    list(APPEND todo ${libs})
  endwhile()
endfunction()

# qx_add_test(<name> [LIBS <lib>...] [SOURCES <file>...] [TIMEOUT <s>] [LABELS <label>...])
# One test executable per folder of tests/: every .cpp in the calling folder,
# the shared test support and the compiled-in resources. LABELS are CTest's
# (ctest -L <label> runs only those).
function(qx_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LIBS;SOURCES;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(APPEND srcs ${A_SOURCES})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  qx_autogen_follow_sources(${name} ${srcs})
  target_link_libraries(${name} PRIVATE qx_testsupport ${A_LIBS})
  if(TARGET qx_test_pch)
    qx_precompile_reuse(${name} qx_test_pch)
  endif()
  qx_unity(${name})
  qx_link_resources(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # The sanitizers make a run several times slower.
  if(QX_SANITIZE OR QX_TSAN)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 3")
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Under the sanitizers: leaks are checked (with what Qt's offscreen
  # platform and libdbus keep listed in tests/lsan.supp), crashes are left to
  # the program's own handler, and ThreadSanitizer knows Qt's hand-overs
  # from tests/tsan-qt.supp. Child processes inherit the same settings.
  set(env
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:allow_user_segv_handler=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan-qt.supp:print_suppressions=0:second_deadlock_stack=1")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# The compiled-in images: an object library, because a static library's
# resource initialiser would be dropped by the linker.
function(qx_link_resources target)
  if(TARGET qx_resources)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:qx_resources>)
  endif()
endfunction()

# qx_precompile(<target> <header>...) — a precompiled header for the target's
# C++ sources, made of the system headers named (<QWidget>, <vector>, ...).
# Only system headers go in: the tree's own headers change too often.
# -Winvalid-pch turns a header that the compiler refuses (its flags or the
# macros it reads differ) into an error rather than a silently slow build.
function(qx_precompile target)
  qx_precompile_common(${target})
  set(headers)
  foreach(h IN LISTS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# qx_precompile_reuse(<target> <from>) — the target compiles with <from>'s
# precompiled header. Both must be built with the same flags (both static
# libraries, or both executables: -fPIC and -fPIE do not mix).
function(qx_precompile_reuse target from)
  qx_precompile_common(${target})
  target_precompile_headers(${target} REUSE_FROM ${from})
endfunction()

# What the header's maker and its users share: the C library reads
# _REENTRANT, which some pkg-config packages (FFmpeg's) add and others do
# not, so every one of them defines it (a no-op next to _GNU_SOURCE).
function(qx_precompile_common target)
  target_compile_definitions(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:_REENTRANT>)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endfunction()

# qx_unity(<target>) — with QX_UNITY, the target's sources are compiled in
# batches, each batch one translation unit: the headers they share are read
# once a batch instead of once a file. A source that cannot share a unit
# (names of its own that another source of the batch also uses at file
# scope) is listed in cmake/UnityAlone.cmake and compiled alone.
function(qx_unity target)
  if(NOT QX_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                        UNITY_BUILD_BATCH_SIZE ${QX_UNITY_BATCH})
  # In a batch every source is an included file, so GCC's warning about a
  # type of an unnamed namespace used by a type outside it (meant for
  # headers) would fire on every test fixture.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  get_target_property(srcs ${target} SOURCES)
  foreach(f IN LISTS srcs)
    get_filename_component(abs ${f} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(rel IN_LIST QX_UNITY_ALONE)
      set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
