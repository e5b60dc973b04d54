# Helpers shared by every folder.
#
# tolvo_library(<target> SOURCES <files...> [DEPS <targets...>])
#   One static library per folder. The repository root is the include root, so
#   code includes "engine/core/XMLNode.h", "platform/win32/win32.h" and so on.
function(tolvo_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tolvo_test(<target> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>] [SERIAL] [SHARDS <n>])
#   A GoogleTest program registered with CTest. Label "input" marks a small
#   program whose point is reading outside input (a file format, configuration
#   sections, packets): it joins the target tolvo_input_checks, which the
#   sanitizer pass of test.sh builds (instead of the whole tree) and runs under
#   AddressSanitizer and UBSan, beside the fuzz targets of tests/fuzz.
#   Programs that draw, simulate or run the engine or the game carry no label,
#   however much they read on the way: under the sanitizers they would cost
#   more to build than all the readers' checks together, and the readers they
#   use are checked by their fuzz targets and their own small programs.
#   SERIAL runs its tests alone: they measure real time (the game loop's
#   ticks), which other tests running beside them would stretch.
#
#   CTest runs the program whole, or split into SHARDS parts that run side by
#   side (GoogleTest's sharding), so a process and its window and driver are
#   started once per part, not once per test case: that halves the suite's
#   time. `build/bin/<program> --gtest_filter=...` runs single cases;
#   -DTOLVO_TEST_PER_CASE=ON registers every case with CTest instead.
#   In the sanitizer builds, cases with "OpenGL" in their names stay out:
#   Mesa's software driver keeps a few bytes for the life of the process,
#   which LeakSanitizer reports against an unloaded module that no
#   suppression can name.
#
#   Each registered test (the program or one shard) gets CTest's TIMEOUT of
#   TOLVO_TEST_TIMEOUT seconds, and the program gets the same number in the
#   variable TOLVO_TEST_TIMEOUT: its waits for what only a hang keeps away
#   (a program's end, a log line, a scripted game) give up shortly before it
#   (tests/support/HangLimit.h), so a hang is reported by the test, naming
#   what hung, rather than by CTest ending the whole program.
option(TOLVO_TEST_PER_CASE "Register every GoogleTest case with CTest (slower: one process per case)" OFF)
set(TOLVO_TEST_TIMEOUT 300 CACHE STRING "CTest's limit in seconds for one test program or shard (tolvo_test)")
function(tolvo_test target)
  cmake_parse_arguments(ARG "SERIAL" "SHARDS" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} tolvo_test_environment tolvo_source_dir GTest::gmock
                        GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${TOLVO_TEST_COMPILE_OPTIONS}
                         -include ${PROJECT_SOURCE_DIR}/tests/support/SourceDir.h)
  # One label at most: gtest_discover_tests flattens property lists.
  set(props TIMEOUT ${TOLVO_TEST_TIMEOUT})
  if(ARG_LABELS)
    list(GET ARG_LABELS 0 label)
    list(APPEND props LABELS ${label})
    if(label STREQUAL "input")
      set_property(GLOBAL APPEND PROPERTY TOLVO_INPUT_CHECKS ${target})
    endif()
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  set(args)
  if(TOLVO_SANITIZE OR TOLVO_FUZZ)
    set(args --gtest_filter=-*OpenGL*)
  endif()
  if(TOLVO_TEST_PER_CASE)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60
      EXTRA_ARGS ${args}
      PROPERTIES ${props} ENVIRONMENT TOLVO_TEST_TIMEOUT=${TOLVO_TEST_TIMEOUT})
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(name ${target})
    if(ARG_SHARDS GREATER 1)
      set(name ${target}.${shard})
    endif()
    add_test(NAME ${name} COMMAND ${target} ${args} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ${props})
    set(environment TOLVO_TEST_TIMEOUT=${TOLVO_TEST_TIMEOUT})
    if(ARG_SHARDS GREATER 1)
      list(APPEND environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# tolvo_bench(<target> SOURCES <files...> [DEPS <targets...>])
function(tolvo_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} tolvo_source_dir benchmark::benchmark
                        benchmark::benchmark_main)
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/SourceDir.h)
endfunction()

# tolvo_unity_batches()
#   The unity build of every target in the tree: a target's C++ files are
#   compiled in batches of TOLVO_UNITY_BATCH_SIZE, in the order of its
#   sources, each batch as one generated file in the build folder that
#   includes them by their paths under the checkout's root (the include root).
#   That file reads the same in every checkout, so the compiler cache, keyed
#   relative to the checkout, serves a clone what a build of the same code in
#   another folder compiled. Files with options of their own (compile options,
#   definitions or flags, include folders), generated files and files marked
#   SKIP_UNITY_BUILD_INCLUSION compile alone, as does a batch of one file.
function(tolvo_unity_batches)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(dir_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${dir_targets})
  endwhile()
  # Every target's files first, then the batches: a file that two targets
  # compile is in a batch of each.
  set(batched_targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(files_${target})
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE in_tree)
      set(alone FALSE)
      if(NOT in_tree)
        set(alone TRUE)
      endif()
      foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS COMPILE_DEFINITIONS
                       COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${path} DIRECTORY ${source_dir} ${property})
        if(value)
          set(alone TRUE)
        endif()
      endforeach()
      if(NOT alone)
        list(APPEND files_${target} ${path})
      endif()
    endforeach()
    list(LENGTH files_${target} count)
    if(count GREATER 1)
      list(APPEND batched_targets ${target})
    endif()
  endforeach()

  foreach(target IN LISTS batched_targets)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(files ${files_${target}})
    list(LENGTH files count)
    set(index 0)
    set(first 0)
    while(first LESS count)
      math(EXPR last "${first} + ${TOLVO_UNITY_BATCH_SIZE} - 1")
      if(last GREATER_EQUAL count)
        math(EXPR last "${count} - 1")
      endif()
      if(last GREATER first)
        set(content "/* Generated by tolvo_unity_batches (cmake/Tolvo.cmake): files of ${target} compiled as one. */\n")
        set(batch)
        foreach(i RANGE ${first} ${last})
          list(GET files ${i} path)
          list(APPEND batch ${path})
          cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
          string(APPEND content "#include \"${relative}\"\n")
        endforeach()
        set(unity ${binary_dir}/${target}_unity/unity_${index}.cxx)
        file(CONFIGURE OUTPUT ${unity} CONTENT "${content}" @ONLY)
        set_source_files_properties(${batch} DIRECTORY ${source_dir} PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${target} PRIVATE ${unity})
        math(EXPR index "${index} + 1")
      endif()
      math(EXPR first "${last} + 1")
    endwhile()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  endforeach()
endfunction()
