include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(_all GLOBAL PROPERTY TOLVARENZO_LIBRARIES)
install(TARGETS ${_all} tolvarenzo_platform tolvarenzo EXPORT TolvarenzoTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvarenzo/resources)
install(EXPORT TolvarenzoTargets NAMESPACE Tolvarenzo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tolvarenzo)
configure_package_config_file(cmake/TolvarenzoConfig.cmake.in
    "${CMAKE_CURRENT_BINARY_DIR}/TolvarenzoConfig.cmake"
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tolvarenzo)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/TolvarenzoConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/TolvarenzoConfig.cmake"
    "${CMAKE_CURRENT_BINARY_DIR}/TolvarenzoConfigVersion.cmake"
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tolvarenzo)
include(cmake/TolvarenzoPkgConfig.cmake)
