# Helpers shared by every directory of the build.

# Warnings for our own code; the build must stay free of them.
function(vtl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  # GCC 12's optimiser reports a false overlap (-Wrestrict) inside libstdc++'s
  # char_traits::copy for every `"text" + std::string&&` it inlines; the
  # warning names the library header and moves with inlining decisions, so it
  # is turned off for that compiler alone (GCC 13 no longer reports it).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# vtl_library(NAME DIR [DEPS ...] [EXCLUDE FILES ...]): a static library of
# every .cpp below DIR but the FILES (named from DIR) that another library
# of the folder holds; new files are picked up at the next build without
# editing this list.
function(vtl_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE")
  set(deps ${arg_UNPARSED_ARGUMENTS})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(x ${arg_EXCLUDE})
    list(REMOVE_ITEM srcs ${dir}/${x})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    vtl_warnings(${name})
    target_link_libraries(${name} PUBLIC ${deps})
    # The library links on its own: all of its objects, with only the
    # libraries it names, make a program, so that a symbol it takes from a
    # library it does not name fails its build instead of linking only
    # because every program that uses it also links that other library.
    add_executable(${name}_links_alone ${PROJECT_SOURCE_DIR}/cmake/links_alone.cpp)
    target_link_libraries(${name}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
endfunction()

# vtl_tests(DIR LIBS...): one test program per *_test.cpp in DIR, so that a
# broken test in one area never stops another area's tests from building.
function(vtl_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/support/*.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    set(exe ${rel}_${base})
    string(REPLACE "/" "_" exe ${exe})
    string(REPLACE "_._" "_" exe ${exe})
    add_executable(${exe} ${t} ${support})
    vtl_warnings(${exe})
    target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    # Labelled by area, the first folder below tests/, so that
    # `ctest -L store` runs the store's tests.
    string(REGEX REPLACE "/.*" "" area ${rel})
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${area})
  endforeach()
endfunction()

# vtl_check_headless(TARGET...): stops the configuration when a target's
# link closure reaches the terminal backend (vtl_rt_term) or the terminal
# library: the data tool, the report command and their tests run without a
# terminal and must not need one. Checked once every target is defined.
function(vtl_link_closure target out)
  set(seen ${${out}})
  if(NOT TARGET ${target} OR target IN_LIST seen)
    set(${out} ${seen} PARENT_SCOPE)
    return()
  endif()
  list(APPEND seen ${target})
  get_target_property(kind ${target} TYPE)
  set(links "")
  if(NOT kind STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  foreach(l ${links})
    if(TARGET ${l})
      vtl_link_closure(${l} seen)
    elseif(NOT l IN_LIST seen)
      list(APPEND seen ${l})
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(vtl_check_headless)
  foreach(t ${ARGN})
    set(closure "")
    vtl_link_closure(${t} closure)
    foreach(l ${closure})
      if(l STREQUAL "vtl_rt_term" OR l MATCHES "NCURSES|ncurses|tinfo")
        message(FATAL_ERROR "${t} links ${l}: headless programs and their tests must not need the terminal backend")
      endif()
    endforeach()
  endforeach()
endfunction()
