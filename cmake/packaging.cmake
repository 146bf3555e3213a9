# What an installation holds, and the packages CPack makes of it (scripts/package):
#
# Linux, a Debian package. The program and everything it loads keep the build tree's layout
# under one private folder, so cds-host finds them exactly as it does in build/:
#   /usr/lib/cds/bin/         cds-host, CANDataSource.so, OrvaneCoreA.so, CANDataSourceGtk.so
#   /usr/lib/cds/drivers/     the simulated driver libraries
#   /usr/lib/cds/drivers/socketcan/  the SocketCAN driver libraries
#   /usr/bin/cds-host         a link to the program (it resolves its own folder through the
#                             kernel, never through the link)
#   /usr/share/cds/examples/  the example parameter file, start-up file and trace
#
# Windows, a zip: CANDataSource.dll, README-Windows.txt and CHANGELOG.md at the top, the
# simulated driver DLLs in test-drivers/ with a configuration that replays the example trace
# from examples/.
#
# CPack strips every binary it packs (CPACK_STRIP_FILES), with the toolchain's strip.

# The simulated drivers the plug-in loads; the test-only variants stay in the build tree.
set(cds_packaged_drivers cansim_vcndrvms cansim_vcand32 cansim_PCAN_USB cansim_Pcan_pcc
    cansim_Pcan_pci cansim_Pcan_2pcc cansim_Pcan_2pci)

if(WIN32)
  install(TARGETS CANDataSource RUNTIME DESTINATION .)
  install(TARGETS ${cds_packaged_drivers} RUNTIME DESTINATION test-drivers)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/cansim.ini DESTINATION test-drivers)
  # Windows line ends, so that every editor shows the text as lines.
  set(VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-Windows.txt
                 ${CMAKE_BINARY_DIR}/packaging/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README-Windows.txt
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/can_parameters.csv
          ${PROJECT_SOURCE_DIR}/examples/demo_trace.log
          ${PROJECT_SOURCE_DIR}/examples/startup_messages.csv DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(cds_windows_arch win32)
  else()
    set(cds_windows_arch win64)
  endif()
  set(CPACK_PACKAGE_FILE_NAME CANDataSource-${PROJECT_VERSION}-${cds_windows_arch})
else()
  set(cds_private lib/cds)
  install(TARGETS CANDataSource OrvaneCoreA LIBRARY DESTINATION ${cds_private}/bin)
  if(TARGET cds-host)
    install(TARGETS cds-host RUNTIME DESTINATION ${cds_private}/bin)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
    file(CREATE_LINK ../${cds_private}/bin/cds-host ${CMAKE_BINARY_DIR}/packaging/cds-host
         SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/cds-host DESTINATION bin)
  endif()
  if(TARGET CANDataSourceGtk)
    install(TARGETS CANDataSourceGtk LIBRARY DESTINATION ${cds_private}/bin)
  endif()
  install(TARGETS ${cds_packaged_drivers} LIBRARY DESTINATION ${cds_private}/drivers)
  if(TARGET socketcan_PCAN_USB)
    install(TARGETS socketcan_PCAN_USB socketcan_Pcan_pcc socketcan_Pcan_pci
            socketcan_Pcan_2pcc socketcan_Pcan_2pci
            LIBRARY DESTINATION ${cds_private}/drivers/socketcan)
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION share/cds/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION share/doc/can-data-source)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME can-data-source)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  # The libraries the binaries link, as dpkg-shlibdeps finds them (SQLite, Cairo, GTK,
  # libsocketcan, the C++ runtime); the plug-in's own modules are loaded from lib/cds.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "CAN Data Source developers <cds@localhost>")
endif()

set(CPACK_PACKAGE_NAME CANDataSource)
set(CPACK_PACKAGE_VENDOR "CAN Data Source developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "CAN data-source plug-in for a telemetry recording host, with its reference host")
set(CPACK_PACKAGE_DESCRIPTION
    "The CAN data-source plug-in reads raw CAN frames from Vector or PCAN adapters through\n\
their driver libraries, decodes the signals a parameter CSV describes and streams them\n\
into the host's recording session. cds-host, the reference host, records, replays and\n\
exports sessions in SQLite; SocketCAN driver libraries let it record from any adapter\n\
Linux drives, and simulated driver libraries replay CAN traces.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
include(CPack)
