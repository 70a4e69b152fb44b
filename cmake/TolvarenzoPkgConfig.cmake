# The pkg-config file, for hosts that do not build with CMake. The kit is installed as static
# archives only: a host compiles with `pkg-config --cflags tolvarenzo` and links with
# `pkg-config --static --libs tolvarenzo`.

# The kit's own libraries, each before the ones it uses.
function(_tolva_pc_visit target)
    get_property(_seen GLOBAL PROPERTY _TOLVA_PC_SEEN)
    if(target IN_LIST _seen)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY _TOLVA_PC_SEEN ${target})
    get_property(_all GLOBAL PROPERTY TOLVARENZO_LIBRARIES)
    get_target_property(_deps ${target} LINK_LIBRARIES)
    if(NOT _deps)
        set(_deps "")
    endif()
    foreach(dep IN LISTS _deps)
        if(dep IN_LIST _all)
            _tolva_pc_visit(${dep})
        else()
            set_property(GLOBAL APPEND PROPERTY _TOLVA_PC_EXTERNAL ${dep})
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY _TOLVA_PC_ORDER ${target})
endfunction()

get_property(_all GLOBAL PROPERTY TOLVARENZO_LIBRARIES)
foreach(lib IN LISTS _all)
    _tolva_pc_visit(${lib})
endforeach()
get_property(_order GLOBAL PROPERTY _TOLVA_PC_ORDER)
list(REVERSE _order)
get_property(_external GLOBAL PROPERTY _TOLVA_PC_EXTERNAL)
list(REMOVE_DUPLICATES _external)

# What each outside library is to pkg-config. Only nlohmann_json reaches the public headers,
# so it alone is a public requirement; a host's compile sees no other library's include
# folders. The rest is needed only to link the static archives: `pkg-config --static --libs`.
# OpenCV through its own module, with its version; the others as their own link flags (as
# modules, their private needs would be asked for as well, and some of those are not
# installed with the libraries' development packages).
set(_public "")
set(_private "")
set(_libsPrivate "")
function(_tolva_pc_link_flags module out)
    pkg_check_modules(_TOLVA_PC_${module} QUIET ${module})
    if(NOT _TOLVA_PC_${module}_FOUND)
        message(FATAL_ERROR "tolvarenzo.pc: pkg-config does not know ${module}")
    endif()
    set(${out} ${_TOLVA_PC_${module}_LDFLAGS} PARENT_SCOPE)
endfunction()
foreach(dep IN LISTS _external)
    if(dep STREQUAL "nlohmann_json::nlohmann_json")
        list(APPEND _public "nlohmann_json >= 3")
    elseif(dep MATCHES "^opencv_")
        list(APPEND _private "opencv4 >= ${OpenCV_VERSION_MAJOR}.${OpenCV_VERSION_MINOR}")
    elseif(dep STREQUAL "Threads::Threads")
        list(APPEND _libsPrivate -pthread)
    else()
        set(_modules_PkgConfig::CURL libcurl)
        set(_modules_PkgConfig::CAIRO cairo)
        set(_modules_PkgConfig::SDL2 sdl2)
        set(_modules_PkgConfig::EXIF libexif)
        set(_modules_OpenSSL::Crypto libcrypto)
        set(_modules_dlib::dlib dlib-1)
        if(NOT DEFINED _modules_${dep})
            message(FATAL_ERROR "tolvarenzo.pc does not know the library ${dep}: "
                                "add it to cmake/TolvarenzoPkgConfig.cmake")
        endif()
        _tolva_pc_link_flags(${_modules_${dep}} _flags)
        list(APPEND _libsPrivate ${_flags})
    endif()
endforeach()
list(REMOVE_DUPLICATES _public)
list(REMOVE_DUPLICATES _private)
list(REMOVE_DUPLICATES _libsPrivate)

set(_libs "")
foreach(lib IN LISTS _order)
    list(APPEND _libs -l${lib})
endforeach()
list(JOIN _libs " " TOLVARENZO_PC_LIBS)
list(JOIN _libsPrivate " " TOLVARENZO_PC_LIBS_PRIVATE)
list(JOIN _public ", " TOLVARENZO_PC_REQUIRES)
list(JOIN _private ", " TOLVARENZO_PC_REQUIRES_PRIVATE)
set(TOLVARENZO_PC_RESOURCES "${CMAKE_INSTALL_DATADIR}/tolvarenzo/resources")

# Relocatable: the prefix is found from where the file lies, so an install with --prefix works.
set(_pcdir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH TOLVARENZO_PC_PREFIX "/root/${_pcdir}" "/root")
string(REGEX REPLACE "/$" "" TOLVARENZO_PC_PREFIX "${TOLVARENZO_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tolvarenzo.pc.in
    "${CMAKE_CURRENT_BINARY_DIR}/tolvarenzo.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/tolvarenzo.pc" DESTINATION ${_pcdir})
