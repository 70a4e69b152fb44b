# Installs the build into a temporary prefix, checks that no installed file names the source
# or build folder, moves the whole prefix elsewhere and builds one small host against the
# moved kit twice: with CMake's find_package, and with pkg-config and the compiler. Both run
# and present a kit screen from the kit's resources at their new place.
# Takes SOURCE_DIR, BUILD_DIR, WORK_DIR, HOST_DIR, CXX, FLAGS (the build's sanitizer flags),
# GENERATOR, MAKE_PROGRAM and PKG_CONFIG.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${result}): ${command}\n${out}")
    endif()
    set(last_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_host_ran what)
    foreach(line "kit screen ok" "host ok")
        string(FIND "${last_output}" "${line}" found)
        if(found EQUAL -1)
            message(FATAL_ERROR "the ${what} host did not print \"${line}\":\n${last_output}")
        endif()
    endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/installed")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# Nothing installed may name this machine's source or build folder (the build folder and
# the prefix lie below them in the usual layout, and are searched for on their own too).
# A sanitizer build is the one exception, and only for the names of the kit's own source
# files: the sanitizers keep them to report where a fault lies, whatever the compiler is told
# to call the folders. Such a build is for testing, never shipped.
function(escaped text out)
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
set(source_file_name "")
if(FLAGS MATCHES "-fsanitize")
    escaped("${SOURCE_DIR}" source)
    set(source_file_name "${source}/(src|include)/[A-Za-z0-9_/.+-]+\\.(cpp|h)")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${prefix}/*")
foreach(folder IN ITEMS "${SOURCE_DIR}" "${BUILD_DIR}" "${prefix}")
    escaped("${folder}" pattern)
    foreach(file IN LISTS installed)
        file(STRINGS "${file}" hits REGEX "${pattern}")
        foreach(hit IN LISTS hits)
            set(rest "${hit}")
            if(source_file_name)
                string(REGEX REPLACE "${source_file_name}" "" rest "${hit}")
            endif()
            if(rest MATCHES "${pattern}")
                message(FATAL_ERROR "${file} names ${folder}: ${hit}")
            endif()
        endforeach()
    endforeach()
endforeach()

# The whole prefix moves; the hosts are built and run outside it.
set(moved "${WORK_DIR}/moved/tolvarenzo")
file(MAKE_DIRECTORY "${WORK_DIR}/moved")
file(RENAME "${prefix}" "${moved}")
set(resources "${moved}/share/tolvarenzo/resources")
string(REPLACE ";" " " flags "${FLAGS}")

# The CMake way.
run(${CMAKE_COMMAND} -S "${HOST_DIR}" -B "${WORK_DIR}/cmake-host" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_PREFIX_PATH=${moved}" "-DCMAKE_CXX_FLAGS=${flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-host")
run("${WORK_DIR}/cmake-host/tolvarenzo-host-check" "${resources}"
    "${WORK_DIR}/kit-screen.png")
expect_host_ran(CMake)

# The pkg-config way: only the compiler, the file's flags and the build's sanitizer flags.
file(GLOB pc_files "${moved}/*/pkgconfig/tolvarenzo.pc" "${moved}/*/*/pkgconfig/tolvarenzo.pc")
if(NOT pc_files)
    message(FATAL_ERROR "no tolvarenzo.pc under ${moved}")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(${PKG_CONFIG} --cflags tolvarenzo)
separate_arguments(pc_cflags UNIX_COMMAND "${last_output}")
run(${PKG_CONFIG} --static --libs tolvarenzo)
separate_arguments(pc_libs UNIX_COMMAND "${last_output}")
# The public headers need no include folder but the kit's own and nlohmann_json's: the host
# is compiled with those and the kit's definitions, nothing else of the file's flags.
run(${PKG_CONFIG} --cflags nlohmann_json)
separate_arguments(compile_flags UNIX_COMMAND "${last_output}")
list(APPEND compile_flags "-I${moved}/include")
foreach(flag IN LISTS pc_cflags)
    if(flag MATCHES "^-D")
        list(APPEND compile_flags "${flag}")
    endif()
endforeach()
run(${CXX} -std=c++20 ${FLAGS} ${compile_flags} -c "${HOST_DIR}/main.cpp"
    -o "${WORK_DIR}/pkg-config-host.o")
run(${CXX} ${FLAGS} "${WORK_DIR}/pkg-config-host.o" -o "${WORK_DIR}/pkg-config-host" ${pc_libs})
run("${WORK_DIR}/pkg-config-host" "${resources}")
expect_host_ran(pkg-config)
# And as the file's own compile flags give it.
run(${CXX} -std=c++20 ${FLAGS} ${pc_cflags} "${HOST_DIR}/main.cpp"
    -o "${WORK_DIR}/pkg-config-host-2" ${pc_libs})
run("${WORK_DIR}/pkg-config-host-2" "${resources}")
expect_host_ran(pkg-config)

file(REMOVE_RECURSE "${WORK_DIR}")
