# Installs the build into a temporary prefix and builds one small host against it twice:
# with CMake's find_package, and with plain pkg-config and the compiler. Runs both.
# Takes BUILD_DIR, WORK_DIR, HOST_DIR, CXX, FLAGS (the build's sanitizer flags),
# GENERATOR, MAKE_PROGRAM and PKG_CONFIG.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${result}): ${command}\n${out}")
    endif()
    set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
string(REPLACE ";" " " flags "${FLAGS}")

# The CMake way.
run(${CMAKE_COMMAND} -S "${HOST_DIR}" -B "${WORK_DIR}/cmake-host" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_FLAGS=${flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-host")
run("${WORK_DIR}/cmake-host/tolvarenzo-host-check")
if(NOT last_output MATCHES "host ok")
    message(FATAL_ERROR "the CMake host did not finish:\n${last_output}")
endif()

# The pkg-config way: only the compiler, the file's flags and the build's sanitizer flags.
file(GLOB pc_files "${prefix}/*/pkgconfig/tolvarenzo.pc" "${prefix}/*/*/pkgconfig/tolvarenzo.pc")
if(NOT pc_files)
    message(FATAL_ERROR "no tolvarenzo.pc under ${prefix}")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(${PKG_CONFIG} --cflags --libs tolvarenzo)
string(STRIP "${last_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${CXX} -std=c++20 ${FLAGS} "${HOST_DIR}/main.cpp" -o "${WORK_DIR}/pkg-config-host" ${pc_flags})
run("${WORK_DIR}/pkg-config-host")
if(NOT last_output MATCHES "host ok")
    message(FATAL_ERROR "the pkg-config host did not finish:\n${last_output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
