# Helpers that keep each module a small library of its own, so a module only
# links (and waits for) what it really uses.

set(TOLVARENZO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(TOLVARENZO_WERROR)
    list(APPEND TOLVARENZO_WARNINGS -Werror)
endif()

# TOLVARENZO_SANITIZER_FLAGS: what a program built against this build's libraries must be
# compiled and linked with (the packaging test builds its hosts with them).
if(TOLVARENZO_SANITIZE STREQUAL "address")
    set(TOLVARENZO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_compile_options(${TOLVARENZO_SANITIZER_FLAGS})
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(TOLVARENZO_SANITIZE_ADDRESS=1)
elseif(TOLVARENZO_SANITIZE STREQUAL "thread")
    set(TOLVARENZO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    add_compile_options(${TOLVARENZO_SANITIZER_FLAGS})
    add_link_options(-fsanitize=thread)
    add_compile_definitions(TOLVARENZO_SANITIZE_THREAD=1)
elseif(NOT TOLVARENZO_SANITIZE STREQUAL "off")
    message(FATAL_ERROR "TOLVARENZO_SANITIZE must be address, thread or off")
endif()

set(TOLVARENZO_SOURCE_RESOURCES "${PROJECT_SOURCE_DIR}/resources")
# How a program of this build finds the kit's resources (see InstalledResources.h): the
# source tree's, as an installed host gets its installation's.
set(TOLVARENZO_IN_TREE_RESOURCES TOLVARENZO_RESOURCES_DIR="${TOLVARENZO_SOURCE_RESOURCES}")
set_property(GLOBAL PROPERTY TOLVARENZO_LIBRARIES "")

function(_tolva_library target kind)
    cmake_parse_arguments(ARG "" "" "DEPS;LIBS;PRIVATE_LIBS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    # A subfolder with a CMakeLists.txt of its own is a module of its own.
    file(GLOB_RECURSE _nested CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
    foreach(nested IN LISTS _nested)
        get_filename_component(_dir "${nested}" DIRECTORY)
        list(FILTER _sources EXCLUDE REGEX "^${_dir}/")
    endforeach()
    add_library(${target} STATIC ${_sources})
    add_library(Tolvarenzo::${target} ALIAS ${target})
    target_include_directories(${target}
        PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
    # The installed archives name no folder of this machine: debug information and
    # __FILE__ see the source and build trees by relative names.
    target_compile_options(${target} PRIVATE ${TOLVARENZO_WARNINGS}
        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
    set(_deps "")
    foreach(dep IN LISTS ARG_DEPS)
        list(APPEND _deps ${kind}_${dep})
    endforeach()
    target_link_libraries(${target} PUBLIC ${_deps} ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    set_property(GLOBAL APPEND PROPERTY TOLVARENZO_LIBRARIES ${target})
endfunction()

# tolva_platform_module(<name> [DEPS other modules] [LIBS public libs] [PRIVATE_LIBS libs])
# builds every .cpp below the current folder into tolvarenzo_platform_<name>.
function(tolva_platform_module name)
    _tolva_library(tolvarenzo_platform_${name} tolvarenzo_platform ${ARGN})
endfunction()

# tolva_kit_module(<subsystem> [DEPS other kit subsystems] [LIBS ...]) builds
# tolvarenzo_<subsystem>; platform modules go in LIBS as tolvarenzo_platform_<name>.
function(tolva_kit_module name)
    _tolva_library(tolvarenzo_${name} tolvarenzo ${ARGN})
endfunction()

# tolva_test(<area> LIBS ... [LABELS ...]) makes test_<area> from every .cpp in
# the current folder, with the shared test main and support code.
function(tolva_test area)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_executable(test_${area} ${_sources})
    target_compile_options(test_${area} PRIVATE ${TOLVARENZO_WARNINGS})
    target_link_libraries(test_${area} PRIVATE ${ARG_LIBS} tolvarenzo_testmain)
    target_compile_definitions(test_${area} PRIVATE
        TOLVARENZO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
        TOLVARENZO_BUILD_RESOURCES_DIR="${TOLVARENZO_SOURCE_RESOURCES}"
        TOLVARENZO_RESOURCES_DIR="${TOLVARENZO_SOURCE_RESOURCES}")
    add_test(NAME ${area} COMMAND test_${area})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${area} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
    if("threaded" IN_LIST ARG_LABELS)
        add_dependencies(threaded_tests test_${area})
    endif()
endfunction()

# tolva_bench(<name> LIBS ...) makes bench_<name> from every .cpp in the current folder.
function(tolva_bench name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_executable(bench_${name} ${_sources})
    target_compile_options(bench_${name} PRIVATE ${TOLVARENZO_WARNINGS})
    target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
    target_compile_definitions(bench_${name} PRIVATE
        TOLVARENZO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(tolva_add_subfolders)
    file(GLOB _children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT _children)
    foreach(child IN LISTS _children)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
