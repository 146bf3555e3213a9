# `cds-host config gui`: adds the GTK settings window to cds-host when the dialog's GTK
# view module is part of this build. Included by host/CMakeLists.txt once cds-host exists.
if(NOT TARGET CANDataSourceGtk)
  return()
endif()
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CDS_HOST_GTK3 QUIET IMPORTED_TARGET gtk+-3.0)
endif()
if(NOT CDS_HOST_GTK3_FOUND)
  return()
endif()
target_sources(cds-host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/config_gui.cpp)
target_link_libraries(cds-host PRIVATE PkgConfig::CDS_HOST_GTK3)
# The dialog opens its window through the view module beside the plug-in.
add_dependencies(cds-host CANDataSourceGtk)
